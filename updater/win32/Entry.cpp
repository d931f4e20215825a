/*
 * Turns a process start into one run of the updater: the arguments after the program name become
 * UTF-8, a Win32 system is made for the run, and the result of Run becomes the exit code.
 */
#include "updater/win32/Entry.h"

#include <windows.h>

#include <string>
#include <vector>

#include "native/win32/Win32Text.h"
#include "updater/UpdaterProgram.h"
#include "updater/win32/Win32System.h"

namespace Korvalin::Updater {

int Win32Main(int argc, wchar_t** argv, const std::optional<std::string>& publicKey) {
  try {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(Native::Win32::Narrow(argv[i]));
    const auto system = MakeWin32System();
    return Run(*system, arguments, publicKey);
  } catch (...) {
    const HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
    static constexpr char kLine[] = "The update stopped on an error; the installation was left as it was.\r\n";
    DWORD written = 0;
    // The size minus 1 leaves out the terminating NUL.
    if (out && out != INVALID_HANDLE_VALUE) WriteFile(out, kLine, sizeof kLine - 1, &written, nullptr);
    return 1;
  }
}

}  // namespace Korvalin::Updater
