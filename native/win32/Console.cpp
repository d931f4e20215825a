#include "native/Console.h"

#include <windows.h>

#include <mutex>

#include "native/win32/Win32Text.h"

namespace Korvalin::Native {

namespace {
std::mutex g_handlerLock;
ConsoleControlHandler g_handler;

BOOL WINAPI ControlHandlerThunk(DWORD type) {
  ConsoleControlHandler handler;
  {
    std::lock_guard guard(g_handlerLock);
    handler = g_handler;
  }
  try {
    return handler && handler(static_cast<int>(type)) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

// Standard output as the process inherited it (a terminal, pipe or file), or the console it
// allocated. Console handles take UTF-16 through WriteConsoleW; anything else gets UTF-8.
void WriteTo(HANDLE out, std::string_view utf8) {
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = Win32::Widen(utf8);
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    DWORD written = 0;
    WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  }
}
}  // namespace

bool AllocConsole() {
  // AllocConsole points the standard handles at the new console; handles the process
  // inherited (a terminal, a pipe or a file the starter redirected) stay where they were.
  const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE inherited[3];
  for (int i = 0; i < 3; ++i) inherited[i] = GetStdHandle(ids[i]);
  const bool created = ::AllocConsole() != FALSE;
  if (created)
    for (int i = 0; i < 3; ++i)
      if (inherited[i] != nullptr && inherited[i] != INVALID_HANDLE_VALUE) SetStdHandle(ids[i], inherited[i]);
  return created;
}

void ConsoleWrite(std::string_view utf8) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return;
    WriteTo(out, utf8);
    CloseHandle(out);
    return;
  }
  WriteTo(out, utf8);
}

std::string ConsoleReadLine() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  Win32::UniqueHandle opened;
  if (in == nullptr || in == INVALID_HANDLE_VALUE) {
    opened.reset(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    in = opened.get();
    if (!in) return {};
  }
  DWORD mode = 0;
  if (GetConsoleMode(in, &mode)) {
    wchar_t buffer[256];
    DWORD read = 0;
    if (!ReadConsoleW(in, buffer, 256, &read, nullptr)) return {};
    return Win32::Narrow(std::wstring_view(buffer, read));
  }
  std::string line;
  char c = 0;
  DWORD read = 0;
  while (ReadFile(in, &c, 1, &read, nullptr) && read == 1) {
    if (c == '\n') break;
    line += c;
  }
  return line;
}

bool SetConsoleCtrlHandler(ConsoleControlHandler handler) {
  {
    std::lock_guard guard(g_handlerLock);
    g_handler = std::move(handler);
  }
  return ::SetConsoleCtrlHandler(ControlHandlerThunk, TRUE) != FALSE;
}

}  // namespace Korvalin::Native
