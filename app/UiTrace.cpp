/*
 * Turns UI observer reports into lines of text and hands each report to a sink, which is standard
 * output unless the constructor is given another. The trace is installed as the observer when an
 * environment variable asks for it.
 */
#include "app/UiTrace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Korvalin {

namespace {

void WriteToStandardOutput(std::string_view lines) {
  // fputs needs a terminating null, which a string_view does not promise, hence the copy.
  const std::string text(lines);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

UiTrace::UiTrace() : sink_(WriteToStandardOutput) {}

UiTrace::UiTrace(Sink sink) : sink_(std::move(sink)) {}

// An unset variable gives null, which must be ruled out before the string_view reads it.
bool UiTrace::Requested() {
  const char* value = std::getenv("KORVALIN_UI_TRACE");
  return value && std::string_view(value) == "1";
}

void UiTrace::ElementsShown(const std::string& windowTitle, const std::vector<Ui::ShownElement>& elements) {
  std::string lines;
  for (const Ui::ShownElement& e : elements)
    lines += "element " + e.Name + " " + std::to_string(e.X) + " " + std::to_string(e.Y) + " " +
             std::to_string(e.Width) + " " + std::to_string(e.Height) + " " + windowTitle + "\n";
  // An empty element list still reaches the sink, as empty text.
  sink_(lines);
}

void UiTrace::WindowClosed(const std::string& windowTitle) { sink_("closed " + windowTitle + "\n"); }

void UiTrace::TextShown(const std::string& name, const std::string& text) { sink_("text " + name + " " + text + "\n"); }

void UiTrace::TimersChanged(size_t live) { sink_("ui timers " + std::to_string(live) + "\n"); }

void InstallUiTraceWhenRequested() {
  if (!UiTrace::Requested()) return;
  static UiTrace trace;  // lives as long as the process: any UI thread may still report
  Ui::InstallUiObserver(&trace);
}

}  // namespace Korvalin
