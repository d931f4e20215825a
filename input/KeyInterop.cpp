#include "input/KeyInterop.h"

#include <array>

namespace Korvalin::Native {

namespace {
// Runs of consecutive key values mapping to consecutive virtual keys: first key value,
// number of keys, first virtual key (0: the keys of the run have none).
struct KeyRun {
  int firstKey;
  int count;
  int firstVirtualKey;
};
constexpr std::array<KeyRun, 18> kKeyRuns{{
    {0, 1, 0x00},     // None
    {1, 1, 0x03},     // Cancel
    {2, 2, 0x08},     // Back, Tab
    {4, 1, 0x00},     // LineFeed
    {5, 2, 0x0C},     // Clear, Return
    {7, 3, 0x13},     // Pause, CapsLock, HangulMode
    {10, 3, 0x17},    // JunjaMode, FinalMode, KanjiMode
    {13, 31, 0x1B},   // Escape .. D9
    {44, 29, 0x41},   // A .. Z, LWin, RWin, Apps
    {73, 41, 0x5F},   // Sleep, NumPad0 .. NumPad9, Multiply .. Divide, F1 .. F24
    {114, 2, 0x90},   // NumLock, Scroll
    {116, 24, 0xA0},  // LeftShift .. LaunchApplication2
    {140, 9, 0xBA},   // OemSemicolon .. AbntC2
    {149, 5, 0xDB},   // OemOpenBrackets .. Oem8
    {154, 1, 0xE2},   // OemBackslash
    {155, 1, 0xE5},   // ImeProcessed
    {156, 1, 0x00},   // System
    {157, 15, 0xF0},  // OemAttn .. OemClear
}};
// DeadCharProcessed (172) has no virtual key either; the table holds it as 0.

using Table = std::array<int, Input::KeyTableSize>;

constexpr Table BuildTable() {
  Table table{};
  for (const auto& run : kKeyRuns)
    for (int n = 0; n < run.count; ++n) table[run.firstKey + n] = run.firstVirtualKey == 0 ? 0 : run.firstVirtualKey + n;
  return table;
}

constexpr int CountPairs() {
  int pairs = 1;  // DeadCharProcessed
  for (const auto& run : kKeyRuns) pairs += run.count;
  return pairs;
}
static_assert(CountPairs() == Input::KeyTableSize, "the key table covers every key value 0 to 172 once");

constexpr Table kTable = BuildTable();
}  // namespace

int KeyInterop::VirtualKeyFromKey(Input::Key key) {
  const auto value = static_cast<int32_t>(key);
  if (value < 0 || value >= Input::KeyTableSize) return 0;
  return kTable[static_cast<size_t>(value)];
}

Input::Key KeyInterop::KeyFromVirtualKey(int virtualKey) {
  if (virtualKey <= 0) return Input::Key::None;
  for (size_t i = 0; i < kTable.size(); ++i)
    if (kTable[i] == virtualKey) return static_cast<Input::Key>(i);
  return Input::Key::None;
}

}  // namespace Korvalin::Native
