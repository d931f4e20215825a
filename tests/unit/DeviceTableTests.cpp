// The supported-device table and the connection probes.
#include <gtest/gtest.h>

#include <set>

#include "devices/DS4Device.h"
#include "devices/DeviceTable.h"
#include "native/sim/SimHid.h"

using namespace Brackenfold::InputDevices;
namespace Sim = Korvalin::Native::Sim;

// The table is checked as a whole for its size, unique ids and a probe in every row, then sampled
// at fixed indexes. Inserting, removing or moving a row can therefore require new numbers here
// even when the lookup still works.
TEST(DeviceTable, FortyTwoRowsWithUniqueIds) {
  const auto table = SupportedDeviceTable();
  ASSERT_EQ(table.size(), 42u);
  std::set<std::pair<int, int>> ids;
  for (const auto& row : table) {
    // insert reports false in second when the pair is already there; a repeated id would make the
    // lookup by vendor and product ambiguous.
    EXPECT_TRUE(ids.insert({row.Vid, row.Pid}).second) << row.Name;
    EXPECT_NE(row.CheckConnection, nullptr) << row.Name;
  }
  struct Case {
    size_t index;
    int vid, pid;
    const char* name;
    InputDeviceType type;
    VidPidFeatureSet features;
  } cases[] = {
      {0, 0x054C, 0x0BA0, "Sony WA", InputDeviceType::DS4, VidPidFeatureSet::DefaultDS4},
      {9, 0x0F0D, 0x00EE, "Hori PS4 Mini", InputDeviceType::DS4,
       VidPidFeatureSet::NoOutputData | VidPidFeatureSet::NoBatteryReading | VidPidFeatureSet::NoGyroCalib},
      {15, 0x1532, 0x100A, "Razer Raiju TE BT", InputDeviceType::DS4,
       VidPidFeatureSet::OnlyInputData0x01 | VidPidFeatureSet::OnlyOutputData0x05 | VidPidFeatureSet::NoBatteryReading |
           VidPidFeatureSet::NoGyroCalib},
      {35, 0x057E, 0x200E, "JoyCon (Grip)", InputDeviceType::JoyConGrip, VidPidFeatureSet::DefaultDS4},
      {37, 0x7331, 0x0001, "DualShock 3 (DS4 Emulation)", InputDeviceType::DS4,
       VidPidFeatureSet::NoGyroCalib | VidPidFeatureSet::VendorDefinedDevice},
      {40, 0x054C, 0x0268, "DualShock 3 (SXS)", InputDeviceType::DS3, VidPidFeatureSet::DefaultDS4},
      {41, 0x0C12, 0x0E15, "Playmax Wired Controller (PS4)", InputDeviceType::DS4,
       VidPidFeatureSet::NoBatteryReading | VidPidFeatureSet::NoGyroCalib},
  };
  // The feature sets are compared for equality, so an extra flag fails just as a missing one does.
  for (const auto& c : cases) {
    const auto& row = table[c.index];
    EXPECT_EQ(row.Vid, c.vid);
    EXPECT_EQ(row.Pid, c.pid);
    EXPECT_STREQ(row.Name, c.name);
    EXPECT_EQ(row.DeviceType, c.type);
    EXPECT_EQ(row.FeatureSet, c.features);
    // Comparing addresses shows that the lookup returns the table's own row and not a copy; ids
    // that are not listed give null.
    EXPECT_EQ(FindSupportedDevice(c.vid, c.pid), &row);
  }
  EXPECT_EQ(FindSupportedDevice(0x1234, 0x5678), nullptr);
}

TEST(DeviceTable, ConnectionProbes) {
  Sim::ResetHid();
  struct Case {
    Korvalin::Native::HidCapsRecord caps;
    std::string path;
    std::string parent;
    // One expected answer per probe. The adapter row is where they part: HidConnectionType tells
    // it from a cable, while the other three call it USB.
    ConnectionType ds4, byLength, byPath, byParent;
  } cases[] = {
      {Sim::Ds4UsbCaps(), "usb-a", "USB\\VID_054C", ConnectionType::USB, ConnectionType::USB, ConnectionType::USB,
       ConnectionType::USB},
      {Sim::Ds4DongleCaps(), "dongle-a", "", ConnectionType::SONYWA, ConnectionType::USB, ConnectionType::USB,
       ConnectionType::USB},
      {Sim::Ds4BluetoothCaps(), "x{00001124-0000-1000-8000-00805f9b34fb}y", "BTHPS3BUS\\1", ConnectionType::BT,
       ConnectionType::BT, ConnectionType::BT, ConnectionType::BT},
  };
  // The pad is plugged in before it is probed because HidDevice receives only the path and the
  // parent; the capabilities in the config can reach the probes only through the simulated pad.
  for (const auto& c : cases) {
    Sim::VirtualPadConfig config;
    config.path = c.path;
    config.caps = c.caps;
    config.parent = c.parent;
    Sim::PlugPad(config);
    HidDevice device(c.path, "", c.parent);
    EXPECT_EQ(DS4Device::HidConnectionType(device), c.ds4) << c.path;
    EXPECT_EQ(ConnectionProbes::ByInputLength(device), c.byLength) << c.path;
    EXPECT_EQ(ConnectionProbes::ByBluetoothServiceInPath(device), c.byPath) << c.path;
    EXPECT_EQ(ConnectionProbes::ByBthPs3Parent(device), c.byParent) << c.path;
  }
  // Simulated pads outlive the loop, so they are cleared here to keep them out of later tests in
  // the same process.
  Sim::ResetHid();
}
