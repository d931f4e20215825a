// The controller backend and the mapper playing the game with the Switch family's pads, as
// with a DualShock 4: a Joy-Con half and a Switch Pro are found by the manager, become the
// active controller, and their D-pad and left stick send the same keys as a DualShock 4's.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "Controllers/ControllerManager.h"
#include "Controllers/InputMapper.h"
#include "ControllerTestSupport.h"
#include "PadGameFixture.h"
#include "WoWReaderFixture.h"
#include "settings/AppSettings.h"
#include "devices/DS4Devices.h"
#include "devices/drivers/SwitchProtocol.h"
#include "native/ProcessList.h"
#include "native/sim/SimHid.h"
#include "native/sim/SimInput.h"
#include "native/sim/SimTime.h"
#include "native/sim/SimXInput.h"
#include "tests/unit/Ds4TestPads.h"
#include "tests/unit/SwitchTestPads.h"

namespace Korvalin::Controllers {
namespace {

using Testing::WaitUntil;
using WoWInfoReader::WoWReader;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

Lines Sent() { return Testing::KeyLines(); }
bool Has(const std::string& line) { return Testing::KeySent(line); }

// One pad kind: how it is plugged, its report with the D-pad's up held or not and the left
// stick pushed fully up or not, and the name its controller goes by.
struct PadKind {
  const char* what;
  std::function<std::shared_ptr<Native::Sim::VirtualPad>()> plug;
  std::function<Bytes(bool up, bool stickUp)> report;
  std::string name;
};

Bytes Ds4Report(bool up, bool stickUp) {
  Bytes r = Ds4Test::UsbReport();
  r[5] = up ? 0x00 : 0x08;  // hat north, or released
  if (stickUp) r[2] = 0x00;
  return r;
}

// A Switch pad's report with its left stick at rest (the centre of the range its factory data
// gives) or pushed fully up (the top of that range).
std::function<Bytes(bool, bool)> SwitchReport(const Bytes& factory, double yMinFactor) {
  namespace S = Brackenfold::InputDevices::Switch;
  const auto range =
      S::FactoryStickRange(S::UnpackStickCalibration(std::span<const uint8_t, 9>(factory.data(), 9), S::StickSide::Left), yMinFactor);
  return [range](bool up, bool stickUp) {
    const Bytes r = SwitchTest::Report30(0, 0, up ? 0x02 : 0x00);
    return SwitchTest::WithLeftStick(r, range.XCentre, stickUp ? range.YMax : range.YCentre);
  };
}

const std::vector<PadKind>& Kinds() {
  static const std::vector<PadKind> kinds{
      {"DualShock 4", [] { return Ds4Test::PlugDs4(Ds4Test::Link::Usb); }, Ds4Report, "1C:A0:B8:12:34:56"},
      {"Joy-Con (L)", [] { return SwitchTest::PlugJoyCon(0x2006); }, SwitchReport(SwitchTest::JoyConFactoryLeft(), 1.14), "7C:BB:8A:9C:67:31"},
      {"Switch Pro", [] { return SwitchTest::PlugPro(true); }, SwitchReport(SwitchTest::FactoryStick(true), 1.04), "1A:2B:3C:4D:5E:6F"},
  };
  return kinds;
}

class SwitchMapperTest : public Testing::PadGameFixture<> {
 protected:
  // Feeds a report twice (a button counts once both snapshots hold it), each far enough
  // behind the last not to be dropped.
  static void Hold(Native::Sim::VirtualPad& pad, const Bytes& report) {
    for (int i = 0; i < 2; ++i) {
      Native::Sim::AdvanceTime(std::chrono::milliseconds(10));
      const uint64_t before = pad.ReportsDelivered();
      pad.FeedInput(report);
      ASSERT_TRUE(pad.WaitForReportsDelivered(before + 1, std::chrono::seconds(10)));
      ASSERT_TRUE(pad.WaitForBlockedRead(std::chrono::seconds(10)));
    }
  }
};

TEST_F(SwitchMapperTest, EachSwitchPadPlaysTheGameAsADualShock4Does) {
  std::map<std::string, Lines> played;
  for (const auto& kind : Kinds()) {
    SCOPED_TRACE(kind.what);
    ControllerManager::Stop();
    ControllerManager::SetController(nullptr);
    Native::Sim::ResetHid();
    ControllerManager::WatcherPass();
    Native::Sim::FakeTimeScope fakeTime;
    auto pad = kind.plug();
    ControllerManager::Start();
    ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
    // The pad becomes the active controller once it reports.
    ASSERT_TRUE(WaitUntil([&] {
      pad->FeedInput(kind.report(false, false));
      ControllerManager::WatcherPass();
      auto active = ControllerManager::ActiveController();
      return active && active->Name() == kind.name;
    }));
    ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));

    // Character selection: the D-pad moves through the list.
    game->SetGameState(0);
    Native::Sim::ClearJournal();
    Hold(*pad, kind.report(true, false));
    EXPECT_TRUE(WaitUntil([] { return Has("down 26"); }));
    Hold(*pad, kind.report(false, false));
    EXPECT_TRUE(WaitUntil([] { return Has("up 26"); }));
    Lines lines = Sent();

    // In the world: the left stick pushed up walks forward.
    game->SetGameState(1);
    Native::Sim::ClearJournal();
    Hold(*pad, kind.report(false, true));
    EXPECT_LT(ControllerManager::GetLeftAxis().Y, -100);
    InputMapper::MapperPass();
    Hold(*pad, kind.report(false, false));
    InputMapper::MapperPass();
    const Lines walked = Sent();
    lines.insert(lines.end(), walked.begin(), walked.end());
    EXPECT_TRUE(std::find(walked.begin(), walked.end(), "down 57") != walked.end());
    played[kind.what] = lines;
    ControllerManager::Stop();
  }
  EXPECT_EQ(played["Joy-Con (L)"], played["DualShock 4"]);
  EXPECT_EQ(played["Switch Pro"], played["DualShock 4"]);
}

}  // namespace
}  // namespace Korvalin::Controllers
