// The Windows entry of Korvalin.exe: a GUI-subsystem program whose first thread is a
// single-threaded apartment; the arguments reach Program::Main as UTF-8.
//
// After Program::Main returns the process lives on while any foreground thread runs (console
// mode holds one of its own until it exits, see Rozidizavedu), then ends with Main's exit code
// (the desktop mode's: 0, or 1 when its main window could not be built); background threads
// end with the process.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/Program.h"
#include "app/UiTrace.h"
#include "base/Threads.h"
#include "native/win32/Win32Text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Korvalin::InstallUiTraceWhenRequested();
  std::vector<std::string> args;
  {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) args.push_back(Korvalin::Native::Win32::Narrow(argv[i]));
    if (argv) LocalFree(argv);
  }
  const int exitCode = Korvalin::Program::Main(args);
  Korvalin::ForegroundThreads::WaitUntilNone();
  // Ends every thread still running at once, as the end of the last foreground thread would.
  ExitProcess(static_cast<UINT>(exitCode));
}
