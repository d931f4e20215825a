// The input mapper with the memory reader attached to a virtual game: the login screen,
// character menu and area-spell handlers, the walk/run toggle, and the mouselook cancel.
#include <gtest/gtest.h>

#include <cstdio>

#include "Controllers/HapticFeedback.h"
#include "Controllers/InputMapper.h"
#include "WoWReaderFixture.h"
#include "settings/AppSettings.h"
#include "game/ProcessManager.h"
#include "native/ProcessList.h"
#include "native/sim/SimInput.h"
#include "native/sim/SimTime.h"

namespace Korvalin::Controllers {
namespace {

using Testing::GameImage;
using WoWInfoReader::WoWReader;
using Lines = std::vector<std::string>;

std::vector<std::string> Sent() {
  std::vector<std::string> out;
  char text[48];
  for (const auto& e : Native::Sim::Journal()) {
    if (e.kind != Native::Sim::SinkEvent::Kind::Input) continue;
    if (e.input.type == Native::InputType::Keyboard)
      std::snprintf(text, sizeof text, "%s %02X", (e.input.ki.dwFlags & Native::KeyEventKeyUp) ? "up" : "down",
                    e.input.ki.wVk);
    else
      std::snprintf(text, sizeof text, "mouse %04X", e.input.mi.dwFlags);
    out.emplace_back(text);
  }
  return out;
}

class MapperGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::ResetGameWorld();
    Native::Sim::ResetInput();
    auto& s = AppSettings::Default();
    s.SetCustomBindings(false);
    s.SetModifierStyle(0);
    s.SetMemoryOverrideLogin(true);
    s.SetMemoryOverrideMenu(true);
    s.SetMemoryOverrideAoeCast(true);
    s.SetMemoryAutoWalk(true);
    InputMapper::Initialize();
    InputMapper::ReleaseAll();
    game = std::make_unique<GameImage>();
    game->SetLogged(1);
    game->SetGameState(1);
    WoWReader::Open(Native::OpenProcessById(game->pid));
    ASSERT_TRUE(WoWReader::IsAttached());
    Native::Sim::ClearJournal();
  }
  void TearDown() override {
    InputMapper::Stop();  // and the rumble loop its first event started
    InputMapper::ReleaseAll();
    WoWReader::Close();
  }
  void Button(GamepadButton button, bool state) { InputMapper::ActiveController_ButtonStateChanged(button, state); }

  std::unique_ptr<GameImage> game;
};

TEST_F(MapperGameTest, TheLoginScreenReleasesWhatTheGameHeldAndSendsItsOwnKeys) {
  Button(GamepadButton::RFaceDown, true);  // F11 in the game
  InputMapper::ProcessMovement({0, -100});  // W held
  game->SetLogged(0);                       // back at the login screen
  InputMapper::MapperPass();
  auto lines = Sent();
  ASSERT_EQ(lines.size(), 4u);
  std::sort(lines.begin() + 2, lines.end());
  EXPECT_EQ(lines, (Lines{"down 7A", "down 57", "up 57", "up 7A"}));
  Native::Sim::ClearJournal();
  Button(GamepadButton::RFaceDown, false);  // no key on the login screen, nothing sent
  Button(GamepadButton::RFaceRight, true);
  Button(GamepadButton::RFaceRight, false);
  Button(GamepadButton::RFaceUp, true);
  Button(GamepadButton::RFaceUp, false);
  EXPECT_EQ(Sent(), (Lines{"down 0D", "up 0D", "down 1B", "up 1B"}));

  // With the override off the bound keys go out.
  AppSettings::Default().SetMemoryOverrideLogin(false);
  game->SetGameState(1);
  Native::Sim::ClearJournal();
  Button(GamepadButton::RFaceRight, true);
  Button(GamepadButton::RFaceRight, false);
  EXPECT_EQ(Sent(), (Lines{"down 79", "up 79"}));
}

TEST_F(MapperGameTest, CharacterMenuAndAreaTargetingTakeTheirTurnByGameState) {
  game->SetGameState(0);  // logged in, not in the world: character selection
  Button(GamepadButton::LFaceUp, true);
  Button(GamepadButton::LFaceUp, false);
  Button(GamepadButton::RFaceUp, true);  // nothing on that screen
  Button(GamepadButton::RFaceUp, false);
  EXPECT_EQ(Sent(), (Lines{"down 26", "up 26"}));

  game->SetGameState(1);
  game->SetAoe(2);  // an area spell waits for its target
  Native::Sim::ClearJournal();
  Button(GamepadButton::RFaceDown, true);
  Button(GamepadButton::RFaceDown, false);
  EXPECT_EQ(Sent(), (Lines{"mouse 0002", "mouse 0004", "mouse 0002", "mouse 0004"}));
}

TEST_F(MapperGameTest, TheWalkToggleTapsDivideUntilTheGameFollows) {
  struct Step {
    double x;
    uint8_t walking;
    int taps;
  };
  const std::vector<Step> steps{
      {50, 0, 1},  {50, 0, 1},  // walking range while running: tap each pass
      {50, 1, 0},               // the game walks now
      {80, 1, 1},  {80, 0, 0},  // full deflection while walking: back to running
      {30, 0, 0},               // at rest while running: nothing
      {50, 0, 1},  {0, 1, 1},   // walked, then the stick came to rest: one tap...
      {0, 1, 0},                // ...and not again
  };
  for (const auto& step : steps) {
    game->SetWalk(step.walking);
    Native::Sim::ClearJournal();
    InputMapper::ProcessMovement({step.x, 0});
    const auto lines = Sent();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "down 6F"), step.taps) << step.x << " " << int(step.walking);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "up 6F"), step.taps);
  }
}

TEST_F(MapperGameTest, MouselookWhileTheGameIsNotInFrontIsCancelledOnce) {
  const auto gameWindow = Native::Sim::CreateWindow();
  Native::Sim::SetMainWindow(game->pid, gameWindow);
  WorldOfWarcraft::ProcessManager::SetGameProcess(Native::OpenProcessById(game->pid));
  AppSettings::Default().SetMemoryAutoCancel(true);
  game->SetMouselook(1);
  // The cancel click is owed once per spell of the game in the background; a pass with the
  // game in front starts one, whatever an earlier test left behind.
  Native::Sim::SetForegroundWindow(gameWindow);
  InputMapper::MapperPass();
  EXPECT_EQ(Sent(), Lines{});
  Native::Sim::SetForegroundWindow(0);
  InputMapper::MapperPass();
  InputMapper::MapperPass();
  EXPECT_EQ(Sent(), (Lines{"mouse 0008", "mouse 0010"}));
  WorldOfWarcraft::ProcessManager::SetGameProcess(nullptr);
}

// The game re-creates its window (a display-mode change): the kept handle is dead. The
// foreground test and the auto-centre look the window up afresh, as the game-window input
// does, instead of treating the game in front as a game in the background.
TEST_F(MapperGameTest, ARecreatedGameWindowIsLookedUpAgainForTheForegroundTestAndTheAutoCentre) {
  Native::Sim::FakeTimeScope fakeTime;
  const auto oldWindow = Native::Sim::CreateWindow({0, 0, 816, 639}, {0, 0, 800, 600});
  Native::Sim::SetMainWindow(game->pid, oldWindow);
  WorldOfWarcraft::ProcessManager::SetGameProcess(Native::OpenProcessById(game->pid));
  ASSERT_EQ(WorldOfWarcraft::ProcessManager::GameProcess()->MainWindowHandle(), oldWindow);  // kept
  auto& settings = AppSettings::Default();
  settings.SetMemoryAutoCancel(true);
  settings.SetMemoryAutoCenter(true);
  settings.SetMemoryAutoCenterDelay(1000);
  Native::Sim::SetForegroundWindow(oldWindow);
  game->SetMouselook(0);
  InputMapper::MapperPass();  // whatever an earlier test left: no mouselook, game in front

  Native::Sim::DestroyWindow(oldWindow);
  const auto newWindow = Native::Sim::CreateWindow({100, 50, 916, 689}, {0, 0, 800, 600});
  Native::Sim::SetMainWindow(game->pid, newWindow);
  Native::Sim::SetForegroundWindow(newWindow);
  game->SetMouselook(1);
  Native::Sim::ClearJournal();
  InputMapper::MapperPass();  // mouselook starts with the game in front: no cancel click
  EXPECT_EQ(Sent(), Lines{});
  EXPECT_EQ(WorldOfWarcraft::ProcessManager::GameProcess()->MainWindowHandle(), newWindow);

  // Mouselook held past the delay, then let go in front: the cursor goes to the new window's
  // centre.
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(1000)));
  game->SetMouselook(0);
  Native::Sim::ClearJournal();
  InputMapper::MapperPass();
  const auto area = WorldOfWarcraft::ProcessManager::GetClientRectangle();
  bool centred = false;
  for (const auto& e : Native::Sim::Journal())
    if (e.kind == Native::Sim::SinkEvent::Kind::CursorSet)
      centred = e.cursor.x == area.X + area.Width / 2 && e.cursor.y == area.Y + area.Height / 2;
  EXPECT_TRUE(centred);
  EXPECT_EQ(Sent(), Lines{});
  WorldOfWarcraft::ProcessManager::SetGameProcess(nullptr);
}

// The loop sleeps while it has nothing to do and the reader's attach wakes it: the
// mouselook cancel is owed at once, without a controller and without time passing.
TEST_F(MapperGameTest, TheReaderAttachingWakesASleepingLoop) {
  Native::Sim::FakeTimeScope fakeTime;
  const auto gameWindow = Native::Sim::CreateWindow();
  Native::Sim::SetMainWindow(game->pid, gameWindow);
  WorldOfWarcraft::ProcessManager::SetGameProcess(Native::OpenProcessById(game->pid));
  AppSettings::Default().SetMemoryAutoCancel(true);
  game->SetMouselook(1);
  Native::Sim::SetForegroundWindow(gameWindow);
  InputMapper::MapperPass();  // the cancel is owed again from here
  WoWReader::Close();
  Native::Sim::SetForegroundWindow(0);
  EXPECT_FALSE(InputMapper::HasWork());
  // The rumble loop the fixture may have started could still be starting: stopped, so that
  // the count below is that of the loops asleep.
  HapticFeedback::Stop();
  const size_t asleep = Native::Sim::WaitingThreads() + 1;
  InputMapper::Start();
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(asleep));
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::seconds(1)));
  EXPECT_EQ(Sent(), Lines{});

  WoWReader::Open(Native::OpenProcessById(game->pid));
  EXPECT_TRUE(InputMapper::HasWork());
  ASSERT_TRUE(Native::Sim::WaitForJournal(2, std::chrono::seconds(10)));
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(asleep));
  EXPECT_EQ(Sent(), (Lines{"mouse 0008", "mouse 0010"}));
  InputMapper::Stop();
  WorldOfWarcraft::ProcessManager::SetGameProcess(nullptr);
}

}  // namespace
}  // namespace Korvalin::Controllers
