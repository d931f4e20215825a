// A small program for the real-input tests of the own windows (chrome-real-input.sh): it
// shows one of them through the Win32 backend, prints where the driver should put the pointer
// and what came of it, and exits. The driver moves and clicks with xdotool on the X display,
// so the windows get real input from the system.
//
//   ChromeHost messagebox  shows a yes/no box; prints "yes X Y" (the Yes button's centre in
//                          screen pixels), then "result N" and exits with N.
//   ChromeHost drag        shows a window with the title bar at a fixed place; prints
//                          "start X Y" (the window) and "grab X Y" (a free spot of the bar),
//                          then "moved X Y" after the first drag ends, and exits with 0.
// Both give up after 30 s with exit code 99.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// The backend (and <windows.h>) first: ui/MessageBox.h takes back the name MessageBox from
// the system's macro.
#include "ui/win32/Win32Platform.h"

#include "ui/MessageBox.h"
#include "ui/TitleBar.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Panels.h"
#include "ui/kit/Window.h"

using namespace Korvalin::Ui;

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

PixelPoint ScreenCentre(const Window& w, const Element& e) {
  const Rect b = e.Bounds();
  const PixelPoint origin = w.Position();
  const float s = w.Scale();
  return {origin.X + static_cast<int32_t>((b.X + b.Width / 2) * s),
          origin.Y + static_cast<int32_t>((b.Y + b.Height / 2) * s)};
}

std::string Pair(const char* what, PixelPoint p) {
  return std::string(what) + " " + std::to_string(p.X) + " " + std::to_string(p.Y);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  Win32::Win32Platform platform;
  Dispatcher dispatcher(platform);
  dispatcher.Delay(std::chrono::seconds(30), [&] { dispatcher.Quit(99); });

  std::unique_ptr<Window> window;
  if (mode == "messagebox") {
    MessageBox::Show("Reset all settings?", "Question", MessageBoxButton::YesNo, nullptr,
                     [&](MessageBoxResult r) {
                       Say("result " + std::to_string(static_cast<int>(r)));
                       dispatcher.Quit(static_cast<int>(r));
                     });
    dispatcher.Post([&] {
      MessageBox* box = MessageBox::OpenBox(0);
      box->UpdateLayout();
      Say(Pair("yes", ScreenCentre(*box, box->YesButton())));
    });
  } else if (mode == "drag") {
    window = std::make_unique<Window>(platform);
    window->Width.Set(300);
    window->Height.Set(200);
    window->CenterOnScreen = false;
    window->SetPosition({200, 150});
    window->Background.Set(Color::FromRgb(0x303030));
    auto& wrapper = window->SetContent(std::make_unique<DockPanel>());
    TitleBar& bar = wrapper.Add(std::make_unique<TitleBar>(platform));
    wrapper.Emplace<Grid>();
    bar.PointerReleased.Add([&](PointerArgs&) {
      // After the bar's own handler: the final move is made.
      dispatcher.Post([&] {
        Say(Pair("moved", window->Position()));
        dispatcher.Quit(0);
      });
    });
    window->Show();
    dispatcher.Post([&] {
      window->UpdateLayout();
      Say(Pair("start", window->Position()));
      const float s = window->Scale();
      Say(Pair("grab", {window->Position().X + static_cast<int32_t>(120 * s),
                        window->Position().Y + static_cast<int32_t>(12 * s)}));
    });
  } else {
    Say("usage: ChromeHost messagebox|drag");
    return 2;
  }
  return dispatcher.Run();
}
