#pragma once
// Test controls of the simulated console.
#include <string>

#include "native/Console.h"

namespace Korvalin::Native::Sim {

std::string TakeConsoleOutput();         // everything written since the last call
void SetConsoleInput(std::string line);  // what the next ConsoleReadLine returns
bool ConsoleAllocated();
int ConsoleReadCount();
ConsoleControlHandler InstalledConsoleHandler();
void ResetConsole();

}  // namespace Korvalin::Native::Sim
