#pragma once
// Simulated Switch-family pads that answer as the real ones do: every subcommand (report 0x01)
// with its 0x21 reply, flash reads from a table, and over a grip's USB the 0x80 commands with
// their 0x81 replies. Options make single replies never come, so set-up failures can be
// driven without feeding replies by hand.
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "native/sim/SimHid.h"
#include "tests/unit/Ds4TestPads.h"

namespace SwitchTest {

using Ds4Test::Bytes;
namespace Sim = Korvalin::Native::Sim;

// Report 0x30 with the three button bytes, both sticks at their middle (2048) and a full
// battery.
inline Bytes Report30(uint8_t right = 0, uint8_t shared = 0, uint8_t left = 0, size_t length = 49) {
  Bytes r(length, 0);
  r[0] = 0x30;
  r[2] = 0x80;
  r[3] = right;
  r[4] = shared;
  r[5] = left;
  for (size_t at : {size_t{6}, size_t{9}}) {
    r[at] = 0x00;
    r[at + 1] = 0x08;
    r[at + 2] = 0x80;
  }
  return r;
}

// The same report with the left stick at a raw reading.
inline Bytes WithLeftStick(Bytes r, int x, int y) {
  r[6] = static_cast<uint8_t>(x & 0xFF);
  r[7] = static_cast<uint8_t>(((x >> 8) & 0x0F) | ((y & 0x0F) << 4));
  r[8] = static_cast<uint8_t>(y >> 4);
  return r;
}

// Factory stick data of a Pro: above 1500, centre 2000, below 1500 on both axes.
inline Bytes FactoryStick(bool left) {
  const Bytes above{0xDC, 0xC5, 0x5D}, centre{0xD0, 0x07, 0x7D};
  Bytes d;
  const auto& first = left ? above : centre;
  const auto& second = left ? centre : above;
  d.insert(d.end(), first.begin(), first.end());
  d.insert(d.end(), second.begin(), second.end());
  d.insert(d.end(), above.begin(), above.end());
  return d;
}

// A real left Joy-Con's factory stick block and motion block.
inline const Bytes& JoyConFactoryLeft() {
  static const Bytes b = Ds4Test::Hex("eb 44 46 5c b7 83 ec 74 48");
  return b;
}
// The same readings in the right stick's order (centre, below, above).
inline const Bytes& JoyConFactoryRight() {
  static const Bytes b = Ds4Test::Hex("5c b7 83 eb 44 46 ec 74 48");
  return b;
}
inline const Bytes& JoyConMotion() {
  static const Bytes b = Ds4Test::Hex("46 ff ff fe ce 00 00 40 00 40 00 40 02 00 de ff db ff 3b 34 3b 34 3b 34");
  return b;
}

struct AnswerOptions {
  std::set<uint32_t> silentFlash;   // flash addresses never answered
  std::map<uint32_t, Bytes> flash;  // flash contents (default: all 0xFF, so no user mark)
  int inputBeforeReply = 0;         // 0x30 reports sent before each reply
  // A late answer: before each flash reply, one to another block (the address 0x10 higher),
  // its own address and length repeated, its data all 0x5A.
  bool lateFlashReplyFirst = false;
  // The grip: the side byte of the status reply (0 while the half is not known), the MAC bytes
  // as the reply carries them (least significant first), and commands never answered.
  uint8_t gripSide = 1;
  Bytes gripMac{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  std::set<uint8_t> silentUsb;
};

// The pad's answers to one output report.
inline std::vector<Bytes> Answer(const AnswerOptions& o, size_t replyLength, const Bytes& out) {
  std::vector<Bytes> replies;
  if (out.size() < 2) return replies;
  if (out[0] == 0x80) {
    const uint8_t command = out[1];
    if (command == 0x04 || command == 0x05 || command == 0x06 || o.silentUsb.count(command)) return replies;
    Bytes reply(64, 0);
    reply[0] = 0x81;
    reply[1] = command;
    if (command == 0x01) {
      reply[3] = o.gripSide;
      for (size_t i = 0; i < o.gripMac.size() && i < 6; ++i) reply[4 + i] = o.gripMac[i];
    }
    replies.push_back(reply);
    return replies;
  }
  if (out[0] != 0x01 || out.size() < 16) return replies;
  const uint8_t id = out[10];
  Bytes reply(replyLength, 0);
  reply[0] = 0x21;
  reply[14] = id;
  if (id == 0x10) {
    const uint32_t address = out[11] | (out[12] << 8);
    if (o.silentFlash.count(address)) return replies;
    // The reply repeats the address and length it answers (bytes 15 to 19).
    std::copy(out.begin() + 11, out.begin() + 16, reply.begin() + 15);
    auto it = o.flash.find(address);
    for (size_t i = 0; i < out[15]; ++i) reply[20 + i] = it != o.flash.end() && i < it->second.size() ? it->second[i] : 0xFF;
    if (o.lateFlashReplyFirst) {
      Bytes late = reply;
      late[15] = static_cast<uint8_t>(late[15] + 0x10);
      std::fill(late.begin() + 20, late.begin() + 20 + out[15], uint8_t{0x5A});
      replies.push_back(late);
    }
  }
  for (int i = 0; i < o.inputBeforeReply; ++i) replies.push_back(Report30());
  replies.push_back(reply);
  return replies;
}

inline std::shared_ptr<Sim::VirtualPad> PlugAnswering(Sim::VirtualPadConfig c, AnswerOptions o) {
  auto pad = Sim::PlugPad(c);
  const size_t length = c.caps.InputReportByteLength;
  pad->SetOutputResponder([o = std::move(o), length](const Bytes& out) { return Answer(o, length, out); });
  return pad;
}

inline const char* BluetoothHidPath() { return "\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002057e_pid&"; }

// A Switch Pro over Bluetooth or USB.
inline std::shared_ptr<Sim::VirtualPad> PlugPro(bool bluetooth, AnswerOptions o = {}) {
  Sim::VirtualPadConfig c;
  c.vendorId = 0x057E;
  c.productId = 0x2009;
  c.caps.InputReportByteLength = 362;
  c.caps.OutputReportByteLength = 49;
  c.caps.FeatureReportByteLength = 64;
  c.caps.UsagePage = 1;
  c.caps.Usage = 5;
  c.path = bluetooth ? std::string(BluetoothHidPath()) + "2009#9&1a2b3c4d5e6f&0&0000"
                     : std::string("\\\\?\\hid#vid_057e&pid_2009#7&1a2b3c4d5e6f&0&0000");
  c.serialString = Sim::Utf16Serial("1a2b3c4d5e6f");
  o.flash.try_emplace(0x603D, FactoryStick(true));
  o.flash.try_emplace(0x6046, FactoryStick(false));
  return PlugAnswering(c, std::move(o));
}

// A Joy-Con half over Bluetooth (product 0x2006 left, 0x2007 right) or in the charging grip
// (0x200E, 64-byte reports, its side and MAC from the options). `serial` is the Bluetooth
// serial string (12 hex digits); `tag` keeps paths apart.
inline std::shared_ptr<Sim::VirtualPad> PlugJoyCon(uint16_t productId, AnswerOptions o = {}, const std::string& tag = "1",
                                                   const std::string& serial = "7cbb8a9c6731") {
  const bool grip = productId == 0x200E;
  Sim::VirtualPadConfig c;
  c.vendorId = 0x057E;
  c.productId = productId;
  char pid[8];
  std::snprintf(pid, sizeof pid, "%04x", productId);
  c.path = grip ? "\\\\?\\hid#vid_057e&pid_200e&mi_00#" + tag : std::string(BluetoothHidPath()) + pid + "#" + tag;
  c.caps.UsagePage = 0x01;
  c.caps.Usage = 0x05;
  c.caps.InputReportByteLength = grip ? 64 : 362;
  c.caps.OutputReportByteLength = grip ? 64 : 49;
  c.serialString = Sim::Utf16Serial(serial);
  o.flash.try_emplace(0x603D, JoyConFactoryLeft());
  o.flash.try_emplace(0x6046, JoyConFactoryRight());
  o.flash.try_emplace(0x6020, JoyConMotion());
  return PlugAnswering(c, std::move(o));
}

// The subcommand ids a pad was sent, in order.
inline std::vector<uint8_t> SubcommandIds(const Sim::VirtualPad& pad) {
  std::vector<uint8_t> ids;
  for (const auto& r : pad.OutputReports())
    if (r.size() > 10 && r[0] == 0x01) ids.push_back(r[10]);
  return ids;
}

// The grip commands a pad was sent, in order.
inline std::vector<uint8_t> UsbCommands(const Sim::VirtualPad& pad) {
  std::vector<uint8_t> commands;
  for (const auto& r : pad.OutputReports())
    if (r.size() > 1 && r[0] == 0x80) commands.push_back(r[1]);
  return commands;
}

}  // namespace SwitchTest
