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
//   bare.exe watch          idle, plus one thread that every 500 ms lists the processes once
//                           (NtQuerySystemInformation into a reused buffer) and compares each
//                           name with the game's, building nothing: the least a watcher with
//                           that period costs on this system
//   bare.exe poll           the watcher, plus one thread that every 25 ms, on a
//                           high-resolution waitable timer waited on with a stop event, reads
//                           the four XInput slots: the least the console mode with a pad at
//                           rest must do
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

// The process list's leading part of each entry, as the system lays it out.
struct ProcessEntry {
  ULONG NextEntryOffset;
  ULONG NumberOfThreads;
  LARGE_INTEGER Reserved[6];
  USHORT NameLength;
  USHORT NameMaximumLength;
  PWSTR NameBuffer;
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
const void* volatile g_found;

DWORD WINAPI WatchProcesses(LPVOID event) {
  const auto query = reinterpret_cast<QuerySystemInformation>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return 1;
  ULONG size = 1 << 16;
  void* buffer = std::malloc(size);
  constexpr ULONG kSystemProcessInformation = 5;
  constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
  while (WaitForSingleObject(static_cast<HANDLE>(event), 500) == WAIT_TIMEOUT) {
    ULONG needed = 0;
    LONG status;
    while ((status = query(kSystemProcessInformation, buffer, size, &needed)) == kLengthMismatch) {
      size = needed + (1 << 14);
      std::free(buffer);
      buffer = std::malloc(size);
    }
    if (status < 0) continue;
    for (auto* at = static_cast<unsigned char*>(buffer);;) {
      const auto* entry = reinterpret_cast<const ProcessEntry*>(at);
      if (entry->NameBuffer && _wcsnicmp(entry->NameBuffer, L"wow.exe", entry->NameLength / 2) == 0) g_found = entry;
      if (!entry->NextEntryOffset) break;
      at += entry->NextEntryOffset;
    }
  }
  std::free(buffer);
  return 0;
}

struct XInputState {
  DWORD packet;
  WORD buttons;
  BYTE triggers[2];
  SHORT sticks[4];
};
using GetState = DWORD(WINAPI*)(DWORD, XInputState*);

DWORD WINAPI PollXInput(LPVOID event) {
  HMODULE library = LoadLibraryW(L"xinput1_4.dll");
  const auto get = library ? reinterpret_cast<GetState>(reinterpret_cast<void*>(GetProcAddress(library, "XInputGetState")))
                           : nullptr;
  if (!get) return 1;
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, 0x00000002 /* high resolution */, TIMER_ALL_ACCESS);
  if (!timer) return 1;
  HANDLE handles[2] = {static_cast<HANDLE>(event), timer};
  for (;;) {
    LARGE_INTEGER due;
    due.QuadPart = -250000;  // 25 ms
    SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
    XInputState state;
    for (DWORD slot = 0; slot < 4; ++slot) get(slot, &state);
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
  } else if (std::wcscmp(argv[1], L"watch") == 0 || std::wcscmp(argv[1], L"poll") == 0) {
    CreateThread(nullptr, 0, WatchProcesses, never, 0, nullptr);
    if (argv[1][0] == L'p') CreateThread(nullptr, 0, PollXInput, never, 0, nullptr);
  } else if (std::wcscmp(argv[1], L"idle") != 0) {
    return 2;
  }
  WaitForSingleObject(never, INFINITE);
  return 0;
}
