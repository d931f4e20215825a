#pragma once
// MessageBoxW without an owner window.
#include <string_view>

namespace Korvalin::Native {

// Blocks until the user closes the box; returns the button id the system reports.
int ShowMessageBox(std::string_view text, std::string_view caption, unsigned type);

}  // namespace Korvalin::Native
