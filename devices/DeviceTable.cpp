/*
 * Identifies a pad from its vendor and product id and tells how it is attached. A lookup walks a
 * constant table and yields a row, whose function pointer the caller then runs on the opened
 * device object to get the connection type. The probes defined here read only what the device
 * object already stores, namely its report length, path or parent id, so they do no device I/O.
 * The DS4 rows use a probe that belongs to the DS4 driver instead.
 */
#include "devices/DeviceTable.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "devices/DS4Device.h"
#include "devices/HidDevice.h"

namespace Brackenfold::InputDevices {

namespace {

using F = VidPidFeatureSet;
using T = InputDeviceType;
// Default is the zero value, so it adds no bit, and testing for it with HasFlag gives false for
// any set.
constexpr F Default = F::DefaultDS4;
constexpr F NoGyro = F::NoGyroCalib;
// Combines to 0x01 | 0x02 | 0x08 | 0x10 = 0x1B. The Bluetooth ids of the two Raiju models use it,
// while their USB ids in the table have no flags.
constexpr F BtRaiju = F::OnlyInputData0x01 | F::OnlyOutputData0x05 | F::NoBatteryReading | F::NoGyroCalib;
constexpr F NoBattNoGyro = F::NoBatteryReading | F::NoGyroCalib;

// These pointers stand ahead of the table because its rows copy their values. Sense and JoyCon
// name the same function but stay separate, so one family's probe can change without touching the
// other's rows.
const CheckConnectionDelegate Ds4 = &DS4Device::HidConnectionType;
const CheckConnectionDelegate Sense = &ConnectionProbes::ByInputLength;
const CheckConnectionDelegate JoyCon = &ConnectionProbes::ByInputLength;
const CheckConnectionDelegate Pro = &ConnectionProbes::ByBluetoothServiceInPath;
const CheckConnectionDelegate Ds3 = &ConnectionProbes::ByBthPs3Parent;

// Each vendor and product pair occurs once, so a lookup has a single possible answer. A new row
// needs a pair not yet listed, and the count asserted below must grow with it.
const VidPidInfo kTable[] = {
    {0x054C, 0x0BA0, "Sony WA", T::DS4, Default, Ds4},
    {0x054C, 0x05C4, "DS4 v.1", T::DS4, Default, Ds4},
    {0x054C, 0x09CC, "DS4 v.2", T::DS4, Default, Ds4},
    {0x054C, 0x0CE6, "DualSense", T::DualSense, Default, Sense},
    {0x054C, 0x0DF2, "DualSense Edge", T::DualSense, Default, Sense},
    {0x1532, 0x1000, "Razer Raiju PS4", T::DS4, Default, Ds4},
    {0x1532, 0x1100, "Razer Raion Fightpad PS4", T::DS4, NoGyro, Ds4},
    {0x146B, 0x0D01, "Nacon Revol Pro v.1", T::DS4, NoGyro, Ds4},
    {0x146B, 0x0D02, "Nacon Revol Pro v.2", T::DS4, NoGyro, Ds4},
    {0x0F0D, 0x00EE, "Hori PS4 Mini", T::DS4, F::NoOutputData | F::NoBatteryReading | F::NoGyroCalib, Ds4},
    {0x7545, 0x0104, "Armor 3 LU Cobra", T::DS4, Default, Ds4},
    {0x2E95, 0x7725, "Scuf Vantage", T::DS4, Default, Ds4},
    {0x11C0, 0x4001, "PS4 Fun", T::DS4, Default, Ds4},
    {0x0C12, 0x0E20, "Brook Mars Controller", T::DS4, Default, Ds4},
    {0x1532, 0x1007, "Razer Raiju TE", T::DS4, Default, Ds4},
    {0x1532, 0x100A, "Razer Raiju TE BT", T::DS4, BtRaiju, Ds4},
    {0x1532, 0x1004, "Razer Raiju UE USB", T::DS4, Default, Ds4},
    {0x1532, 0x1009, "Razer Raiju UE BT", T::DS4, BtRaiju, Ds4},
    {0x054C, 0x05C5, "CronusMax (PS4 Mode)", T::DS4, Default, Ds4},
    {0x0C12, 0x57AB, "Warrior Joypad JS083", T::DS4, NoGyro, Ds4},
    {0x0C12, 0x0E16, "Steel Play MetalTech", T::DS4, Default, Ds4},
    {0x146B, 0x0D08, "Nacon Revol U Pro", T::DS4, Default, Ds4},
    {0x146B, 0x0D10, "Nacon Revol Infinite", T::DS4, Default, Ds4},
    {0x0F0D, 0x0084, "Hori Fighting Cmd", T::DS4, Default, Ds4},
    {0x146B, 0x0D13, "Nacon Revol Pro v.3", T::DS4, Default, Ds4},
    {0x0F0D, 0x0055, "Horipad 4 FPS", T::DS4, NoGyro, Ds4},
    {0x0F0D, 0x0066, "Horipad FPS Plus", T::DS4, NoGyro, Ds4},
    {0x9886, 0x0025, "Astro C40", T::DS4, NoGyro, Ds4},
    {0x0E8F, 0x1114, "Gamo2 Divaller", T::DS4, NoGyro, Ds4},
    {0x0F0D, 0x0101, "Hori Mini Hatsune Miku FT", T::DS4, NoGyro, Ds4},
    {0x0F0D, 0x00C9, "Hori Taiko Controller", T::DS4, NoGyro, Ds4},
    {0x0C12, 0x1E1C, "SnakeByte Game:Pad 4S", T::DS4, NoBattNoGyro, Ds4},
    {0x057E, 0x2009, "Switch Pro", T::SwitchPro, Default, Pro},
    {0x057E, 0x2006, "JoyCon (L)", T::JoyConL, Default, JoyCon},
    {0x057E, 0x2007, "JoyCon (R)", T::JoyConR, Default, JoyCon},
    {0x057E, 0x200E, "JoyCon (Grip)", T::JoyConGrip, Default, JoyCon},
    {0x7545, 0x1122, "Gioteck VX4", T::DS4, Default, Ds4},
    {0x7331, 0x0001, "DualShock 3 (DS4 Emulation)", T::DS4, F::NoGyroCalib | F::VendorDefinedDevice, Ds4},
    {0x20D6, 0x792A, "PowerA FUSION Wired Fightpad for PS4", T::DS4, NoGyro, Ds4},
    {0x044F, 0xD00E, "Thrustmaster eSwap Pro", T::DS4, NoBattNoGyro, Ds4},
    {0x054C, 0x0268, "DualShock 3 (SXS)", T::DS3, Default, Ds3},
    {0x0C12, 0x0E15, "Playmax Wired Controller (PS4)", T::DS4, NoBattNoGyro, Ds4},
};
static_assert(std::size(kTable) == 42);

}  // namespace

// Any length other than 64 counts as Bluetooth. That includes the 0 left in the capabilities when
// the interface could not be opened for querying.
ConnectionType ConnectionProbes::ByInputLength(const HidDevice& device) {
  return device.Capabilities().InputReportByteLength == 64 ? ConnectionType::USB : ConnectionType::BT;
}

ConnectionType ConnectionProbes::ByBluetoothServiceInPath(const HidDevice& device) {
  std::string path = device.DevicePath();
  // The GUID searched for is written in capitals, so a path in lower case would not match without
  // this. The cast to unsigned char matters because toupper is undefined for negative char values.
  for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return path.find("{00001124-0000-1000-8000-00805F9B34FB}") != std::string::npos ? ConnectionType::BT
                                                                                    : ConnectionType::USB;
}

ConnectionType ConnectionProbes::ByBthPs3Parent(const HidDevice& device) {
  // The prefix must stand at the very start and is compared with its case as it is. An empty
  // parent id gives USB.
  return device.ParentPath().starts_with("BTHPS3BUS\\") ? ConnectionType::BT : ConnectionType::USB;
}

std::span<const VidPidInfo> SupportedDeviceTable() { return kTable; }

// Both ids must match: 0x054C with 0x05C4 finds "DS4 v.1", while 0x054C with an unlisted product
// id gives null. The pointer refers to the static table, so the caller must not free it and may
// keep it.
const VidPidInfo* FindSupportedDevice(int vid, int pid) {
  for (const auto& row : kTable)
    if (row.Vid == vid && row.Pid == pid) return &row;
  return nullptr;
}

}  // namespace Brackenfold::InputDevices
