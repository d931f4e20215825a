#pragma once
// The tray icon on Windows: Shell_NotifyIconW with a hidden top-level window of its own that
// receives the icon's notifications, the shell's "TaskbarCreated" broadcast (the icon is added
// again after Explorer restarts; a message-only window would not get the broadcast) and the
// menu's commands. A right click opens the popup menu; a WM_COMMAND with an entry's id (its
// index + 1) chooses that entry as the menu would.
//
// Threads: the UI thread; the window's messages arrive through the UI thread's loop.
#include <memory>

#include "ui/TrayIcon.h"
#include "ui/win32/Windows.h"

namespace Korvalin::Ui::Win32 {

class Win32TrayIcon final : public TrayIcon {
 public:
  Win32TrayIcon();
  ~Win32TrayIcon() override;
  Win32TrayIcon(const Win32TrayIcon&) = delete;
  Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

  bool Add(const TrayIconOptions& options) override;
  void Remove() override;

  static constexpr const wchar_t* kWindowClass = L"KorvalinTrayWindow";
  static constexpr UINT kCallbackMessage = WM_APP + 0x51;

  HWND Handle() const { return window_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  bool Notify(DWORD action);
  void ShowMenu();
  void Choose(UINT id);

  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  UINT taskbarCreated_ = 0;
  bool added_ = false;
  bool wanted_ = false;  // Add was called and Remove not since
  TrayIconOptions options_;
};

}  // namespace Korvalin::Ui::Win32
