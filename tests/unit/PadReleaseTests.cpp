// Every pad family lets go of the keys it holds when it is unplugged, and a wireless one each
// time it falls silent (its reports stop without a read failure), through the controller
// manager and the mapper as in play: the D-pad's up held on character selection sends its key
// down, and the pad's end sends the key up.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "Controllers/ControllerManager.h"
#include "Controllers/InputMapper.h"
#include "ControllerTestSupport.h"
#include "PadGameFixture.h"
#include "WoWReaderFixture.h"
#include "devices/drivers/DS3Report.h"
#include "native/ProcessList.h"
#include "native/sim/SimHid.h"
#include "native/sim/SimInput.h"
#include "native/sim/SimTime.h"
#include "native/sim/SimXInput.h"
#include "settings/AppSettings.h"
#include "tests/unit/Ds3TestPads.h"
#include "tests/unit/Ds4TestPads.h"
#include "tests/unit/DualSenseTestPads.h"
#include "tests/unit/SwitchTestPads.h"

namespace Korvalin::Controllers {
namespace {

using Testing::WaitUntil;
using WoWInfoReader::WoWReader;
using Bytes = std::vector<uint8_t>;
using Pad = Native::Sim::VirtualPad;

bool Sent(const std::string& line) { return Testing::KeySent(line); }

// One family: how it is plugged, how it reports its D-pad's up held or released, and whether
// it can fall silent (a DualShock 3 is polled: it never stops answering without failing).
struct Family {
  const char* what;
  std::function<std::shared_ptr<Pad>()> plug;
  std::function<void(Pad&, bool up)> report;
  bool wireless;
};

void Feed(Pad& pad, const Bytes& report) { pad.FeedInput(report); }

Bytes Ds4Up(bool up) {
  Bytes r = Ds4Test::UsbReport();
  r[5] = up ? 0x00 : 0x08;
  return r;
}
Bytes DualSenseUp(bool up) {
  Bytes r = DualSenseTest::UsbReport();
  r[8] = up ? 0x00 : 0x08;
  return r;
}
Bytes SwitchUp(bool up) { return SwitchTest::Report30(0, 0, up ? 0x02 : 0x00); }
void Ds3Up(Pad& pad, bool up) {
  namespace L = Brackenfold::InputDevices::Ds3Layout::In;
  Bytes f = Ds3Test::NeutralFeature();
  f[L::Buttons0] = up ? L::DpadUp : 0;
  f[L::PressureUp] = up ? 0xFF : 0;
  pad.SetFeatureReport(0x00, f);
}

const std::vector<Family>& Families() {
  static const std::vector<Family> families{
      {"DualShock 4 USB", [] { return Ds4Test::PlugDs4(Ds4Test::Link::Usb); }, [](Pad& p, bool up) { Feed(p, Ds4Up(up)); }, false},
      {"DualShock 4 Bluetooth", [] { return Ds4Test::PlugDs4(Ds4Test::Link::Bluetooth); },
       [](Pad& p, bool up) { Feed(p, Ds4Test::BtReport(Ds4Up(up))); }, true},
      {"DualSense USB", [] { return DualSenseTest::PlugDualSense(); }, [](Pad& p, bool up) { Feed(p, DualSenseUp(up)); }, false},
      {"DualSense Bluetooth", [] { return DualSenseTest::PlugDualSense(DualSenseTest::PadOptions().Bluetooth()); },
       [](Pad& p, bool up) { Feed(p, DualSenseTest::BtReport(DualSenseUp(up))); }, true},
      {"DualShock 3", [] { return Ds3Test::PlugDs3(Ds3Test::Bus::Usb); }, Ds3Up, false},
      {"Switch Pro Bluetooth", [] { return SwitchTest::PlugPro(true); }, [](Pad& p, bool up) { Feed(p, SwitchUp(up)); }, true},
      {"Joy-Con (L) Bluetooth", [] { return SwitchTest::PlugJoyCon(0x2006); }, [](Pad& p, bool up) { Feed(p, SwitchUp(up)); },
       true},
  };
  return families;
}

class PadReleaseTest : public Testing::PadGameFixture<::testing::TestWithParam<size_t>> {
 protected:
  void SetUp() override {
    PadGameFixture::SetUp();
    game->SetGameState(0);  // character selection: the D-pad's up is the up arrow
  }

  // Reports (each far enough behind the last not to be dropped) until the pad is the active
  // controller again, then holds the D-pad's up until its key is down.
  void HoldUp(const Family& family, Pad& pad) {
    ASSERT_TRUE(WaitUntil([&] {
      Native::Sim::AdvanceTime(std::chrono::milliseconds(10));
      family.report(pad, false);
      ControllerManager::WatcherPass();
      auto active = ControllerManager::ActiveController();
      return active && active->IsAlive();
    }));
    Native::Sim::ClearJournal();
    ASSERT_TRUE(WaitUntil([&] {
      Native::Sim::AdvanceTime(std::chrono::milliseconds(10));
      family.report(pad, true);
      return Sent("down 26");
    })) << [] {
      std::string all;
      for (const auto& line : Testing::KeyLines()) all += line + "; ";
      return all;
    }();
  }
};

TEST_P(PadReleaseTest, HeldKeysAreReleasedOnUnplugAndOnEverySilence) {
  const Family& family = Families()[GetParam()];
  SCOPED_TRACE(family.what);
  Native::Sim::FakeTimeScope fakeTime;
  auto pad = family.plug();
  ControllerManager::Start();

  if (family.wireless) {
    // Two silences in a row, each after the pad came back: each one lets go within two
    // time-out periods.
    for (int silence = 1; silence <= 2; ++silence) {
      SCOPED_TRACE(silence);
      HoldUp(family, *pad);
      ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
      const auto took = Ds4Test::AdvanceUntil([] { return Sent("up 26"); }, std::chrono::milliseconds(250),
                                              std::chrono::milliseconds(10000));
      EXPECT_GE(took.count(), 0) << "the key stayed down";
      EXPECT_LE(took.count(), 6250);
    }
  }

  HoldUp(family, *pad);
  Native::Sim::UnplugPad(pad);
  EXPECT_TRUE(WaitUntil([] {
    Native::Sim::AdvanceTime(std::chrono::milliseconds(10));
    return Sent("up 26");
  }));
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, PadReleaseTest, ::testing::Range<size_t>(0, 7), [](const auto& info) {
  std::string name = Families()[info.param].what;
  std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
  return name;
});

}  // namespace
}  // namespace Korvalin::Controllers
