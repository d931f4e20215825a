#pragma once
// The game memory reader: reads game and login state, mouselook, area targeting, movement
// mode and player health out of the running 32-bit game, through a read-only handle.
//
// The properties are read from several threads at once. The addresses are single atomic
// words; the handle and the attached process are guarded by a shared lock that every read
// holds, so Close waits for reads in progress before it closes the handle.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "base/Event.h"
#include "native/Process.h"

namespace Korvalin::WoWInfoReader {

// The answer of a state query. Unknown: the reader is detached, or the read failed (as every
// read does once the game has ended); it is never to be taken for either answer, so it has no
// conversion to bool.
enum class Reading : uint8_t { Unknown, No, Yes };
constexpr bool IsYes(Reading r) { return r == Reading::Yes; }
constexpr bool IsNo(Reading r) { return r == Reading::No; }
constexpr Reading ReadingOf(bool value) { return value ? Reading::Yes : Reading::No; }

class WoWReader {
 public:
  // Pointer chains from the main module's base: the start offset, then the steps.
  static constexpr uint32_t PlayerChainStart = 0x8D87A8;
  static constexpr std::array<uint32_t, 5> PlayerChain{0x34, 0x24, 0x4DC, 0x3E8, 0x6EC};
  static constexpr uint32_t WalkChainStart = 0x8D87A8;
  static constexpr std::array<uint32_t, 5> WalkChain{0x34, 0x24, 0x578, 0x4, 0x254};
  static constexpr uint32_t LoginChainStart = 0x879CE0;
  static constexpr std::array<uint32_t, 1> LoginChain{0x2F3C};
  static constexpr uint32_t MaxHealthOffset = 0xA28;

  // Attaches to the game (closing whatever was held first). Failures are logged; errors of
  // the process object itself (its handle, its main module) reach the caller.
  static void Open(std::shared_ptr<Native::Process> process);
  // Detaches; safe at any time. Waits for reads in progress before the handle is closed.
  static void Close();

  // Memory reading is on, a handle and process are held and the scan succeeded.
  static bool IsAttached();
  // A handle on the game is held (attached or not).
  static bool HoldsProcess();
  static std::shared_ptr<Native::Process> AttachedProcess();
  // Raised after an Open or a Close, on the calling thread, for loops that wait while the
  // reader is detached; handlers must not block.
  static Event<>& AttachedChanged();

  static Reading GameState();       // in the game world
  static Reading LoggedState();     // the account is logged in
  static Reading MouselookState();  // mouselook is active
  static Reading AoeState();        // an area spell waits for its target point
  static int32_t MovementState();   // 0 running, 1 walking
  // (current, maximum), or none while detached or when a read fails.
  static std::optional<std::pair<int64_t, int64_t>> PlayerHealth();

  static uint32_t GameStateAddress();
  static uint32_t AoeStateAddress();
  static uint32_t MouselookStateAddress();
  static uint32_t PlayerBaseAddress();
  static uint32_t WalkStateAddress();
  static uint32_t LoginStateAddress();
  static bool OffsetsLoaded();

  // Chain walk: a = start; for each step, a = (32-bit value at a, 0 when the read fails) + step.
  // Needs the caller to hold a read on the handle; public for the memory page and tests.
  template <size_t N>
  static uint32_t ReadPointer(uint32_t start, const std::array<uint32_t, N>& steps) {
    uint32_t a = start;
    for (uint32_t s : steps) a = ReadU32(a) + s;
    return a;
  }

 private:
  static uint32_t ReadU32(uint32_t address);
};

}  // namespace Korvalin::WoWInfoReader
