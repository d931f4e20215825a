#pragma once
// DualSense pads for tests, benchmarks and fuzz targets: report builders and virtual
// DualSense and DualSense Edge pads over USB and Bluetooth, plugged into the simulated HID
// stack.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "native/sim/SimHid.h"
#include "tests/support/Ds4Pads.h"

namespace DualSenseTest {

using Ds4Test::Bytes;
using Ds4Test::PutLe32;
using Ds4Test::ZlibCrc;
namespace Sim = Korvalin::Native::Sim;

// A neutral USB-layout input report: sticks centred, hat released, no touch, battery level 8.
inline Bytes UsbReport() {
  return Ds4Test::With(Bytes(64, 0),
                       {{0, 0x01}, {1, 0x80}, {2, 0x80}, {3, 0x80}, {4, 0x80}, {8, 0x08}, {33, 0x80}, {37, 0x80}, {53, 0x08}});
}

// The Bluetooth 0x31 form of a USB-layout report, with its CRC (or a broken one).
inline Bytes BtReport(const Bytes& usb, bool goodCrc = true, uint8_t reportId = 0x31) {
  return Ds4Test::SonyBtReport({reportId}, usb, goodCrc);
}

// A feature answer of `length` bytes with the id in byte 0; a Bluetooth one ends in its CRC.
inline Bytes Feature(uint8_t id, size_t length, bool bluetooth, Bytes body = {}) {
  Bytes r(length, 0);
  r[0] = id;
  for (size_t i = 0; i < body.size() && i + 1 < length; ++i) r[i + 1] = body[i];
  if (bluetooth) PutLe32(r, length - 4, ZlibCrc(0xA3, r.data(), length - 4));
  return r;
}

inline Bytes FirmwareFeature(uint16_t updateVersion, bool bluetooth) {
  Bytes r = Feature(0x20, 64, false);
  r[44] = static_cast<uint8_t>(updateVersion);
  r[45] = static_cast<uint8_t>(updateVersion >> 8);
  if (bluetooth) PutLe32(r, 60, ZlibCrc(0xA3, r.data(), 60));
  return r;
}

inline Bytes CalibrationFeature(bool bluetooth) {
  Bytes r = Ds4Test::Hex(
      "05 ff ff f2 ff 04 00 9d 22 5e dd 92 22 52 dd ba 22 51 dd 1c 02 1c 02 fb 1f 05 e0 83 1f 99 df 07 20 fc df 05 00");
  r.resize(41, 0);
  if (bluetooth) PutLe32(r, 37, ZlibCrc(0xA3, r.data(), 37));
  return r;
}

inline Bytes MacFeature(const std::string& mac) {
  Bytes r(20, 0);
  r[0] = 0x09;
  for (int i = 0; i < 6; ++i)
    r[static_cast<size_t>(6 - i)] = static_cast<uint8_t>(std::stoul(mac.substr(static_cast<size_t>(3 * i), 2), nullptr, 16));
  return r;
}

struct PadOptions {
  PadOptions& Bluetooth() { return bluetooth = true, *this; }
  PadOptions& Edge() { return pid = 0x0DF2, *this; }
  PadOptions& Mac(std::string m) { return mac = std::move(m), *this; }
  PadOptions& Firmware(uint16_t v) { return firmware = v, *this; }
  PadOptions& OutputLength(int16_t n) { return outputLength = n, *this; }
  PadOptions& BtOutputLength(int16_t n) { return btOutputLength = n, *this; }
  PadOptions& NoFeatures() { return features = false, *this; }

  bool bluetooth = false;
  uint16_t pid = 0x0CE6;
  std::string mac = "1C:A0:B8:12:34:56";
  uint16_t firmware = 0x0215;
  int16_t outputLength = 48;  // USB
  int16_t btOutputLength = 78;
  bool features = true;
};

inline std::shared_ptr<Sim::VirtualPad> PlugDualSense(const PadOptions& o = {}) {
  Sim::VirtualPadConfig c;
  c.vendorId = 0x054C;
  c.productId = o.pid;
  c.caps.UsagePage = 0x01;
  c.caps.Usage = 0x05;
  std::string digits;
  for (char ch : o.mac)
    if (ch != ':') digits += ch;
  char pid[8];
  std::snprintf(pid, sizeof pid, "%04x", o.pid);
  if (o.bluetooth) {
    c.caps.InputReportByteLength = 78;
    c.caps.OutputReportByteLength = o.btOutputLength;
    c.caps.FeatureReportByteLength = 64;
    c.path = "\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002054c_pid&" + std::string(pid) + "#9&" + digits +
             "&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    c.serialString = Sim::Utf16Serial(digits);
  } else {
    c.caps.InputReportByteLength = 64;
    c.caps.OutputReportByteLength = o.outputLength;
    c.caps.FeatureReportByteLength = 64;
    c.path = "\\\\?\\hid#vid_054c&pid_" + std::string(pid) + "&mi_03#7&" + digits + "&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  }
  auto pad = Sim::PlugPad(c);
  if (!o.bluetooth) pad->SetFeatureReport(0x09, MacFeature(o.mac));
  if (o.features) {
    pad->SetFeatureReport(0x05, CalibrationFeature(o.bluetooth));
    pad->SetFeatureReport(0x20, FirmwareFeature(o.firmware, o.bluetooth));
  }
  return pad;
}

}  // namespace DualSenseTest
