#pragma once
// Test controls of the simulated shell: the web pages it was asked to open, and a switch that
// makes every open fail as a system without a browser would.
#include <string>
#include <vector>

#include "native/Shell.h"

namespace Korvalin::Native::Sim {

std::vector<std::string> TakeOpenedWebPages();  // every page opened since the last call
void SetShellFails(bool fails);
void ResetShell();

}  // namespace Korvalin::Native::Sim
