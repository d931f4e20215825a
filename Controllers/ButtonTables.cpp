/*
 * Looks up a button's display name and image path in one of two fixed tables, one per controller
 * style. Both tables are indexed by the numeric value of GamepadButton, so their rows must follow
 * the enum's order. Name and Image both go through Find, which turns a missing entry into null and
 * so into an empty string.
 */
#include "Controllers/ButtonTables.h"

namespace Korvalin::Controllers {

namespace {

// Indexed by GamepadButton value.
constexpr std::array<ButtonTables::Entry, GamepadButtonCount> kPlayStation{{
    {"D-pad Up", "CP_L_UP"},       {"D-pad Down", "CP_L_DOWN"},  {"D-pad Left", "CP_L_LEFT"},
    {"D-pad Right", "CP_L_RIGHT"}, {"Triangle", "CP_R_UP"},      {"Cross", "CP_R_DOWN"},
    {"Square", "CP_R_LEFT"},       {"Circle", "CP_R_RIGHT"},     {"Share", "CP_X_LEFT"},
    {"Options", "CP_X_RIGHT"},     {"PS", "CP_X_CENTER"},        {"L3", "CP_T_L3"},
    {"R3", "CP_T_R3"},             {"L1", "CP_TL1"},             {"R1", "CP_TR1"},
    {"L2", "CP_TL2"},              {"", ""},                     {"R2", "CP_TR2"},
    {"", ""},                      {"Move Forward", "CP_L_UP"},  {"Move Backward", "CP_L_DOWN"},
    {"Move Left", "CP_L_LEFT"},    {"Move Right", "CP_L_RIGHT"}, {"Touchpad", "CP_R_UP"},
}};

// A button without an entry needs an explicit {"", ""} row. Leaving out a row at the end would
// still compile, but its name would be a null pointer, which Find dereferences.
constexpr std::array<ButtonTables::Entry, GamepadButtonCount> kXbox{{
    {"D-pad Up", "CP_L_UP"},          {"D-pad Down", "CP_L_DOWN"},    {"D-pad Left", "CP_L_LEFT"},
    {"D-pad Right", "CP_L_RIGHT"},    {"Y", "CP_R_UP"},               {"A", "CP_R_DOWN"},
    {"X", "CP_R_LEFT"},               {"B", "CP_R_RIGHT"},            {"Back", "CP_X_LEFT"},
    {"Start", "CP_X_RIGHT"},          {"Guide", "CP_X_CENTER"},       {"Left Stick", "CP_T_L3"},
    {"Right Stick", "CP_T_R3"},       {"Left Bumper", "CP_TL1"},      {"Right Bumper", "CP_TR1"},
    {"Left Trigger", "CP_TL2"},       {"", ""},                       {"Right Trigger", "CP_TR2"},
    {"", ""},                         {"Move Forward", "CP_L_UP"},    {"Move Backward", "CP_L_DOWN"},
    {"Move Left", "CP_L_LEFT"},       {"Move Right", "CP_L_RIGHT"},   {"Touchpad", "CP_R_UP"},
}};

}  // namespace

const ButtonTables& ButtonTables::PlayStation() {
  // Built once, on the first call, and kept until the program ends, so callers may hold the
  // returned reference.
  static const ButtonTables tables("avares://Korvalin/Controllers/DS4/Buttons/", kPlayStation);
  return tables;
}

const ButtonTables& ButtonTables::Xbox() {
  static const ButtonTables tables("avares://Korvalin/Controllers/Xbox/Buttons/", kXbox);
  return tables;
}

const ButtonTables::Entry* ButtonTables::Find(GamepadButton button) const {
  const auto index = static_cast<size_t>(button);
  // The range test must come before the array access. A negative enum value becomes a huge size_t,
  // so this one comparison rejects it too.
  if (index >= entries_.size() || entries_[index].name[0] == '\0') return nullptr;
  return &entries_[index];
}

std::string ButtonTables::Name(GamepadButton button) const {
  const Entry* entry = Find(button);
  return entry ? entry->name : "";
}

std::string ButtonTables::Image(GamepadButton button) const {
  const Entry* entry = Find(button);
  // The folder already ends in a slash, so GamepadButton value 4 gives the folder followed by
  // "CP_R_UP.png".
  return entry ? std::string(folder_) + entry->image + ".png" : "";
}

}  // namespace Korvalin::Controllers
