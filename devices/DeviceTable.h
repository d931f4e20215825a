#pragma once
// The supported-device table: every pad model the system drives, with its pad family, its
// quirk flags and the probe that tells how it is attached.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace Brackenfold::InputDevices {

class HidDevice;

// Pad family; selects the driver class.
enum class InputDeviceType : int { DS4 = 0, SwitchPro = 1, JoyConL = 2, JoyConR = 3, JoyConGrip = 4, DualSense = 5, DS3 = 6 };

// Model quirks (flags).
enum class VidPidFeatureSet : uint16_t {
  DefaultDS4 = 0,
  OnlyInputData0x01 = 0x01,
  OnlyOutputData0x05 = 0x02,
  NoOutputData = 0x04,
  NoBatteryReading = 0x08,
  NoGyroCalib = 0x10,
  MonitorAudio = 0x20,
  VendorDefinedDevice = 0x40,
};
constexpr VidPidFeatureSet operator|(VidPidFeatureSet a, VidPidFeatureSet b) {
  return static_cast<VidPidFeatureSet>(static_cast<uint16_t>(a) | static_cast<uint16_t>(b));
}
constexpr bool HasFlag(VidPidFeatureSet set, VidPidFeatureSet flag) {
  return (static_cast<uint16_t>(set) & static_cast<uint16_t>(flag)) != 0;
}

// How a pad is attached; ordering by value puts Bluetooth first, then the adapter, then USB.
enum class ConnectionType : int { BT = 0, SONYWA = 1, USB = 2 };

using CheckConnectionDelegate = ConnectionType (*)(const HidDevice&);

struct VidPidInfo {
  int Vid;
  int Pid;
  const char* Name;
  InputDeviceType DeviceType;
  VidPidFeatureSet FeatureSet;
  CheckConnectionDelegate CheckConnection;
};

// The connection probes of the families that have their own drivers.
struct ConnectionProbes {
  // USB when the input report length is 64, else Bluetooth (DualSense, Joy-Con).
  static ConnectionType ByInputLength(const HidDevice& device);
  // Bluetooth when the upper-cased path holds the HID-over-Bluetooth service GUID (Switch Pro).
  static ConnectionType ByBluetoothServiceInPath(const HidDevice& device);
  // Bluetooth when the parent instance id starts with "BTHPS3BUS\" (DualShock 3).
  static ConnectionType ByBthPs3Parent(const HidDevice& device);
};

// The 42 rows, in their fixed order.
std::span<const VidPidInfo> SupportedDeviceTable();
// The row with this vendor and product id, or null.
const VidPidInfo* FindSupportedDevice(int vid, int pid);

}  // namespace Brackenfold::InputDevices
