// The Windows entry of Korvalin.exe: a GUI-subsystem program whose first thread is a
// single-threaded apartment; the arguments reach Program::Main as UTF-8.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/Program.h"
#include "native/win32/Win32Text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv && i < argc; ++i) args.push_back(Korvalin::Native::Win32::Narrow(argv[i]));
  if (argv) LocalFree(argv);
  Korvalin::Program::Main(args);
  return 0;
}
