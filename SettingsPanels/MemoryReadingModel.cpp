/*
 * Turns key bindings and memory readings into plain data for a page: a button list with the index
 * to select in it, and the text rows of a debug grid. ReadDebugRows walks a fixed table, asks a
 * GameMemoryView for an address and a value per row, and gathers the finished text in a
 * DebugReading. A reading that cannot be shown is thrown inside that walk and caught there, so the
 * caller finds a description in Failure instead of handling an exception. AoeChoiceIndex is meant
 * to run on the list OfferedAoeButtons returns.
 */
#include "SettingsPanels/MemoryReadingModel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include "bindings/Defaults.h"
#include "game/ProcessManager.h"

namespace Korvalin::Ui {

namespace {

using Controllers::GamepadButton;
using WoWInfoReader::Reading;
using WoWInfoReader::WoWReader;

// The left stick's click and its four directions: walking, never a spell's confirmation.
constexpr std::array<GamepadButton, 5> kLeftStick{GamepadButton::LeftStick, GamepadButton::LeftStickUp,
                                                  GamepadButton::LeftStickDown, GamepadButton::LeftStickLeft,
                                                  GamepadButton::LeftStickRight};

bool Holds(std::span<const GamepadButton> buttons, GamepadButton b) {
  return std::find(buttons.begin(), buttons.end(), b) != buttons.end();
}

// Keeps no state and caches nothing: a call goes straight to the static functions of the watcher
// or the reader, so two calls in a row can give different answers.
class LiveMemory final : public GameMemoryView {
 public:
  bool GameRunning() override { return WorldOfWarcraft::ProcessManager::GameRunning(); }
  std::optional<std::pair<int64_t, int64_t>> PlayerHealth() override { return WoWReader::PlayerHealth(); }
  Reading GameState() override { return WoWReader::GameState(); }
  Reading LoggedState() override { return WoWReader::LoggedState(); }
  Reading MouselookState() override { return WoWReader::MouselookState(); }
  Reading AoeState() override { return WoWReader::AoeState(); }
  int32_t MovementState() override { return WoWReader::MovementState(); }
  uint32_t PlayerBaseAddress() override { return WoWReader::PlayerBaseAddress(); }
  uint32_t GameStateAddress() override { return WoWReader::GameStateAddress(); }
  uint32_t LoginStateAddress() override { return WoWReader::LoginStateAddress(); }
  uint32_t MouselookStateAddress() override { return WoWReader::MouselookStateAddress(); }
  uint32_t WalkStateAddress() override { return WoWReader::WalkStateAddress(); }
  uint32_t AoeStateAddress() override { return WoWReader::AoeStateAddress(); }
};

using Health = std::pair<int64_t, int64_t>;

// Throwing on Unknown keeps an unread state from showing as False. The name serves the error
// message alone.
std::string Flag(Reading r, const char* name) {
  if (r == Reading::Unknown) throw MemoryReadError(std::string(name) + " could not be read from the game.");
  return WoWInfoReader::IsYes(r) ? "True" : "False";
}

// The grid's rows in their order: where each row's address and value come from.
struct DebugRow {
  const char* Name;
  // A pointer to a virtual member: called through a GameMemoryView, it reaches the override of
  // whichever view was passed in.
  uint32_t (GameMemoryView::*Address)();
  std::string (*Value)(GameMemoryView& memory, const Health& health);
};

// Array order is grid order, and a row that fails hides those after it. The lambdas capture
// nothing, which lets them convert to the plain function pointers of DebugRow. WalkState prints
// its number as read and has no Unknown case.
constexpr DebugRow kDebugRows[] = {
    {"PlayerBase", &GameMemoryView::PlayerBaseAddress,
     [](GameMemoryView&, const Health& h) { return std::to_string(h.first) + "/" + std::to_string(h.second); }},
    {"GameState", &GameMemoryView::GameStateAddress,
     [](GameMemoryView& m, const Health&) { return Flag(m.GameState(), "GameState"); }},
    {"LoggedState", &GameMemoryView::LoginStateAddress,
     [](GameMemoryView& m, const Health&) { return Flag(m.LoggedState(), "LoggedState"); }},
    {"MouselookState", &GameMemoryView::MouselookStateAddress,
     [](GameMemoryView& m, const Health&) { return Flag(m.MouselookState(), "MouselookState"); }},
    {"WalkState", &GameMemoryView::WalkStateAddress,
     [](GameMemoryView& m, const Health&) { return std::to_string(m.MovementState()); }},
    {"AoeState", &GameMemoryView::AoeStateAddress,
     [](GameMemoryView& m, const Health&) { return Flag(m.AoeState(), "AoeState"); }},
};

}  // namespace

// An index into the result is not an index into the bindings: if the first two bindings are
// modifiers and the third is not filtered, the third becomes offer 0.
std::vector<GamepadButton> OfferedAoeButtons(const std::vector<Keybindings::Keybind>& bindings,
                                             int32_t modifierStyle) {
  const auto modifiers = Keybindings::Defaults::KeybindStyles::ModifierButtons(modifierStyle);
  std::vector<GamepadButton> offered;
  for (const auto& b : bindings)
    if (!Holds(modifiers, b.BindType) && !Holds(kLeftStick, b.BindType)) offered.push_back(b.BindType);
  return offered;
}

int AoeChoiceIndex(const std::vector<GamepadButton>& offered, GamepadButton stored) {
  if (offered.empty()) return -1;
  int index = 0;
  // There is no early exit, so a later match replaces an earlier one: offers X, Y, X with X stored
  // give 2. Without a match the index stays 0.
  for (size_t i = 0; i < offered.size(); ++i)
    if (offered[i] == stored) index = static_cast<int>(i);
  return index;
}

GameMemoryView& LiveGameMemory() {
  static LiveMemory memory;
  return memory;
}

std::string FormatDebugAddress(uint32_t address) {
  char text[16];
  // A 32-bit address needs at most eight digits and the terminator, so 16 characters suffice. 0
  // gives 00, 10 gives 0A.
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(address));
  return text;
}

std::string DescribeFailure(const std::exception& failure) {
  // Casting to a pointer yields null for another exception type, where casting to a reference
  // would throw.
  const char* kind = dynamic_cast<const MemoryReadError*>(&failure) ? MemoryReadError::Kind : "Error";
  return std::string(kind) + ": " + failure.what();
}

DebugReading ReadDebugRows(GameMemoryView& memory) {
  DebugReading reading;
  try {
    const auto health = memory.PlayerHealth();
    if (!health)
      throw MemoryReadError(
          "The player's health could not be read: the memory reader is not attached to the game, or the game's "
          "memory could not be read.");
    for (const DebugRow& row : kDebugRows) {
      DebugItem item;
      item.Name = row.Name;
      item.Address = FormatDebugAddress((memory.*row.Address)());
      item.Value = row.Value(memory, *health);
      // Added once both address and value are complete, so no half-filled row appears. If
      // LoggedState is Unknown, the PlayerBase and GameState rows remain.
      reading.Rows.push_back(std::move(item));
    }
  } catch (const std::exception& e) {
    reading.Failure = DescribeFailure(e);
  } catch (...) {
    // Reached by thrown objects not derived from std::exception, which have no what() to show.
    reading.Failure = "Error: the read failed for an unknown reason.";
  }
  return reading;
}

}  // namespace Korvalin::Ui
