// korvalin_update_host.exe: a test build of Korvalin.exe for the self-update test. It is the
// real program (the same entry as app/entry/WinMain.cpp) with one difference: before
// anything starts, the release feed and the public key are taken from the environment
//   KORVALIN_TEST_FEED_URL     the feed on the test's local HTTPS server
//   KORVALIN_TEST_PUBLIC_KEY   hex of the test's signing key
// instead of the build's settings. The test copies it into a scratch installation as
// Korvalin.exe. A tool of the tests, never shipped.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/Program.h"
#include "app/UiTrace.h"
#include "base/Threads.h"
#include "native/win32/Win32Text.h"
#include "ui/update/UpdateCheck.h"

namespace {

std::string Variable(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  return n > 0 && n < 4096 ? Korvalin::Native::Win32::Narrow(std::wstring(buffer, n)) : std::string();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Korvalin::InstallUiTraceWhenRequested();
  Korvalin::Update::ReplaceEndpoints({Variable(L"KORVALIN_TEST_FEED_URL"), Variable(L"KORVALIN_TEST_PUBLIC_KEY")});
  std::vector<std::string> args;
  {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) args.push_back(Korvalin::Native::Win32::Narrow(argv[i]));
    if (argv) LocalFree(argv);
  }
  const int exitCode = Korvalin::Program::Main(args);
  Korvalin::ForegroundThreads::WaitUntilNone();
  ExitProcess(static_cast<UINT>(exitCode));
}
