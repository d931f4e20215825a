/*
 * Checks the text that BindDictionary makes from a set of bindings and the BindWriter template,
 * with no add-on file or game process involved. InputsFor supplies complete inputs with a fixed
 * stamp, a test alters one part of them, and the result is compared with the whole text from
 * ExpectedFile or with a single line of it. Because stamp and default bindings are constants, the
 * expected keys and id can be constants too. The last test changes the time zone of the whole
 * process while it runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "ConsolePort/BindDictionary.h"
#include "ConsolePort/BindWriter.h"

namespace Korvalin::ConsolePort {
namespace {

using Controllers::GamepadButton;
using Controllers::GamepadType;
using B = GamepadButton;

// The built-in defaults of each modifier style: the four style bindings, then the common 15.
std::vector<BindingEntry> Defaults(int style) {
  // Indexed directly by style, so only 0 to 3 are valid. Keys 116 and 118 are the LeftShift and
  // LeftCtrl the dictionary looks for, and 96 and 97 sit on the two buttons left over. Style 1,
  // for instance, has 116 and 118 on the triggers and 96 and 97 on the shoulders.
  static const BindingEntry kStyles[4][4] = {
      {{B::ShoulderLeft, 116}, {B::ShoulderRight, 96}, {B::TriggerLeft, 118}, {B::TriggerRight, 97}},
      {{B::ShoulderLeft, 96}, {B::ShoulderRight, 97}, {B::TriggerLeft, 116}, {B::TriggerRight, 118}},
      {{B::ShoulderLeft, 96}, {B::TriggerLeft, 97}, {B::ShoulderRight, 116}, {B::TriggerRight, 118}},
      {{B::TriggerLeft, 96}, {B::TriggerRight, 97}, {B::ShoulderLeft, 116}, {B::ShoulderRight, 118}},
  };
  std::vector<BindingEntry> list(std::begin(kStyles[style]), std::end(kStyles[style]));
  const std::vector<BindingEntry> common = {
      {B::RFaceUp, 98},       {B::RFaceRight, 99},    {B::RFaceDown, 100},     {B::RFaceLeft, 101},
      {B::LFaceUp, 90},       {B::LFaceRight, 91},    {B::LFaceDown, 92},      {B::LFaceLeft, 93},
      {B::CenterLeft, 94},    {B::CenterRight, 95},   {B::CenterMiddle, 84},   {B::LeftStickUp, 66},
      {B::LeftStickLeft, 44}, {B::LeftStickDown, 62}, {B::LeftStickRight, 47},
  };
  list.insert(list.end(), common.begin(), common.end());
  return list;
}

BindDictionary::Inputs InputsFor(int style, int buttonStyle = 0, std::optional<GamepadType> active = std::nullopt) {
  BindDictionary::Inputs in;
  in.Bindings = Defaults(style);
  in.ButtonStyle = buttonStyle;
  in.ActiveType = active;
  in.BindingsModified = DateTime{639028656000000000, DateTimeKind::Utc};  // 2026-01-01 12:00 UTC
  return in;
}

// The file the writer must produce, line by line.
std::string ExpectedFile(const std::vector<std::string>& keys, const std::string& id, const std::string& type,
                         const std::string& m1, const std::string& m2, const std::string& t1, const std::string& t2) {
  // The keys argument must follow this order, because the loop below pairs the two arrays by
  // index.
  const char* names[] = {"CP_R_UP", "CP_R_DOWN", "CP_R_LEFT", "CP_R_RIGHT", "CP_T1",     "CP_T2",      "CP_L_UP",   "CP_L_DOWN",
                         "CP_L_LEFT", "CP_L_RIGHT", "CP_X_LEFT", "CP_X_CENTER", "CP_X_RIGHT", "CP_L_PULL", "CP_R_PULL"};
  std::string out = "if IsWindowsClient() then Tallyrig = {} else return end\r\n \r\nTallyrig.Keys = {\r\n";
  for (size_t i = 0; i < 15; ++i) {
    std::string name = names[i];
    // Pads to twelve columns: CP_R_UP has 7 characters and gets 5 spaces. resize would also cut a
    // longer name, but the longest one here, CP_X_CENTER, has 11.
    name.resize(12, ' ');
    out += "    " + name + "= \"" + keys[i] + "\",\r\n";
  }
  out += "\tTOGGLERUN   = \"NUMPADDIVIDE\",\r\n}\r\n \r\nTallyrig.Settings = {\r\n";
  out += "\tid        = '" + id + "',\r\n";
  out += "\ttype      = '" + type + "',\r\n";
  out += "    CP_M1     = '" + m1 + "',\r\n";
  out += "    CP_M2     = '" + m2 + "',\r\n";
  out += "    CP_T1     = '" + t1 + "',\r\n";
  out += "    CP_T2     = '" + t2 + "',\r\n}\r\n";
  return out;
}

// Ordered like the names in ExpectedFile (up, down, left, right), not like Defaults (up, right,
// down, left), so 98, 100, 101, 99 appear as F9, F11, F12, F10. One list serves all four styles
// because the buttons named by CP_T1 and CP_T2 hold 96 and 97 in each of them. The two PULL
// entries stay empty.
const std::vector<std::string> kDefaultKeys = {"F9", "F11", "F12", "F10", "F7", "F8", "F1", "F3",
                                               "F4", "F2",  "F5",  "NUMPADMULTIPLY", "F6", "", ""};
// The stamp of InputsFor counted from 1601 instead of year 1, in the same 100 ns ticks:
// 639028656000000000 - 504911232000000000.
const std::string kId = "134117424000000000";

TEST(BindWriterDictionary, ExactFileForEveryModifierStyle) {
  struct Case {
    int style;
    const char *t1, *t2, *m1, *m2;
  };
  // The columns run t1, t2, m1, m2, while ExpectedFile takes m1, m2, t1, t2. M1 is the button
  // bound to 116 and M2 the one bound to 118: in style 2 these are ShoulderRight and TriggerRight,
  // hence CP_TR1 and CP_TR2, which leaves CP_TL1 and CP_TL2 for T1 and T2.
  const Case cases[] = {
      {0, "CP_TR1", "CP_TR2", "CP_TL1", "CP_TL2"},
      {1, "CP_TL1", "CP_TR1", "CP_TL2", "CP_TR2"},
      {2, "CP_TL1", "CP_TL2", "CP_TR1", "CP_TR2"},
      {3, "CP_TL2", "CP_TR2", "CP_TL1", "CP_TR1"},
  };
  for (const auto& c : cases) {
    const BindDictionary dict(InputsFor(c.style));
    const std::string text = dict.FillTemplate(BindWriter::Template());
    EXPECT_EQ(text, ExpectedFile(kDefaultKeys, kId, "XBOX", c.m1, c.m2, c.t1, c.t2)) << "style " << c.style;
  }
}

TEST(BindWriterDictionary, FileShape) {
  const std::string text = BindDictionary(InputsFor(0)).FillTemplate(BindWriter::Template());
  // Filling the template changes both of its ends: the byte-order mark goes and a final line end
  // is added.
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 29u);
  EXPECT_EQ(text.substr(text.size() - 3), "}\r\n");
  // The template itself: a byte-order mark, 29 lines, no line end after the last.
  const auto tpl = BindWriter::Template();
  EXPECT_EQ(tpl.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(tpl.back(), '}');
}

TEST(BindWriterDictionary, ButtonStyleGivesTheType) {
  struct Case {
    int buttonStyle;
    std::optional<GamepadType> active;
    const char* type;  // nullptr: no entry, "<TYPE>" stays
  };
  // Style 0 follows the active controller, and no controller counts as XBOX. Styles 1 and 2 are
  // each paired with the opposite family to show that the setting wins over the controller. Style
  // 5 has no type, so the placeholder must survive.
  const Case cases[] = {
      {0, std::nullopt, "XBOX"},       {0, GamepadType::Xbox, "XBOX"}, {0, GamepadType::PlayStation, "PS4"},
      {0, GamepadType::None, "PS4"},   {1, GamepadType::Xbox, "PS4"},  {2, GamepadType::PlayStation, "XBOX"},
      {5, GamepadType::Xbox, nullptr},
  };
  for (const auto& c : cases) {
    const std::string text = BindDictionary(InputsFor(0, c.buttonStyle, c.active)).FillTemplate(BindWriter::Template());
    const std::string line = std::string("\ttype      = '") + (c.type ? c.type : "<TYPE>") + "',\r\n";
    EXPECT_NE(text.find(line), std::string::npos) << c.buttonStyle;
  }
}

TEST(BindWriterDictionary, KeyNamesAndEscaping) {
  struct Case {
    int32_t key;
    const char* name;     // the game's name
    const char* written;  // as it stands between the double quotes
  };
  // Only the backslash and the double quote differ between name and written form, since either
  // would break the quoted Lua string. A code without a name, such as 12345, falls back to its
  // decimal digits.
  const Case cases[] = {
      {35, "1", "1"},          {18, "SPACE", "SPACE"},      {0, "NONE", "NONE"},       {150, "OEMPIPE", "OEMPIPE"},
      {116, "LSHIFT", "LSHIFT"}, {89, "NUMPADDIVIDE", "NUMPADDIVIDE"}, {146, "`", "`"},
      {154, "\\", "\\\\"},     {152, "\"", "\\\""},         {12345, "12345", "12345"},
      // Codes with two key-code names: the game knows one of them.
      {6, "ENTER", "ENTER"},   {30, "PRINTSCREEN", "PRINTSCREEN"}, {8, "CAPSLOCK", "CAPSLOCK"},
      {19, "PAGEUP", "PAGEUP"}, {20, "PAGEDOWN", "PAGEDOWN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BindDictionary::KeyName(c.key), c.name);
    auto in = InputsFor(0);
    // Put in front because the first binding of a button counts; appended, it would lose to the
    // default 98 on RFaceUp.
    in.Bindings.insert(in.Bindings.begin(), BindingEntry{B::RFaceUp, c.key});
    const std::string text = BindDictionary(in).FillTemplate(BindWriter::Template());
    EXPECT_NE(text.find(std::string("    CP_R_UP     = \"") + c.written + "\",\r\n"), std::string::npos) << c.key;
  }
  // An unbound button gives empty quotes.
  auto in = InputsFor(0);
  std::erase_if(in.Bindings, [](const BindingEntry& b) { return b.BindType == B::RFaceUp; });
  EXPECT_EQ(BindDictionary(in).GetBindKey("CP_R_UP"), "");
}

TEST(BindWriterDictionary, ModifiersAndRemainingButtons) {
  // Without a LeftCtrl or LeftShift binding the dictionary cannot be built.
  auto noCtrl = InputsFor(0);
  std::erase_if(noCtrl.Bindings, [](const BindingEntry& b) { return b.Key == 118; });
  // The braces matter: with parentheses the statement would declare a variable called noCtrl
  // instead of building a dictionary from the inputs.
  EXPECT_THROW(BindDictionary{noCtrl}, std::runtime_error);
  // The first binding of a key counts; a modifier outside the four buttons removes nothing.
  auto custom = InputsFor(0);
  custom.Bindings.insert(custom.Bindings.begin(), BindingEntry{B::CenterLeft, 118});
  const BindDictionary dict(custom);
  // CenterLeft now comes first for 118 and becomes M2, but has no texture name. Only ShoulderLeft,
  // bound to 116, leaves the four buttons, so ShoulderRight and TriggerLeft fill T1 and T2, and
  // TriggerRight gets no slot.
  EXPECT_EQ(dict.GetBindKey("T_M2"), "");
  EXPECT_EQ(dict.GetBindKey("T_T1"), "CP_TR1");
  EXPECT_EQ(dict.GetBindKey("T_T2"), "CP_TL2");
  EXPECT_THROW(dict.GetBindKey("NOPE"), std::out_of_range);
  EXPECT_EQ(BindDictionary::GetTextureName(B::RFaceUp), "");
}

TEST(BindWriterDictionary, IdIsTheUtcFileTimeOfTheLocalStamp) {
  // In POSIX notation CET-1 lies one hour ahead of UTC, so the local stamp loses 36000000000 ticks
  // while the Utc one is unchanged. tzset makes the C library read the variable again, both here
  // and after it is removed.
  setenv("TZ", "CET-1", 1);
  tzset();
  EXPECT_EQ(BindDictionary::FileTimeText({639028656000000000, DateTimeKind::Local}), "134117388000000000");
  EXPECT_EQ(BindDictionary::FileTimeText({639028656000000000, DateTimeKind::Utc}), kId);
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace Korvalin::ConsolePort
