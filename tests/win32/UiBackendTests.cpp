#include <gtest/gtest.h>
#include "ui/win32/Win32Platform.h"
TEST(UiBackend, Builds) {}
