#pragma once
// Real input for end-to-end tests of the desktop program under Wine in Xvfb: xdotool moves
// the pointer, clicks and types on the X display as a person would, and the UI's test trace
// (KORVALIN_UI_TRACE=1, app/UiTrace.h: each window's visible named elements in screen
// pixels, on standard output, whenever they changed) tells where to click.
//
// xdotool is a Unix program: Wine starts it from here as it starts any non-Windows
// executable, without a process handle to wait on, so each run reports its end through a
// file. Every wait takes a time-out.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "E2eSupport.h"

namespace Korvalin::E2e {

// Add to LaunchOptions::environment to turn the trace on.
inline std::pair<std::wstring, std::wstring> UiTraceVariable() { return {L"KORVALIN_UI_TRACE", L"1"}; }

struct ElementBox {
  int X = 0, Y = 0, Width = 0, Height = 0;
  int CentreX() const { return X + Width / 2; }
  int CentreY() const { return Y + Height / 2; }
};

// The main window's elements as the trace last gave them, from the output's byte `from` on.
// An element hidden since keeps its last rectangle: a test that needs what is shown now reads
// from the output's size before the step that shows it. A name listed twice in one listing
// is the later one in tree order.
class Layout {
 public:
  static Layout Latest(const std::string& output, size_t from = 0);
  std::optional<ElementBox> Find(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name).has_value(); }
  // The main window's scale (physical pixels per DIP), from its root's width of 300 DIPs.
  double Scale() const;

 private:
  std::map<std::string, ElementBox, std::less<>> boxes_;
};

// Waits until the elements traced from byte `from` on meet `condition` and no element line came
// for 300 ms (what moves has come to rest); nullopt on time-out (with a gtest failure naming
// `what` and the output's end).
std::optional<Layout> WaitForLayout(const Program& program, std::string_view what,
                                    const std::function<bool(const Layout&)>& condition, size_t from = 0,
                                    Duration timeout = kStartTimeout);
// The element once it is traced from byte `from` on and at rest.
std::optional<ElementBox> WaitForElement(const Program& program, std::string_view name, size_t from = 0,
                                         Duration timeout = kStartTimeout);

// Runs xdotool with these arguments on the test's display and waits for its end; false (with
// a gtest failure) when it fails or does not end within 10 s.
bool Xdotool(const std::vector<std::string>& args);
bool ClickAt(int x, int y);
// Two clicks 100 ms apart at the same point: a double click.
bool DoubleClickAt(int x, int y);
// Presses and releases one key (an X keysym name: "k", "Return", "F5").
bool PressKey(std::string_view keysym);

}  // namespace Korvalin::E2e
