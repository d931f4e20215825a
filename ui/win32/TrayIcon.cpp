#include "ui/win32/TrayIcon.h"

#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <limits>

#include "settings/Log.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Ui::Win32 {

namespace {

constexpr UINT kIconId = 1;

// The image of an .ico file closest to `size` pixels, made into an icon; null when the bytes
// are no icon file.
HICON IconFromFile(std::span<const uint8_t> bytes, int size) {
  // Little-endian reads without a bounds check, so each use needs a size test before it. Bytes
  // 0x10 0x01 give 0x0110, which is 272.
  auto u16 = [&](size_t at) { return static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](size_t at) { return static_cast<size_t>(u16(at) | u16(at + 2) << 16); };
  if (bytes.size() < 6 || u16(0) != 0 || u16(2) != 1) return nullptr;
  const size_t count = u16(4);
  // The 6-byte header is followed by 16 bytes per entry: three pictures need at least 54 bytes
  // before the loop may read them.
  if (bytes.size() < 6 + count * 16) return nullptr;
  size_t best = count;
  int bestDistance = std::numeric_limits<int>::max();
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = 6 + i * 16;
    const int width = bytes[entry] == 0 ? 256 : bytes[entry];
    const size_t length = u32(entry + 8), offset = u32(entry + 12);
    // Written as a subtraction so that a huge length cannot wrap the sum; an entry whose data lies
    // outside the file is passed over.
    if (offset > bytes.size() || length > bytes.size() - offset) continue;
    // For 20 pixels, a 16 pixel picture scores 2 * 4 = 8 and a 32 pixel one 12, so the 16 wins; a
    // 24 with 4 would beat both. Equal scores keep the earlier entry.
    const int distance = width >= size ? width - size : 2 * (size - width);  // larger scales better
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  if (best == count) return nullptr;
  const size_t entry = 6 + best * 16;
  return CreateIconFromResourceEx(const_cast<PBYTE>(bytes.data() + u32(entry + 12)),
                                  static_cast<DWORD>(u32(entry + 8)), TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
}

ATOM RegisterTrayClass() {
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // A placeholder: the constructor puts WindowProc in once the window exists and its object
    // pointer is stored.
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = Win32TrayIcon::kWindowClass;
    return RegisterClassExW(&wc);
  }();
  return atom;
}

}  // namespace

Win32TrayIcon::Win32TrayIcon() {
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  if (!RegisterTrayClass() && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    Log::WriteLine("The tray icon's window class could not be registered.");
    return;
  }
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (!window_) {
    Log::WriteLine("The tray icon's window could not be created.");
    return;
  }
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
}

Win32TrayIcon::~Win32TrayIcon() {
  Remove();
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (icon_) DestroyIcon(icon_);
}

bool Win32TrayIcon::Add(const TrayIconOptions& options) {
  options_ = options;
  // Set before the shell is asked: if NIM_ADD fails, a later TaskbarCreated broadcast still adds
  // the icon.
  wanted_ = true;
  if (icon_) DestroyIcon(icon_);
  icon_ = IconFromFile(options_.IconBytes, GetSystemMetrics(SM_CXSMICON));
  if (!icon_) Log::WriteLine("The tray icon's picture could not be read; the icon shows the system's default.");
  if (!window_) return false;
  added_ = Notify(NIM_ADD);
  if (!added_) Log::WriteLine("The tray icon could not be added.");
  return added_;
}

void Win32TrayIcon::Remove() {
  if (added_) Notify(NIM_DELETE);
  added_ = false;
  wanted_ = false;
}

bool Win32TrayIcon::Notify(DWORD action) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_ICON;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_ ? icon_ : LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
  const std::wstring tip = Native::Win32::Widen(options_.Tooltip);
  // Copies at most one character less than the array holds; the zeroed struct supplies the
  // terminator for a longer tooltip.
  wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
  return Shell_NotifyIconW(action, &data) != FALSE;
}

LRESULT CALLBACK Win32TrayIcon::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Win32TrayIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT Win32TrayIcon::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kCallbackMessage) {
    const UINT event = LOWORD(lParam);
    if (event == WM_RBUTTONUP || event == WM_CONTEXTMENU) ShowMenu();
    return 0;
  }
  if (message == WM_COMMAND) {
    Choose(LOWORD(wParam));
    return 0;
  }
  if (taskbarCreated_ && message == taskbarCreated_) {
    // The shell restarted and forgot every icon.
    if (wanted_) added_ = Notify(NIM_ADD);
    return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void Win32TrayIcon::ShowMenu() {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  for (size_t i = 0; i < options_.Menu.size(); ++i) {
    const auto& entry = options_.Menu[i];
    if (entry.Text.empty())
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    else
      AppendMenuW(menu, MF_STRING, i + 1, Native::Win32::Widen(entry.Text).c_str());
  }
  POINT at{};
  GetCursorPos(&at);
  // The menu closes when the user clicks elsewhere only while our window is in front; the
  // WM_NULL afterwards lets a second right click open it again at once.
  SetForegroundWindow(window_);
  // TPM_RETURNCMD hands back the chosen id, 0 when the menu was dismissed, and TPM_NONOTIFY keeps
  // the menu from sending messages for it, so Choose runs once per choice.
  const UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window_,
                                     nullptr);
  PostMessageW(window_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen) Choose(chosen);
}

void Win32TrayIcon::Choose(UINT id) {
  // Ids come from WM_COMMAND too, so they are checked: with three entries 1 to 3 pass, and id 1 is
  // Menu[0].
  if (id == 0 || id > options_.Menu.size()) return;
  const auto invoked = options_.Menu[id - 1].Invoked;  // a copy: the entry may remove the icon
  if (invoked) invoked();
}

}  // namespace Korvalin::Ui::Win32
