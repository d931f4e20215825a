#include "devices/HidDevices.h"

#include <atomic>
#include <string>

#include "settings/Log.h"
#include "native/Hid.h"

namespace Brackenfold::InputDevices {

std::vector<HidDevices::DeviceInfo> HidDevices::EnumerateDevices(bool* walkFailed) {
  std::vector<DeviceInfo> result;
  auto found = Korvalin::Native::EnumerateHidInterfaces();
  if (walkFailed) *walkFailed = found.error != 0;
  // Discovery runs every few seconds: a walk that cannot run is logged when its error changes.
  static std::atomic<uint32_t> lastError{0};
  // exchange stores the new code even when it is 0, so a good walk re-arms the message: errors 5,
  // 5, 0, 5 log the first and the last.
  if (lastError.exchange(found.error) != found.error && found.error != 0)
    Korvalin::Log::WriteLine("The HID device list could not be read (error {0})", Korvalin::Log::Args{std::to_string(found.error)});
  for (auto& info : found.interfaces)
    result.push_back({std::move(info.path), std::move(info.description), std::move(info.parent)});
  return result;
}

std::vector<std::shared_ptr<HidDevice>> HidDevices::EnumerateDS4(std::span<const VidPidInfo> devices, bool* walkFailed) {
  std::vector<std::shared_ptr<HidDevice>> result;
  for (auto& info : EnumerateDevices(walkFailed)) {
    std::shared_ptr<HidDevice> device;
    try {
      device = std::make_shared<HidDevice>(info.Path, info.Description, info.Parent);
    } catch (const HidDeviceError& e) {
      // One broken interface must not hide every other pad.
      Korvalin::Log::WriteLine("Skipping a HID interface that could not be queried: {0}", Korvalin::Log::Args{e.what()});
      continue;
    }
    const auto& caps = device->Capabilities();
    const auto& attributes = device->Attributes();
    for (const auto& row : devices) {
      const bool usable = caps.Usage == 5 || caps.Usage == 4 || HasFlag(row.FeatureSet, VidPidFeatureSet::VendorDefinedDevice);
      if (usable && attributes.VendorId == row.Vid && attributes.ProductId == row.Pid) {
        result.push_back(device);
        // One match is enough; going on would add the same device again for a duplicate row.
        break;
      }
    }
  }
  return result;
}

}  // namespace Brackenfold::InputDevices
