// The values the input mapper reads from the memory reader, and the screens they select:
// login, character selection and area targeting, against a virtual game process.
#include <gtest/gtest.h>

#include "Controllers/InputMapper.h"
#include "settings/AppSettings.h"
#include "game/ProcessManager.h"
#include "native/ProcessList.h"
#include "native/sim/SimInput.h"
#include "tests/unit/WoWReaderFixture.h"

namespace Korvalin::Controllers {
namespace {

using Testing::GameImage;
using WorldOfWarcraft::ProcessManager;
using WoWInfoReader::WoWReader;
namespace Sim = Native::Sim;

class WoWReaderMapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::ResetGameWorld();
    Sim::ResetInput();
    auto& s = AppSettings::Default();
    s.SetCustomBindings(false);
    s.SetModifierStyle(0);
    s.SetInputDirectKeyboard(true);
    window_ = Sim::CreateWindow({0, 0, 816, 639}, {0, 0, 800, 600});
    Sim::SetForegroundWindow(window_);
    game_ = std::make_unique<GameImage>();
    Sim::SetMainWindow(game_->pid, window_);
    ProcessManager::SetGameProcess(Native::OpenProcessById(game_->pid));
    WoWReader::Open(ProcessManager::GameProcess());
    ASSERT_TRUE(WoWReader::IsAttached());
  }
  void TearDown() override {
    InputMapper::Stop();  // and the rumble loop its first event started
    InputMapper::ReleaseAll();
    ProcessManager::SetGameProcess(nullptr);
    Testing::ResetGameWorld();
    Sim::ResetInput();
  }
  // Presses and releases a button; returns what reached the game and the input queue.
  std::vector<std::string> Tap(GamepadButton button) {
    Sim::ClearJournal();
    InputMapper::ActiveController_ButtonStateChanged(button, true);
    InputMapper::ActiveController_ButtonStateChanged(button, false);
    std::vector<std::string> out;
    for (const auto& e : Sim::Journal()) {
      char text[48];
      if (e.kind == Sim::SinkEvent::Kind::Post) {
        std::snprintf(text, sizeof text, "%s %02X", e.post.message == 0x100 ? "down" : "up",
                      static_cast<unsigned>(e.post.wParam));
        out.push_back(text);
      } else if (e.kind == Sim::SinkEvent::Kind::Input && e.input.type == Native::InputType::Keyboard) {
        std::snprintf(text, sizeof text, "key %s %02X", e.input.ki.dwFlags & 0x2 ? "up" : "down",
                      static_cast<unsigned>(e.input.ki.wVk));
        out.push_back(text);
      } else if (e.kind == Sim::SinkEvent::Kind::Input && e.input.type == Native::InputType::Mouse) {
        std::snprintf(text, sizeof text, "mouse %02X", static_cast<unsigned>(e.input.mi.dwFlags));
        out.push_back(text);
      }
    }
    return out;
  }
  using Lines = std::vector<std::string>;
  Native::WindowHandle window_ = 0;
  std::unique_ptr<GameImage> game_;
};

TEST_F(WoWReaderMapperTest, GameValuesSelectTheScreen) {
  struct Case {
    const char* screen;
    uint8_t logged, world, aoe;
    GamepadButton button;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"login: B is Enter", 0, 0, 0, GamepadButton::RFaceRight, {"down 0D", "up 0D"}},
      {"login: Y is Escape", 0, 0, 0, GamepadButton::RFaceUp, {"down 1B", "up 1B"}},
      {"login: D-pad up sends nothing", 0, 0, 0, GamepadButton::LFaceUp, {}},
      {"character menu: D-pad up is Up", 1, 0, 0, GamepadButton::LFaceUp, {"down 26", "up 26"}},
      {"character menu: A is Enter", 1, 0, 0, GamepadButton::RFaceDown, {"down 0D", "up 0D"}},
      {"area target: A confirms with a left click on press and release", 1, 1, 2, GamepadButton::RFaceDown,
       {"mouse 02", "mouse 04", "mouse 02", "mouse 04"}},
      {"area target: B cancels with right clicks", 1, 1, 2, GamepadButton::RFaceRight,
       {"mouse 08", "mouse 10", "mouse 08", "mouse 10"}},
      {"in the world: Y sends its bound F9", 1, 1, 0, GamepadButton::RFaceUp, {"down 78", "up 78"}},
      {"area byte 1 is no targeting", 1, 1, 1, GamepadButton::RFaceDown, {"down 7A", "up 7A"}},
  };
  for (const auto& c : cases) {
    game_->SetLogged(c.logged);
    game_->SetGameState(c.world);
    game_->SetAoe(c.aoe);
    EXPECT_EQ(Tap(c.button), c.expected) << c.screen;
  }
}

TEST_F(WoWReaderMapperTest, OverridesNeedMemoryReadingAndTheirSwitches) {
  game_->SetLogged(0);
  AppSettings::Default().SetMemoryOverrideLogin(false);
  game_->SetGameState(0);
  EXPECT_EQ(Tap(GamepadButton::LFaceUp), (Lines{"down 26", "up 26"}));  // the character menu instead
  AppSettings::Default().SetMemoryOverrideMenu(false);
  EXPECT_EQ(Tap(GamepadButton::LFaceUp), (Lines{"down 70", "up 70"}));  // bound F1
  AppSettings::Default().SetMemoryOverrideLogin(true);
  AppSettings::Default().SetMemoryOverrideMenu(true);
  AppSettings::Default().SetEnableMemoryReading(false);
  EXPECT_EQ(Tap(GamepadButton::RFaceRight), (Lines{"down 79", "up 79"}));  // bound F10, login ignored
}

TEST_F(WoWReaderMapperTest, ClosedReaderNeverSelectsTheLoginScreen) {
  // The watcher closes the reader when the game ends; a closed reader reads "detached", not
  // "not logged in", so no login key goes out.
  game_->SetLogged(0);
  WoWReader::Close();
  EXPECT_EQ(Tap(GamepadButton::RFaceRight), (Lines{"down 79", "up 79"}));
}

TEST_F(WoWReaderMapperTest, AnEndedGameStillAttachedSelectsNoScreen) {
  // Between the game's end and the watcher closing the reader, every read fails: that is no
  // screen at all, so the button sends its bound key rather than Enter, Escape or clicks to
  // whatever window is in front (keys go through the system's input queue here).
  AppSettings::Default().SetInputDirectKeyboard(false);
  struct Case {
    const char* screen;
    uint8_t logged, world, aoe;
    GamepadButton button;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"login screen before the end: B", 0, 0, 0, GamepadButton::RFaceRight, {"key down 79", "key up 79"}},
      {"character menu before the end: A", 1, 0, 0, GamepadButton::RFaceDown, {"key down 7A", "key up 7A"}},
      {"area targeting before the end: A", 1, 1, 2, GamepadButton::RFaceDown, {"key down 7A", "key up 7A"}},
  };
  for (const auto& c : cases) {
    WoWReader::Close();
    game_ = std::make_unique<GameImage>();
    Sim::SetMainWindow(game_->pid, window_);
    ProcessManager::SetGameProcess(Native::OpenProcessById(game_->pid));
    WoWReader::Open(ProcessManager::GameProcess());
    ASSERT_TRUE(WoWReader::IsAttached()) << c.screen;
    game_->SetLogged(c.logged);
    game_->SetGameState(c.world);
    game_->SetAoe(c.aoe);
    Sim::EndProcess(game_->pid);
    EXPECT_EQ(Tap(c.button), c.expected) << c.screen;
  }
}

TEST_F(WoWReaderMapperTest, MouselookInTheBackgroundIsCancelledOnce) {
  game_->SetLogged(1);
  game_->SetGameState(1);
  game_->SetMouselook(1);
  AppSettings::Default().SetMemoryAutoCancel(true);
  // The cancel click is owed once per spell of the game in the background; a pass with the
  // game in front starts one, whatever an earlier test left behind.
  InputMapper::MapperPass();
  Sim::SetForegroundWindow(Sim::CreateWindow());  // another window is in front
  Sim::ClearJournal();
  InputMapper::MapperPass();
  InputMapper::MapperPass();
  int rightDowns = 0;
  for (const auto& e : Sim::Journal())
    if (e.kind == Sim::SinkEvent::Kind::Input && e.input.type == Native::InputType::Mouse && e.input.mi.dwFlags == 0x08)
      ++rightDowns;
  EXPECT_EQ(rightDowns, 1);
}

TEST_F(WoWReaderMapperTest, MovementModeDrivesTheWalkToggle) {
  game_->SetLogged(1);
  game_->SetGameState(1);
  AppSettings::Default().SetMemoryAutoWalk(true);
  struct Case {
    const char* what;
    uint8_t mode;
    double x;
    int taps;
  };
  const Case cases[] = {
      {"walking range while running: tap", 0, 50, 1},
      {"walking range while walking: none", 1, 50, 0},
      {"full deflection while walking: tap", 1, 127, 1},
      {"full deflection while running: none", 0, 127, 0},
      {"another mode value: none", 2, 50, 0},
  };
  for (const auto& c : cases) {
    game_->SetWalk(c.mode);
    Sim::ClearJournal();
    InputMapper::ProcessMovement({c.x, 0});
    int taps = 0;
    for (const auto& m : Sim::PostedMessages())
      if (m.message == 0x100 && m.wParam == 0x6F) ++taps;  // Divide, the add-on's walk toggle
    EXPECT_EQ(taps, c.taps) << c.what;
    InputMapper::ProcessMovement({0, 0});
  }
}

}  // namespace
}  // namespace Korvalin::Controllers
