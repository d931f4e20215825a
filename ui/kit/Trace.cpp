/*
 * Reads the switch from the environment once and writes each line, its break included, in a single
 * call, so lines of several threads do not mix.
 */
#include "ui/kit/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Korvalin::Ui::Trace {

bool On() {
  static const bool on = [] {
    const char* value = std::getenv("KORVALIN_UI_TRACE");
    return value && std::string_view(value) == "1";
  }();
  return on;
}

void WriteLine(std::string_view line) {
  if (!On()) return;
  std::string text(line);
  text += '\n';
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace Korvalin::Ui::Trace
