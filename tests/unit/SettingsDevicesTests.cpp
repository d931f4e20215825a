// The controllers page on the headless backend with fake time and a fake controller manager:
// rows in the manager's order, the highlights, selection by click and double tap, the fade and
// switch of "Use Selected Controller", and the list kept current through plug and unplug,
// including a selection left behind by a shrunk list.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "ControllerTestSupport.h"
#include "tests/gallery/SampleController.h"
#include "SettingsPanels/SettingsDevices.h"
#include "UiKitTestSupport.h"
#include "ui/kit/Animation.h"

namespace Korvalin::Ui {
namespace {

using Controllers::GamepadType;
using Controllers::IController;
using ControllerPtr = ControllerSource::ControllerPtr;
using namespace std::chrono_literals;

using Pad = SampleController;

// The manager as the page sees it: its list under a re-entrant lock, the active controller,
// and the two events, raised on whichever thread changes them.
class FakeManager final : public ControllerSource {
 public:
  // Recursive, so that a thread already holding the list can take it again, for instance in a
  // handler that runs during SetController.
  std::recursive_mutex& ListLock() override { return lock_; }
  // Hands out the live list and not a copy, so a reader must hold ListLock while another thread
  // may plug or unplug.
  const std::vector<ControllerPtr>& Controllers() override { return list_; }
  ControllerPtr ActiveController() override { return active_; }
  // Notes the call and the state of the lock first, then stores the controller, and raises the
  // event last, so that handlers already find the new controller active.
  void SetController(ControllerPtr controller) override {
    // Whether the caller holds the list: another thread cannot take it then.
    bool held = false;
    // The probe needs its own thread: on a recursive mutex, try_lock from the holder would
    // succeed. The join makes the result readable afterwards.
    std::thread([&] {
      held = !lock_.try_lock();
      if (!held) lock_.unlock();
    }).join();
    setCalls.push_back({controller, held});
    active_ = controller;
    activeChanged_.Raise(controller);
  }
  Event<>& ControllersChanged() override { return changed_; }
  Event<ControllerPtr>& ActiveControllerChanged() override { return activeChanged_; }

  // The inner block frees the lock before the event is raised, so handlers do not run under a lock
  // taken here.
  void Plug(ControllerPtr pad) {
    {
      std::lock_guard guard(lock_);
      list_.push_back(std::move(pad));
    }
    changed_.Raise();
  }
  // Pads are matched by pointer and not by name. A pad that is not in the list changes nothing,
  // but the event is raised all the same.
  void Unplug(const ControllerPtr& pad) {
    {
      std::lock_guard guard(lock_);
      std::erase(list_, pad);
    }
    changed_.Raise();
  }
  // The same from one of the manager's own threads.
  void PlugFromWatcher(ControllerPtr pad) { std::thread([&] { Plug(pad); }).join(); }
  // Joined before returning, so the list has changed and the handlers have run. What they posted
  // to the UI thread still waits for RunUntilIdle.
  void UnplugFromWatcher(const ControllerPtr& pad) { std::thread([&] { Unplug(pad); }).join(); }

  struct SetCall {
    ControllerPtr Controller;
    bool ListHeld = false;
  };
  std::vector<SetCall> setCalls;

 private:
  std::recursive_mutex lock_;
  std::vector<ControllerPtr> list_;
  ControllerPtr active_;
  Event<> changed_;
  Event<ControllerPtr> activeChanged_;
};

class SettingsDevicesTest : public Testing::UiKitTest {
 protected:
  ControllerPtr ds4 = std::make_shared<Pad>("AC:FD:93:12:34:56", GamepadType::PlayStation);
  ControllerPtr xinput0 = std::make_shared<Pad>("XInput 0", GamepadType::Xbox);
  ControllerPtr xinput1 = std::make_shared<Pad>("XInput 1", GamepadType::Xbox);
  FakeManager manager;
  // Belongs to the window and dangles once that is reset or replaced.
  SettingsDevices* page = nullptr;
  // Declared after the manager, so it is destroyed first and the page can still reach the
  // manager's events while it goes.
  std::unique_ptr<Window> window;

  // The page starts from what the manager holds at this moment, so pads plugged earlier appear
  // without an event.
  void Open() { window = MakeWindow(std::make_unique<SettingsDevices>(platform, manager), 313, 500, &page); }

  size_t Rows() const { return page->ListAvailableDevices().Count(); }
  Point RowCentre(size_t i) const {
    const Rect r = page->ListAvailableDevices().At(i)->Bounds();
    return {r.X + r.Width / 2, r.Y + r.Height / 2};
  }
  // NaN stands for a row that was given no highlight yet. It is unequal even to itself, so tests
  // ask std::isnan.
  double Highlight(size_t i) const { return page->Model().Items()[i]->SelectedOpacity(); }
  // The texts of row i of a list, picture present or not.
  struct RowView {
    bool HasImage = false;
    std::string Type;
    std::string Name;
    friend bool operator==(const RowView&, const RowView&) = default;
  };
  // Reduces the picture to present or absent, so that rows can be compared as plain values.
  static RowView ViewOf(const SettingsDevicesViewModel::Item& item) {
    return {item.Image != nullptr, item.Type, item.Name};
  }
  // Visits the row's elements depth first, and each text overwrites the one before. A text added
  // behind the name would be returned in its place. Without a row the result is empty.
  std::string SelectedName() const {
    auto* row = page->ListSelectedDevice().Count() ? page->ListSelectedDevice().At(0) : nullptr;
    if (!row) return {};
    std::string name;
    std::function<void(Element&)> walk = [&](Element& e) {
      if (auto* t = dynamic_cast<TextBlock*>(&e)) name = t->Text.Get();  // the last text: the name
      for (size_t i = 0; i < e.ChildCount(); ++i) walk(*e.ChildAt(i));
    };
    walk(*row);
    return name;
  }
  void PressRow(size_t i) {
    platform.Press(*window, RowCentre(i));
    platform.Release(*window, RowCentre(i));
    platform.RunUntilIdle();
  }
};

TEST_F(SettingsDevicesTest, ShowsTheKnownPadsInManagerOrderAndNoActiveController) {
  Open();
  EXPECT_EQ(Rows(), 0u);
  EXPECT_TRUE(page->TextNoController().IsVisible.Get());
  EXPECT_FALSE(page->ListSelectedDevice().IsVisible.Get());
  EXPECT_EQ(page->TextNoController().Text.Get(), "No Active Controller");

  manager.Plug(ds4);
  manager.Plug(xinput0);
  platform.RunUntilIdle();
  // Stops the test here if rows are missing, since the lines below index the items.
  ASSERT_EQ(Rows(), 2u);
  EXPECT_EQ(ViewOf(*page->Model().Items()[0]), (RowView{true, "PlayStation", "AC:FD:93:12:34:56"}));
  EXPECT_EQ(ViewOf(*page->Model().Items()[1]), (RowView{true, "Xinput", "XInput 0"}));
  EXPECT_NE(page->Model().Items()[0]->Image, page->Model().Items()[1]->Image);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(page->Model().Items()[i]->Index(), static_cast<int>(i));
    EXPECT_TRUE(std::isnan(Highlight(i)));  // a new row shows no highlight
    EXPECT_EQ(page->ListAvailableDevices().At(i)->Bounds().Height, SettingsDevices::kRowHeight);
  }
}

TEST_F(SettingsDevicesTest, BuildsWithTheActiveControllerShownAndItsRowNeverHighlighted) {
  manager.Plug(ds4);
  manager.SetController(ds4);
  // The setup's own SetController was recorded too; clearing it lets the last check speak for the
  // page alone.
  manager.setCalls.clear();
  Open();
  EXPECT_FALSE(page->TextNoController().IsVisible.Get());
  EXPECT_TRUE(page->ListSelectedDevice().IsVisible.Get());
  EXPECT_EQ(SelectedName(), "AC:FD:93:12:34:56");
  auto row = page->GetListItem(*ds4);
  row->SetSelectedOpacity(0.4);
  // The row of the active controller turns the 0.4 down and stays at 0.
  EXPECT_EQ(row->SelectedOpacity(), 0.0);
  EXPECT_TRUE(manager.setCalls.empty());  // building sets nothing
}

// The steps build on each other, and each gives the highlights expected after it: 0.4 for the
// selected row, 0.2 under the pointer, 0 once the pointer has left, NaN while untouched.
TEST_F(SettingsDevicesTest, PressSelectsHoverHighlightsAndTheSelectedRowKeepsItsHighlight) {
  manager.Plug(ds4);
  manager.Plug(xinput0);
  Open();
  struct Step {
    const char* What;
    std::function<void()> Do;
    double Row0;
    double Row1;
  };
  const Step steps[] = {
      {"press row 0", [&] { PressRow(0); }, 0.4, NAN},
      {"over row 1", [&] { platform.Move(*window, RowCentre(1)); }, 0.4, 0.2},
      {"over row 0", [&] { platform.Move(*window, RowCentre(0)); }, 0.4, 0.0},
      {"over row 1 again", [&] { platform.Move(*window, RowCentre(1)); }, 0.4, 0.2},
      {"left the list", [&] { platform.Move(*window, {150, 480}); }, 0.4, 0.0},
      {"press row 1", [&] { PressRow(1); }, 0.0, 0.4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.What);
    step.Do();
    platform.RunUntilIdle();
    auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    EXPECT_TRUE(same(Highlight(0), step.Row0)) << Highlight(0);
    EXPECT_TRUE(same(Highlight(1), step.Row1)) << Highlight(1);
  }
}

TEST_F(SettingsDevicesTest, UseWithoutASelectionDoesNothing) {
  manager.Plug(ds4);
  Open();
  page->ButtonUseController().PerformClick();
  EXPECT_FALSE(IsAnimating(page->ListSelectedDevice()));
  // A full second of fake time would bring out a switch that was merely delayed.
  Advance(1s);
  EXPECT_TRUE(manager.setCalls.empty());
}

// The fade out takes about 200 ms: half the opacity is left at 100 ms, and at 210 ms the switch
// has been made. By 430 ms the fade in is over as well.
TEST_F(SettingsDevicesTest, UseFadesOutSwitchesUnderTheListLockAndFadesBackIn) {
  manager.Plug(ds4);
  manager.Plug(xinput0);
  manager.SetController(ds4);
  manager.setCalls.clear();
  Open();
  PressRow(1);
  page->ButtonUseController().PerformClick();
  AdvanceInFrames(100ms);
  EXPECT_NEAR(page->ListSelectedDevice().EffectiveOpacity(), 0.5, 0.1);
  EXPECT_TRUE(manager.setCalls.empty());
  AdvanceInFrames(110ms);
  ASSERT_EQ(manager.setCalls.size(), 1u);
  EXPECT_EQ(manager.setCalls[0].Controller, xinput0);
  // Finding the controller at the selected position and switching to it must happen under one
  // lock, or a pad unplugged in between could shift the list.
  EXPECT_TRUE(manager.setCalls[0].ListHeld);
  EXPECT_EQ(SelectedName(), "XInput 0");  // the active-changed event refilled the row
  EXPECT_LT(page->ListSelectedDevice().EffectiveOpacity(), 0.2);
  AdvanceInFrames(220ms);
  EXPECT_FALSE(IsAnimating(page->ListSelectedDevice()));
  EXPECT_EQ(page->ListSelectedDevice().EffectiveOpacity(), 1.0f);
  EXPECT_EQ(page->ListSelectedDevice().Opacity.Get(), 1.0f);
}

// The first press selects in both cases, so the selected index is 1 either way. Only the gap
// decides on the switch: 200 ms makes a double tap, 600 ms does not. The 450 ms at the end leave
// room for both fades.
TEST_F(SettingsDevicesTest, ADoubleTapSelectsAndUsesTheRowTwoSlowPressesOnlySelect) {
  struct Case {
    const char* What;
    Native::Duration Gap;
    bool Used;
  };
  for (const Case c : {Case{"quick", 200ms, true}, Case{"slow", 600ms, false}}) {
    SCOPED_TRACE(c.What);
    // A manager for each case, so the quick case's switch is not counted in the slow one.
    FakeManager fresh;
    fresh.Plug(ds4);
    fresh.Plug(xinput0);
    window = MakeWindow(std::make_unique<SettingsDevices>(platform, fresh), 313, 500, &page);
    PressRow(1);
    Advance(c.Gap);
    PressRow(1);
    AdvanceInFrames(450ms);
    EXPECT_EQ(page->Model().SelectedItem()->Index(), 1);
    ASSERT_EQ(fresh.setCalls.size(), c.Used ? 1u : 0u);
    if (c.Used) {
      EXPECT_EQ(fresh.setCalls[0].Controller, xinput0);
    }
    // The page refers to the manager of this round, which dies at the closing brace, while the
    // window is a member and would outlive it.
    window.reset();
  }
}

TEST_F(SettingsDevicesTest, PlugAndUnplugFromTheWatcherRebuildOnTheUiThreadAndKeepTheSelectionIndex) {
  manager.Plug(ds4);
  manager.Plug(xinput0);
  Open();
  PressRow(1);
  manager.PlugFromWatcher(xinput1);
  // The manager already holds three pads; the page's rows follow when the UI thread runs the
  // posted call.
  EXPECT_EQ(Rows(), 2u);  // posted, not yet run
  platform.RunUntilIdle();
  ASSERT_EQ(Rows(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(Highlight(i)));  // new rows show none

  manager.UnplugFromWatcher(ds4);
  platform.RunUntilIdle();
  ASSERT_EQ(Rows(), 2u);
  EXPECT_EQ(page->Model().Items()[0]->Name, "XInput 0");
  // The selection kept its index: "Use" takes the controller now at position 1.
  page->ButtonUseController().PerformClick();
  AdvanceInFrames(450ms);
  ASSERT_EQ(manager.setCalls.size(), 1u);
  // Unplugging the first pad moved the others up: position 1 held XInput 0 and now holds XInput 1.
  EXPECT_EQ(manager.setCalls[0].Controller, xinput1);
}

TEST_F(SettingsDevicesTest, ASelectionBeyondTheShrunkListSetsNothingAndStillFadesBackIn) {
  Korvalin::Testing::LogCapture log;
  manager.Plug(ds4);
  manager.Plug(xinput0);
  manager.SetController(ds4);
  manager.setCalls.clear();
  Open();
  PressRow(1);
  // Leaves one pad while the selection stays at index 1, just past the end of the list.
  manager.UnplugFromWatcher(xinput0);
  platform.RunUntilIdle();
  page->ButtonUseController().PerformClick();
  AdvanceInFrames(450ms);
  EXPECT_TRUE(manager.setCalls.empty());
  EXPECT_TRUE(log.Contains("No controller at list position 1"));
  EXPECT_FALSE(IsAnimating(page->ListSelectedDevice()));
  EXPECT_EQ(page->ListSelectedDevice().EffectiveOpacity(), 1.0f);
  EXPECT_EQ(SelectedName(), "AC:FD:93:12:34:56");
}

TEST_F(SettingsDevicesTest, AnEventPostedBeforeThePageWentAwayIsDropped) {
  Open();
  manager.PlugFromWatcher(ds4);
  // Queues a second kind of event, so both handlers have a call pending when the page goes.
  std::thread([&] { manager.SetController(ds4); }).join();
  window.reset();  // the page goes before the posted calls run
  platform.RunUntilIdle();
  manager.Plug(xinput0);  // no handler left
  // Getting here is the result: a posted call that still used the destroyed page could crash
  // before.
  SUCCEED();
}

}  // namespace
}  // namespace Korvalin::Ui
