// The device registry over virtual pads: discovery of USB, adapter and Bluetooth pads,
// duplicates, hot-plug and unplug, the adapter's link changes and shutdown with no thread
// left running.
#include <atomic>
#include <functional>
#include <optional>

#include "native/sim/SimTime.h"
#include "tests/unit/Ds4TestPads.h"

using namespace Ds4Test;
using namespace Brackenfold::InputDevices;

namespace {

class DeviceRegistry : public PadTest {
 protected:
  static bool NoThreadsLeft(const std::vector<std::shared_ptr<DS4Device>>& devices) {
    for (const auto& d : devices)
      if (!d->RunningThreadNames().empty()) return false;
    return true;
  }
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_F(DeviceRegistry, DiscoversEachConnectionWithItsThreads) {
  PlugDs4(PadOptions(Link::Usb).Mac("00:11:22:33:44:01"));
  PlugDs4(PadOptions(Link::Bluetooth).Mac("00:11:22:33:44:02"));
  PlugDs4(PadOptions(Link::Dongle).Mac("00:11:22:33:44:03"));
  DS4Devices::findControllers();
  const auto pads = DS4Devices::getDS4Controllers();
  ASSERT_EQ(pads.size(), 3u);
  // Bluetooth first, then the adapter, then USB.
  EXPECT_EQ(pads[0]->getConnectionType(), ConnectionType::BT);
  EXPECT_EQ(pads[1]->getConnectionType(), ConnectionType::SONYWA);
  EXPECT_EQ(pads[2]->getConnectionType(), ConnectionType::USB);
  EXPECT_EQ(pads[0]->MacAddress(), "00:11:22:33:44:02");
  EXPECT_EQ(pads[0]->DisplayName(), "DS4 v.1");
  EXPECT_EQ(Sorted(pads[0]->RunningThreadNames()),
            Sorted({"DS4 Input thread: 00:11:22:33:44:02", "DS4 Timeout thread: 00:11:22:33:44:02"}));
  EXPECT_EQ(Sorted(pads[2]->RunningThreadNames()),
            Sorted({"DS4 Input thread: 00:11:22:33:44:01", "DS4 Arr Copy thread: 00:11:22:33:44:01"}));
  // The adapter is keyed by its path-derived text, not by the MAC it reports.
  EXPECT_EQ(DS4Devices::RegisteredMacs(),
            (std::set<std::string>{"00:11:22:33:44:01", "00:11:22:33:44:02", "2F:3E:4D:5C:00:00"}));
  EXPECT_EQ(pads[1]->MacAddress(), "00:11:22:33:44:03");

  // A second pass opens nothing again; a second StartUpdate starts nothing.
  DS4Devices::findControllers();
  EXPECT_EQ(DS4Devices::getDS4Controllers().size(), 3u);
  pads[2]->StartUpdate();
  EXPECT_EQ(pads[2]->RunningThreadNames().size(), 2u);

  DS4Devices::stopControllers();
  EXPECT_TRUE(DS4Devices::getDS4Controllers().empty());
  EXPECT_TRUE(DS4Devices::RegisteredMacs().empty());
  EXPECT_TRUE(DS4Devices::RegisteredPaths().empty());
  EXPECT_TRUE(NoThreadsLeft(pads));
  for (const auto& p : pads) EXPECT_FALSE(p->HidDevice().IsOpen());
  EXPECT_FALSE(pads[0]->ExitOutputThread());  // Bluetooth has no output-copy thread to stop
  EXPECT_TRUE(pads[2]->ExitOutputThread());
}

TEST_F(DeviceRegistry, SamePadTwiceIsRegisteredOnceThroughBluetooth) {
  auto usb = PlugDs4(Link::Usb);
  auto bt = PlugDs4(Link::Bluetooth);
  DS4Devices::findControllers();
  auto pads = DS4Devices::getDS4Controllers();
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(pads[0]->getConnectionType(), ConnectionType::BT);
  EXPECT_EQ(usb->OpenHandles(), 0);  // closed and ignored
  const int usbOpens = usb->ReadWriteOpens();
  DS4Devices::findControllers();
  EXPECT_EQ(usb->ReadWriteOpens(), usbOpens + 1);  // tried again, still a duplicate
  EXPECT_EQ(bt->ReadWriteOpens(), 1);              // the registered path is not reopened

  Sim::UnplugPad(bt);
  ASSERT_TRUE(WaitFor([] { return DS4Devices::getDS4Controllers().empty(); }));
  DS4Devices::findControllers();
  pads = DS4Devices::getDS4Controllers();
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(pads[0]->getConnectionType(), ConnectionType::USB);
}

TEST_F(DeviceRegistry, HotPlugAndUnplugDuringReads) {
  auto first = PlugDs4(PadOptions(Link::Usb).Mac("00:11:22:33:44:10"));
  DS4Devices::findControllers();
  auto a = DS4Devices::getDS4Controllers();
  ASSERT_EQ(a.size(), 1u);
  auto second = PlugDs4(PadOptions(Link::Bluetooth).Mac("00:11:22:33:44:11"));
  DS4Devices::findControllers();
  auto both = DS4Devices::getDS4Controllers();
  EXPECT_EQ(both.size(), 2u);
  EXPECT_EQ(a.size(), 1u);  // an earlier snapshot does not change

  for (int i = 0; i < 20; ++i) {
    first->FeedInput(UsbReport());
    second->FeedInput(BtReport(UsbReport()));
  }
  Sim::UnplugPad(first);  // mid-stream
  ASSERT_TRUE(WaitFor([] { return DS4Devices::getDS4Controllers().size() == 1; }));
  EXPECT_TRUE(both[0]->IsDisconnecting() || both[1]->IsDisconnecting());

  // Plugged in again: a new driver object under the same key.
  first = PlugDs4(PadOptions(Link::Usb).Mac("00:11:22:33:44:10"));
  DS4Devices::findControllers();
  const auto again = DS4Devices::getDS4Controllers();
  ASSERT_EQ(again.size(), 2u);
  for (const auto& d : again) EXPECT_FALSE(d->IsDisconnecting());
  EXPECT_EQ(DS4Devices::RetiredCount(), 0u);  // the removed one was joined by that pass
  EXPECT_TRUE(NoThreadsLeft(a));
}

TEST_F(DeviceRegistry, AdapterIsReKeyedWhenItsLinkChanges) {
  auto dongle = PlugDs4(Link::Dongle);
  DS4Devices::findControllers();
  auto pads = DS4Devices::getDS4Controllers();
  ASSERT_EQ(pads.size(), 1u);
  auto device = pads[0];
  EXPECT_EQ(DS4Devices::RegisteredMacs(), (std::set<std::string>{"2F:3E:4D:5C:00:00"}));

  // The pad unlinks, another pad links: the registry re-reads the MAC from the adapter.
  Bytes r = UsbReport();
  r[31] = 0x04;
  ASSERT_TRUE(FeedAndWait(*dongle, *device, r));
  EXPECT_TRUE(DS4Devices::RegisteredMacs().empty() ||
              DS4Devices::RegisteredMacs() == std::set<std::string>{"1C:A0:B8:12:34:56"});
  dongle->SetFeatureReport(0x12, MacFeature("AA:BB:CC:00:00:07"));
  const int calibrationReads = dongle->FeatureReads(0x02);
  const size_t outputs = dongle->OutputReportCount();
  r[31] = 0x00;
  ASSERT_TRUE(FeedAndWait(*dongle, *device, r));
  EXPECT_EQ(DS4Devices::RegisteredMacs(), (std::set<std::string>{"AA:BB:CC:00:00:07"}));
  EXPECT_EQ(device->MacAddress(), "AA:BB:CC:00:00:07");
  EXPECT_EQ(dongle->FeatureReads(0x02), calibrationReads + 1);  // calibration read on link
  EXPECT_GT(dongle->OutputReportCount(), outputs);               // forced report on link

  Sim::UnplugPad(dongle);
  ASSERT_TRUE(WaitFor([] { return DS4Devices::getDS4Controllers().empty(); }));
  EXPECT_TRUE(DS4Devices::RegisteredMacs().empty());
  dongle = PlugDs4(Link::Dongle);
  DS4Devices::findControllers();
  EXPECT_EQ(DS4Devices::getDS4Controllers().size(), 1u);
}

TEST_F(DeviceRegistry, AdapterWithoutLinkedPadSkipsCalibration) {
  auto dongle = PlugDs4(PadOptions(Link::Dongle).Mac("00:00:00:00:00:00"));
  DS4Devices::findControllers();
  auto pads = DS4Devices::getDS4Controllers();
  ASSERT_EQ(pads.size(), 1u);  // registered under its path-derived key
  EXPECT_FALSE(pads[0]->isSynced());
  EXPECT_FALSE(pads[0]->ShouldRunCalib());
  EXPECT_EQ(dongle->FeatureReads(0x02), 0);
}

TEST_F(DeviceRegistry, DevicesTheRegistryLeavesOut) {
  // No address, vendor usage page, a family without a driver yet, no gyro calibration.
  PlugDs4(PadOptions(Link::Usb).Mac("00:00:00:00:00:00").Path("no-mac"));
  {
    Sim::VirtualPadConfig c;
    c.path = "vendor-page";
    c.caps = Sim::Ds4UsbCaps();
    c.caps.UsagePage = 0xFF00;
    Sim::PlugPad(c)->SetFeatureReport(0x12, MacFeature("00:11:22:33:44:20"));
  }
  {
    Sim::VirtualPadConfig c;
    c.path = "switch-pro";
    c.vendorId = 0x057E;
    c.productId = 0x2009;
    c.caps = Sim::Ds4UsbCaps();
    Sim::PlugPad(c)->SetFeatureReport(0x12, MacFeature("00:11:22:33:44:21"));
  }
  auto noCalib = PlugDs4(PadOptions(Link::Usb).Mac("00:11:22:33:44:22").Ids(0x1532, 0x1100));  // Razer Raion
  DS4Devices::findControllers();
  const auto pads = DS4Devices::getDS4Controllers();
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(pads[0]->MacAddress(), "00:11:22:33:44:22");
  EXPECT_EQ(noCalib->FeatureReads(0x02), 0);
  EXPECT_EQ(DS4Devices::RegisteredPaths().size(), 1u);
}

TEST_F(DeviceRegistry, BrokenInterfaceDoesNotHideOtherPads) {
  Sim::VirtualPadConfig broken;
  broken.path = "broken";
  broken.queryThrows = true;
  broken.caps = Sim::Ds4UsbCaps();
  Sim::PlugPad(broken);
  PlugDs4(Link::Usb);
  DS4Devices::findControllers();
  EXPECT_EQ(DS4Devices::getDS4Controllers().size(), 1u);
}

TEST_F(DeviceRegistry, StopWhileAPadRemovesItself) {
  std::vector<std::shared_ptr<Sim::VirtualPad>> plugged;
  for (int i = 0; i < 4; ++i) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "00:11:22:33:55:%02X", i);
    plugged.push_back(PlugDs4(PadOptions(i % 2 ? Link::Bluetooth : Link::Usb).Mac(mac)));
  }
  DS4Devices::findControllers();
  const auto pads = DS4Devices::getDS4Controllers();
  ASSERT_EQ(pads.size(), 4u);
  std::thread unplugger([&] {
    for (auto& p : plugged) Sim::UnplugPad(p);
  });
  DS4Devices::stopControllers();
  unplugger.join();
  DS4Devices::stopControllers();
  EXPECT_TRUE(DS4Devices::getDS4Controllers().empty());
  EXPECT_TRUE(DS4Devices::RegisteredMacs().empty());
  EXPECT_EQ(DS4Devices::RetiredCount(), 0u);
  EXPECT_TRUE(NoThreadsLeft(pads));
}

TEST_F(DeviceRegistry, RemovalHandlerOnTheInputThreadMayDropItsReference) {
  // A consumer that lets go of the pad inside its Removal handler, on the pad's own input
  // thread, must not destroy the object that owns that thread.
  auto pad = PlugDs4(Link::Usb);
  DS4Devices::findControllers();
  auto device = DS4Devices::getDS4Controllers().at(0);
  std::weak_ptr<DS4Device> weak = device;
  auto holder = std::make_shared<std::shared_ptr<DS4Device>>(device);
  device->AddRemoval([holder](DS4Device*) { holder->reset(); });
  device.reset();
  Sim::UnplugPad(pad);
  ASSERT_TRUE(WaitFor([] { return DS4Devices::getDS4Controllers().empty(); }));
  EXPECT_FALSE(weak.expired());  // kept until a foreign thread has joined it
  DS4Devices::findControllers();
  EXPECT_TRUE(weak.expired());
}

TEST_F(DeviceRegistry, BluetoothTimeOutThreadEndsWithItsPad) {
  auto pad = PlugDs4(Link::Bluetooth);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  ASSERT_EQ(device->RunningThreadNames().size(), 2u);
  const auto started = std::chrono::steady_clock::now();
  device->StopUpdate();  // interrupts the time-out thread's 3-second wait and joins it
  EXPECT_TRUE(device->RunningThreadNames().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST_F(DeviceRegistry, BluetoothTimeOutFiresOncePerSilenceForThePadsWholeLife) {
  std::optional<Sim::FakeTimeScope> fake(std::in_place);
  const size_t waiting = Sim::WaitingThreads();
  auto pad = PlugDs4(Link::Bluetooth);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  ASSERT_TRUE(Sim::WaitForWaitingThreads(waiting + 1));  // the time-out thread sleeps
  std::atomic<int> timeOuts{0};
  device->AddTimedOut([&](DS4Device*) { ++timeOuts; });
  ASSERT_EQ(pad->OutputReportCount(), 1u);
  // No report for a whole period: one forced report and the time-out event. The first period
  // may begin before the input thread's start: the time-out fires after one or two periods.
  const auto took = AdvanceUntil([&] { return timeOuts.load() > 0; }, std::chrono::milliseconds(250),
                                 std::chrono::milliseconds(10000));
  EXPECT_GE(took.count(), 3000);
  EXPECT_LE(took.count(), 6250);
  ASSERT_TRUE(pad->WaitForOutputReports(2, std::chrono::seconds(20)));
  EXPECT_EQ(pad->OutputReports()[1], pad->OutputReports()[0]);  // the same idle report, CRC and all
  EXPECT_EQ(timeOuts.load(), 1);
  EXPECT_TRUE(device->IsSilent());
  EXPECT_FALSE(device->IsDisconnecting());
  // The same silence goes on: nothing more. The thread keeps watching.
  Sim::AdvanceTime(std::chrono::milliseconds(6000));
  EXPECT_EQ(pad->OutputReportCount(), 2u);
  EXPECT_EQ(timeOuts.load(), 1);
  EXPECT_EQ(device->RunningThreadNames().size(), 2u);

  // A report ends the silence; the next silence of the pad's life fires again, and again.
  for (int silence = 2; silence <= 3; ++silence) {
    SCOPED_TRACE(silence);
    ASSERT_TRUE(FeedAndWait(*pad, *device, BtReport(UsbReport())));
    EXPECT_FALSE(device->IsSilent());
    const auto again = AdvanceUntil([&] { return timeOuts.load() == silence; }, std::chrono::milliseconds(250),
                                    std::chrono::milliseconds(10000));
    EXPECT_GE(again.count(), 3000);
    EXPECT_LE(again.count(), 6250);
    EXPECT_TRUE(device->IsSilent());
  }
  DS4Devices::stopControllers();
  EXPECT_EQ(Sim::WaitingThreads(), waiting);
  fake.reset();
}

TEST_F(DeviceRegistry, StopFromANewThreadAfterOneOfThePadsThreadsEnded) {
  // The output-copy thread ends and is joined when a write fails; a thread started later may
  // get the same thread id, and stopping the pad from it must still join the input thread.
  auto pad = PlugDs4(Link::Usb);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  pad->FailWrites(true);
  device->setRumble(1, 2);
  ASSERT_TRUE(FeedAndWait(*pad, *device, UsbReport()));
  ASSERT_TRUE(device->ExitOutputThread());
  ASSERT_EQ(device->RunningThreadNames().size(), 1u);
  std::thread stopper([&] { device->StopUpdate(); });
  stopper.join();
  EXPECT_TRUE(device->RunningThreadNames().empty());
  EXPECT_EQ(Sim::TakeConsoleOutput().find("StopUpdate called on a thread of pad"), std::string::npos);
}

TEST_F(DeviceRegistry, TheChangeDrivenPassWalksOnlyWhenADeviceMayHaveChanged) {
  auto watch = Korvalin::Native::WatchDeviceChanges();
  auto walked = [](std::optional<uint64_t> generation) {
    const uint64_t before = Sim::HidEnumerations();
    const bool said = DS4Devices::findControllersIfChanged(generation);
    EXPECT_EQ(said, Sim::HidEnumerations() != before);
    return said;
  };

  // After the tables were emptied the first pass walks; then nothing changed.
  ASSERT_TRUE(watch->Generation());
  EXPECT_TRUE(walked(watch->Generation()));
  EXPECT_FALSE(walked(watch->Generation()));
  EXPECT_FALSE(walked(watch->Generation()));

  // A pad plugged in moves the generation: the next pass walks and registers it.
  auto pad = PlugDs4(PadOptions(Link::Usb).Mac("00:11:22:33:44:30"));
  const auto afterPlug = watch->Generation();
  EXPECT_TRUE(walked(afterPlug));
  EXPECT_EQ(DS4Devices::getDS4Controllers().size(), 1u);
  EXPECT_FALSE(walked(afterPlug));

  // A pad that removed itself is looked for again even without a notification (the
  // generation given stays the old one), and the pass joins it.
  Sim::UnplugPad(pad);
  ASSERT_TRUE(WaitFor([] { return DS4Devices::getDS4Controllers().empty(); }));
  EXPECT_TRUE(walked(afterPlug));
  EXPECT_EQ(DS4Devices::RetiredCount(), 0u);
  EXPECT_FALSE(walked(afterPlug));

  // Where the platform cannot tell, every pass walks.
  EXPECT_TRUE(walked(std::nullopt));
  EXPECT_TRUE(walked(std::nullopt));

  // Emptying the tables makes the next pass walk.
  const auto now = watch->Generation();
  EXPECT_TRUE(walked(now));
  DS4Devices::stopControllers();
  EXPECT_TRUE(walked(now));
  EXPECT_FALSE(walked(now));
}

TEST_F(DeviceRegistry, ASupportedPadLeftUnregisteredIsTriedOnEveryPass) {
  struct Case {
    const char* what;
    std::function<void()> plug;
    bool walkAgain;
  };
  const Case cases[] = {
      {"held by another program",
       [] {
         Sim::VirtualPadConfig c;
         c.path = "held";
         c.caps = Sim::Ds4UsbCaps();
         c.heldElsewhere = true;
         Sim::PlugPad(c);
       },
       true},
      {"cannot be queried",
       [] {
         Sim::VirtualPadConfig c;
         c.path = "locked";
         c.caps = Sim::Ds4UsbCaps();
         c.openable = false;
         Sim::PlugPad(c);
       },
       false},
      {"no address read", [] { PlugDs4(PadOptions(Link::Usb).Mac("00:00:00:00:00:00").Path("no-mac")); }, true},
      {"registered through another connection",
       [] {
         PlugDs4(Link::Usb);
         PlugDs4(Link::Bluetooth);
       },
       false},
      {"vendor usage page",
       [] {
         Sim::VirtualPadConfig c;
         c.path = "vendor-page";
         c.caps = Sim::Ds4UsbCaps();
         c.caps.UsagePage = 0xFF00;
         Sim::PlugPad(c);
       },
       false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    DS4Devices::stopControllers();
    Sim::ResetHid();
    test.plug();
    const uint64_t generation = Sim::DeviceChangeGeneration();
    EXPECT_TRUE(DS4Devices::findControllersIfChanged(generation));
    EXPECT_EQ(DS4Devices::findControllersIfChanged(generation), test.walkAgain);
    EXPECT_EQ(DS4Devices::findControllersIfChanged(generation), test.walkAgain);
  }
}
