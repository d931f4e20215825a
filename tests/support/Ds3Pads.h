#pragma once
// DualShock 3 pads for tests, benchmarks and fuzz targets: feature answers built from input
// reports, and virtual pads over USB and over the PlayStation 3 Bluetooth bus.
#include <algorithm>
#include <memory>
#include <string>

#include "devices/drivers/DS3Report.h"
#include "native/sim/SimHid.h"
#include "tests/support/Ds4Pads.h"

namespace Ds3Test {

using Ds4Test::Bytes;
namespace Sim = Korvalin::Native::Sim;

// The pad's caps under the system's driver: 49-byte input and output reports, the 50-byte
// feature report 0 (the input report behind its report-id byte).
inline Korvalin::Native::HidCapsRecord Ds3Caps(int16_t output = 49, int16_t feature = 50) {
  Korvalin::Native::HidCapsRecord caps{};
  caps.Usage = 4;
  caps.UsagePage = 1;
  caps.InputReportByteLength = 49;
  caps.OutputReportByteLength = output;
  caps.FeatureReportByteLength = feature;
  caps.NumberFeatureDataIndices = 1;
  return caps;
}

// The feature answer that carries an input report (report id 0x01 first) as the poll reads it.
inline Bytes FeatureFromInput(const Bytes& input) {
  Bytes f(std::max(input.size() + 1, Brackenfold::InputDevices::Ds3Layout::In::Length), 0x00);
  std::copy(input.begin(), input.end(), f.begin() + 1);
  return f;
}

// A neutral feature report: sticks centred, nothing pressed, battery code `battery`, the
// accelerometer at rest (big-endian 512, 512, 400) and the gyroscope at 498.
inline Bytes NeutralFeature(uint8_t battery = 0x05) {
  namespace L = Brackenfold::InputDevices::Ds3Layout::In;
  Bytes f(L::Length, 0);
  f[1] = 0x01;
  f[L::LeftStickX] = f[L::LeftStickY] = f[L::RightStickX] = f[L::RightStickY] = 0x80;
  f[L::Battery] = battery;
  const uint16_t motion[] = {512, 512, 400, 498};
  for (size_t k = 0; k < 4; ++k) {
    f[L::Accel + 2 * k] = static_cast<uint8_t>(motion[k] >> 8);
    f[L::Accel + 2 * k + 1] = static_cast<uint8_t>(motion[k]);
  }
  return f;
}

enum class Bus { Usb, Bluetooth };

inline Sim::VirtualPadConfig Ds3Config(Bus bus, const std::string& instance = "1a2b3c4d",
                                       Korvalin::Native::HidCapsRecord caps = Ds3Caps()) {
  Sim::VirtualPadConfig c;
  c.vendorId = 0x054C;
  c.productId = 0x0268;
  c.caps = caps;
  c.description = "PLAYSTATION(R)3 Controller";
  if (bus == Bus::Usb) {
    c.path = "\\\\?\\hid#vid_054c&pid_0268#7&" + instance + "&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    c.parent = "USB\\VID_054C&PID_0268\\5&" + instance + "&0&2";
  } else {
    c.path = "\\\\?\\hid#bthps3bus_vid&0002054c_pid&0268#9&" + instance + "&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    c.parent = "BTHPS3BUS\\{53F88889-1AAF-4353-A047-556B69EC6DA6}&DEV&VID_054C&PID_0268&" + instance;
  }
  return c;
}

inline std::shared_ptr<Sim::VirtualPad> PlugDs3(Bus bus, const std::string& instance = "1a2b3c4d",
                                                Korvalin::Native::HidCapsRecord caps = Ds3Caps()) {
  auto pad = Sim::PlugPad(Ds3Config(bus, instance, caps));
  pad->SetFeatureReport(0x00, NeutralFeature());
  return pad;
}

}  // namespace Ds3Test
