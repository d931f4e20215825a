// The bare program scripts/measure-wine.sh sets beside Korvalin.exe: a GUI-subsystem Windows
// program with Korvalin.exe's imports (the same system libraries, so Wine loads and maps the
// same DLLs) that does nothing of its own. Whatever Korvalin.exe costs above it (CPU, memory,
// time to its first window) is Korvalin's.
//
//   bare.exe idle           no window: waits until it is ended
//   bare.exe window TITLE   a 300 x 530 window without system chrome, centred, shown at once and
//                           painted with a title band over the page colour, then its loop
//   bare.exe threads N KB   idle, plus N threads each waiting on an event with a stack of KB
//                           kilobytes reserved (0: the program's default), to show what a
//                           thread costs here
//
// Not shipped; built by the script with the same compiler and flags as the program.
#include <windows.h>
#include <objidl.h>
#include <bcrypt.h>
#include <gdiplus.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <winhttp.h>

#include <cstdlib>
#include <cwchar>

namespace {

// One function of each library Korvalin.exe imports, referenced so the linker imports it; none
// is called. The script compares this program's import list with Korvalin.exe's.
const void* const kImports[] = {
    reinterpret_cast<const void*>(&BCryptOpenAlgorithmProvider),  // bcrypt
    reinterpret_cast<const void*>(&CreateSolidBrush),             // gdi32
    reinterpret_cast<const void*>(&Gdiplus::GdiplusStartup),      // gdiplus
    reinterpret_cast<const void*>(&CoInitializeEx),               // ole32
    reinterpret_cast<const void*>(&Shell_NotifyIconW),            // shell32
    reinterpret_cast<const void*>(&CreateWindowExW),              // user32
    reinterpret_cast<const void*>(&WinHttpOpen),                  // winhttp
    reinterpret_cast<const void*>(&timeBeginPeriod),              // winmm
};
const void* volatile g_sink;

constexpr int kWidth = 300, kHeight = 530, kBand = 32;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT band = {0, 0, kWidth, kBand};
      RECT page = {0, kBand, kWidth, kHeight};
      HBRUSH accent = CreateSolidBrush(RGB(0x67, 0x3A, 0xB7));
      HBRUSH background = CreateSolidBrush(RGB(0x30, 0x30, 0x30));
      FillRect(dc, &band, accent);
      FillRect(dc, &page, background);
      DeleteObject(accent);
      DeleteObject(background);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

int ShowWindowAndLoop(HINSTANCE instance, const wchar_t* title) {
  WNDCLASSEXW type = {};
  type.cbSize = sizeof type;
  type.lpfnWndProc = WindowProc;
  type.hInstance = instance;
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.lpszClassName = L"KorvalinBareWindow";
  if (!RegisterClassExW(&type)) return 1;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  HWND window = CreateWindowExW(0, type.lpszClassName, title, WS_POPUP | WS_MINIMIZEBOX, x, y, kWidth, kHeight,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

DWORD WINAPI WaitForever(LPVOID event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  for (const void* import : kImports) g_sink = import;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (std::wcscmp(argv[1], L"window") == 0) return ShowWindowAndLoop(instance, argc > 2 ? argv[2] : L"bare");
  if (std::wcscmp(argv[1], L"threads") == 0 && argc > 3) {
    const int count = _wtoi(argv[2]);
    const SIZE_T reserve = static_cast<SIZE_T>(_wtoi(argv[3])) * 1024;
    for (int i = 0; i < count; ++i)
      CreateThread(nullptr, reserve, WaitForever, never, reserve ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
  } else if (std::wcscmp(argv[1], L"idle") != 0) {
    return 2;
  }
  WaitForSingleObject(never, INFINITE);
  return 0;
}
