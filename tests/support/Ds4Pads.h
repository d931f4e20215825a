#pragma once
// DualShock 4 pads for tests, benchmarks and fuzz targets: byte-level report builders and
// virtual pads of each connection type, plugged into the simulated HID stack.
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "native/sim/SimHid.h"

namespace Ds4Test {

using Bytes = std::vector<uint8_t>;
namespace Sim = Korvalin::Native::Sim;

inline Bytes Hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// zlib's CRC-32 of a header byte followed by `bytes`: an independent reference.
inline uint32_t ZlibCrc(uint8_t header, const uint8_t* bytes, size_t n) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, &header, 1);
  crc = crc32(crc, bytes, static_cast<uInt>(n));
  return static_cast<uint32_t>(crc);
}

inline uint32_t Le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

inline void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// `r` with the given bytes (offset, value) set.
inline Bytes With(Bytes r, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  for (const auto& [at, value] : bytes) r[at] = value;
  return r;
}

// The 78-byte Bluetooth form the Sony pads give a USB-layout report: the `header` bytes, the
// USB fields after its id, the CRC over 0xA1 and 74 bytes (or a broken one).
inline Bytes SonyBtReport(const Bytes& header, const Bytes& usb, bool goodCrc) {
  Bytes bt(78, 0);
  const size_t shift = header.size();
  for (size_t i = 0; i < shift; ++i) bt[i] = header[i];
  for (size_t k = 1; k + shift < 74 && k < usb.size(); ++k) bt[k + shift] = usb[k];
  uint32_t crc = ZlibCrc(0xA1, bt.data(), 74);
  if (!goodCrc) crc ^= 0x1;
  PutLe32(bt, 74, crc);
  return bt;
}

// A neutral USB-layout input report: sticks centred, hat released, no touch, battery level 8.
inline Bytes UsbReport() {
  return With(Bytes(64, 0), {{0, 0x01}, {1, 0x80}, {2, 0x80}, {3, 0x80}, {4, 0x80}, {5, 0x08}, {30, 0x08},
                             {33, 1}, {35, 0x80}, {39, 0x80}});
}

// The Bluetooth 0x11 form of a USB-layout report, with its CRC (or a broken one).
inline Bytes BtReport(const Bytes& usb, bool goodCrc = true, uint8_t reportId = 0x11) {
  return SonyBtReport({reportId, 0xC0}, usb, goodCrc);
}

// A calibration feature report with distinct values; Bluetooth ones carry their CRC.
inline Bytes CalibrationReport(uint8_t id) {
  Bytes r = Hex(
      "02 1e 00 05 00 e2 ff f2 22 4f dd be 22 4d dd 8d 22 39 dd 1c 02 1c 02 e3 1f 8b df 8c 1e b4 de 30 20 71 e0 10 00");
  r.resize(41, 0);
  r[0] = id;
  if (id == 0x05) PutLe32(r, 37, ZlibCrc(0xA3, r.data(), 37));
  return r;
}

enum class Link { Usb, Dongle, Bluetooth };

struct PadOptions {
  PadOptions() = default;
  PadOptions(Link l) : link(l) {}  // NOLINT: a link alone names the common pads
  PadOptions& Mac(std::string m) { return mac = std::move(m), *this; }
  PadOptions& Path(std::string p) { return path = std::move(p), *this; }
  PadOptions& Ids(uint16_t v, uint16_t p) { return vid = v, pid = p, *this; }
  PadOptions& NoCalibration() { return calibration = false, *this; }

  Link link = Link::Usb;
  std::string mac = "1C:A0:B8:12:34:56";
  std::string path;  // default: derived from the link and the MAC
  uint16_t vid = 0x054C;
  uint16_t pid = 0x05C4;
  bool calibration = true;
};

inline Bytes MacFeature(const std::string& mac) {
  Bytes r(16, 0);
  r[0] = 0x12;
  for (int i = 0; i < 6; ++i) r[static_cast<size_t>(6 - i)] = static_cast<uint8_t>(std::stoul(mac.substr(static_cast<size_t>(3 * i), 2), nullptr, 16));
  return r;
}

inline std::shared_ptr<Sim::VirtualPad> PlugDs4(const PadOptions& wanted) {
  Sim::VirtualPadConfig c;
  c.vendorId = wanted.vid;
  c.productId = wanted.pid;
  std::string macDigits;
  for (char ch : wanted.mac)
    if (ch != ':') macDigits += ch;
  switch (wanted.link) {
    case Link::Usb:
      c.caps = Sim::Ds4UsbCaps();
      c.path = "\\\\?\\hid#vid_054c&pid_05c4#7&" + macDigits + "&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
      break;
    case Link::Dongle:
      c.caps = Sim::Ds4DongleCaps();
      c.vendorId = 0x054C;
      c.productId = 0x0BA0;
      c.path = "\\\\?\\hid#vid_054c&pid_0ba0&mi_03#8&2f3e4d5c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
      break;
    case Link::Bluetooth:
      c.caps = Sim::Ds4BluetoothCaps();
      c.path = "\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002054c_pid&05c4#9&" + macDigits +
               "&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
      c.serialString = Sim::Utf16Serial(macDigits);
      break;
  }
  if (!wanted.path.empty()) c.path = wanted.path;
  auto pad = Sim::PlugPad(c);
  if (wanted.link != Link::Bluetooth) pad->SetFeatureReport(0x12, MacFeature(wanted.mac));
  if (wanted.calibration) pad->SetFeatureReport(wanted.link == Link::Bluetooth ? 0x05 : 0x02,
                                              CalibrationReport(wanted.link == Link::Bluetooth ? 0x05 : 0x02));
  return pad;
}

}  // namespace Ds4Test
