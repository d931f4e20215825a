// Any bytes as the texts a HID pad hands over: the device path, the parent instance id, the
// bus description and the serial-number string (UTF-16 as the stack returns it). Decoding
// those buffers, the MAC text made from the serial string or from the path, and every
// connection probe of the device table never crash, and a MAC text made from a path has
// the shape of one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "devices/DS4Devices.h"
#include "devices/HidDevice.h"
#include "native/sim/SimHid.h"

namespace {
using namespace Brackenfold::InputDevices;
namespace Sim = Korvalin::Native::Sim;

// Pieces separated by 0xFF bytes (which UTF-8 never holds), so each can be of any length.
std::vector<std::string> Split(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && parts.size() < count)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  parts.resize(count);
  return parts;
}

bool IsMacShaped(const std::string& mac) {
  if (mac.size() != 17) return false;
  for (size_t i = 2; i < 17; i += 3)
    if (mac[i] != ':') return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  const auto parts = Split(data + 1, size - 1, 4);
  const std::span<const uint8_t> serialBytes(reinterpret_cast<const uint8_t*>(parts[3].data()), parts[3].size());
  Extensions::ToUTF8String(serialBytes);
  Extensions::ToUTF16String(serialBytes);

  Sim::ResetHid();
  Sim::VirtualPadConfig config;
  config.path = "\\\\?\\hid#" + parts[0];
  config.parent = parts[1];
  config.description = parts[2];
  config.caps = selector & 1 ? Sim::Ds4BluetoothCaps() : Sim::Ds4UsbCaps();
  config.serialString = std::vector<uint8_t>(serialBytes.begin(), serialBytes.end());
  auto pad = Sim::PlugPad(config);
  // The USB pads' MAC report: the rest of the serial bytes, or a failing read.
  if (selector & 2) pad->SetFeatureReport(0x12, std::vector<uint8_t>(serialBytes.begin(), serialBytes.end()));

  HidDevice device(config.path, config.description, config.parent);
  device.OpenDevice(false);
  device.ReadSerial(0x12);
  device.ToString();
  if (!IsMacShaped(device.GenerateFakeHwSerial())) std::abort();
  for (const auto& row : DS4Devices::SupportedDevices())
    if (row.CheckConnection) row.CheckConnection(device);
  device.CloseDevice();
  Sim::ResetHid();
  return 0;
}
