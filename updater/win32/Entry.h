#pragma once
// The updater's start on Win32, shared by Korvalin_Updater.exe and its test build: the
// command line and the public key handed to the run, and the last guard of the process: an
// exception that still gets here ends it with exit code 1 and a line on the console.
#include <optional>
#include <string>

namespace Korvalin::Updater {

int Win32Main(int argc, wchar_t** argv, const std::optional<std::string>& publicKey);

}  // namespace Korvalin::Updater
