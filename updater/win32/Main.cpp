// Korvalin_Updater's entry point: the Win32 system and the command line, handed to the run.
#include <windows.h>

#include <string>
#include <vector>

#include "native/win32/Win32Text.h"
#include "updater/UpdaterProgram.h"
#include "updater/win32/Win32System.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Korvalin::Native::Win32::Narrow(argv[i]));
  const auto system = Korvalin::Updater::MakeWin32System();
  return Korvalin::Updater::Run(*system, arguments);
}
