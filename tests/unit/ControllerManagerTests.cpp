// The controller manager: choice of the active controller, hot-plug over virtual HID pads
// and the simulated XInput, forwarding, button styles and battery warnings.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Controllers/ControllerManager.h"
#include "Overlay/TallyrigOverlay.h"
#include "Controllers/DS4Controller.h"
#include "devices/DS4Devices.h"
#include "ControllerTestSupport.h"
#include "settings/AppSettings.h"
#include "base/Host.h"
#include "base/Threads.h"
#include "native/sim/SimHid.h"
#include "native/sim/SimTime.h"
#include "native/sim/SimXInput.h"

namespace Korvalin::Controllers {
namespace {

using Testing::LogCapture;
using Testing::ScopedHandler;
using Testing::WaitUntil;

class StubController final : public IController {
 public:
  StubController(std::string name, GamepadType type) : name_(std::move(name)), type_(type) {}
  GamepadType Type() const override { return type_; }
  uint8_t BatteryLevel() const override { return 100; }
  std::string Name() const override { return name_; }
  ButtonStateChangedEvent& ButtonStateChanged() override { return event_; }
  int GetAxis(GamepadAxis axis) const override { return static_cast<int>(axis) + 10; }
  const void* UnderlyingController() const override { return this; }
  void SendRumble(uint8_t first, uint8_t, int) override { lastRumble = first; }
  void Stop() override {}
  bool IsAlive() const override { return true; }
  void Raise(GamepadButton button, bool state) { event_.Raise(button, state); }
  std::atomic<int> lastRumble{-1};

 private:
  std::string name_;
  GamepadType type_;
  ButtonStateChangedEvent event_;
};

TEST(BatteryWarnings, AFallingBatteryWarnsOnceAtFortyAndOnceAtThirty) {
  BatteryWarnings warnings;
  std::vector<std::pair<int, std::string>> toasts;
  std::vector<int> steps;
  for (int level = 100; level >= 0; --level) {
    if (auto toast = warnings.Check(level)) {
      toasts.emplace_back(level, toast->Header + ": " + toast->Content);
      EXPECT_EQ(toast->UniqueID, "LOW_BATTERY");
      EXPECT_EQ(toast->Duration, 5000);
    }
    if (steps.empty() || steps.back() != warnings.StepLevel()) steps.push_back(warnings.StepLevel());
  }
  EXPECT_EQ(toasts, (std::vector<std::pair<int, std::string>>{
                        {40, "Battery low: Your controller battery has reached 40%."},
                        {30, "Battery critically low: Your controller battery has reached 30%. Plug in now to "
                             "avoid unexpected interruption."}}));
  EXPECT_EQ(steps, (std::vector<int>{100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0}));
}

TEST(BatteryWarnings, ALowBatteryAtSelectionWarnsTwiceOverTwoChecksAndRisesReArm) {
  struct Step {
    int level;
    std::string header;  // "" for none
  };
  const std::vector<Step> steps{
      {20, "Battery low"}, {20, "Battery critically low"},  // step 90, then 80
      {20, ""}, {20, ""}, {20, ""}, {20, ""}, {20, ""},       // step down to 30
      {40, ""},                    // above the step: back to 100, only the critical re-armed
      {30, "Battery critically low"},
      {30, ""},
  };
  BatteryWarnings warnings;
  std::vector<std::string> seen;
  for (const auto& step : steps) {
    auto toast = warnings.Check(step.level);
    seen.push_back(toast ? toast->Header : "");
  }
  std::vector<std::string> expected;
  for (const auto& step : steps) expected.push_back(step.header);
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(warnings.LowWarned());
  EXPECT_EQ(warnings.Check(90), std::nullopt);  // above the step (80) and above 45: re-arms both
  EXPECT_FALSE(warnings.LowWarned());
  EXPECT_FALSE(warnings.CriticalWarned());
}

TEST(ControllerManager, ButtonNamesFollowTheStyleAndTheActiveControllerFamily) {
  auto& settings = AppSettings::Default();
  struct Case {
    int style;
    std::shared_ptr<IController> active;
    std::string name;
  };
  auto ds = std::make_shared<StubController>("ds", GamepadType::PlayStation);
  auto xbox = std::make_shared<StubController>("xbox", GamepadType::Xbox);
  const std::vector<Case> cases{{0, nullptr, "A"}, {0, ds, "Cross"}, {0, xbox, "A"}, {1, xbox, "Cross"},
                                {2, ds, "A"},      {9, ds, "A"}};
  for (const auto& c : cases) {
    settings.SetButtonStyle(c.style);
    ControllerManager::SetController(c.active);
    EXPECT_EQ(ControllerManager::GetButtonName(GamepadButton::RFaceDown), c.name) << c.style;
  }
  settings.SetButtonStyle(1);
  EXPECT_EQ(ControllerManager::GetButtonIcon(GamepadButton::TouchpadClick),
            "avares://Korvalin/Controllers/DS4/Buttons/CP_R_UP.png");
  settings.SetButtonStyle(0);
  ControllerManager::SetController(nullptr);
}

TEST(ControllerManager, AxesRumbleAndForwardingFollowTheActiveControllerOnly) {
  EXPECT_EQ(ControllerManager::GetLeftAxis().X, 0);
  EXPECT_EQ(ControllerManager::GetRightAxis().Y, 0);
  ControllerManager::SendRumble(1, 2, 3);  // nothing active: nothing happens

  std::vector<std::pair<GamepadButton, bool>> forwarded;
  ScopedHandler forwarding(ControllerManager::ControllerButtonStateChanged(),
                           [&](GamepadButton b, bool s) { forwarded.emplace_back(b, s); });
  std::vector<std::string> changes;
  ScopedHandler changing(ControllerManager::ActiveControllerChanged(),
                         [&](std::shared_ptr<IController> c) { changes.push_back(c ? c->Name() : "none"); });

  auto first = std::make_shared<StubController>("first", GamepadType::Xbox);
  auto second = std::make_shared<StubController>("second", GamepadType::Xbox);
  LogCapture log;
  ControllerManager::SetController(first);
  ControllerManager::SetController(first);  // again: the handler is not held twice
  EXPECT_TRUE(log.Contains("Selected controller: first"));
  EXPECT_EQ(ControllerManager::GetLeftAxis().X, 10);
  EXPECT_EQ(ControllerManager::GetLeftAxis().Y, 11);
  EXPECT_EQ(ControllerManager::GetRightAxis().X, 12);
  EXPECT_EQ(ControllerManager::GetRightAxis().Y, 13);
  ControllerManager::SendRumble(7, 8, 9);
  EXPECT_EQ(first->lastRumble.load(), 7);

  first->Raise(GamepadButton::RFaceUp, true);
  ControllerManager::SetController(second);
  first->Raise(GamepadButton::RFaceUp, false);  // no longer active: dropped
  second->Raise(GamepadButton::RFaceLeft, true);
  ControllerManager::SetController(nullptr);
  EXPECT_EQ(forwarded, (std::vector<std::pair<GamepadButton, bool>>{{GamepadButton::RFaceUp, true},
                                                                   {GamepadButton::RFaceLeft, true}}));
  EXPECT_EQ(changes, (std::vector<std::string>{"first", "first", "second", "none"}));
}

// Plugs a USB DualShock 4 with the given MAC on the simulated HID stack.
std::shared_ptr<Native::Sim::VirtualPad> PlugDs4(const std::string& path) {
  Native::Sim::VirtualPadConfig config;
  config.path = path;
  config.description = "Wireless Controller";
  config.caps = Native::Sim::Ds4UsbCaps();
  auto pad = Native::Sim::PlugPad(config);
  Native::Sim::Bytes mac{0x12, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  mac.resize(64, 0);
  pad->SetFeatureReport(0x12, mac);
  Native::Sim::Bytes calibration(41, 0);
  calibration[0] = 0x02;
  pad->SetFeatureReport(0x02, calibration);
  return pad;
}

Native::Sim::Bytes UsbReport(uint8_t buttons5) {
  Native::Sim::Bytes r(64, 0);
  r[0] = 0x01;
  r[1] = r[2] = r[3] = r[4] = 128;
  r[5] = buttons5;
  r[30] = 0x1B;
  return r;
}

// However a test ends, the manager is left as the next test expects it: stopped, nothing
// active, nothing listed.
struct LeaveManagerClean {
  ~LeaveManagerClean() {
    ControllerManager::Stop();
    ControllerManager::SetController(nullptr);
    Native::Sim::ResetHid();
    Native::Sim::XInputReset();
    ControllerManager::WatcherPass();  // drops the stopped pads
  }
};

std::string ActiveName() {
  auto active = ControllerManager::ActiveController();
  return active ? active->Name() : std::string("none");
}

TEST(ControllerManager, PicksTheFirstLivePadAndFallsOverWhenItIsUnplugged) {
  Native::Sim::ResetHid();
  Native::Sim::XInputReset();
  LeaveManagerClean leaveClean;
  std::atomic<int> listChanges{0};
  ScopedHandler listing(ControllerManager::ControllersChanged(), [&] { ++listChanges; });
  std::vector<std::string> changes;
  std::mutex changesLock;
  ScopedHandler changing(ControllerManager::ActiveControllerChanged(), [&](std::shared_ptr<IController> c) {
    std::lock_guard g(changesLock);
    changes.push_back(c ? c->Name() : "none");
  });
  auto activeName = [] {
    auto active = ControllerManager::ActiveController();
    return active ? active->Name() : std::string("none");
  };

  Native::Sim::XInputPad xpad;
  xpad.connected = true;
  Native::Sim::XInputSetPad(1, xpad);
  LogCapture log;
  {
    // A pad connected at start is chosen by the watcher's first pass: no period has to pass.
    Native::Sim::FakeTimeScope fakeTime;
    ControllerManager::Start();
    EXPECT_TRUE(log.Contains("Controller manager starting up..."));
    ASSERT_TRUE(WaitUntil([&] { return activeName() == "XInput 1"; }));
  }
  EXPECT_TRUE(log.WaitFor("Selected controller: XInput 1"));
  EXPECT_EQ(listChanges.load(), 1);

  // A pad plugged in while another is active does not join the list.
  auto ds4 = PlugDs4("\\\\?\\hid#vid_054c&pid_05c4#mgr");
  ControllerManager::WatcherPass();
  EXPECT_EQ(ControllerManager::ControllersSnapshot().size(), 1u);

  // The active pad goes: dropped, and in the same pass the live DualShock becomes active
  // once it reports.
  ds4->FeedInput(UsbReport(0x08));
  Native::Sim::XInputSetPad(1, Native::Sim::XInputPad{});
  ASSERT_TRUE(WaitUntil([&] {
    ControllerManager::WatcherPass();
    return activeName() == "01:02:03:04:05:06";
  }));
  {
    std::lock_guard g(changesLock);
    EXPECT_EQ(changes, (std::vector<std::string>{"XInput 1", "none", "01:02:03:04:05:06"}));
  }
  EXPECT_EQ(ControllerManager::ControllersSnapshot().size(), 1u);

  // Its buttons reach the forwarded event.
  std::atomic<int> crosses{0};
  ScopedHandler forwarding(ControllerManager::ControllerButtonStateChanged(), [&](GamepadButton b, bool s) {
    if (b == GamepadButton::RFaceDown && s) ++crosses;
  });
  ds4->FeedInput(UsbReport(0x28));
  ds4->FeedInput(UsbReport(0x28));
  EXPECT_TRUE(WaitUntil([&] { return crosses.load() == 1; }));

  ControllerManager::Stop();
  EXPECT_TRUE(log.Contains("Controller manager shutting down..."));
  EXPECT_EQ(ForegroundThreads::Count(), 0);  // watcher, poller and monitors all joined
  Native::Sim::XInputSetPad(2, xpad);
  ControllerManager::RefreshControllers();  // nothing joins after shutdown
  EXPECT_EQ(ControllerManager::ControllersSnapshot().size(), 1u);
  Native::Sim::ResetHid();
}

TEST(ControllerManager, RescansWalkTheHidListOnlyAfterADeviceChangeAndANewPadIsTakenAtOnce) {
  using std::chrono::milliseconds;
  Native::Sim::ResetHid();
  Native::Sim::XInputReset();
  LeaveManagerClean leaveClean;
  Native::Sim::FakeTimeScope fakeTime;
  auto period = [] { ASSERT_TRUE(Native::Sim::AdvanceTime(milliseconds(2000))); };
  auto walks = [] { return Native::Sim::HidEnumerations(); };

  const size_t idle = Native::Sim::WaitingThreads();
  ControllerManager::Start();
  // The watcher, the XInput poller and the slot scan have made their first passes.
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(idle + 3));
  period();
  uint64_t walked = walks();
  EXPECT_GE(walked, 1u) << "the first rescan walks";
  period();
  period();
  EXPECT_EQ(walks(), walked) << "nothing came or went: no walk";

  // Where device changes cannot be told, every rescan walks; once they can, one more.
  Native::Sim::SetDeviceNotifications(false);
  period();
  period();
  EXPECT_EQ(walks(), walked + 2);
  Native::Sim::SetDeviceNotifications(true);
  period();
  period();
  EXPECT_EQ(walks(), walked + 3);

  // Again from a stopped manager with nothing listed, for the XInput pad.
  {
    LeaveManagerClean stopped;
  }
  ControllerManager::Start();
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(idle + 3));
  EXPECT_EQ(ActiveName(), "none");
  // An XInput pad that connects is taken without the clock moving.
  Native::Sim::XInputPad xpad;
  xpad.connected = true;
  Native::Sim::XInputSetPad(1, xpad);
  EXPECT_TRUE(WaitUntil([] { return ActiveName() == "XInput 1"; }));
  // Gone again before the stop, so the slot scan lets go of it while its slot exists.
  LogCapture log;
  Native::Sim::XInputSetPad(1, Native::Sim::XInputPad{});
  EXPECT_TRUE(log.WaitFor("XInput device XInput 1 was disconnected."));
  ControllerManager::Stop();
  EXPECT_EQ(Native::Sim::DeviceChangeWatches(), 0) << "every watch ends with the manager";
}

// A pad that a rescan opens becomes usable only once its input thread has taken in its first
// report, on its own time: whether that report comes before or after the rescan has wrapped
// the pad, the pad is taken then, not at the next periodic pass.
TEST(ControllerManager, ANewDualShockIsTakenAsSoonAsItHasReportedWheneverThatIs) {
  Native::Sim::ResetHid();
  Native::Sim::XInputReset();
  LeaveManagerClean leaveClean;
  Native::Sim::FakeTimeScope fakeTime;  // never moved: no pass is due but the woken ones
  const std::string mac = "01:02:03:04:05:06";
  struct Case {
    const char* name;
    bool reportsBeforeTheRescan;
  };
  for (const Case& c : {Case{"reported before the rescan opened it", true},
                        Case{"reports only after the rescan wrapped it", false}}) {
    SCOPED_TRACE(c.name);
    LeaveManagerClean clean;
    const size_t idle = Native::Sim::WaitingThreads();
    ControllerManager::Start();
    ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(idle + 3));
    const auto walked = Native::Sim::HidEnumerations();
    LogCapture log;
    std::shared_ptr<Native::Sim::VirtualPad> ds4;
    {
      // The list lock holds the watcher, woken by the device change, back until the pad is
      // set up.
      std::lock_guard hold(ControllerManager::ControllersLock());
      ds4 = PlugDs4("\\\\?\\hid#vid_054c&pid_05c4#notified");
      if (c.reportsBeforeTheRescan) ds4->FeedInput(UsbReport(0));
    }
    if (!c.reportsBeforeTheRescan) {
      // The woken watcher has walked to, opened and wrapped the pad, which has not reported
      // yet: it is not taken.
      ASSERT_TRUE(log.WaitFor("DS4 device " + mac + " was connected."));
      EXPECT_EQ(ActiveName(), "none");
      ds4->FeedInput(UsbReport(0));
    }
    EXPECT_TRUE(WaitUntil([&] { return ActiveName() == mac; }));
    EXPECT_GT(Native::Sim::HidEnumerations(), walked);
  }
}

}  // namespace
}  // namespace Korvalin::Controllers

namespace Korvalin::Controllers {
namespace {

// The controllers page holds the list while it calls SetController on the UI thread, and the
// manager's threads set controllers too: the lock is re-entrant on that road, and the
// active-changed event is only posted, so no thread waits for the UI thread under the lock.
TEST(ControllerManager, SetControllerUnderTheHeldListLockPostsTheChangeWithoutWaitingForTheUi) {
  std::vector<std::function<void()>> queued;
  std::mutex queueLock;
  Host::SetUiDispatcher([&](std::function<void()> call) {
    std::lock_guard guard(queueLock);
    queued.push_back(std::move(call));
  });
  std::vector<std::string> seen;
  ScopedHandler handler(ControllerManager::ActiveControllerChanged(),
                        [&](ControllerManager::ControllerPtr c) { seen.push_back(c ? c->Name() : "none"); });
  auto page = std::make_shared<StubController>("page", GamepadType::PlayStation);
  auto watcher = std::make_shared<StubController>("watcher", GamepadType::Xbox);
  {
    std::lock_guard held(ControllerManager::ControllersLock());
    ControllerManager::SetController(page);
    EXPECT_EQ(ControllerManager::ActiveController(), page);
  }
  std::thread([&] { ControllerManager::SetController(watcher); }).join();  // returns with the UI idle
  EXPECT_TRUE(seen.empty());
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard guard(queueLock);
    calls.swap(queued);
  }
  Host::SetUiDispatcher({});
  for (auto& call : calls) call();
  EXPECT_EQ(seen, (std::vector<std::string>{"page", "watcher"}));
  ControllerManager::SetController(nullptr);
}


// An overlay that only records the toasts it is handed.
class ToastRecorder final : public Overlay::OverlayView {
 public:
  void PopupNotification(const Overlay::OverlayNotification& n) override {
    std::lock_guard g(lock_);
    headers_.push_back(n.Header);
  }
  void SetCrosshairState(bool, int, int) override {}
  bool CrosshairVisible() const override { return false; }
  void SetAlignment(Overlay::HorizontalAlignment, Overlay::VerticalAlignment) override {}
  void CloseOverlay() override {}
  std::vector<std::string> Headers() {
    std::lock_guard g(lock_);
    return headers_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> headers_;
};

TEST(ControllerManager, ConnectionToastsFollowTheirSwitch) {
  for (const bool notify : {true, false}) {
    SCOPED_TRACE(notify ? "notify on" : "notify off");
    Native::Sim::ResetHid();
    Native::Sim::XInputReset();
    AppSettings::Default().SetEnableOverlayConnection(notify);
    auto recorder = std::make_shared<ToastRecorder>();
    auto& overlay = Overlay::TallyrigOverlay::Instance();
    overlay.SetWindowFactory([recorder] { return recorder; });
    overlay.Start();
    {
      LeaveManagerClean leaveClean;
      Native::Sim::XInputPad xpad;
      xpad.connected = true;
      Native::Sim::XInputSetPad(0, xpad);
      {
        Native::Sim::FakeTimeScope fakeTime;
        ControllerManager::Start();
        ASSERT_TRUE(WaitUntil([] { return ActiveName() == "XInput 0"; }));
      }
      Native::Sim::XInputSetPad(0, Native::Sim::XInputPad{});
      ASSERT_TRUE(WaitUntil([] {
        ControllerManager::WatcherPass();
        return ControllerManager::ControllersSnapshot().empty();
      }));
    }
    overlay.Stop();
    overlay.SetWindowFactory({});
    AppSettings::Default().Reset();
    const std::vector<std::string> expected =
        notify ? std::vector<std::string>{"Controller selected", "Controller disconnected"} : std::vector<std::string>{};
    EXPECT_EQ(recorder->Headers(), expected);
  }
}

}  // namespace
}  // namespace Korvalin::Controllers
