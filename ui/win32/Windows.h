#pragma once
// <windows.h> for the UI backend. winuser.h defines CreateWindow as a macro, which would
// rename Platform::CreateWindow in every file that sees both; the backend calls
// CreateWindowExW by name and never needs the macro.
#include <windows.h>

#undef CreateWindow
