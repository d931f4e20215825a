#pragma once
// Enumeration of the present HID interfaces, and of those that belong to a supported pad.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/DeviceTable.h"
#include "devices/HidDevice.h"

namespace Brackenfold::InputDevices {

class HidDevices {
 public:
  struct DeviceInfo {
    std::optional<std::string> Path;
    std::string Description;
    std::string Parent;
  };

  // The present interfaces that match a row of the table (usage 5 or 4, or a row with
  // VendorDefinedDevice), in enumeration order, constructed but not opened. An interface
  // whose construction fails is logged and skipped. `walkFailed`, when given, tells whether
  // the list of interfaces could not be read at all.
  static std::vector<std::shared_ptr<HidDevice>> EnumerateDS4(std::span<const VidPidInfo> devices,
                                                              bool* walkFailed = nullptr);
  static std::vector<DeviceInfo> EnumerateDevices(bool* walkFailed = nullptr);
};

}  // namespace Brackenfold::InputDevices
