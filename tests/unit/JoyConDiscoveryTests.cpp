// Joy-Con halves and the charging grip found by discovery over pads that answer as real ones:
// the factory's driver for each Nintendo row, the grip's MAC read and its zero-MAC refusal,
// halves pulled or silent in the grip's handshake, calibration reads that never come, the
// pair flags, detach and the Bluetooth disconnect, stop while reading, the removal rules.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "devices/DS4Devices.h"
#include "devices/drivers/JoyConDevice.h"
#include "devices/drivers/SwitchProDevice.h"
#include "native/sim/SimConsole.h"
#include "native/sim/SimTime.h"
#include "tests/unit/Ds4TestPads.h"
#include "tests/unit/SwitchTestPads.h"

using namespace Brackenfold::InputDevices;
using namespace SwitchTest;
using Ds4Test::WaitFor;

namespace {

constexpr uint16_t kLeft = 0x2006, kRight = 0x2007, kGrip = 0x200E, kPro = 0x2009;

class JoyConDiscovery : public Ds4Test::PadTest {
 protected:
  Sim::FakeTimeScope fakeTime;

  // One discovery pass on a thread of its own, the fake clock moved past every pause the
  // set-up sleeps (a right half's MCU reset). The pads' readers do not wait on the clock, so
  // any new sleeper is the pass.
  static void DiscoverPastPauses() {
    const size_t idle = Sim::WaitingThreads();
    std::atomic<bool> done{false};
    std::thread pass([&] {
      DS4Devices::findControllers();
      done = true;
    });
    while (!done) {
      if (Sim::WaitingThreads() > idle)
        Sim::AdvanceTime(std::chrono::milliseconds(1000), std::chrono::milliseconds(10));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pass.join();
  }

  static std::shared_ptr<DS4Device> ByMac(const std::string& mac) {
    for (auto& device : DS4Devices::getDS4Controllers())
      if (device->MacAddress() == mac) return device;
    return nullptr;
  }

  static std::shared_ptr<JoyConDevice> OnlyJoyCon() {
    auto pads = DS4Devices::getDS4Controllers();
    EXPECT_EQ(pads.size(), 1u);
    return pads.size() == 1 ? std::dynamic_pointer_cast<JoyConDevice>(pads.front()) : nullptr;
  }

  // Feeds one report, far enough behind the last not to be dropped, and waits for its cycle.
  static bool Feed(Sim::VirtualPad& pad, DS4Device& device, const Bytes& report) {
    Sim::AdvanceTime(std::chrono::milliseconds(10));
    return FeedAndWait(pad, device, report);
  }
};

AnswerOptions Grip(uint8_t side, Bytes mac = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}) {
  AnswerOptions o;
  o.gripSide = side;
  o.gripMac = std::move(mac);
  return o;
}

}  // namespace

TEST_F(JoyConDiscovery, EachNintendoRowGetsItsDriverNameFamilyAndPairFlags) {
  struct Case {
    uint16_t productId;
    AnswerOptions answers;
    InputDeviceType family;
    const char* name;
    ConnectionType connection;
    const char* mac;
    bool merge, primary, mapGyro;
  };
  const std::vector<Case> cases{
      {kPro, {}, InputDeviceType::SwitchPro, "Switch Pro", ConnectionType::BT, "1A:2B:3C:4D:5E:6F", false, true, true},
      {kLeft, {}, InputDeviceType::JoyConL, "JoyCon (L)", ConnectionType::BT, "7C:BB:8A:9C:67:31", true, true, false},
      {kRight, {}, InputDeviceType::JoyConR, "JoyCon (R)", ConnectionType::BT, "7C:BB:8A:9C:67:31", true, false, true},
      // A grip half starts as "JoyCon (Grip)" of family 4 and becomes the half it reports.
      {kGrip, Grip(1), InputDeviceType::JoyConL, "JoyCon (L)", ConnectionType::USB, "06:05:04:03:02:01", true, true, false},
      {kGrip, Grip(2), InputDeviceType::JoyConR, "JoyCon (R)", ConnectionType::USB, "06:05:04:03:02:01", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(c.connection == ConnectionType::USB ? " in the grip" : ""));
    DS4Devices::stopControllers();
    Sim::ResetHid();
    auto pad = c.productId == kPro ? PlugPro(true, c.answers) : PlugJoyCon(c.productId, c.answers);
    DiscoverPastPauses();
    auto pads = DS4Devices::getDS4Controllers();
    ASSERT_EQ(pads.size(), 1u);
    auto& device = *pads.front();
    EXPECT_EQ(device.DeviceType(), c.family);
    EXPECT_EQ(device.DisplayName(), c.name);
    EXPECT_EQ(device.getConnectionType(), c.connection);
    EXPECT_EQ(device.MacAddress(), c.mac);
    EXPECT_EQ(DS4Devices::RegisteredMacs(), (std::set<std::string>{c.mac}));
    EXPECT_EQ(device.getPerformStateMerge(), c.merge);
    EXPECT_EQ(device.getPrimaryDevice(), c.primary);
    EXPECT_EQ(device.getOutputMapGyro(), c.mapGyro);
    if (c.productId == kPro) {
      EXPECT_TRUE(dynamic_cast<SwitchProDevice*>(&device));
      continue;
    }
    auto* joyCon = dynamic_cast<JoyConDevice*>(&device);
    ASSERT_TRUE(joyCon);
    EXPECT_TRUE(joyCon->Operational());
    EXPECT_EQ(joyCon->Side(), c.family == InputDeviceType::JoyConL ? JoyConSide::Left : JoyConSide::Right);
    if (c.connection == ConnectionType::USB) {
      EXPECT_EQ(UsbCommands(*pad), (std::vector<uint8_t>{0x01, 0x01, 0x02, 0x03, 0x02, 0x04}));
    }
  }
}

TEST_F(JoyConDiscovery, GripHalvesWithoutAMacAreRefusedAndTwoKnownHalvesAreTwoControllers) {
  // Halves that do not know their side yet answer the zero MAC: both are refused, neither
  // takes the other's key, and a Bluetooth half in the same pass is set up as usual.
  Sim::TakeConsoleOutput();
  auto first = PlugJoyCon(kGrip, Grip(0), "a");
  auto second = PlugJoyCon(kGrip, Grip(0), "b");
  auto bluetooth = PlugJoyCon(kLeft);
  DS4Devices::findControllers();
  EXPECT_EQ(DS4Devices::RegisteredMacs(), (std::set<std::string>{"7C:BB:8A:9C:67:31"}));
  const std::string log = Sim::TakeConsoleOutput();
  size_t refusals = 0;
  for (size_t at = log.find("no MAC read"); at != std::string::npos; at = log.find("no MAC read", at + 1)) ++refusals;
  EXPECT_EQ(refusals, 2u) << log;

  Sim::UnplugPad(first);
  Sim::UnplugPad(second);
  auto left = PlugJoyCon(kGrip, Grip(1, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16}), "c");
  auto right = PlugJoyCon(kGrip, Grip(2, {0x21, 0x22, 0x23, 0x24, 0x25, 0x26}), "d");
  DiscoverPastPauses();
  EXPECT_EQ(DS4Devices::getDS4Controllers().size(), 3u);
  auto l = ByMac("16:15:14:13:12:11"), r = ByMac("26:25:24:23:22:21");
  ASSERT_TRUE(l && r);
  EXPECT_EQ(l->DeviceType(), InputDeviceType::JoyConL);
  EXPECT_EQ(r->DeviceType(), InputDeviceType::JoyConR);
  EXPECT_NE(&l->HidDevice(), &r->HidDevice());

  // Each half reads its own reports.
  ASSERT_TRUE(left->WaitForBlockedRead(std::chrono::seconds(10)));
  ASSERT_TRUE(right->WaitForBlockedRead(std::chrono::seconds(10)));
  ASSERT_TRUE(Feed(*left, *l, Report30(0, 0, 0x02, 64)));   // up
  ASSERT_TRUE(Feed(*right, *r, Report30(0x08, 0, 0, 64)));  // A
  EXPECT_TRUE(l->getRawCurrentState().DpadUp);
  EXPECT_FALSE(l->getRawCurrentState().Circle);
  EXPECT_TRUE(r->getRawCurrentState().Circle);
  EXPECT_FALSE(r->getRawCurrentState().DpadUp);
}

TEST_F(JoyConDiscovery, AGripHalfPulledOrSilentInItsHandshakeFailsWithinTheBoundAndHotPlugGoesOn) {
  struct Case {
    const char* what;
    std::set<uint8_t> silent;
    bool pull;
  };
  const std::vector<Case> cases{
      {"never answers the handshake", {0x02}, false},
      {"never answers the baud change", {0x03}, false},
      {"never answers its status", {0x01}, false},
      // Held in the handshake's wait when it goes: the failed read ends the wait at once.
      {"pulled in the handshake", {0x02}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DS4Devices::stopControllers();
    Sim::ResetHid();
    auto bluetooth = PlugJoyCon(kLeft);
    AnswerOptions o = Grip(1);
    o.silentUsb = c.silent;
    auto half = PlugJoyCon(kGrip, o, "pulled");
    std::thread pull;
    if (c.pull) {
      pull = std::thread([&] {
        // The serial read's status, the set-up's status, then the handshake.
        half->WaitForOutputReports(3, std::chrono::seconds(10));
        Sim::UnplugPad(half);
      });
    }
    DS4Devices::findControllers();
    if (pull.joinable()) pull.join();
    EXPECT_EQ(DS4Devices::RegisteredMacs(), (std::set<std::string>{"7C:BB:8A:9C:67:31"}));
    // A few attempts per step, never an endless repeat.
    const auto commands = UsbCommands(*half);
    EXPECT_LE(commands.size(), 12u);
    for (uint8_t command : c.silent)
      EXPECT_LE(std::count(commands.begin(), commands.end(), command), c.pull ? 2 : 10);

    // The next pass takes a pad plugged meanwhile.
    auto pro = PlugPro(true);
    DS4Devices::findControllers();
    EXPECT_TRUE(ByMac("1A:2B:3C:4D:5E:6F"));
  }
}

TEST_F(JoyConDiscovery, CalibrationReadsThatNeverCome) {
  // A missing mark means no user calibration; a missing data block leaves the pad unregistered.
  struct Case {
    uint32_t silentAddress;
    bool registered;
  };
  const std::vector<Case> cases{{0x8010, true}, {0x8026, true}, {0x8012, false}, {0x6020, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.silentAddress);
    DS4Devices::stopControllers();
    Sim::ResetHid();
    AnswerOptions o;
    o.silentFlash = {c.silentAddress};
    // The user mark present where it is answered: its absence must come from the silence.
    o.flash[0x8010] = {0xB2, 0xA1};
    o.flash[0x8012] = JoyConFactoryLeft();
    auto pad = PlugJoyCon(kLeft, o);
    DS4Devices::findControllers();
    auto pads = DS4Devices::getDS4Controllers();
    ASSERT_EQ(pads.size(), c.registered ? 1u : 0u);
    if (!c.registered) continue;
    auto& joyCon = dynamic_cast<JoyConDevice&>(*pads.front());
    EXPECT_EQ(joyCon.LeftUserCalibration(), c.silentAddress != 0x8010);
    const auto range = joyCon.LeftStickRange();
    EXPECT_LT(range.XMin, range.XCentre);
    EXPECT_LT(range.XCentre, range.XMax);
  }
}

TEST_F(JoyConDiscovery, DetachStopsTheReaderFirstSoItsRepliesAreNotCountedTowardRemoval) {
  auto pad = PlugJoyCon(kLeft);
  DS4Devices::findControllers();
  auto joyCon = OnlyJoyCon();
  ASSERT_TRUE(joyCon);
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  // Nine reports of another id: three more read by the reader would remove the pad.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(Feed(*pad, *joyCon, Ds4Test::Bytes{0x21, 0, 0, 0}));
  const size_t sent = SubcommandIds(*pad).size();
  const uint64_t delivered = pad->ReportsDelivered();
  joyCon->Detach();
  EXPECT_FALSE(joyCon->Operational());
  EXPECT_FALSE(joyCon->IsDisconnecting());
  const auto ids = SubcommandIds(*pad);
  EXPECT_EQ(std::vector<uint8_t>(ids.begin() + static_cast<std::ptrdiff_t>(sent), ids.end()),
            (std::vector<uint8_t>{0x40, 0x48, 0x08}));
  EXPECT_EQ(pad->ReportsDelivered(), delivered + 3);  // every reply reached its wait
  EXPECT_FALSE(pad->WaitForBlockedRead(std::chrono::milliseconds(20)));  // no reader left
  EXPECT_EQ(DS4Devices::getDS4Controllers().size(), 1u);
  joyCon->Detach();  // once only
  EXPECT_EQ(SubcommandIds(*pad).size(), ids.size());
}

TEST_F(JoyConDiscovery, TheBluetoothDisconnectAnswersWhatTheRadioDid) {
  // No radio: false, nothing sent, the half keeps working and stays registered.
  Sim::SetBluetoothRadios(true, 0);
  auto pad = PlugJoyCon(kLeft);
  DS4Devices::findControllers();
  auto joyCon = OnlyJoyCon();
  ASSERT_TRUE(joyCon);
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  const size_t sent = SubcommandIds(*pad).size();
  EXPECT_FALSE(joyCon->DisconnectBT(true));
  EXPECT_EQ(SubcommandIds(*pad).size(), sent);
  EXPECT_TRUE(joyCon->IsAlive());
  ASSERT_TRUE(Feed(*pad, *joyCon, Report30(0, 0, 0x40)));
  EXPECT_TRUE(joyCon->getRawCurrentState().L1);
  EXPECT_EQ(DS4Devices::getDS4Controllers().size(), 1u);

  // A radio that takes it: true, detached with every reply awaited, and removed.
  Sim::SetBluetoothRadios(true, 1);
  EXPECT_TRUE(joyCon->DisconnectBT(true));
  const auto ids = SubcommandIds(*pad);
  EXPECT_EQ(std::vector<uint8_t>(ids.begin() + static_cast<std::ptrdiff_t>(sent), ids.end()),
            (std::vector<uint8_t>{0x40, 0x48, 0x08}));
  EXPECT_TRUE(joyCon->IsDisconnecting());
  EXPECT_TRUE(DS4Devices::getDS4Controllers().empty());
}

TEST_F(JoyConDiscovery, StopWhileReadingJoinsTheReaderWithoutARemoval) {
  auto pad = PlugJoyCon(kLeft);
  DS4Devices::findControllers();
  auto joyCon = OnlyJoyCon();
  ASSERT_TRUE(joyCon);
  std::atomic<int> removals{0};
  joyCon->AddRemoval([&](DS4Device*) { ++removals; });
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  joyCon->StopUpdate();
  EXPECT_FALSE(pad->WaitForBlockedRead(std::chrono::milliseconds(20)));
  EXPECT_EQ(removals.load(), 0);
  EXPECT_FALSE(joyCon->IsDisconnecting());
}

TEST_F(JoyConDiscovery, RemovalRulesByConnection) {
  Bytes other(64, 0);
  other[0] = 0x81;
  other[1] = 0x01;
  Bytes detached = other;
  detached[2] = 0x03;
  struct Case {
    const char* what;
    uint16_t productId;
    std::vector<Bytes> tolerated;  // read without a removal
    Bytes last;                    // the report that removes the pad
  };
  const std::vector<Case> cases{
      {"Bluetooth: ten reports of another id", kLeft, std::vector<Bytes>(10, Bytes{0x21, 0, 0}), Bytes{0x21, 0, 0}},
      {"grip: other reports are skipped, the detach report removes", kGrip, std::vector<Bytes>(12, other), detached},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DS4Devices::stopControllers();
    Sim::ResetHid();
    auto pad = PlugJoyCon(c.productId, Grip(1));
    DS4Devices::findControllers();
    auto joyCon = OnlyJoyCon();
    ASSERT_TRUE(joyCon);
    ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
    for (const auto& report : c.tolerated) ASSERT_TRUE(Feed(*pad, *joyCon, report));
    EXPECT_FALSE(joyCon->IsDisconnecting());
    pad->FeedInput(c.last);
    EXPECT_TRUE(WaitFor([] { return DS4Devices::getDS4Controllers().empty(); }));
    EXPECT_TRUE(joyCon->IsDisconnecting());
    EXPECT_FALSE(joyCon->Operational());
  }
}

TEST_F(JoyConDiscovery, APairMembersRemovalResetsItsJointSnapshotOnly) {
  auto pad = PlugJoyCon(kLeft);
  DS4Devices::findControllers();
  auto joyCon = OnlyJoyCon();
  ASSERT_TRUE(joyCon);
  ASSERT_TRUE(joyCon->getPerformStateMerge());
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  ASSERT_TRUE(Feed(*pad, *joyCon, Report30(0, 0, 0x02)));
  ASSERT_TRUE(joyCon->getRawCurrentState().DpadUp);
  Sim::UnplugPad(pad);
  ASSERT_TRUE(WaitFor([] { return DS4Devices::getDS4Controllers().empty(); }));
  EXPECT_FALSE(joyCon->Operational());
  EXPECT_FALSE(joyCon->JointState().DpadUp);
  EXPECT_EQ(joyCon->JointState().LeftStickX, Brackenfold::DS4State().LeftStickX);
  EXPECT_TRUE(joyCon->getRawCurrentState().DpadUp);  // the half's own snapshot keeps its last values
}
