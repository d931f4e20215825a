#pragma once
// The layout check: looks over a laid-out window as a player would and lists what is wrong
// with it.
//
// - A text wider or taller than its own box (the line is cut or runs into its neighbour).
// - A text, picture, path or control reaching outside a box it lies in, or outside the
//   window (what a clipping box cuts off is lost; what leaves an unclipped one covers the
//   next thing). Along a scroll viewer that scrolls, the content may be longer than the view.
// - Two things that show something (texts, pictures, paths, a control's own glyph: the box
//   of a check box, the arrow of a combo box) and lie in no ancestor relation overlapping.
// - A control the keyboard can reach (focusable, enabled, shown) that the pointer cannot:
//   nothing of it in view, or something else on top where it shows. Every tab of a tab
//   control is clicked on its header and must then be the selected one.
//
// The check reads the element tree (bounds, texts' line layout, visibility, clipping) and
// hit-tests through the window; it changes nothing except the tab controls' selection,
// which it puts back. Test support; the UI thread only.
#include <string>
#include <vector>

#include "ui/kit/Window.h"

namespace Korvalin::Ui {

struct LayoutProblem {
  std::string What;  // "text wider than its box: \"Move Backward\" (86.5 > 80)"
};

// The problems of the window's current layout (call after the window laid out and painted).
std::vector<LayoutProblem> CheckLayout(Window& window);

// One line per problem, for a test's failure message.
std::string DescribeProblems(const std::vector<LayoutProblem>& problems);

}  // namespace Korvalin::Ui
