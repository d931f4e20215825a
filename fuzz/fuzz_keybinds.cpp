// Any bytes as "keybinds.json": the reader either gives bindings or throws its error, never
// crashes; bindings it gives are written and read back to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bindings/BindManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Korvalin::Keybindings::BindManager;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Korvalin::Keybindings::Keybinds read;
  try {
    read = BindManager::Deserialize(text);
  } catch (const std::runtime_error&) {
    return 0;
  }
  const std::string written = BindManager::Serialize(read);
  if (BindManager::Deserialize(written).Bindings != read.Bindings) std::abort();
  return 0;
}
