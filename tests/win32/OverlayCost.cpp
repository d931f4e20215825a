// What one toast costs the real overlay under Wine: a stand-in game window with a client area
// of the given size (1920 x 1080 by default) in front, the overlay laid over it, 7 s without a
// toast (the follow loop's own floor), then one toast from its creation to well after its
// removal (7 s), on the real message loop. It prints a "phase" line at the start of each span
// and at the end; the script that runs it (scripts/measure-overlay-wine.sh) samples the CPU
// time of this process, the Wine server and the X server at those lines from /proc, since
// Wine's own process times miss most of it.
//
//   korvalin_overlay_cost.exe [width height] [--hidden]
//
// --hidden puts another window in front first, so the overlay is hidden while the toast runs.
// scripts/measure-overlay-wine.sh runs it in a headless X server of the right size.
#include "ui/win32/Win32Platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "Overlay/TallyrigOverlay.h"
#include "game/ProcessManager.h"
#include "native/Process.h"
#include "tests/win32/StandinGame.h"
#include "settings/AppSettings.h"
#include "ui/kit/Dispatcher.h"
#include "ui/overlay/OverlayWindow.h"

namespace {

using namespace Korvalin;

LRESULT CALLBACK GameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND CreatePlainWindow(const wchar_t* title, int w, int h) {
  return Testing::CreateStandinGameWindow(L"KorvalinOverlayCostGame", GameProc, WS_POPUP, title, 0, 0, w, h);
}

// The run's steps, each after the one before has had its time, on the one real loop (a
// dispatcher runs its loop once).
struct Step {
  UINT afterMs;
  std::function<void()> run;
};
std::vector<Step> gSteps;
size_t gNext = 0;

void CALLBACK NextStep(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (gNext >= gSteps.size()) return;
  Step& step = gSteps[gNext++];
  step.run();
  if (gNext < gSteps.size()) SetTimer(nullptr, 0, gSteps[gNext].afterMs, NextStep);
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1920, height = 1080;
  bool hidden = false;
  int numbers = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hidden") == 0) {
      hidden = true;
    } else if (numbers == 0) {
      width = std::atoi(argv[i]);
      ++numbers;
    } else {
      height = std::atoi(argv[i]);
      ++numbers;
    }
  }

  Ui::Win32::Win32Platform platform;
  Ui::Dispatcher dispatcher{platform};
  AppSettings::Default().SetEnableOverlay(true);
  HWND game = CreatePlainWindow(L"World of Warcraft", width, height);
  WorldOfWarcraft::ProcessManager::SetGameProcess(std::make_shared<Testing::StandinGameProcess>(game));
  Overlay::TallyrigOverlay overlay;
  std::weak_ptr<Overlay::OverlayWindow> made;
  overlay.SetWindowFactory([&dispatcher, &made]() -> std::shared_ptr<Overlay::OverlayView> {
    auto window = Overlay::OverlayWindow::Create(dispatcher);
    made = window;
    return window;
  });
  HWND other = nullptr;
  size_t onScreen = 0;
  gSteps = {
      {0, [&] { overlay.Start(); }},
      {1500, [&] {  // shown and laid over the game by now
         if (hidden) other = CreatePlainWindow(L"Other", 300, 200);
       }},
      {1000, [&] {
         HWND shown = FindWindowW(nullptr, L"Tallyrig Overlay");
         RECT r{};
         if (shown) GetWindowRect(shown, &r);
         std::printf("overlay %s, %ldx%ld, game in front: %s\n", shown && IsWindowVisible(shown) ? "visible" : "not visible",
                     r.right - r.left, r.bottom - r.top, GetForegroundWindow() == game ? "yes" : "no");
         std::printf("phase idle\n");
         std::fflush(stdout);
       }},
      {7000, [&] {
         std::printf("phase toast\n");
         std::fflush(stdout);
         Overlay::OverlayNotification toast;
         toast.Header = "Controller selected";
         toast.Content = "Controller XInput 0 is now the active controller.";
         overlay.PopupNotification(toast);
       }},
      {1000, [&] {
         if (auto w = made.lock()) onScreen = w->GetStackNotifications().Count();
       }},
      {6000, [&] {
         std::printf("phase done\n");
         std::printf("size=%dx%d%s toasts_after_1s=%zu\n", width, height, hidden ? " hidden" : "", onScreen);
         std::fflush(stdout);
         overlay.Stop();
       }},
      {100, [&] { dispatcher.Quit(0); }},
  };
  SetTimer(nullptr, 0, 1, NextStep);
  dispatcher.Run();
  WorldOfWarcraft::ProcessManager::SetGameProcess(nullptr);
  if (other) DestroyWindow(other);
  DestroyWindow(game);
  return 0;
}
