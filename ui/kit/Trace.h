#pragma once
// The UI's test trace: off unless the environment variable KORVALIN_UI_TRACE is "1". The
// real-window tests read it from standard output to find what the program shows and whether
// its UI loop has timers running:
//   element <name> <x> <y> <width> <height> <window title>   (Window: named elements' rectangles)
//   text <name> <text>                                          (a named text block, when drawn with new text)
//   ui timers <count>                                           (the dispatcher's live timers, on each change)
// Each line is flushed at once. Threads: any (lines are written whole).
#include <string_view>

namespace Korvalin::Ui::Trace {

bool On();
// Writes `line` and a line break to standard output and flushes it; nothing when the trace is off.
void WriteLine(std::string_view line);

}  // namespace Korvalin::Ui::Trace
