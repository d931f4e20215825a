#pragma once
// The game memory reader. Placeholder: always detached until the reader lands.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "native/Process.h"

namespace Korvalin::WoWInfoReader {

class WoWReader {
 public:
  static void Open(std::shared_ptr<Native::Process> process);
  static void Close();
  static bool IsAttached();
  static bool GameState();
  static bool LoggedState();
  static bool MouselookState();
  static bool AoeState();
  static int32_t MovementState();
  // (current, maximum), or none while detached or when a read fails.
  static std::optional<std::pair<int64_t, int64_t>> PlayerHealth();
};

}  // namespace Korvalin::WoWInfoReader
