// korvalin_test_updater.exe: a test build of Korvalin_Updater.exe for the Wine tests. It is the
// real updater with one difference: the public key release signatures are checked with comes
// from the environment variable KORVALIN_TEST_PUBLIC_KEY (hex of the test's signing key) in
// place of the build's setting. The tests copy it into a scratch installation as
// Korvalin_Updater.exe. A tool of the tests, never shipped.
#include <windows.h>

#include "native/win32/Win32Text.h"
#include "updater/release/ReleaseSignature.h"
#include "updater/win32/Entry.h"

int wmain(int argc, wchar_t** argv) {
  wchar_t buffer[512];
  const DWORD n = GetEnvironmentVariableW(L"KORVALIN_TEST_PUBLIC_KEY", buffer, 512);
  const std::string key = n > 0 && n < 512 ? Korvalin::Native::Win32::Narrow(std::wstring(buffer, n)) : std::string();
  return Korvalin::Updater::Win32Main(argc, argv, Korvalin::Release::DecodePublicKey(key));
}
