// korvalin_uihost.exe: shows one gallery scene as a real window for the real-window tests
// and prints what happens in it, one line each, flushed at once:
//
//   element <name> <x> <y> <width> <height>   every named element, screen pixels (at the start)
//   ready <scene>                             the window is shown and laid out
//   <what the scene reports>                  "clicked", "result Yes", ...
//   active <0|1>                              the window gained or lost the activation
//   closed                                    the window closed; the program ends with 0
//
//   korvalin_uihost.exe <scene> [Dark|Light] [accent]
//
// Ends with 2 when the scene is unknown. A tool of the tests, not shipped.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/UiTrace.h"
#include "native/win32/Win32Text.h"
#include "ui/win32/Windows.h"  // after every <windows.h>: no CreateWindow macro
#include "tests/gallery/Gallery.h"
#include "ui/kit/Dispatcher.h"
#include "ui/win32/Win32Platform.h"

namespace {

using namespace Korvalin;
using namespace Korvalin::Ui;

void Print(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Every named element of the subtree, in screen pixels of the window's client area.
void PrintElements(const Element& e, HWND hwnd, float scale) {
  if (!e.Name.empty() && e.IsVisible.Get()) {
    const Rect b = e.Bounds();
    POINT origin{static_cast<LONG>(std::lround(b.X * scale)), static_cast<LONG>(std::lround(b.Y * scale))};
    ClientToScreen(hwnd, &origin);
    Print("element " + e.Name + " " + std::to_string(origin.x) + " " + std::to_string(origin.y) + " " +
          std::to_string(std::lround(b.Width * scale)) + " " + std::to_string(std::lround(b.Height * scale)));
  }
  for (size_t i = 0; i < e.ChildCount(); ++i) PrintElements(*e.ChildAt(i), hwnd, scale);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: korvalin_uihost.exe <scene> [Dark|Light] [accent]\n", stderr);
    return 2;
  }
  const std::string name = Native::Win32::Narrow(argv[1]);
  const GalleryScene* scene = FindGalleryScene(name);
  if (!scene) {
    Print("unknown scene " + name);
    return 2;
  }
  const BaseTheme theme =
      argc > 2 ? BaseThemeFromName(Native::Win32::Narrow(argv[2])).value_or(BaseTheme::Dark) : BaseTheme::Dark;
  const std::string accent = argc > 3 ? Native::Win32::Narrow(argv[3]) : std::string("DeepPurple");

  InstallUiTraceWhenRequested();
  Win32::Win32Platform platform;
  Dispatcher dispatcher(platform);
  GalleryContext context(platform, theme, accent);
  context.OnReport = [](std::string_view line) { Print(std::string(line)); };
  std::unique_ptr<Window> window = BuildGalleryWindow(*scene, context);
  window->IsActive.Changed.Add([](const bool& active) { Print(active ? "active 1" : "active 0"); });
  window->Closed.Add([&dispatcher] {
    Print("closed");
    dispatcher.Quit(0);
  });
  // Announced from the loop, once the window exists and its first messages are handled.
  dispatcher.Post([&] {
    window->Show();
    window->UpdateLayout();
    if (WindowBackend* backend = window->Backend(); backend && window->Content())
      PrintElements(*window->Content(), reinterpret_cast<HWND>(backend->NativeHandle()), backend->Scale());
    Print("ready " + name);
  });
  const int code = dispatcher.Run();
  window.reset();
  return code;
}
