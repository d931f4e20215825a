#pragma once
// Console family: AllocConsole, console writes of UTF-8 text, console input and the
// console control handler.
#include <functional>
#include <string>
#include <string_view>

namespace Korvalin::Native {

// Creates a console window for the process (AllocConsole). True when one was created.
bool AllocConsole();

// Writes UTF-8 text, as is, to the standard output the process inherited when it has one
// (a terminal, a pipe or a file), otherwise to the console it allocated. Never throws.
void ConsoleWrite(std::string_view utf8);

// Blocks until the user ends a line of console input with Enter (or input ends).
std::string ConsoleReadLine();

// The handler receives the console control type (0 Ctrl+C, 1 Ctrl+Break, 2 close, ...)
// and returns whether it handled the event. The handler is kept for the life of the process.
using ConsoleControlHandler = std::function<bool(int)>;
bool SetConsoleCtrlHandler(ConsoleControlHandler handler);

}  // namespace Korvalin::Native
