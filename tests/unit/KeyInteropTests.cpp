/*
 * Checks the conversion between the program's key codes and Windows virtual keys, then the numbers
 * and names of the codes themselves. A hand-picked table compares the forward direction with fixed
 * constants, and a walk over the full range of codes proves that no virtual key appears twice and
 * that each one leads back to its code. The last two tests pin the numeric values that stored
 * files depend on and the name given for each value. Nothing is shared between the tests except
 * constant data, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "input/KeyInterop.h"

namespace Korvalin {
namespace {
using Input::Key;
using Native::KeyInterop;

// Keys against the standard Windows virtual-key constants of the same meaning, one or two
// from every run of the table and both ends of each run.
struct KnownKey {
  Key key;
  int virtualKey;
};
// Expected values are written out as literals, so a slip in the conversion table can't hide behind
// a constant shared with it.
constexpr KnownKey kKnownKeys[] = {
    {Key::Cancel, 0x03},       {Key::Back, 0x08},          {Key::Tab, 0x09},
    {Key::Clear, 0x0C},        {Key::Return, 0x0D},        {Key::Pause, 0x13},
    {Key::CapsLock, 0x14},     {Key::KanaMode, 0x15},      {Key::JunjaMode, 0x17},
    {Key::FinalMode, 0x18},    {Key::HanjaMode, 0x19},     {Key::Escape, 0x1B},
    {Key::ImeModeChange, 0x1F}, {Key::Space, 0x20},        {Key::PageUp, 0x21},
    {Key::Next, 0x22},         {Key::Left, 0x25},          {Key::Up, 0x26},
    {Key::Down, 0x28},         {Key::PrintScreen, 0x2C},   {Key::Insert, 0x2D},
    {Key::Delete, 0x2E},       {Key::Help, 0x2F},          {Key::D0, 0x30},
    {Key::D9, 0x39},           {Key::A, 0x41},             {Key::W, 0x57},
    {Key::Z, 0x5A},            {Key::LWin, 0x5B},          {Key::Apps, 0x5D},
    {Key::Sleep, 0x5F},        {Key::NumPad0, 0x60},       {Key::NumPad9, 0x69},
    {Key::Multiply, 0x6A},     {Key::Add, 0x6B},           {Key::Separator, 0x6C},
    {Key::Subtract, 0x6D},     {Key::Decimal, 0x6E},       {Key::Divide, 0x6F},
    {Key::F1, 0x70},           {Key::F12, 0x7B},           {Key::F24, 0x87},
    {Key::NumLock, 0x90},      {Key::Scroll, 0x91},        {Key::LeftShift, 0xA0},
    {Key::RightShift, 0xA1},   {Key::LeftCtrl, 0xA2},      {Key::RightCtrl, 0xA3},
    {Key::LeftAlt, 0xA4},      {Key::RightAlt, 0xA5},      {Key::BrowserBack, 0xA6},
    {Key::VolumeMute, 0xAD},   {Key::MediaPlayPause, 0xB3}, {Key::LaunchApplication2, 0xB7},
    {Key::OemSemicolon, 0xBA}, {Key::OemPlus, 0xBB},       {Key::OemComma, 0xBC},
    {Key::OemMinus, 0xBD},     {Key::OemPeriod, 0xBE},     {Key::OemQuestion, 0xBF},
    {Key::OemTilde, 0xC0},     {Key::AbntC2, 0xC2},        {Key::OemOpenBrackets, 0xDB},
    {Key::OemPipe, 0xDC},      {Key::OemCloseBrackets, 0xDD}, {Key::OemQuotes, 0xDE},
    {Key::Oem8, 0xDF},         {Key::OemBackslash, 0xE2},  {Key::ImeProcessed, 0xE5},
    {Key::OemAttn, 0xF0},      {Key::CrSel, 0xF7},         {Key::ExSel, 0xF8},
    {Key::EraseEof, 0xF9},     {Key::Play, 0xFA},          {Key::Zoom, 0xFB},
    {Key::NoName, 0xFC},       {Key::Pa1, 0xFD},           {Key::OemClear, 0xFE},
};

TEST(KeyInterop, MapsKeysToTheirWindowsVirtualKeys) {
  // EXPECT rather than ASSERT lets one run report every wrong key, each labelled with its name.
  for (const auto& known : kKnownKeys)
    EXPECT_EQ(KeyInterop::VirtualKeyFromKey(known.key), known.virtualKey) << Input::KeyName(known.key);
}

TEST(KeyInterop, KeysWithoutVirtualKeyAndValuesOutsideTheTableMapToZero) {
  // These are the same four codes that the walk over the full table counts as zero further down.
  for (Key key : {Key::None, Key::LineFeed, Key::System, Key::DeadCharProcessed})
    EXPECT_EQ(KeyInterop::VirtualKeyFromKey(key), 0) << Input::KeyName(key);
  // The last valid code is 172, so -1 and 173 sit just outside either end. The two extremes catch
  // a range check that overflows or tests one side only.
  for (int32_t value : {-1, 173, 1000, 10000, 10001, INT32_MIN, INT32_MAX})
    EXPECT_EQ(KeyInterop::VirtualKeyFromKey(static_cast<Key>(value)), 0) << value;
}

TEST(KeyInterop, TableHolds169DistinctVirtualKeysAndMapsBack) {
  std::set<int> seen;
  int zero = 0;
  for (int32_t value = 0; value < Input::KeyTableSize; ++value) {
    const int vk = KeyInterop::VirtualKeyFromKey(static_cast<Key>(value));
    // Codes without a virtual key all share 0, so they must skip both checks below: the second
    // would count as a duplicate, and 0 maps back to None alone.
    if (vk == 0) {
      ++zero;
      continue;
    }
    // insert() reports false in its second member when the value was already there, which means
    // two codes claim one virtual key.
    EXPECT_TRUE(seen.insert(vk).second) << "virtual key " << vk << " twice";
    EXPECT_EQ(KeyInterop::KeyFromVirtualKey(vk), static_cast<Key>(value));
  }
  EXPECT_EQ(zero, 4);
  // With 173 codes in the table, 4 zeros leave 169 that must all differ.
  EXPECT_EQ(seen.size(), 169u);
  EXPECT_EQ(KeyInterop::KeyFromVirtualKey(0), Key::None);
  EXPECT_EQ(KeyInterop::KeyFromVirtualKey(0x10), Key::None);  // generic Shift: no key of its own
}

// Values that the bindings file and the add-on file store by number.
TEST(KeyCodes, NumberingIsTheFileFormats) {
  // Inserting a code in the middle of the enumeration shifts the later ones and breaks stored
  // files. Letters run on from A at 44, so D is 47 and W is 66. Return and Enter share 6.
  const std::pair<Key, int32_t> numbered[] = {
      {Key::Back, 2},         {Key::Tab, 3},          {Key::Return, 6},        {Key::Enter, 6},
      {Key::Escape, 13},      {Key::Up, 24},          {Key::Down, 26},         {Key::D0, 34},
      {Key::D9, 43},          {Key::A, 44},           {Key::D, 47},            {Key::S, 62},
      {Key::W, 66},           {Key::Multiply, 84},    {Key::Add, 85},          {Key::Subtract, 87},
      {Key::Decimal, 88},     {Key::Divide, 89},      {Key::F1, 90},           {Key::F12, 101},
      {Key::LeftShift, 116},  {Key::RightShift, 117}, {Key::LeftCtrl, 118},    {Key::RightCtrl, 119},
      {Key::LeftAlt, 120},    {Key::RightAlt, 121},   {Key::OemSemicolon, 140}, {Key::OemPlus, 141},
      {Key::OemComma, 142},   {Key::OemMinus, 143},   {Key::OemQuestion, 145}, {Key::OemTilde, 146},
      {Key::OemOpenBrackets, 149}, {Key::OemCloseBrackets, 151}, {Key::OemQuotes, 152},
      {Key::OemBackslash, 154}, {Key::DeadCharProcessed, 172},
  };
  for (const auto& [key, value] : numbered) EXPECT_EQ(static_cast<int32_t>(key), value) << Input::KeyName(key);
}

TEST(KeyCodes, EveryValueHasItsFirstName) {
  for (int32_t value = 0; value < Input::KeyTableSize; ++value)
    EXPECT_FALSE(Input::KeyName(static_cast<Key>(value)).empty()) << value;
  // Enter and Return are one value, so the name can't tell which was written in the source; the
  // lookup settles on one spelling. Oem102 behaves the same way.
  EXPECT_EQ(Input::KeyName(Key::Enter), "Return");
  EXPECT_EQ(Input::KeyName(Key::Oem102), "OemBackslash");
  EXPECT_EQ(Input::KeyName(Key::F11), "F11");
  // The first value past the table gives an empty name instead of reading beyond its end.
  EXPECT_TRUE(Input::KeyName(static_cast<Key>(173)).empty());
}

}  // namespace
}  // namespace Korvalin
