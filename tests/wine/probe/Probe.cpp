// A stand-in for a game or launcher that the end-to-end tests let Korvalin start: it records
// its whole command line, as UTF-8, into "probe-args.txt" in its working folder and ends.
#include <windows.h>

#include <string>

int wmain() {
  const std::wstring line = GetCommandLineW();
  const int n = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), n, nullptr, nullptr);
  // Written to a temporary name and renamed, so a reader never sees half of it.
  HANDLE h = CreateFileW(L"probe-args.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(h);
  return MoveFileExW(L"probe-args.tmp", L"probe-args.txt", MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
