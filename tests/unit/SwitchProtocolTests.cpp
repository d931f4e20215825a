// The Switch-family protocol: report builders, reply matching, the packet counter, rumble
// encoding and its send rule, calibration arithmetic, stick scaling, battery and motion;
// checked against real Joy-Con traffic and other projects' encodings
// (tests/fixtures/vectors) where those agree with this system's own rules.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "devices/drivers/SwitchProtocol.h"

using namespace Brackenfold::InputDevices;
namespace S = Brackenfold::InputDevices::Switch;
using nlohmann::json;

namespace {

// Reads one vector file from the directory the build passes in KORVALIN_VECTORS. A file that can't
// be opened makes the parser throw, so the test fails instead of passing on empty data.
json Load(const char* file) {
  std::ifstream in(std::string(KORVALIN_VECTORS) + "/" + file);
  return json::parse(in);
}

// Turns text such as "81 01 00" into bytes. Reading stops at the first token that isn't two
// characters long; a two-character token is always taken as hex, and one that doesn't start with a
// hex digit makes stoul throw.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) {
    if (byte.size() != 2) break;  // trailing notes ("->", words) end the bytes
    out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  }
  return out;
}

std::vector<uint8_t> Block(const std::array<uint8_t, 4>& b) { return {b.begin(), b.end()}; }

// A reply 0x21 to subcommand `id` with `data` from byte 20.
std::vector<uint8_t> Reply(uint8_t id, std::vector<uint8_t> data = {}) {
  std::vector<uint8_t> r(64, 0);
  r[0] = 0x21;
  r[14] = id;
  // The copy has no bounds check: in a 64-byte report at most 44 data bytes fit from byte 20.
  std::copy(data.begin(), data.end(), r.begin() + 20);
  return r;
}

TEST(SwitchProtocol, SubcommandAndFlashReadsMatchTheCapturedRequests) {
  const auto v = Load("switch_real_capture.json")["out01_requests"];
  // Each request of the start-up as this system means it, against the bytes the console sent
  // for it. The console sent its own rumble bytes where this system sends neutral rumble; the
  // report id, the counter and everything from the subcommand id on must agree.
  struct Subcommand {
    const char* name;
    uint8_t id;
    std::vector<uint8_t> payload;
  };
  const Subcommand subcommands[] = {
      {"0x02_00 00 00 00 00", 0x02, {}},      // device information
      {"0x08_00 00 00 00 00", 0x08, {0x00}},  // low-power state off
      {"0x03_30 00 00 00 00", 0x03, {0x30}},  // full input reports
      {"0x04_00 00 00 00 00", 0x04, {}},      // trigger times
      {"0x48_01 00 00 00 00", 0x48, {0x01}},  // vibration on
      {"0x40_01 00 00 00 00", 0x40, {0x01}},  // motion on
  };
  struct FlashRead {
    const char* name;
    uint32_t address;
    uint8_t length;
  };
  const FlashRead reads[] = {
      {"0x10_80 60 00 00 18", 0x6080, 0x18},  // factory stick parameters
      {"0x10_98 60 00 00 12", 0x6098, 0x12},  // second stick's parameters
      {"0x10_10 80 00 00 18", 0x8010, 0x18},  // user stick calibration
      {"0x10_3d 60 00 00 19", 0x603D, 0x19},  // factory stick calibration and colours
      {"0x10_20 60 00 00 18", 0x6020, 0x18},  // factory motion calibration
  };
  const auto agrees = [](const std::vector<uint8_t>& captured, const S::Report& built) {
    return built[0] == 0x01 && built[1] == captured[1] &&
           std::equal(S::NeutralRumble.begin(), S::NeutralRumble.end(), built.begin() + 2) &&
           std::equal(captured.begin() + 10, captured.end(), built.begin() + 10);
  };
  for (const auto& c : subcommands) {
    const auto captured = Hex(v.at(c.name)["hex(first 32)"].get<std::string>());
    EXPECT_TRUE(agrees(captured, S::BuildSubcommand(captured[1], c.id, c.payload))) << c.name;
  }
  for (const auto& r : reads) {
    const auto captured = Hex(v.at(r.name)["hex(first 32)"].get<std::string>());
    EXPECT_TRUE(agrees(captured, S::BuildFlashRead(captured[1], r.address, r.length))) << r.name;
  }
  const auto usb = S::BuildUsbCommand(0x05);
  EXPECT_EQ(usb[0], 0x80);
  EXPECT_EQ(usb[1], 0x05);
  EXPECT_TRUE(std::all_of(usb.begin() + 2, usb.end(), [](uint8_t b) { return b == 0; }));
}

TEST(SwitchProtocol, RepliesMatchTheirSubcommandOnly) {
  const auto v = Load("switch_real_capture.json")["in21_replies"];
  for (const auto& [name, entry] : v.items()) {
    const auto reply = Hex(entry["hex(first 49)"].get<std::string>());
    // The entry names carry the id as two hex digits from index 2, as in a name starting with
    // 0x10.
    const uint8_t id = static_cast<uint8_t>(std::stoul(name.substr(2, 2), nullptr, 16));
    EXPECT_TRUE(S::IsReplyTo(reply, id)) << name;
    EXPECT_FALSE(S::IsReplyTo(reply, static_cast<uint8_t>(id + 1))) << name;
  }
  auto input = Reply(0x10);
  // Byte 14 still equals the id asked for, so only the report id 0x30 can cause the refusal.
  input[0] = 0x30;
  EXPECT_FALSE(S::IsReplyTo(input, 0x10));
  EXPECT_FALSE(S::IsReplyTo(std::vector<uint8_t>{0x21, 0x00}, 0x00));  // too short to carry an id
  // Nine data bytes from byte 20 need 29 bytes, and this reply has 24.
  EXPECT_FALSE(S::FlashData(std::vector<uint8_t>(24, 0), 9));
  const auto usbReply = Hex("81 01 00 02 57 30 ea 8a bb 7c");
  EXPECT_TRUE(S::IsUsbReplyTo(usbReply, 0x01));
  EXPECT_FALSE(S::IsUsbReplyTo(usbReply, 0x02));
}

TEST(SwitchProtocol, AwaitReplyReturnsOnlyTheMatchingReply) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> reads;  // empty vector: the read times out
    int maxReads;
    bool answered;
  };
  auto other = Reply(0x40);
  std::vector<uint8_t> input(64, 0);
  input[0] = 0x30;
  const std::vector<Case> cases = {
      {"at once", {Reply(0x10, {1, 2})}, 100, true},
      {"after input and another reply", {input, other, input, Reply(0x10, {1, 2})}, 100, true},
      {"time-out after input: not the input report", {input, {}}, 100, false},
      {"read bound reached", {input, input, input, Reply(0x10)}, 3, false},
  };
  for (const auto& c : cases) {
    size_t next = 0;
    // The callback plays the pad: it hands out the scripted reads in order and times out on an
    // empty entry or once the script has run out.
    const auto reply = S::AwaitReply(0x10, 362, c.maxReads, [&](std::span<uint8_t> buffer) {
      if (next >= c.reads.size() || c.reads[next].empty()) return S::ReadOutcome::TimedOut;
      const auto& r = c.reads[next++];
      // Copies no more than the buffer holds. The scripted reports are 64 bytes long, so the rest
      // of the 362-byte buffer keeps what it held.
      std::copy_n(r.begin(), std::min(r.size(), buffer.size()), buffer.begin());
      return S::ReadOutcome::Report;
    });
    ASSERT_EQ(reply.has_value(), c.answered) << c.name;
    if (reply) {
      // The reply comes back at the full buffer size, not at the length of the report that was
      // read.
      EXPECT_EQ(reply->size(), 362u) << c.name;
      EXPECT_EQ((*reply)[20], 1) << c.name;
    }
  }
  int reads = 0;
  EXPECT_FALSE(S::AwaitReply(0x10, 64, 100, [&](std::span<uint8_t>) {
    ++reads;
    return S::ReadOutcome::Failed;
  }));
  EXPECT_EQ(reads, 1);  // a failed read ends the wait at once
}

TEST(SwitchProtocol, PacketCounterWrapsAcrossBothReportKinds) {
  S::PacketCounter counter;
  std::vector<int> seen;
  for (int i = 0; i < 18; ++i) {
    // Even steps build a subcommand and odd steps a rumble report, both drawing on one counter.
    // The sequence therefore runs on without gaps across the two kinds and returns to 0 after 15.
    if (i % 2 == 0)
      seen.push_back(S::BuildSubcommand(counter.Next(), 0x48, std::vector<uint8_t>{1})[1]);
    else
      seen.push_back(S::BuildNeutralRumble(counter.Next(), 64)[1]);
  }
  const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1};
  EXPECT_EQ(seen, expected);
}

TEST(SwitchProtocol, RumbleTableAndLookup) {
  const auto& t = S::RumbleTable();
  EXPECT_EQ(t[0].HighBandAmp, 0x00);
  // In the rows checked here the low-band code is 0x40 plus half the row index, with 0x8000 added
  // on odd rows: row 1 gives 0x8040, row 2 gives 0x0041 and row 100 gives 0x40 + 50 = 0x72. The
  // high-band byte of row 100 is twice its index, 0xC8.
  EXPECT_EQ(t[0].LowBandCode, 0x0040);
  EXPECT_EQ(t[1].LowBandCode, 0x8040);
  EXPECT_EQ(t[2].LowBandCode, 0x0041);
  EXPECT_EQ(t[100].HighBandAmp, 0xC8);
  EXPECT_EQ(t[100].LowBandCode, 0x0072);
  EXPECT_EQ(t[100].Amplitude, 1003);
  EXPECT_EQ(S::MaxRumbleAmplitude(), 1003);
  struct Case {
    int amplitude, rowAmplitude;
  };
  // The lookup takes the last row that doesn't exceed the request, so 11 falls back to 10 and 800
  // to 790. Negative requests end at the 0 row and requests above the table at 1003.
  for (const Case c : {Case{0, 0}, {9, 0}, {10, 10}, {11, 10}, {404, 404}, {800, 790}, {1003, 1003}, {5000, 1003},
                       {-3, 0}})
    EXPECT_EQ(S::RumbleLookup(c.amplitude).Amplitude, c.rowAmplitude) << c.amplitude;
}

TEST(SwitchProtocol, RumbleBlocks) {
  struct Case {
    uint8_t strength;
    int scale;
    const char* block;
  };
  // The worked bytes of each driver's strongest and half strengths.
  const Case cases[] = {
      {255, S::JoyConRumbleScale, "00 75 60 5d"}, {255, S::ProRumbleScale, "00 b3 e0 6c"},
      {128, S::JoyConRumbleScale, "00 39 60 4e"}, {128, S::ProRumbleScale, "00 73 e0 5c"},
      {0, S::ProRumbleScale, "00 01 60 40"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Block(S::RumbleBlock(c.strength / 255.0, c.scale)), Hex(c.block)) << int(c.strength) << "/" << c.scale;

  // The kernel's blocks for the same rows: amplitude bytes and the low band's code agree;
  // the kernel's third byte carries another low-band frequency (0x40 / 0xC0 where this
  // system sends 0x60 / 0xE0).
  const auto v = Load("output_reports.json");
  // These amplitudes are exact table rows, so the lookup returns them unrounded and the blocks can
  // be compared byte by byte.
  for (const auto& [key, row] :
       {std::pair{"switch_kernel_block_320Hz_160Hz_amp404 (row 0x74/0x005d)", 404},
        std::pair{"switch_kernel_block_320Hz_160Hz_amp790 (row 0xb2/0x806c)", 790},
        std::pair{"switch_kernel_block_320Hz_160Hz_amp1003 (row 0xc8/0x0072)", 1003}}) {
    const auto kernel = Hex(v[key].get<std::string>());
    const auto ours = Block(S::EncodeRumbleBlock(S::RumbleLookup(row)));
    EXPECT_EQ(ours[0], kernel[0]) << key;
    EXPECT_EQ(ours[1], kernel[1]) << key;
    EXPECT_EQ(ours[2] & 0x80, kernel[2] & 0x80) << key;
    EXPECT_EQ(ours[2] - kernel[2], 0x20) << key;
    EXPECT_EQ(ours[3], kernel[3]) << key;
  }
  // Neutral rumble agrees with the reference in all eight bytes. Its third byte is 0x40, not the
  // 0x60 that a strength of 0 encodes to.
  EXPECT_EQ(std::vector<uint8_t>(S::NeutralRumble.begin(), S::NeutralRumble.end()),
            Hex(v["switch_neutral_rumble (dekuNukem bluetooth_hid_notes.md; SDL SetNeutralRumble; kernel 320/160 Hz amp 0)"]
                    .get<std::string>()));
}

TEST(SwitchProtocol, RumbleSendRuleAndReport) {
  S::RumbleSide side;
  struct Step {
    double strength;
    bool send;
  };
  // Running: every report; stopping: once; idle: never.
  for (const Step s : {Step{0.0, false}, {0.5, true}, {0.5, true}, {1.0, true}, {0.0, true}, {0.0, false}})
    EXPECT_EQ(side.Update(s.strength), s.send) << s.strength;

  std::vector<uint8_t> buffer(64, 0);
  // Byte 0 is the report id and byte 1 the counter. The first strength fills bytes 2 to 5 and the
  // second bytes 6 to 9.
  S::FillRumbleReport(buffer, 7, 1.0, 0.0, S::ProRumbleScale);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 10), Hex("10 07 00 b3 e0 6c 00 01 60 40"));
  // A side not given keeps its bytes.
  S::FillRumbleReport(buffer, 8, std::nullopt, 128 / 255.0, S::ProRumbleScale);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 10), Hex("10 08 00 b3 e0 6c 00 73 e0 5c"));
  const auto neutral = S::BuildNeutralRumble(3, 49);
  EXPECT_EQ(neutral.size(), 49u);
  EXPECT_EQ(std::vector<uint8_t>(neutral.begin(), neutral.begin() + 10), Hex("10 03 00 01 40 40 00 01 40 40"));
}

TEST(SwitchProtocol, StickCalibrationAgainstTheCapture) {
  const auto v = Load("switch_real_capture.json");
  // Factory left stick: the kernel's ranges are the unshrunk sums; ours apply the factors.
  const auto left = Hex(v["spi_603d_decode"]["left_9_bytes"].get<std::string>());
  // StickSide tells the unpacker in which order the three pairs are stored. With the wrong side a
  // centre would be read as a distance.
  const auto c = S::UnpackStickCalibration(std::span<const uint8_t, 9>(left.data(), 9), S::StickSide::Left);
  const auto& k = v["spi_603d_decode"]["kernel(left)"];
  EXPECT_EQ(c.CentreX, k["x"]["center"].get<int>());
  // Above and Below are distances from the centre, not positions, so the ends are a sum and a
  // difference.
  EXPECT_EQ(c.CentreX + c.AboveX, k["x"]["max"].get<int>());
  EXPECT_EQ(c.CentreX - c.BelowX, k["x"]["min"].get<int>());
  EXPECT_EQ(c.CentreY, k["y"]["center"].get<int>());
  EXPECT_EQ(c.CentreY + c.AboveY, k["y"]["max"].get<int>());
  EXPECT_EQ(c.CentreY - c.BelowY, k["y"]["min"].get<int>());

  // User right stick from the flash dump: centre, below, above.
  const auto& dump = v["user_cal_dump_8010"];
  const auto all = Hex(dump["bytes_from_0x8010"].get<std::string>());
  // Addresses become indexes by subtracting the start of the dump: 0x801B - 0x8010 = 11. The two
  // bytes at index 0 are another mark, which is not set in this dump.
  EXPECT_TRUE(S::HasUserCalibration(std::span(all).subspan(0x801B - 0x8010, 2)));
  EXPECT_FALSE(S::HasUserCalibration(std::span(all).subspan(0, 2)));
  const auto right = Hex(dump["right_user_9(0x801D)"].get<std::string>());
  const auto rc = S::UnpackStickCalibration(std::span<const uint8_t, 9>(right.data(), 9), S::StickSide::Right);
  // Starts as true so that the check below proves the call writes false, and doesn't just leave
  // the flag alone.
  bool widened = true;
  const auto r = S::UserStickRange(rc, &widened);
  EXPECT_FALSE(widened);
  const auto& kr = dump["kernel(right, user)"];
  EXPECT_EQ(r.XCentre, kr["x"]["center"].get<int>());
  EXPECT_EQ(r.XMax, kr["x"]["max"].get<int>());
  EXPECT_EQ(r.XMin, kr["x"]["min"].get<int>());
  EXPECT_EQ(r.YCentre, kr["y"]["center"].get<int>());
  EXPECT_EQ(r.YMax, kr["y"]["max"].get<int>());
  EXPECT_EQ(r.YMin, kr["y"]["min"].get<int>());

  const auto& deku = v["deku_sample_left_stick_reencoded"];
  const auto dekuBytes = Hex(deku["bytes"].get<std::string>());
  const auto d = S::UserStickRange(
      S::UnpackStickCalibration(std::span<const uint8_t, 9>(dekuBytes.data(), 9), S::StickSide::Left));
  EXPECT_EQ(d.XCentre, deku["kernel(left)"]["x"]["center"].get<int>());
  EXPECT_EQ(d.XMax, deku["kernel(left)"]["x"]["max"].get<int>());
  EXPECT_EQ(d.YMin, deku["kernel(left)"]["y"]["min"].get<int>());
}

TEST(SwitchProtocol, FactoryRangeArithmetic) {
  // The fields are the distances above, the centres and the distances below, each as x then y.
  S::StickCalibration c{1500, 1500, 2000, 2000, 1500, 1500};
  bool widened = true;
  const auto pro = S::FactoryStickRange(c, S::ProFactoryYMinFactor, &widened);
  EXPECT_FALSE(widened);
  // The upper end is (2000 + 1500) x 0.96 = 3360 and the lower one (2000 - 1500) x 1.04 = 520. The
  // centre is then the midpoint 1940, not the stored 2000.
  EXPECT_EQ(pro.XMax, 3360);
  EXPECT_EQ(pro.XMin, 520);
  EXPECT_EQ(pro.XCentre, 1940);
  EXPECT_EQ(pro.YMin, 520);
  const auto joyCon = S::FactoryStickRange(c, S::JoyConFactoryYMinFactor);
  EXPECT_EQ(joyCon.YMin, 570);  // 500 x 1.14
  // A higher YMin moves the centre along with it: (3360 - 570) / 2 + 570 = 1965.
  EXPECT_EQ(joyCon.YCentre, (3360 - 570) / 2 + 570);
}

TEST(SwitchProtocol, DegenerateRangesAreWidenedAndStayOrdered) {
  struct Case {
    const char* name;
    S::StickCalibration c;
    bool factory;
  };
  const Case cases[] = {
      {"all zero user", {}, false},
      {"all zero factory", {}, true},
      {"inverted user (wrapped sums)", {0, 0, 4000, 100, 4095, 4095}, false},
      {"centre at the top", {500, 500, 4095, 4095, 500, 500}, false},
      {"factory factor crosses the ends", {10, 10, 2000, 2000, 10, 10}, true},
      {"factory short above, long below", {0, 0, 3000, 3000, 100, 100}, true},
  };
  for (const auto& c : cases) {
    bool widened = false;
    const auto r = c.factory ? S::FactoryStickRange(c.c, S::JoyConFactoryYMinFactor, &widened)
                             : S::UserStickRange(c.c, &widened);
    EXPECT_TRUE(widened) << c.name;
    EXPECT_LT(r.XMin, r.XCentre) << c.name;
    EXPECT_LT(r.XCentre, r.XMax) << c.name;
    EXPECT_LT(r.YMin, r.YCentre) << c.name;
    EXPECT_LT(r.YCentre, r.YMax) << c.name;
    EXPECT_LE(r.XMax, S::StickRawMax) << c.name;
    EXPECT_LE(r.YMax, S::StickRawMax) << c.name;
    // The widened range scales end to end: its ends (and readings past them) give the byte's
    // ends, Y upside down.
    EXPECT_EQ(S::ScaleStickX(-5, r), 0) << c.name;
    EXPECT_EQ(S::ScaleStickX(r.XMin, r), 0) << c.name;
    EXPECT_EQ(S::ScaleStickX(r.XMax, r), 255) << c.name;
    EXPECT_EQ(S::ScaleStickX(70000, r), 255) << c.name;
    EXPECT_EQ(S::ScaleStickY(-5, r), 255) << c.name;
    EXPECT_EQ(S::ScaleStickY(r.YMin, r), 255) << c.name;
    EXPECT_EQ(S::ScaleStickY(r.YMax, r), 0) << c.name;
    EXPECT_EQ(S::ScaleStickY(70000, r), 0) << c.name;
  }
}

TEST(SwitchProtocol, StickScaling) {
  // The fields run maximum, centre, minimum, for x and then for y.
  const S::StickRange r{3360, 1940, 520, 3360, 1940, 520};
  struct Case {
    int raw;
    uint8_t x, y;
  };
  // X rises with the raw value and Y falls, so 520 gives 0 and 255; readings outside the range are
  // clamped to its ends. The centre gives (1940 - 520) / 2840 x 255 = 127.5, and both axes return
  // 127 for it, so Y isn't simply 255 minus X.
  for (const Case c : {Case{520, 0, 255}, {3360, 255, 0}, {4000, 255, 0}, {0, 0, 255}, {1940, 127, 127}})
    EXPECT_EQ(std::pair(S::ScaleStickX(c.raw, r), S::ScaleStickY(c.raw, r)), std::pair(c.x, c.y)) << c.raw;
}

TEST(SwitchProtocol, BatteryLevels) {
  struct Case {
    uint8_t byte;
    int percent;
    bool charging;
  };
  // The top three bits are the charge level in steps of 25, capped at 100, and bit 4 means
  // charging. 0xA0 is level 5, or 125 before the cap; 0x10 is level 0 while charging.
  for (const Case c : {Case{0x00, 0, false}, {0x20, 25, false}, {0x40, 50, false}, {0x60, 75, false},
                       {0x80, 100, false}, {0x90, 100, true}, {0xA0, 100, false}, {0xF0, 100, true}, {0x10, 0, true}})
    EXPECT_EQ(std::pair(S::BatteryPercent(c.byte), S::IsCharging(c.byte)), std::pair(c.percent, c.charging))
        << int(c.byte);
}

TEST(SwitchProtocol, InputReportAgainstTheCapture) {
  const auto v = Load("switch_real_capture.json");
  const auto motion = Hex(v["spi_6020_decode"]["bytes"].get<std::string>());
  const auto origin = S::GyroOrigin(std::span<const uint8_t, 24>(motion.data(), 24));
  const auto& kernelCalibration = v["spi_6020_decode"]["kernel: accel offset,scale / gyro offset,scale"];
  const auto& gyroOffsets = kernelCalibration["gyro_offset"];
  const auto& gyroScales = kernelCalibration["gyro_scale"];
  // Held in the order the decode subtracts them: z, y, x.
  EXPECT_EQ(origin[0], gyroOffsets[2].get<int>());
  EXPECT_EQ(origin[1], gyroOffsets[1].get<int>());
  EXPECT_EQ(origin[2], gyroOffsets[0].get<int>());

  for (const auto& sample : v["in30"]) {
    auto report = Hex(sample["hex"].get<std::string>());
    report.resize(362, 0);  // as read over Bluetooth
    S::Input in;
    ASSERT_TRUE(S::DecodeInput(report, origin, in));
    EXPECT_EQ(in.LeftStick.X, sample["left stick raw x,y"][0].get<int>());
    EXPECT_EQ(in.LeftStick.Y, sample["left stick raw x,y"][1].get<int>());
    EXPECT_EQ(in.Charging, sample["charging(bit4)"].get<bool>());
    const int buttons = std::stoi(sample["buttons 24-bit LE (kernel JC_BTN_*)"].get<std::string>(), nullptr, 16);
    EXPECT_EQ(in.ButtonsRight | (in.ButtonsShared << 8) | (in.ButtonsLeft << 16), buttons);
    const auto& f = sample["imu frames [ax,ay,az,gx,gy,gz]"][2];
    // Accelerometer swapped.
    EXPECT_EQ(in.Motion.A0, f[1].get<int>());
    EXPECT_EQ(in.Motion.A1, f[0].get<int>());
    EXPECT_EQ(in.Motion.A2, f[2].get<int>());
    // The gyro zeroed at the calibration's origin, against the kernel driver's own reading of
    // the same frame (1000 * (g - offset) * scale / (scale - offset), truncated), axis by axis
    // x, y, z; this system gives z first and negated.
    const auto& kernel = sample["kernel imu frame2 gyro (x1000 * (g-off) * scale/(scale-off))"];
    const int zeroed[3] = {in.Motion.G2, in.Motion.G1, -in.Motion.G0};
    for (int axis = 0; axis < 3; ++axis) {
      const double offset = gyroOffsets[axis].get<int>();
      const double scale = gyroScales[axis].get<int>();
      EXPECT_NEAR(1000.0 * zeroed[axis] * scale / (scale - offset), kernel[axis].get<double>(), 1.0)
          << "axis " << axis;
    }
  }
  std::vector<uint8_t> shortReport(48, 0);
  shortReport[0] = 0x30;
  S::Input in;
  EXPECT_FALSE(S::DecodeInput(shortReport, origin, in));
  shortReport.resize(49);
  shortReport[0] = 0x21;
  EXPECT_FALSE(S::DecodeInput(shortReport, origin, in));
}

TEST(SwitchProtocol, MotionSampleInTheSnapshotConvention) {
  S::MotionRaw m{1000, 512, -256, 100, 62, -31};
  Brackenfold::SixAxis s;
  auto previous = std::make_shared<Brackenfold::SixAxis>();
  S::FillMotionSample(s, m, 0.008, previous);
  // Pitch changes sign while yaw and roll keep theirs.
  EXPECT_EQ(std::tuple(s.Yaw, s.Pitch, s.Roll), std::tuple(1000, -512, -256));
  EXPECT_EQ(std::tuple(s.AccX, s.AccY, s.AccZ), std::tuple(200, 62, -124));
  // The coarse gyro values are the fine ones divided by 256 and cut toward zero: 1000 / 256 gives
  // 3 and -512 / 256 gives -2.
  EXPECT_EQ(std::tuple(s.YawCoarse, s.PitchCoarse, s.RollCoarse), std::tuple(3, -2, -1));
  // The accelerometer uses a smaller divisor. With 62, 200 gives 3, 62 gives 1 and -124 gives -2.
  EXPECT_EQ(std::tuple(s.AccXCoarse, s.AccYCoarse, s.AccZCoarse), std::tuple(3, 1, -2));
  EXPECT_DOUBLE_EQ(s.AccXG, static_cast<double>(200.0f * (1.0f / 8192)));
  // The expected value is computed in float and then widened, as 0.07f isn't the same number as
  // the double 0.07 and the comparison allows only a few units in the last place.
  EXPECT_DOUBLE_EQ(s.YawRate, static_cast<double>(1000.0f * 0.07f));
  EXPECT_DOUBLE_EQ(s.ElapsedSeconds, 0.008);
  // The sample links to the previous one by sharing the pointer, not by copying it.
  EXPECT_EQ(s.Previous, previous);

  // A gyro word far from its origin wraps to 16 bits as the pad's own arithmetic does.
  std::vector<uint8_t> report(49, 0);
  report[0] = 0x30;
  // Motion starts at byte 13, 24 skips two frames of 12 bytes, and 10 is the low byte of the sixth
  // word in the third frame.
  report[13 + 24 + 10] = 0x00;
  report[13 + 24 + 11] = 0x80;  // w5 = -32768
  const auto wrapped = S::DecodeMotion(report, {1, 0, 0});
  EXPECT_EQ(wrapped.G0, -32767);  // -(-32768 - 1) = 32769, wrapped
}

}  // namespace

// A factory range that takes in readings beyond it keeps its centre in the middle, so a stick
// back at rest reads as centred however far it was pushed before.
TEST(SwitchStickScaling, WideningKeepsTheRestPositionCentred) {
  struct Case {
    int pushX, pushY, tolerance;
  } cases[] = {{3800, 2000, 1}, {100, 2000, 1}, {2000, 3900, 1}, {2000, 150, 1}, {3000, 1000, 1},
               // Beyond the reach of a symmetric range: the minimum stops at 0.
               {4095, 4095, 8}, {0, 0, 1}};
  for (const auto& c : cases) {
    S::StickRange r;
    r.XMin = 520, r.XCentre = 1940, r.XMax = 3360;
    r.YMin = 600, r.YCentre = 2000, r.YMax = 3400;
    // For a push to 3800 the upper end has to move out by at least 440. Moving the lower end down
    // as far, to 80, keeps 1940 in the middle: (1940 - 80) / 3720 x 255 is still 127.5. For 4095
    // the lower end would be -215 and stops at 0, so rest reads about 121, hence the tolerance of
    // 8.
    S::WidenStickRange(r, {c.pushX, c.pushY});
    // Widening only moves the ends outward: each must reach the push or its old position,
    // whichever is further out.
    EXPECT_LE(r.XMin, std::min(c.pushX, 520));
    EXPECT_GE(r.XMax, std::max(c.pushX, 3360));
    EXPECT_LT(r.XMin, r.XCentre);
    EXPECT_LT(r.XCentre, r.XMax);
    // 1940 and 2000 are the centres from before the widening, so this reads the stick's physical
    // rest position against the new range.
    EXPECT_NEAR(S::ScaleStickX(1940, r), 127, c.tolerance) << c.pushX;
    EXPECT_NEAR(S::ScaleStickY(2000, r), 127, c.tolerance) << c.pushY;
  }
  // A reading inside the range changes nothing.
  S::StickRange r;
  r.XMin = 520, r.XCentre = 1940, r.XMax = 3360;
  r.YMin = 600, r.YCentre = 2000, r.YMax = 3400;
  const S::StickRange before = r;
  // 2500 lies within 520 to 3360 and 2048 within 600 to 3400, so neither axis has a reason to
  // move.
  S::WidenStickRange(r, {2500, 2048});
  EXPECT_EQ(r, before);
}
