#pragma once
// Loading a DLL from the system folder only, so a file of the same name planted beside the
// program (or anywhere else on the search path) is never loaded.
#include <windows.h>

#include <string>

namespace Korvalin::Native::Win32 {

// LOAD_LIBRARY_SEARCH_SYSTEM32 is refused with ERROR_INVALID_PARAMETER on Windows 7 systems
// without the loader update; those get the full path of the system folder instead, which is
// just as strict.
inline HMODULE LoadFromSystemFolder(const std::wstring& fileName) {
  HMODULE module = LoadLibraryExW(fileName.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::wstring path(folder, n);
  path += L"\\";
  path += fileName;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace Korvalin::Native::Win32
