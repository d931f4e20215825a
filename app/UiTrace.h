#pragma once
// The UI's test trace: the UI observer (ui/kit/UiObserver.h) that the program and the gallery's
// UI host install when the environment variable KORVALIN_UI_TRACE is "1". The real-window tests
// read it from standard output to find what the program shows and whether its UI loop has
// timers running:
//   element <name> <x> <y> <width> <height> <window title>   (a window's named elements' rectangles)
//   closed <window title>                                       (a window whose elements were written closed)
//   text <name> <text>                                          (a named text block, when drawn with new text)
//   ui timers <count>                                           (a dispatcher's live timers, on each change)
// Each report is written whole, in one write, and flushed at once. Threads: any.
#include <functional>
#include <string_view>

#include "ui/kit/UiObserver.h"

namespace Korvalin {

class UiTrace final : public Ui::UiObserver {
 public:
  using Sink = std::function<void(std::string_view lines)>;
  // Writes to standard output.
  UiTrace();
  // Hands each report's lines to `sink` (tests).
  explicit UiTrace(Sink sink);

  // True when the environment asks for the trace.
  static bool Requested();

  void ElementsShown(const std::string& windowTitle, const std::vector<Ui::ShownElement>& elements) override;
  void WindowClosed(const std::string& windowTitle) override;
  void TextShown(const std::string& name, const std::string& text) override;
  void TimersChanged(size_t live) override;

 private:
  Sink sink_;
};

// Installs the trace for the life of the process when the environment asks for it.
void InstallUiTraceWhenRequested();

}  // namespace Korvalin
