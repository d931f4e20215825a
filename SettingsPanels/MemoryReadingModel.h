#pragma once
// The rules behind the memory-reading page, apart from its controls: which controller buttons
// the two area-of-effect boxes offer and which one each selects, and the rows of the debug
// grid that shows what the memory reader sees, read through a view of the reader so that
// tests can put any answer in its place.
//
// Threads: the UI thread (the page's). The live view reads the memory reader synchronously
// and takes no lock of its own: the game watcher may attach or close the reader meanwhile,
// and the rows show what the reader answered at that moment.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "settings/Gamepad.h"
#include "bindings/Keybind.h"
#include "game/WoWReader.h"

namespace Korvalin::Ui {

// --- Area-of-effect buttons

// The buttons both boxes offer, in the order of `bindings`: every bound button except the
// modifier pair of `modifierStyle` (0 L1+L2, 1 L2+R2, 2 R1+R2, 3 L1+R1; any other value all
// four shoulder and trigger buttons) and the left-stick inputs. A button bound twice is
// offered twice.
std::vector<Controllers::GamepadButton> OfferedAoeButtons(const std::vector<Keybindings::Keybind>& bindings,
                                                          int32_t modifierStyle);

// The item a box selects for the stored button: the last offer of it, else the first item;
// -1 when nothing is offered.
int AoeChoiceIndex(const std::vector<Controllers::GamepadButton>& offered, Controllers::GamepadButton stored);

// --- Debug grid

// One row of the debug grid.
struct DebugItem {
  std::string Name;
  std::string Address;
  std::string Value;
  friend bool operator==(const DebugItem&, const DebugItem&) = default;
};

// What the debug grid reads: the memory reader's values and addresses, and whether a game
// process is followed. The live view (LiveGameMemory) forwards to the reader and the process
// watcher.
class GameMemoryView {
 public:
  virtual ~GameMemoryView() = default;
  virtual bool GameRunning() = 0;
  virtual std::optional<std::pair<int64_t, int64_t>> PlayerHealth() = 0;
  virtual WoWInfoReader::Reading GameState() = 0;
  virtual WoWInfoReader::Reading LoggedState() = 0;
  virtual WoWInfoReader::Reading MouselookState() = 0;
  virtual WoWInfoReader::Reading AoeState() = 0;
  virtual int32_t MovementState() = 0;
  virtual uint32_t PlayerBaseAddress() = 0;
  virtual uint32_t GameStateAddress() = 0;
  virtual uint32_t LoginStateAddress() = 0;
  virtual uint32_t MouselookStateAddress() = 0;
  virtual uint32_t WalkStateAddress() = 0;
  virtual uint32_t AoeStateAddress() = 0;
};

// The process's memory reader and game watcher.
GameMemoryView& LiveGameMemory();

// A value the debug grid could not read from the game.
class MemoryReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  static constexpr const char* Kind = "MemoryReadError";
};

// An address as the grid shows it: upper-case hexadecimal, no prefix, at least two digits.
std::string FormatDebugAddress(uint32_t address);

// The rows read, and the failure's description when a read failed (the rows then are those
// finished before it).
struct DebugReading {
  std::vector<DebugItem> Rows;
  std::optional<std::string> Failure;
};

// Reads the six rows in order: the health once first, then each row's address and value at
// the moment the row is built. A health the reader cannot give, or a state it answers
// Unknown, fails with a MemoryReadError; any other exception is caught as well.
DebugReading ReadDebugRows(GameMemoryView& memory);

// The description an error box shows: the failure's kind, then its message.
std::string DescribeFailure(const std::exception& failure);

}  // namespace Korvalin::Ui
