// A stand-in for the game: one visible top-level window that logs every keyboard message it
// receives, one line each, to "wow-keys.txt" in its working folder:
//   "<message name> <wParam as 0x%02X> <lParam as 0x%08X>"
// It writes "ready" once its window is shown, and ends when its window is closed. Messages
// are not translated, so the log holds exactly what was posted or typed.
#include <windows.h>

#include <cstdio>

namespace {

HANDLE gLog = INVALID_HANDLE_VALUE;

void LogLine(const char* text) {
  if (gLog == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(gLog, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
  WriteFile(gLog, "\n", 1, &written, nullptr);
}

const char* KeyMessageName(UINT message) {
  switch (message) {
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP: return "WM_SYSKEYUP";
    case WM_CHAR: return "WM_CHAR";
    default: return nullptr;
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const char* name = KeyMessageName(message)) {
    char line[96];
    std::snprintf(line, sizeof line, "%s 0x%02X 0x%08lX", name, static_cast<unsigned>(wParam),
                  static_cast<unsigned long>(lParam));
    LogLine(line);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  gLog = CreateFileW(L"wow-keys.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"GxWindowClass";
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"World of Warcraft", WS_OVERLAPPEDWINDOW, 100, 100, 640, 480,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  LogLine("ready");
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageW(&msg);
  }
  if (gLog != INVALID_HANDLE_VALUE) CloseHandle(gLog);
  return 0;
}
