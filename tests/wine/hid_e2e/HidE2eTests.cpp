// End to end through the real Windows HID layer: the real Korvalin.exe under Wine finds, sets
// up and reads virtual HID pads that the project's stand-ins of hid.dll and setupapi.dll list
// (tests/wine/hid_standin) and that this test feeds through named pipes, one input report per
// message. A button reaches the stand-in game as its bound key, the stick moves, a damage
// rumble arrives as the output report the pad's layout asks for, a pad unplugged or gone
// silent lets go of what it held, a pad that stops reading does not stall another, and the
// desktop program shows the pad on its status and controllers pages.
#include <gtest/gtest.h>
#include <zlib.h>

#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "HidFeeder.h"
#include "RealInput.h"
#include "wow_standin/GameMemoryShared.h"

namespace Korvalin::E2e {
namespace {
namespace fs = std::filesystem;
namespace S = KorvalinHidStandin;
using KorvalinWowStandin::GameValues;

Bytes Hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

std::string HexText(const Bytes& bytes) {
  std::string text;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x ", v);
    text += b;
  }
  return text;
}

// The CRC-32 the Sony pads put in their Bluetooth reports: over a header byte and the first
// `n` bytes (zlib's, an independent reference), stored little-endian at `at`.
void SealCrc(Bytes& r, uint8_t header, size_t n, size_t at) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, &header, 1);
  crc = crc32(crc, r.data(), static_cast<uInt>(n));
  for (int i = 0; i < 4; ++i) r[at + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
}

size_t CountLines(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
    if (at == 0 || text[at - 1] == '\n') ++count;
  return count;
}

// ------------------------------------------------------------------ the pads

// A report of `length` zero bytes but the given ones (offset, value).
Bytes Report(size_t length, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  Bytes r(length, 0);
  for (const auto& [at, value] : bytes) r[at] = value;
  return r;
}

// What a pad's sticks and buttons do in one report.
struct Hold {
  bool cross = false;    // the lower face button (B on a Switch pad)
  bool stickUp = false;  // the left stick pushed all the way up
};

// The USB-layout input reports of the DualShock 4 and the DualSense: sticks centred unless
// pushed, the hat released, no finger on the touchpad, the battery at 6 of 8.
Bytes Ds4Usb(Hold h) {
  return Report(64, {{0, 0x01}, {1, 0x80}, {2, static_cast<uint8_t>(h.stickUp ? 0x00 : 0x80)}, {3, 0x80}, {4, 0x80},
                     {5, static_cast<uint8_t>(0x08 | (h.cross ? 0x20 : 0))}, {30, 0x06}, {33, 1}, {35, 0x80}, {39, 0x80}});
}
// The Bluetooth 0x11 form: two header bytes, the USB fields, the CRC over 0xA1 and 74 bytes.
Bytes Ds4Bt(Hold h) {
  const Bytes usb = Ds4Usb(h);
  Bytes r(78, 0);
  r[0] = 0x11;
  r[1] = 0xC0;
  for (size_t k = 1; k + 2 < 74; ++k) r[k + 2] = usb[k];
  SealCrc(r, 0xA1, 74, 74);
  return r;
}
Bytes SenseUsb(Hold h) {
  return Report(64, {{0, 0x01}, {1, 0x80}, {2, static_cast<uint8_t>(h.stickUp ? 0x00 : 0x80)}, {3, 0x80}, {4, 0x80},
                     {8, static_cast<uint8_t>(0x08 | (h.cross ? 0x20 : 0))}, {33, 0x80}, {37, 0x80}, {53, 0x06}});
}
// The Bluetooth 0x31 form: one header byte, the USB fields, the CRC.
Bytes SenseBt(Hold h) {
  const Bytes usb = SenseUsb(h);
  Bytes r(78, 0);
  r[0] = 0x31;
  for (size_t k = 1; k + 1 < 74; ++k) r[k + 1] = usb[k];
  SealCrc(r, 0xA1, 74, 74);
  return r;
}
// A Switch Pro's full report 0x30 in the 362 bytes Windows reads: battery full, the left
// stick at the centre of its factory calibration below (x 1884, y 2107) or all the way up.
Bytes Pro30(Hold h) {
  Bytes r(362, 0);
  r[0] = 0x30;
  r[2] = 0x80;
  r[3] = h.cross ? 0x04 : 0x00;
  const int x = 1884, y = h.stickUp ? 4000 : 2107;
  r[6] = static_cast<uint8_t>(x & 0xFF);
  r[7] = static_cast<uint8_t>(((x >> 8) & 0x0F) | ((y & 0x0F) << 4));
  r[8] = static_cast<uint8_t>(y >> 4);
  r[9] = 0x00;
  r[10] = 0x08;
  r[11] = 0x80;
  return r;
}

Bytes MacFeature(uint8_t id, size_t length, const std::string& mac) {
  Bytes r(length, 0);
  r[0] = id;
  for (int i = 0; i < 6; ++i)
    r[static_cast<size_t>(6 - i)] = static_cast<uint8_t>(std::stoul(mac.substr(static_cast<size_t>(3 * i), 2), nullptr, 16));
  return r;
}
// Gyro and accelerometer calibration, as a DualShock 4 answers it (id 0x02 over USB, 0x05 with
// its CRC over Bluetooth) and a DualSense (0x05).
Bytes Calibration(uint8_t id, bool bluetooth) {
  Bytes r = Hex("02 1e 00 05 00 e2 ff f2 22 4f dd be 22 4d dd 8d 22 39 dd 1c 02 1c 02 e3 1f 8b df 8c 1e b4 de 30 20 71 e0 10 00");
  r.resize(41, 0);
  r[0] = id;
  if (bluetooth) SealCrc(r, 0xA3, 37, 37);
  return r;
}
// The DualSense firmware report: update version 0x0215 (the newer output layout).
Bytes Firmware(bool bluetooth) {
  Bytes r = Report(64, {{0, 0x20}, {44, 0x15}, {45, 0x02}});
  if (bluetooth) SealCrc(r, 0xA3, 60, 60);
  return r;
}

// A Switch Pro's flash, from a real pad's answers (tests/fixtures/vectors/
// switch_real_capture.json): factory stick and motion calibration, no user calibration.
const std::map<uint32_t, Bytes>& SwitchFlash() {
  static const std::map<uint32_t, Bytes> flash = {
      {0x603D, Hex("eb 44 46 5c b7 83 ec 74 48")},
      {0x6046, Hex("c6 f8 71 68 84 42 a3 54 42")},
      {0x6020, Hex("46 ff ff fe ce 00 00 40 00 40 00 40 02 00 de ff db ff 3b 34 3b 34 3b 34")},
  };
  return flash;
}

// A Switch pad's answers to what is written to it: each subcommand (0x01) gets its 0x21 reply
// (ack, id; a flash read echoes the address and length before the data), each USB command
// (0x80) that has one its 0x81 reply.
std::vector<Bytes> SwitchAnswers(const Bytes& out) {
  if (out.size() >= 2 && out[0] == 0x80) {
    if (out[1] >= 0x04) return {};
    Bytes reply(64, 0);
    reply[0] = 0x81;
    reply[1] = out[1];
    return {reply};
  }
  if (out.size() < 16 || out[0] != 0x01) return {};
  const uint8_t id = out[10];
  Bytes reply(362, 0);
  reply[0] = 0x21;
  reply[2] = 0x80;
  reply[13] = id == 0x10 ? 0x90 : 0x80;
  reply[14] = id;
  if (id == 0x10) {
    const uint32_t address = out[11] | (out[12] << 8) | (out[13] << 16) | (static_cast<uint32_t>(out[14]) << 24);
    const uint8_t length = out[15];
    for (int i = 0; i < 5; ++i) reply[15 + static_cast<size_t>(i)] = out[11 + static_cast<size_t>(i)];
    const auto it = SwitchFlash().find(address);
    for (size_t i = 0; i < length && 20 + i < reply.size(); ++i)
      reply[20 + i] = it != SwitchFlash().end() && i < it->second.size() ? it->second[i] : 0xFF;
  }
  return {reply};
}

// The output reports for a damage rumble of 155 on both motors, as each layout has them.
Bytes RumbleDs4Usb() { return Report(32, {{0, 0x05}, {1, 0x07}, {2, 0x04}, {4, 155}, {5, 155}}); }
// Over Bluetooth: 0x11, the flag bytes, the motors at 6, the CRC over 0xA2 and 74 bytes, in
// the 334-byte buffer the driver writes.
Bytes RumbleDs4Bt() {
  Bytes r = Report(334, {{0, 0x11}, {1, 0xC0}, {3, 0x07}, {4, 0x04}, {6, 155}, {7, 155}});
  SealCrc(r, 0xA2, 74, 74);
  return r;
}
Bytes SenseUsbPayload() {
  return Report(48, {{0, 0x02}, {1, 0x0F}, {2, 0x55}, {3, 155}, {4, 155}, {39, 0x06}, {42, 0x02}, {43, 0x02}});
}
Bytes RumbleSenseUsb() { return SenseUsbPayload(); }
// Over Bluetooth: 0x31, 0x02, the USB bytes one further on, the CRC, padded to the output
// length the pad's capabilities give.
Bytes RumbleSenseBt(size_t length) {
  const Bytes usb = SenseUsbPayload();
  Bytes r(length, 0);
  r[0] = 0x31;
  r[1] = 0x02;
  for (size_t k = 1; k < usb.size(); ++k) r[k + 1] = usb[k];
  SealCrc(r, 0xA2, 74, 74);
  return r;
}
// A Switch rumble report 0x10: the same block for both sides, from the amplitude table's row
// 66 (amplitude 480, the largest not above 155/255 of the Pro's scale of 800); byte 1 is the
// packet counter, whatever it has reached.
bool IsSwitchRumble(const Bytes& r) {
  Bytes expected(64, 0);
  expected[0] = 0x10;
  const Bytes block = Hex("00 85 60 61");
  std::copy(block.begin(), block.end(), expected.begin() + 2);
  std::copy(block.begin(), block.end(), expected.begin() + 6);
  if (r.size() != expected.size() || r[1] > 0x0F) return false;
  Bytes masked = r;
  masked[1] = 0;
  return masked == expected;
}

struct PadKind {
  const char* what;
  S::Pad pad;
  std::string mac;  // the name Korvalin knows the pad by
  std::map<uint8_t, Bytes> features;  // the feature reports the pad answers
  std::vector<uint8_t> setUpReads;    // those its set-up reads
  Bytes (*report)(Hold);
  std::function<bool(const Bytes&)> isRumble;
  bool switchFamily = false;
};

S::Pad Description(std::string name, uint16_t vid, uint16_t pid, uint16_t input, uint16_t output, uint16_t feature,
                   uint16_t featureIndices, std::string serial) {
  S::Pad p;
  p.name = std::move(name);
  p.vendorId = vid;
  p.productId = pid;
  p.inputLength = input;
  p.outputLength = output;
  p.featureLength = feature;
  p.featureDataIndices = featureIndices;
  p.serial = std::move(serial);
  return p;
}

const char kBtService[] = "{00001124-0000-1000-8000-00805f9b34fb}";

PadKind Ds4UsbPad() {
  PadKind k{"DualShock 4 USB",
            Description("hid#vid_054c&pid_09cc#korvalin-ds4-usb", 0x054C, 0x09CC, 64, 32, 64, 49, ""),
            "1C:A0:B8:00:00:01",
            {},
            {0x12, 0x02},
            &Ds4Usb,
            [](const Bytes& r) { return r == RumbleDs4Usb(); }};
  k.features = {{0x12, MacFeature(0x12, 16, k.mac)}, {0x02, Calibration(0x02, false)}};
  return k;
}
PadKind Ds4BtPad() {
  return {"DualShock 4 Bluetooth",
          Description(std::string("hid#") + kBtService + "_vid&0002054c_pid&09cc#korvalin-ds4-bt", 0x054C, 0x09CC, 547,
                      547, 547, 22, "1ca0b8000002"),
          "1C:A0:B8:00:00:02",
          {{0x05, Calibration(0x05, true)}},
          {0x05},
          &Ds4Bt,
          [](const Bytes& r) { return r == RumbleDs4Bt(); }};
}
PadKind SenseUsbPad() {
  PadKind k{"DualSense USB",
            Description("hid#vid_054c&pid_0ce6&mi_03#korvalin-sense-usb", 0x054C, 0x0CE6, 64, 48, 64, 0, ""),
            "1C:A0:B8:00:00:03",
            {},
            {0x09, 0x05, 0x20},
            &SenseUsb,
            [](const Bytes& r) { return r == RumbleSenseUsb(); }};
  k.features = {{0x09, MacFeature(0x09, 20, k.mac)}, {0x05, Calibration(0x05, false)}, {0x20, Firmware(false)}};
  return k;
}
// The Bluetooth DualSense reports a longer output report than the 78 bytes it fills.
constexpr uint16_t kSenseBtOutputLength = 547;
PadKind SenseBtPad() {
  Bytes probe(64, 0);
  probe[0] = 0x09;
  SealCrc(probe, 0xA3, 60, 60);
  return {"DualSense Bluetooth",
          Description(std::string("hid#") + kBtService + "_vid&0002054c_pid&0ce6#korvalin-sense-bt", 0x054C, 0x0CE6, 78,
                      kSenseBtOutputLength, 64, 0, "1ca0b8000004"),
          "1C:A0:B8:00:00:04",
          {{0x05, Calibration(0x05, true)}, {0x20, Firmware(true)}, {0x09, probe}},
          {0x05, 0x20},  // the address report only probes a silent pad
          &SenseBt,
          [](const Bytes& r) { return r == RumbleSenseBt(kSenseBtOutputLength); }};
}
PadKind ProPad(bool bluetooth) {
  PadKind k{bluetooth ? "Switch Pro Bluetooth" : "Switch Pro USB",
            Description(bluetooth ? std::string("hid#") + kBtService + "_vid&0002057e_pid&2009#korvalin-pro-bt"
                                  : std::string("hid#vid_057e&pid_2009#korvalin-pro-usb"),
                        0x057E, 0x2009, 362, 49, 64, 0, bluetooth ? "1a2b3c000005" : "1a2b3c000006"),
            bluetooth ? "1A:2B:3C:00:00:05" : "1A:2B:3C:00:00:06",
            {},
            {},
            &Pro30,
            &IsSwitchRumble};
  k.switchFamily = true;
  return k;
}

PadFeeder& PlugKind(HidStandIns& hid, const PadKind& kind) {
  PadFeeder& pad = hid.Plug(kind.pad);
  for (const auto& [id, report] : kind.features) pad.AnswerFeature(id, report);
  if (kind.switchFamily) pad.SetResponder(&SwitchAnswers);
  pad.Stream(kind.report({}));
  return pad;
}

// ------------------------------------------------------------------ the program and the game

const std::string kCrossDown = "WM_KEYDOWN 0x7A 0x00000000", kCrossUp = "WM_KEYUP 0x7A 0x00000000";  // F11
const std::string kUpDown = "WM_KEYDOWN 0x57 0x00000000", kUpUp = "WM_KEYUP 0x57 0x00000000";        // W

// Korvalin in console mode with memory reading on, starting the stand-in game (in the world,
// at full health) and following it.
class Session {
 public:
  Session() : game_(KorvalinWowStandin::kMappingName, KorvalinWowStandin::kMagic) {
    if (!game_.Ok()) {
      ADD_FAILURE() << "no game memory block";
      return;
    }
    game_->gameState = 1;
    game_->loggedIn = 1;
    game_->health = 1000;
    game_->maxHealth = 1000;
    WriteFileText(folder_ / L"settings.json", "{\r\n  \"EnableMemoryReading\": true\r\n}");
    korvalin_ = LaunchKorvalin(folder_.Path(), {L"-nogui", L"-rg:" + WowExe().wstring(), L"-dterm"});
    if (korvalin_ && !WaitForFileText(Keys(), "ready\n")) ADD_FAILURE() << "the game did not start\n" << Output();
  }
  ~Session() {
    korvalin_.reset();
    KillProcessesNamed(L"Wow.exe");  // the game Korvalin started
  }
  bool Ok() const { return korvalin_ != nullptr && !::testing::Test::HasFatalFailure(); }
  Program& Korvalin() { return *korvalin_; }
  GameValues& Game() { return *game_.get(); }
  fs::path Keys() const { return folder_ / L"wow-keys.txt"; }
  std::string Output() const { return korvalin_ ? korvalin_->Stdout() : std::string(); }
  // Waits until the game has been sent that key line `count` times in all.
  bool WaitForKey(const std::string& line, size_t count = 1, Duration timeout = kStartTimeout) const {
    return WaitUntil([&] { return CountLines(ReadFileText(Keys()), line) >= count; }, timeout);
  }
  // How often the pad was made the active one.
  size_t Selections(const std::string& mac) const {
    const std::string out = Output(), line = "Selected controller: " + mac + "\r\n";
    size_t count = 0;
    for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++count;
    return count;
  }
  std::string Trace() const { return "keys:\n" + ReadFileText(Keys()) + "\noutput:\n" + Output(); }

 private:
  TempFolder folder_{L"korvalin-hid-e2e"};
  SharedBlock<GameValues> game_;
  std::unique_ptr<Program> korvalin_;
};

class HidE2e : public ::testing::Test {
 protected:
  void TearDown() override {
    KillProcessesNamed(L"Korvalin.exe");
    KillProcessesNamed(L"Wow.exe");
  }
};

TEST_F(HidE2e, EachPadIsFoundSetUpAndDrivesTheGameRumblesAndLetsGoWhenUnplugged) {
  ASSERT_TRUE(fs::exists(WowExe())) << Narrow(WowExe().wstring());
  for (const PadKind& kind : {Ds4UsbPad(), Ds4BtPad(), SenseUsbPad(), SenseBtPad(), ProPad(true), ProPad(false)}) {
    SCOPED_TRACE(kind.what);
    HidStandIns hid;
    ASSERT_TRUE(hid.Ok());
    PadFeeder& pad = PlugKind(hid, kind);
    Session s;
    ASSERT_TRUE(s.Ok());
    ASSERT_TRUE(s.Korvalin().WaitForStdout("Selected controller: " + kind.mac)) << s.Trace();
    // Set up from the pad's own answers: its address and calibration through hid.dll's
    // feature reads, a Switch pad's from its flash.
    const auto asked = pad.FeaturesRead();
    for (uint8_t id : kind.setUpReads)
      EXPECT_NE(std::find(asked.begin(), asked.end(), id), asked.end()) << "feature " << int(id) << " was not read";
    if (kind.switchFamily) {
      // Both sticks' and the motion calibration.
      std::set<uint32_t> read;
      for (const auto& r : pad.Written())
        if (r.size() > 15 && r[0] == 0x01 && r[10] == 0x10) read.insert(r[11] | (r[12] << 8));
      for (const auto& [address, data] : SwitchFlash()) EXPECT_TRUE(read.count(address)) << std::hex << address;
    }

    // A button, then the stick: each key down while held, up once let go, once each.
    pad.Stream(kind.report({.cross = true}));
    ASSERT_TRUE(s.WaitForKey(kCrossDown)) << s.Trace();
    pad.Stream(kind.report({}));
    ASSERT_TRUE(s.WaitForKey(kCrossUp)) << s.Trace();
    pad.Stream(kind.report({.stickUp = true}));
    ASSERT_TRUE(s.WaitForKey(kUpDown)) << s.Trace();
    pad.Stream(kind.report({}));
    ASSERT_TRUE(s.WaitForKey(kUpUp)) << s.Trace();
    const std::string keys = ReadFileText(s.Keys());
    EXPECT_EQ(CountLines(keys, kCrossDown), 1u) << keys;
    EXPECT_EQ(CountLines(keys, kUpDown), 1u) << keys;

    // A hit that halves the health: the damage rumble, as the pad's own output report.
    ASSERT_TRUE(s.Korvalin().WaitForStdout("Offset scan was successful!")) << s.Trace();
    Sleep(300);  // several feedback passes read the full health first
    s.Game().health = 500;
    ASSERT_TRUE(s.Korvalin().WaitForStdout("Rumble 155 155 1750")) << s.Trace();
    const bool rumbled = WaitUntil(
        [&] {
          const auto written = pad.Written();
          return std::any_of(written.begin(), written.end(), kind.isRumble);
        },
        kStartTimeout);
    if (!rumbled) {
      std::string sent;
      for (const auto& r : pad.Written()) sent += HexText(r) + "\n";
      ADD_FAILURE() << "no rumble report among what the pad was written:\n" << sent;
    }

    // Unplugged with the button held: the key goes up at once, the pad is gone.
    pad.Stream(kind.report({.cross = true}));
    ASSERT_TRUE(s.WaitForKey(kCrossDown, 2)) << s.Trace();
    hid.Unplug(pad);
    EXPECT_TRUE(s.WaitForKey(kCrossUp, 2)) << s.Trace();
    EXPECT_TRUE(s.Korvalin().WaitForStdout("was disconnected.")) << s.Trace();
  }
}

// A Bluetooth pad that stops reporting keeps its link: each time it goes quiet, it lets go of
// what it held; each time it speaks again, it is the active pad again.
TEST_F(HidE2e, ASilentBluetoothPadLetsGoOfItsButtonsEveryTime) {
  for (const PadKind& kind : {SenseBtPad(), ProPad(true)}) {
    SCOPED_TRACE(kind.what);
    HidStandIns hid;
    ASSERT_TRUE(hid.Ok());
    PadFeeder& pad = PlugKind(hid, kind);
    Session s;
    ASSERT_TRUE(s.Ok());
    for (size_t round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round == 1 ? "first silence" : "second silence");
      ASSERT_TRUE(WaitUntil([&] { return s.Selections(kind.mac) >= round; }, kStartTimeout)) << s.Trace();
      pad.Stream(kind.report({.cross = true}));
      ASSERT_TRUE(s.WaitForKey(kCrossDown, round)) << s.Trace();
      pad.Silence();
      EXPECT_TRUE(s.WaitForKey(kCrossUp, round, std::chrono::seconds(12))) << s.Trace();
      pad.Stream(kind.report({}));
    }
    EXPECT_EQ(pad.Connections(), 1u) << "the link was kept";
  }
}

// A Switch Pro that stops reading what it is written, while its set-up writes to it, gives up
// in bounded time: the other pad is set up and its input reaches the game.
TEST_F(HidE2e, APadThatStopsReadingDoesNotStallTheOthers) {
  HidStandIns hid;
  ASSERT_TRUE(hid.Ok());
  const PadKind stalled = ProPad(true), other = Ds4UsbPad();
  PadFeeder& stuck = PlugKind(hid, stalled);
  stuck.StopReading();
  PadFeeder& pad = PlugKind(hid, other);
  Session s;
  ASSERT_TRUE(s.Ok());
  ASSERT_TRUE(s.Korvalin().WaitForStdout("Selected controller: " + other.mac, std::chrono::seconds(40))) << s.Trace();
  pad.Stream(other.report({.cross = true}));
  ASSERT_TRUE(s.WaitForKey(kCrossDown)) << s.Trace();
  pad.Stream(other.report({}));
  EXPECT_TRUE(s.WaitForKey(kCrossUp)) << s.Trace();
  EXPECT_EQ(s.Selections(stalled.mac), 0u) << s.Trace();
  stuck.ResumeReading();
}

// ------------------------------------------------------------------ the desktop program

// Waits until the trace says a named text block was drawn with this text, from byte `from` on.
bool WaitForDrawnText(const Program& p, std::string_view name, std::string_view text, size_t from = 0) {
  const std::string line = "text " + std::string(name) + " " + std::string(text) + "\r\n";
  return WaitUntil([&] { return p.Stdout().find(line, from) != std::string::npos; }, kStartTimeout);
}

TEST_F(HidE2e, TheStatusAndControllersPagesShowThePad) {
  HidStandIns hid;
  ASSERT_TRUE(hid.Ok());
  const PadKind kind = Ds4BtPad();
  PadFeeder& pad = PlugKind(hid, kind);
  TempFolder folder(L"korvalin-hid-e2e");
  LaunchOptions options;
  options.program = KorvalinExe();
  options.workingFolder = folder.Path();
  options.environment = {UiTraceVariable()};
  auto korvalin = Launch(options);
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(korvalin->WaitForStdout("Selected controller: " + kind.mac)) << korvalin->Stdout();
  EXPECT_TRUE(WaitForDrawnText(*korvalin, "TextControllerStatus1", "DualShock 4 connected")) << korvalin->Stdout();
  EXPECT_TRUE(WaitForDrawnText(*korvalin, "TextControllerStatus2", "Battery is at 75%")) << korvalin->Stdout();

  // The controllers page through the drawer: the pad is the selected one and the one listed.
  auto settings = WaitForElement(*korvalin, "SettingsButton");
  ASSERT_TRUE(settings);
  size_t from = korvalin->Stdout().size();
  ASSERT_TRUE(ClickAt(settings->CentreX(), settings->CentreY()));
  auto menu = WaitForElement(*korvalin, "NavDrawerSwitch", from);
  ASSERT_TRUE(menu);
  from = korvalin->Stdout().size();
  ASSERT_TRUE(ClickAt(menu->CentreX(), menu->CentreY()));
  auto open = WaitForLayout(
      *korvalin, "the open drawer",
      [](const Layout& l) {
        auto list = l.Find("DrawerList"), drawer = l.Find("LeftDrawer");
        return list && drawer && list->X == drawer->X;
      },
      from);
  ASSERT_TRUE(open);
  const ElementBox entries = *open->Find("DrawerList");
  from = korvalin->Stdout().size();
  constexpr double kEntryHeight = 48, kRowHeight = 40;  // the drawer's entries, the list's rows (DIPs)
  ASSERT_TRUE(ClickAt(entries.CentreX(), entries.Y + static_cast<int>(1.5 * kEntryHeight * open->Scale())));
  auto page = WaitForLayout(
      *korvalin, "the controllers page with its pad",
      [](const Layout& l) {
        auto available = l.Find("ListAvailableDevices"), selected = l.Find("ListSelectedDevice");
        return available && selected && available->Height >= kRowHeight * l.Scale() - 1 && selected->Height > 0;
      },
      from);
  EXPECT_TRUE(page) << korvalin->Stdout();

  // Unplugged: the page has no controller to show.
  from = korvalin->Stdout().size();
  hid.Unplug(pad);
  EXPECT_TRUE(WaitForLayout(
      *korvalin, "no active controller", [](const Layout& l) { return l.Has("TextNoController"); }, from))
      << korvalin->Stdout();
  auto close = WaitForElement(*korvalin, "CloseButton");
  ASSERT_TRUE(close);
  ASSERT_TRUE(ClickAt(close->CentreX(), close->CentreY()));
  EXPECT_EQ(korvalin->WaitForExit(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace Korvalin::E2e
