/*
 * Builds the table of key names at compile time from the key list. Aliases are left out, so value
 * 6 yields "Return" and not "Enter".
 */
#include "input/Key.h"

#include <array>

namespace Korvalin::Input {

namespace {
constexpr std::array<std::string_view, KeyTableSize> BuildNames() {
  std::array<std::string_view, KeyTableSize> names{};
#define KORVALIN_KEY_NAME(name, value) names[value] = #name;
  KORVALIN_KEYS(KORVALIN_KEY_NAME)
#undef KORVALIN_KEY_NAME
  return names;
}
constexpr auto kNames = BuildNames();
}  // namespace

std::string_view KeyName(Key key) {
  const auto value = static_cast<int32_t>(key);
  // Keeps negative values from becoming huge indexes in the cast below.
  if (value < 0 || value >= KeyTableSize) return {};
  return kNames[static_cast<size_t>(value)];
}

}  // namespace Korvalin::Input
