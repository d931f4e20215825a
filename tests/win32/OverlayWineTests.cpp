// The in-game overlay with real windows under Wine: over a stand-in game window it covers
// the client area, carries the layered, click-through and topmost styles, lets clicks reach
// the game, never takes the foreground, and hides when the game leaves the front.
#include "ui/win32/Win32Platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <memory>

#include "ui/overlay/OverlayWindow.h"
#include "Overlay/TallyrigOverlay.h"
#include "settings/AppSettings.h"
#include "game/ProcessManager.h"
#include "native/Process.h"
#include "native/Timer.h"
#include "tests/win32/StandinGame.h"
#include "ui/kit/Dispatcher.h"

namespace Korvalin::Overlay {
namespace {

using namespace std::chrono_literals;
using Native::MonotonicClock;
using WorldOfWarcraft::ProcessManager;

// The stand-in game: a framed top-level window that counts the clicks it gets.
int gGameClicks = 0;

// Counts presses of the left button, not releases, so one click adds one. Windows calls this on
// the thread that dispatches the message, here the test's own thread inside Pump, so the counter
// needs no lock.
LRESULT CALLBACK GameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_LBUTTONDOWN) ++gGameClicks;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND CreateGameWindow(int x, int y, int w, int h) {
  return Testing::CreateStandinGameWindow(L"KorvalinOverlayStandinGame", GameProc, WS_OVERLAPPEDWINDOW,
                                          L"World of Warcraft", x, y, w, h);
}

class OverlayWine : public ::testing::Test {
 protected:
  void SetUp() override {
    AppSettings::Default().SetEnableOverlay(true);
    game_ = CreateGameWindow(120, 90, 800, 600);
    ProcessManager::SetGameProcess(std::make_shared<Testing::StandinGameProcess>(game_));
    overlay_.SetWindowFactory([this]() -> std::shared_ptr<OverlayView> {
      auto w = OverlayWindow::Create(dispatcher_);
      window_ = w;
      return w;
    });
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == game_; }));
  }
  void TearDown() override {
    overlay_.Stop();
    Pump(50ms);
    ProcessManager::SetGameProcess(nullptr);
    DestroyWindow(game_);
  }

  // Handles window messages and the dispatcher's work (tests only: a real sleep).
  void Pump(std::chrono::milliseconds time) {
    const auto end = MonotonicClock::now() + time;
    do {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      dispatcher_.RunDue();
      Sleep(1);
    } while (MonotonicClock::now() < end);
  }
  template <typename Predicate>
  bool PumpUntil(Predicate done, std::chrono::milliseconds limit = 3000ms) {
    const auto end = MonotonicClock::now() + limit;
    while (!done()) {
      if (MonotonicClock::now() >= end) return false;
      Pump(10ms);
    }
    return true;
  }
  HWND Overlay() const {
    auto w = window_.lock();
    return w && w->GetWindow().Backend() ? reinterpret_cast<HWND>(w->GetWindow().Backend()->NativeHandle()) : nullptr;
  }
  RECT ClientOnScreen() const {
    RECT c;
    GetClientRect(game_, &c);
    MapWindowPoints(game_, nullptr, reinterpret_cast<POINT*>(&c), 2);
    return c;
  }
  std::string Describe() const {
    RECT o{}, w{}, c = ClientOnScreen();
    if (Overlay()) GetWindowRect(Overlay(), &o);
    GetWindowRect(game_, &w);
    char text[256];
    snprintf(text, sizeof text, "overlay %ld,%ld-%ld,%ld visible %d; client %ld,%ld-%ld,%ld; window %ld,%ld-%ld,%ld; fg %d",
             o.left, o.top, o.right, o.bottom, Overlay() ? IsWindowVisible(Overlay()) : -1, c.left, c.top, c.right,
             c.bottom, w.left, w.top, w.right, w.bottom, GetForegroundWindow() == game_);
    return text;
  }
  // The overlay's window as the kit lays it out covers the client area; the native window is
  // only as big as what it shows (nothing yet: one pixel), inside that area.
  bool CoversClient() const {
    auto w = window_.lock();
    if (!w || !w->GetWindow().Backend()) return false;
    const Ui::PixelRect b = w->GetWindow().Backend()->Bounds();
    RECT o, c = ClientOnScreen();
    const RECT laid{b.X, b.Y, b.X + b.Width, b.Y + b.Height};
    return EqualRect(&laid, &c) && GetWindowRect(Overlay(), &o) && o.left >= c.left && o.top >= c.top &&
           o.right <= c.right && o.bottom <= c.bottom;
  }

  Ui::Win32::Win32Platform platform_;
  // Built from platform_, so it has to be declared after it; members are destroyed in reverse,
  // which also ends overlay_ before the dispatcher and the platform.
  Ui::Dispatcher dispatcher_{platform_};
  TallyrigOverlay overlay_;
  std::weak_ptr<OverlayWindow> window_;
  HWND game_ = nullptr;
};

TEST_F(OverlayWine, CoversTheGameLetsClicksThroughAndNeverTakesTheForeground) {
  overlay_.Start();
  ASSERT_TRUE(PumpUntil([&] { return Overlay() && IsWindowVisible(Overlay()) && CoversClient(); })) << Describe();
  HWND overlay = Overlay();
  const LONG ex = GetWindowLongW(overlay, GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_LAYERED);
  EXPECT_TRUE(ex & WS_EX_TRANSPARENT);
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  EXPECT_TRUE(ex & WS_EX_NOACTIVATE);
  EXPECT_EQ(GetForegroundWindow(), game_);
  EXPECT_NE(GetFocus(), overlay);

  // A toast on screen: the native window is just its size, in the bottom-right corner of the
  // client area, and a click on it reaches the game.
  OverlayNotification toast;
  toast.Header = "Controller selected";
  toast.Content = "Controller XInput 0 is now the active controller.";
  overlay_.PopupNotification(toast);
  const RECT c = ClientOnScreen();
  RECT shown{};
  ASSERT_TRUE(PumpUntil([&] {
    return GetWindowRect(Overlay(), &shown) && shown.right - shown.left >= 400 && shown.right - shown.left < 420;
  })) << Describe();
  EXPECT_LE(shown.right, c.right);
  EXPECT_GT(shown.right, c.right - 10);
  EXPECT_LT(shown.bottom - shown.top, c.bottom - c.top);
  const POINT middle{(shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2};
  EXPECT_EQ(WindowFromPoint(middle), game_);
  SetCursorPos(middle.x, middle.y);
  Pump(20ms);
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  gGameClicks = 0;
  SendInput(2, inputs, sizeof inputs[0]);
  EXPECT_TRUE(PumpUntil([&] { return gGameClicks > 0; }));
  EXPECT_EQ(GetForegroundWindow(), game_);

  // Moved and resized: followed.
  MoveWindow(game_, 200, 150, 700, 500, TRUE);
  EXPECT_TRUE(PumpUntil([&] { return CoversClient(); })) << Describe();
  EXPECT_EQ(GetForegroundWindow(), game_);
}

TEST_F(OverlayWine, HidesWhenAnotherWindowTakesTheFront) {
  overlay_.Start();
  ASSERT_TRUE(PumpUntil([&] { return Overlay() && IsWindowVisible(Overlay()) && CoversClient(); })) << Describe();
  // Reuses the window class that SetUp registered, so GameProc serves this window too, but the
  // process object still names game_ as the game.
  HWND other = CreateWindowExW(0, L"KorvalinOverlayStandinGame", L"Other", WS_OVERLAPPEDWINDOW, 50, 50, 300, 200,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(other, SW_SHOW);
  SetForegroundWindow(other);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(Overlay()); }));
  // Hiding also gives up the topmost style, so the overlay does not stay ranked above the window
  // now in front.
  EXPECT_FALSE(GetWindowLongW(Overlay(), GWL_EXSTYLE) & WS_EX_TOPMOST);

  SetForegroundWindow(game_);
  EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(Overlay()); }));
  EXPECT_EQ(GetForegroundWindow(), game_);
  DestroyWindow(other);
}

}  // namespace
}  // namespace Korvalin::Overlay
