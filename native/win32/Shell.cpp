#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "native/Shell.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Native {

bool OpenWebPage(std::string_view url) {
  const std::wstring wide = Win32::Widen(url);
  // ShellExecuteW answers a value above 32 when the shell took the address.
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<intptr_t>(result) > 32;
}

}  // namespace Korvalin::Native
