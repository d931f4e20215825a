#pragma once
// The registry of the connected HID pads: discovery passes that open, identify, set up and
// start newly present pads, snapshots of the registered ones, removal, re-keying when the
// wireless adapter links another pad, and shutdown.
//
// One lock guards the four tables. Nothing waits for a pad's input thread while holding it:
// pads that removed themselves are kept aside and joined later, outside the lock, by the
// discovery pass or by shutdown (never on the pad's own thread).
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devices/DS4Device.h"
#include "devices/DeviceOptions.h"
#include "devices/DeviceTable.h"
#include "devices/HidDevice.h"

namespace Brackenfold::InputDevices {

class InputDeviceFactory {
 public:
  // The driver for the family, or null for a family without a driver.
  static std::shared_ptr<DS4Device> CreateDevice(InputDeviceType deviceType, std::shared_ptr<HidDevice> hidDevice,
                                                 std::string disName, VidPidFeatureSet featureSet);
};

class DS4Devices {
 public:
  using PrepareInitDelegate = void (*)(DS4Device&);
  using CheckPendingDevice = bool (*)(const HidDevice&, const VidPidInfo&);

  // One discovery pass. Errors raised by a driver's set-up pass to the caller after the lock
  // is released.
  static void findControllers();
  // The same pass, unless it cannot find anything new: skipped when `generation` (the
  // device-change generation, read before the call) equals the one of the last pass and
  // since then no pad removed itself, and that pass could read the interface list and left
  // no supported pad unregistered that might yet be opened (open failed, no address read,
  // the driver's set-up failed). An absent generation (the platform cannot tell) always
  // walks, as does the first call after stopControllers. True when it walked.
  static bool findControllersIfChanged(std::optional<uint64_t> generation);
  // The registered pads, in registration order.
  static std::vector<std::shared_ptr<DS4Device>> getDS4Controllers();
  // Stops and closes every registered pad and empties the tables.
  static void stopControllers();
  static void RemoveDevice(DS4Device* device);

  static std::span<const VidPidInfo> SupportedDevices() { return SupportedDeviceTable(); }
  static bool CheckForSupportedDevice(const HidDevice& device, const VidPidInfo& metaInfo);
  static void PrepareDS4DeviceInit(DS4Device& device);
  static void PostDS4DeviceInit(DS4Device& device);
  static DeviceOptions& Options();

  // Inspection for tests and diagnostics: the MAC keys and paths registered now.
  static std::set<std::string> RegisteredMacs();
  static std::set<std::string> RegisteredPaths();
  // Pads removed but not yet joined.
  static size_t RetiredCount();

 private:
  static void InnerRemoveDevice(DS4Device* device);
  static void On_Removal(DS4Device* sender);
  static void UpdateSerial(DS4Device* sender);
  // Joins and releases the pads that removed themselves; the caller holds no lock.
  static void ReapRetired();
};

}  // namespace Brackenfold::InputDevices
