// Any bytes as "settings.json": the reader either gives a record or an error text, never
// crashes; a record it gives is written and read back to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/AppSettings.h"
#include "native/sim/SimConsole.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto settings = Korvalin::AppSettings::FromJson(text, error);
  Korvalin::Native::Sim::TakeConsoleOutput();  // the reader's log lines, which would pile up
  if (!settings) return 0;
  const std::string written = settings->ToJson();
  std::string again;
  auto back = Korvalin::AppSettings::FromJson(written, again);
  if (!back || back->ToJson() != written) std::abort();
  return 0;
}
