#pragma once
// An observer of what the UI shows, for the real-window tests: the kit reports to the one
// observer the host installed, and gathers nothing while none is. The program and the
// gallery's UI host install the trace writer (app/UiTrace.h) when the test trace is asked for.
// Reports come from the UI threads that draw (the main UI thread, the overlay's own); an
// observer takes them from any thread.
#include <cstddef>
#include <string>
#include <vector>

namespace Korvalin::Ui {

// A visible named element of a window, in screen pixels.
struct ShownElement {
  std::string Name;
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const ShownElement&) const = default;
};

class UiObserver {
 public:
  virtual ~UiObserver() = default;
  // A window was drawn and the set or place of its visible named elements (document order)
  // is not the one last reported for it; never reported empty.
  virtual void ElementsShown(const std::string& windowTitle, const std::vector<ShownElement>& elements) = 0;
  // A window whose elements were reported closed.
  virtual void WindowClosed(const std::string& windowTitle) = 0;
  // A named text block was drawn with a text other than the one last reported for it.
  virtual void TextShown(const std::string& name, const std::string& text) = 0;
  // The number of a dispatcher's live timers changed.
  virtual void TimersChanged(size_t live) = 0;
};

// Installs `observer` (null: none); the host does it before the UI starts and removes it only
// after the UI has ended. The observer is not owned.
void InstallUiObserver(UiObserver* observer);
// The installed observer, or null.
UiObserver* InstalledUiObserver();

}  // namespace Korvalin::Ui
