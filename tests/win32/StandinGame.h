// A stand-in game for the overlay's tests under Wine: a shown, foreground top-level window and
// the game process that owns it, as the watcher would follow it.
#pragma once

#include "ui/win32/Win32Platform.h"

#include <cstdint>
#include <filesystem>
#include <string>

#include "native/Process.h"

namespace Korvalin::Testing {

// Registers <className> with <proc> and a grey background, then creates, shows and brings to
// the front a window of that class.
inline HWND CreateStandinGameWindow(const wchar_t* className, WNDPROC proc, DWORD style, const wchar_t* title, int x,
                                    int y, int w, int h) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = className;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title, style, x, y, w, h, nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  return hwnd;
}

// The game process; only its main window matters.
class StandinGameProcess final : public Native::Process {
 public:
  explicit StandinGameProcess(HWND window) : window_(window) {}
  // An id no process has: the watcher would otherwise look this (the test's own) process up
  // and take its first window, perhaps the overlay, as the game's main window.
  uint32_t Id() const override { return 0xFFFFFFF0u; }
  std::string Name() const override { return "Wow"; }
  bool HasExited() override { return false; }
  Native::WindowHandle MainWindowHandle() override { return reinterpret_cast<Native::WindowHandle>(window_); }
  void Refresh() override {}
  std::filesystem::path MainModuleFileName() override { return {}; }
  uint32_t MainModuleBase() override { return 0; }
  uint32_t MainModuleSize() override { return 0; }

 private:
  HWND window_;
};

}  // namespace Korvalin::Testing
