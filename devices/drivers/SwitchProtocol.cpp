/*
 * Turns requests into output reports for the pad and turns its answers and input reports into
 * plain values. A subcommand goes out through BuildSubcommand with a number from PacketCounter,
 * and AwaitReply then filters what comes back with the predicate that ReplyMatcher made for the
 * same id and payload. Flash bytes from such a reply become a StickRange or gyro origin, which the
 * stick scaling and DecodeInput need later. Rumble runs from a strength through a lookup index to
 * a table row and its four encoded bytes. The two rumble tables are built on first use and are
 * read-only afterwards.
 */
#include "devices/drivers/SwitchProtocol.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstring>

#include "base/ByteOrder.h"
#include "base/Numeric.h"

namespace Brackenfold::InputDevices::Switch {

namespace {

using Korvalin::SaturatingInt;

// Must stay ascending and hold RumbleRowCount values. MakeLookup walks it forwards and sizes its
// result by the last one; a shorter list would still compile, with zeros at the end, and shrink
// the lookup to a single entry.
constexpr std::array<int, RumbleRowCount> kAmplitudes{
    0,   10,  12,  14,  17,  20,  24,  28,  33,  40,  47,  56,  67,  80,  95,  112, 117, 123, 128, 134, 140,
    146, 152, 159, 166, 173, 181, 189, 198, 206, 215, 225, 230, 235, 240, 245, 251, 256, 262, 268, 273, 279,
    286, 292, 298, 305, 311, 318, 325, 332, 340, 347, 355, 362, 370, 378, 387, 395, 404, 413, 422, 431, 440,
    450, 460, 470, 480, 491, 501, 512, 524, 535, 547, 559, 571, 584, 596, 609, 623, 636, 650, 665, 679, 694,
    709, 725, 741, 757, 773, 790, 808, 825, 843, 862, 881, 900, 920, 940, 960, 981, 1003};

std::array<RumbleRow, RumbleRowCount> MakeTable() {
  std::array<RumbleRow, RumbleRowCount> table{};
  for (size_t i = 0; i < RumbleRowCount; ++i) {
    // Odd rows set the top bit and share their low part with the even row before them: row 2 gives
    // 0x0041 and row 3 gives 0x8041.
    const auto low = static_cast<uint16_t>(0x40 + i / 2 + ((i & 1) ? 0x8000 : 0));
    table[i] = RumbleRow{static_cast<uint8_t>(2 * i), low, kAmplitudes[i]};
  }
  return table;
}

// Entry a: the index of the row with the largest amplitude not above a.
std::vector<uint8_t> MakeLookup(const std::array<RumbleRow, RumbleRowCount>& table) {
  // One entry for each amplitude from 0 to the last row's 1003, so a lookup is a plain index. A
  // byte is enough for row numbers up to 100.
  std::vector<uint8_t> lookup(static_cast<size_t>(table.back().Amplitude) + 1, 0);
  size_t row = 0;
  // The row only moves forward, because amplitudes ascend. Entries 0 to 9 get row 0, 10 and 11 get
  // row 1, and 12 gets row 2.
  for (size_t a = 0; a < lookup.size(); ++a) {
    while (row + 1 < table.size() && table[row + 1].Amplitude <= static_cast<int>(a)) ++row;
    lookup[a] = static_cast<uint8_t>(row);
  }
  return lookup;
}

// The function-local static makes the first call build the lookup, once even with several threads,
// and calling RumbleTable() there ensures the table exists first.
const std::vector<uint8_t>& Lookup() {
  static const std::vector<uint8_t> lookup = MakeLookup(RumbleTable());
  return lookup;
}

int Clamp12(int v) { return std::clamp(v, 0, StickRawMax); }

// The order is Max, Centre, Min, and the braced initialisers below depend on it.
struct Axis {
  int Max, Centre, Min;
  bool Ordered() const { return Min < Centre && Centre < Max; }
};

// Clamps to the 12-bit range and forces min < centre < max by moving the offending ends out
// to the ends of the range.
Axis Normalise(Axis a, bool& widened) {
  // The flag is raised here but never cleared, so one flag can collect the result of several axes.
  Axis n{Clamp12(a.Max), Clamp12(a.Centre), Clamp12(a.Min)};
  if (n.Max != a.Max || n.Min != a.Min || n.Centre != a.Centre) widened = true;
  if (n.Ordered()) return n;
  widened = true;
  // Keeping the centre within 1 to 4094 leaves room for an end on either side. All-zero input
  // shows it: the centre becomes 1, the maximum 4095, and the minimum stays 0.
  n.Centre = std::clamp(n.Centre, 1, StickRawMax - 1);
  if (n.Max <= n.Centre) n.Max = StickRawMax;
  if (n.Min >= n.Centre) n.Min = 0;
  return n;
}

Axis UserAxis(int above, int centre, int below, bool& widened) {
  return Normalise({centre + above, centre, centre - below}, widened);
}

// The data's centre serves only to place the ends; the resulting centre is the midpoint of the
// shrunk range. With above 1500, centre 2000, below 1400 and a factor of 1.04, the maximum is
// 3360, the minimum 624 and the centre 1992.
Axis FactoryAxis(int above, int centre, int below, double minFactor, bool& widened) {
  auto midpoint = [](int max, int min) { return SaturatingInt((max - min) * 0.5) + min; };
  Axis a;
  a.Max = Clamp12(SaturatingInt((centre + above) * FactoryMaxFactor));
  a.Min = Clamp12(SaturatingInt((centre - below) * minFactor));
  a.Centre = midpoint(a.Max, a.Min);
  if (!a.Ordered()) {
    // The shrink factors crossed the ends over (a short side, a centre far off): widen to the
    // data's own extent.
    widened = true;
    // For example, above 50, centre 2000 and below 20 shrink to a maximum of 1968 under a minimum
    // of 2059. Taking the data's extent gives 2050 and 1980, with the centre at 2015.
    a.Max = std::max(a.Max, Clamp12(centre + above));
    a.Min = std::min(a.Min, Clamp12(centre - below));
    a.Centre = midpoint(a.Max, a.Min);
  }
  return Normalise(a, widened);
}

uint16_t U16(int v) { return static_cast<uint16_t>(v); }

// Reads a little-endian signed word, so FF FF is -1. The caller must make sure that at + 1 lies
// inside the span.
int16_t Word(std::span<const uint8_t> b, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(b[at] | (b[at + 1] << 8)));
}

// The clamp must come before the cast, which would otherwise wrap a value such as 256 to 0.
uint8_t ToByte(double value) { return static_cast<uint8_t>(std::clamp(SaturatingInt(value), 0, 255)); }

}  // namespace

uint8_t PacketCounter::Next() {
  uint8_t current = value_.load();
  // A failed exchange reloads current with the value another thread stored, so the loop retries
  // from there and two callers never take the same step of the counter. The mask brings 15 back to
  // 0.
  while (!value_.compare_exchange_weak(current, static_cast<uint8_t>((current + 1) & 0x0F))) {
  }
  return current;
}

Report BuildSubcommand(uint8_t counter, uint8_t id, std::span<const uint8_t> payload) {
  Report r{};
  r[0] = Layout::Sub::ReportId;
  r[Layout::Sub::Counter] = counter;
  std::copy(NeutralRumble.begin(), NeutralRumble.end(), r.begin() + Layout::Sub::Rumble);
  r[Layout::Sub::Id] = id;
  // At most 53 bytes fit after the header; without this limit a longer payload would write past
  // the report.
  const size_t n = std::min(payload.size(), Layout::Sub::MaxPayload);
  std::copy_n(payload.begin(), n, r.begin() + Layout::Sub::Payload);
  return r;
}

// Address 0x603D with length 9 gives 3D 60 00 00 09. IsFlashReplyTo compares against these same
// bytes, so a change here alters both the request and the match.
std::array<uint8_t, 5> FlashReadPayload(uint32_t address, uint8_t length) {
  return {static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>((address >> 8) & 0xFF),
          static_cast<uint8_t>((address >> 16) & 0xFF), static_cast<uint8_t>((address >> 24) & 0xFF), length};
}

Report BuildFlashRead(uint8_t counter, uint32_t address, uint8_t length) {
  return BuildSubcommand(counter, Subcommands::FlashRead, FlashReadPayload(address, length));
}

Report BuildUsbCommand(uint8_t command) {
  Report r{};
  r[0] = Layout::Usb::ReportId;
  r[Layout::Usb::Command] = command;
  return r;
}

bool IsReplyTo(std::span<const uint8_t> report, uint8_t id) {
  // The size test comes first and guards both index reads.
  return report.size() > Layout::Reply::AnsweredId && report[0] == Layout::Reply::ReportId &&
         report[Layout::Reply::AnsweredId] == id;
}

bool IsFlashReplyTo(std::span<const uint8_t> report, uint32_t address, uint8_t length) {
  constexpr size_t echo = Layout::Reply::AnsweredId + 1;  // address (4 bytes, little-endian), then length
  if (!IsReplyTo(report, Subcommands::FlashRead) || report.size() < echo + 5) return false;
  const auto expected = FlashReadPayload(address, length);
  return std::equal(expected.begin(), expected.end(), report.begin() + echo);
}

bool IsUsbReplyTo(std::span<const uint8_t> report, uint8_t command) {
  return report.size() > Layout::Usb::Command && report[0] == Layout::Usb::ReplyId &&
         report[Layout::Usb::Command] == command;
}

// The result is a view into the reply, not a copy, so the reply's buffer must outlive it. Nine
// data bytes need a reply of at least 29 bytes.
std::optional<std::span<const uint8_t>> FlashData(std::span<const uint8_t> reply, size_t length) {
  if (reply.size() < Layout::Reply::FlashData + length) return std::nullopt;
  return reply.subspan(Layout::Reply::FlashData, length);
}

bool HasUserCalibration(std::span<const uint8_t> mark) {
  return mark.size() >= 2 && mark[0] == Flash::UserMark[0] && mark[1] == Flash::UserMark[1];
}

// A report that does not match uses up one of the reads, while a time-out or failure ends the wait
// at once without another try.
std::optional<std::vector<uint8_t>> AwaitReply(const ReplyMatch& matches, size_t bufferLength, int maxReads,
                                               const ReplyRead& read) {
  std::vector<uint8_t> buffer(bufferLength, 0);
  for (int tries = 0; tries < maxReads; ++tries) {
    // A fresh buffer for each read: a short report never leaves an older one's tail behind.
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    if (read(buffer) != ReadOutcome::Report) return std::nullopt;
    // The matcher and the caller get the full bufferLength bytes, whatever length was read. Size
    // checks on the result therefore test the buffer, and bytes that a short report did not fill
    // read as 0.
    if (matches(buffer)) return buffer;
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> AwaitReply(uint8_t id, size_t bufferLength, int maxReads, const ReplyRead& read) {
  return AwaitReply([id](std::span<const uint8_t> r) { return IsReplyTo(r, id); }, bufferLength, maxReads, read);
}

ReplyMatch ReplyMatcher(uint8_t id, std::span<const uint8_t> payload) {
  // The address and length are copied into the matcher, so it may outlive the payload. A flash
  // read with a payload under five bytes falls back to matching by id alone.
  if (id == Subcommands::FlashRead && payload.size() >= 5) {
    const uint32_t address = Korvalin::Le::U32(payload, 0);
    const uint8_t length = payload[4];
    return [address, length](std::span<const uint8_t> r) { return IsFlashReplyTo(r, address, length); };
  }
  return [id](std::span<const uint8_t> r) { return IsReplyTo(r, id); };
}

bool ReportRateLimit::Take(Korvalin::Native::TimePoint now, double& elapsedSeconds) {
  // A dropped report leaves the stored time and elapsedSeconds alone. With reports at 0, 4 and 8
  // ms, the second is dropped and the third is taken with 0.008 s, so no time is lost to the
  // motion samples. A gap of exactly 5 ms is dropped too.
  if (haveProcessed_ && now - lastProcessed_ <= MinGap) return false;
  elapsedSeconds = haveProcessed_ ? std::chrono::duration<double>(now - lastProcessed_).count() : 0.0;
  lastProcessed_ = now;
  haveProcessed_ = true;
  return true;
}

const std::array<RumbleRow, RumbleRowCount>& RumbleTable() {
  static const std::array<RumbleRow, RumbleRowCount> table = MakeTable();
  return table;
}

const RumbleRow& RumbleLookup(int amplitude) {
  const auto& lookup = Lookup();
  // Negative amplitudes land on row 0 and those above 1003 on the last row, which keeps the index
  // inside the lookup.
  const int a = std::clamp(amplitude, 0, static_cast<int>(lookup.size()) - 1);
  return RumbleTable()[lookup[static_cast<size_t>(a)]];
}

int MaxRumbleAmplitude() { return RumbleTable().back().Amplitude; }

// Row 3, with 6 and 0x8041, becomes 00 07 E0 41: the code's high byte is added to 0x60 and its low
// byte follows unchanged. The largest sums, 201 and 0xE0, still fit a byte.
std::array<uint8_t, 4> EncodeRumbleBlock(const RumbleRow& row) {
  return {0x00, static_cast<uint8_t>(0x01 + row.HighBandAmp), static_cast<uint8_t>(0x60 + (row.LowBandCode >> 8)),
          static_cast<uint8_t>(row.LowBandCode & 0xFF)};
}

// The scale sets which rows a driver can reach. Strength 0.5 at scale 404 asks for 202 and gets
// the row of 198; full strength at 800 gets the row of 790.
std::array<uint8_t, 4> RumbleBlock(double strength, int scale) {
  return EncodeRumbleBlock(RumbleLookup(SaturatingInt(strength * scale)));
}

bool RumbleSide::Update(double strength) {
  // The comparison must run before the new strength is stored. Strengths 0.5, 0, 0 in turn answer
  // true, true, false.
  const bool send = strength != 0.0 || strength != strength_;
  strength_ = strength;
  return send;
}

// A side that is not given repeats whatever block the buffer already holds, so the buffer's
// earlier content matters. A buffer that is too short is left untouched.
void FillRumbleReport(std::span<uint8_t> buffer, uint8_t counter, std::optional<double> left,
                      std::optional<double> right, int scale) {
  if (buffer.size() < Layout::Rumble::MinLength) return;
  buffer[0] = Layout::Rumble::ReportId;
  buffer[Layout::Rumble::Counter] = counter;
  if (left) {
    const auto block = RumbleBlock(*left, scale);
    std::copy(block.begin(), block.end(), buffer.begin() + Layout::Rumble::Left);
  }
  if (right) {
    const auto block = RumbleBlock(*right, scale);
    std::copy(block.begin(), block.end(), buffer.begin() + Layout::Rumble::Right);
  }
}

std::vector<uint8_t> BuildNeutralRumble(uint8_t counter, size_t length) {
  // A length below 10 is raised to 10, so both blocks always fit.
  std::vector<uint8_t> report(std::max(length, Layout::Rumble::MinLength), 0);
  report[0] = Layout::Rumble::ReportId;
  report[Layout::Rumble::Counter] = counter;
  std::copy(NeutralRumble.begin(), NeutralRumble.end(), report.begin() + Layout::Rumble::Left);
  return report;
}

std::array<std::array<int, 2>, 3> UnpackPairs(std::span<const uint8_t, 9> d) {
  std::array<std::array<int, 2>, 3> pairs{};
  for (size_t p = 0; p < 3; ++p) {
    const int b0 = d[3 * p], b1 = d[3 * p + 1], b2 = d[3 * p + 2];
    // The middle byte is shared: its low half tops the first value and its high half is the bottom
    // of the second. Bytes 34 12 AB give 0x234 and 0xAB1.
    pairs[p] = {((b1 << 8) & 0xF00) | b0, (b2 << 4) | (b1 >> 4)};
  }
  return pairs;
}

StickCalibration UnpackStickCalibration(std::span<const uint8_t, 9> data, StickSide side) {
  const auto p = UnpackPairs(data);
  const auto& above = side == StickSide::Left ? p[0] : p[2];
  const auto& centre = side == StickSide::Left ? p[1] : p[0];
  const auto& below = side == StickSide::Left ? p[2] : p[1];
  // Each pair is x, then y. The list must follow the field order of StickCalibration; all six are
  // ints, so a swap would still compile.
  return {above[0], above[1], centre[0], centre[1], below[0], below[1]};
}

// Above and below are distances from the centre: 1500, 2000 and 1400 give a maximum of 3500 and a
// minimum of 600. The flag reports either axis and is written as false when neither was widened.
StickRange UserStickRange(const StickCalibration& c, bool* widened) {
  bool w = false;
  const Axis x = UserAxis(c.AboveX, c.CentreX, c.BelowX, w);
  const Axis y = UserAxis(c.AboveY, c.CentreY, c.BelowY, w);
  if (widened) *widened = w;
  return {U16(x.Max), U16(x.Centre), U16(x.Min), U16(y.Max), U16(y.Centre), U16(y.Min)};
}

StickRange FactoryStickRange(const StickCalibration& c, double yMinFactor, bool* widened) {
  bool w = false;
  const Axis x = FactoryAxis(c.AboveX, c.CentreX, c.BelowX, FactoryXMinFactor, w);
  const Axis y = FactoryAxis(c.AboveY, c.CentreY, c.BelowY, yMinFactor, w);
  if (widened) *widened = w;
  return {U16(x.Max), U16(x.Centre), U16(x.Min), U16(y.Max), U16(y.Centre), U16(y.Min)};
}

std::array<int16_t, 3> GyroOrigin(std::span<const uint8_t, 24> block) {
  // This order is tied to DecodeMotion, which subtracts element 0 from frame word 5, element 1
  // from word 4 and element 2 from word 3.
  return {Word(block, 16), Word(block, 14), Word(block, 12)};
}

int BatteryPercent(uint8_t batteryByte) {
  // The mask keeps the charging bit out of the level. 0x60 is level 6 and gives 75; 0xE0 is level
  // 14 and would give 175 without the cap.
  return std::min(((batteryByte & Layout::In::BatteryLevelMask) >> 4) * 100 / 8, 100);
}

bool IsCharging(uint8_t batteryByte) { return (batteryByte & Layout::In::Charging) != 0; }

StickRaw UnpackStick(std::span<const uint8_t, 3> b) {
  return {b[0] | ((b[1] & 0x0F) << 8), (b[1] >> 4) | (b[2] << 4)};
}

uint8_t ScaleStickX(int raw, const StickRange& r) {
  const int v = std::clamp(raw, static_cast<int>(r.XMin), static_cast<int>(r.XMax));
  const int span = std::max(r.XMax - r.XMin, 1);  // never 0 for a calibrated range
  return ToByte(static_cast<double>(v - r.XMin) / span * 255.0);
}

uint8_t ScaleStickY(int raw, const StickRange& r) {
  const int v = std::clamp(raw, static_cast<int>(r.YMin), static_cast<int>(r.YMax));
  const int span = std::max(r.YMax - r.YMin, 1);
  // Mirrors the fraction about one half: a quarter of the way up becomes three quarters, or 191.25
  // before conversion.
  return ToByte(((static_cast<double>(v - r.YMin) / span - 0.5) * -1.0 + 0.5) * 255.0);
}

namespace {
void WidenAxis(uint16_t& min, uint16_t centre, uint16_t& max, int reading) {
  // The largest of both sides and the reading's distance becomes the new half-width. For 624,
  // 1992, 3360 and a reading of 3500 it is 1508, giving 484 to 3500. Unequal sides are evened out
  // even when the reading lies inside the range.
  const int half = std::max({max - centre, centre - min, std::abs(reading - centre)});
  // The lower end stops at 0, after which the two sides can differ; the upper end may pass 4095.
  min = static_cast<uint16_t>(std::max(centre - half, 0));
  max = static_cast<uint16_t>(std::min(centre + half, 0xFFFF));
}
}  // namespace

void WidenStickRange(StickRange& r, StickRaw reading) {
  WidenAxis(r.XMin, r.XCentre, r.XMax, reading.X);
  WidenAxis(r.YMin, r.YCentre, r.YMax, reading.Y);
}

MotionRaw DecodeMotion(std::span<const uint8_t> report, const std::array<int16_t, 3>& o) {
  if (report.size() < Layout::In::Length) return {};
  // Frame 2 starts at byte 37 and ends at the report's minimum length of 49, so the size check
  // above covers it. A shorter report yields all zeros.
  const auto f = report.subspan(Layout::In::Motion + Layout::In::FrameLength * Layout::In::UsedFrame,
                                Layout::In::FrameLength);
  auto w = [&](size_t i) { return static_cast<int>(Word(f, 2 * i)); };
  // Subtracting an origin can leave the 16-bit range, and this wraps the result back into it.
  auto i16 = [](int v) { return static_cast<int>(static_cast<int16_t>(static_cast<uint16_t>(v))); };
  MotionRaw m;
  m.A0 = w(1);
  m.A1 = w(0);
  m.A2 = w(2);
  m.G0 = i16(-(w(5) - o[0]));
  m.G1 = i16(w(4) - o[1]);
  m.G2 = i16(w(3) - o[2]);
  return m;
}

// The raw fields must be set first, since the coarse and scaled ones are computed from them.
void FillMotionSample(SixAxis& s, const MotionRaw& m, double elapsedSeconds, std::shared_ptr<SixAxis> previous) {
  s.Yaw = m.G0;
  s.Pitch = -m.G1;
  s.Roll = m.G2;
  s.AccX = 2 * m.A0;
  s.AccY = -2 * m.A2;
  s.AccZ = -2 * m.A1;
  s.ElapsedSeconds = elapsedSeconds;
  s.Previous = std::move(previous);
  s.YawCoarse = s.Yaw / 256;
  s.PitchCoarse = s.Pitch / 256;
  s.RollCoarse = s.Roll / 256;
  // The coarse acceleration divides the undoubled input, not AccX, and integer division cuts
  // towards zero.
  s.AccXCoarse = m.A0 / 31;
  s.AccYCoarse = -m.A2 / 31;
  s.AccZCoarse = -m.A1 / 31;
  // Applied to the doubled values, so an input of 4096 gives 8192 and then 1.0.
  constexpr float accScale = 1.0f / 8192;
  constexpr float gyroScale = 0.07f;
  s.AccXG = static_cast<float>(s.AccX) * accScale;
  s.AccYG = static_cast<float>(s.AccY) * accScale;
  s.AccZG = static_cast<float>(s.AccZ) * accScale;
  s.YawRate = static_cast<float>(s.Yaw) * gyroScale;
  s.PitchRate = static_cast<float>(s.Pitch) * gyroScale;
  s.RollRate = static_cast<float>(s.Roll) * gyroScale;
}

std::optional<std::array<uint8_t, 8>> BluetoothAddress(const std::string& mac) {
  std::array<uint8_t, 8> address{};
  if (mac.size() != 17) return std::nullopt;
  for (size_t i = 0; i < 6; ++i) {
    const char high = mac[i * 3], low = mac[i * 3 + 1];
    // Checking the digits first keeps std::stoul from throwing or from accepting a sign or space.
    // The unsigned char cast is needed because std::isxdigit is undefined for negative values.
    if (!std::isxdigit(static_cast<unsigned char>(high)) || !std::isxdigit(static_cast<unsigned char>(low)) ||
        (i < 5 && mac[i * 3 + 2] != ':'))
      return std::nullopt;
    // Fills from index 5 down, so "AA:BB:CC:DD:EE:FF" becomes FF EE DD CC BB AA 00 00.
    address[5 - i] = static_cast<uint8_t>(std::stoul(mac.substr(i * 3, 2), nullptr, 16));
  }
  return address;
}

bool DecodeInput(std::span<const uint8_t> report, const std::array<int16_t, 3>& gyroOrigin, Input& out) {
  namespace L = Layout::In;
  // This one check covers the fixed offsets read below, and on failure out keeps its former
  // values.
  if (report.size() < L::Length || report[0] != L::ReportId) return false;
  out.BatteryPercent = BatteryPercent(report[L::Battery]);
  out.Charging = IsCharging(report[L::Battery]);
  out.ButtonsRight = report[L::ButtonsRight];
  out.ButtonsShared = report[L::ButtonsShared];
  out.ButtonsLeft = report[L::ButtonsLeft];
  out.LeftStick = UnpackStick(report.subspan<L::LeftStick, 3>());
  out.RightStick = UnpackStick(report.subspan<L::RightStick, 3>());
  out.Motion = DecodeMotion(report, gyroOrigin);
  return true;
}

}  // namespace Brackenfold::InputDevices::Switch
