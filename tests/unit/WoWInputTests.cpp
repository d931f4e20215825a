#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "settings/AppSettings.h"
#include "game/ProcessManager.h"
#include "game/WoWInput.h"
#include "native/sim/SimInput.h"

namespace Korvalin {
namespace {
using Input::Key;
using Input::MouseButton;
using WorldOfWarcraft::KeyRoute;
using WorldOfWarcraft::ProcessManager;
using WorldOfWarcraft::WoWInput;
namespace Sim = Native::Sim;

// A followed game whose main window the test chooses; Refresh looks up `next`.
class FakeGame final : public Native::Process {
 public:
  // Both handles start equal, so a Refresh changes nothing until SetNextWindow has been called.
  explicit FakeGame(Native::WindowHandle window) : window_(window), next_(window) {}
  uint32_t Id() const override { return 4242; }
  std::string Name() const override { return "Wow"; }
  bool HasExited() override { return false; }
  Native::WindowHandle MainWindowHandle() override { return window_.load(); }
  void Refresh() override {
    ++refreshes;
    window_.store(next_.load());
  }
  std::filesystem::path MainModuleFileName() override { return "Wow.exe"; }
  uint32_t MainModuleBase() override { return 0; }
  uint32_t MainModuleSize() override { return 0; }

  void SetNextWindow(Native::WindowHandle window) { next_.store(window); }
  std::atomic<int> refreshes{0};

 private:
  // Atomic because sender threads read the handle and refresh it while the test thread picks the
  // next one.
  std::atomic<Native::WindowHandle> window_;
  std::atomic<Native::WindowHandle> next_;
};

class WoWInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::ResetInput();
    AppSettings::Default().SetInputDirectKeyboard(true);
  }
  void TearDown() override {
    ProcessManager::SetGameProcess(nullptr);
    AppSettings::Default().SetInputDirectKeyboard(true);
    Sim::ResetInput();
  }
  std::shared_ptr<FakeGame> FollowGame(Native::WindowHandle window) {
    auto game = std::make_shared<FakeGame>(window);
    ProcessManager::SetGameProcess(game);
    return game;
  }
  // "post <hwnd> <msg> <wParam> <lParam>" or "input <vk> <flags>" per journal entry.
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    // Posts and synthesized input share one journal, so comparing the whole list also checks their
    // order across both roads. Input that is not from the keyboard is written as a mouse entry
    // with its flags alone.
    for (const auto& e : Sim::Journal()) {
      if (e.kind == Sim::SinkEvent::Kind::Post)
        out.push_back("post " + std::to_string(e.post.window) + " " + std::to_string(e.post.message) + " " +
                      std::to_string(e.post.wParam) + " " + std::to_string(e.post.lParam));
      else if (e.kind == Sim::SinkEvent::Kind::Input && e.input.type == Native::InputType::Keyboard)
        out.push_back("key " + std::to_string(e.input.ki.wVk) + " " + std::to_string(e.input.ki.dwFlags));
      else if (e.kind == Sim::SinkEvent::Kind::Input)
        out.push_back("mouse " + std::to_string(e.input.mi.dwFlags));
    }
    return out;
  }
};

TEST_F(WoWInputTest, RoutesKeysBySettingDirectFlagAndGame) {
  const auto window = Sim::CreateWindow();
  const std::string posted = "post " + std::to_string(window) + " 256 122 0";  // F11 down
  const std::string synthesized = "key 122 0";
  struct Case {
    bool game;
    bool setting;
    bool direct;
    std::string expected;  // empty: nothing sent
  };
  // A key is posted when there is a game and either the setting or the direct flag is on. Without
  // a post, a direct key is dropped and any other is synthesized: {true, false, false} gives "key
  // 122 0", {false, true, true} gives nothing.
  const Case cases[] = {
      {true, true, false, posted},        {true, false, false, synthesized}, {true, false, true, posted},
      {true, true, true, posted},         {false, true, false, synthesized}, {false, false, false, synthesized},
      {false, true, true, ""},            {false, false, true, ""},  // a direct key is never typed elsewhere
  };
  for (const auto& c : cases) {
    Sim::ClearJournal();
    ProcessManager::SetGameProcess(c.game ? std::make_shared<FakeGame>(window) : nullptr);
    AppSettings::Default().SetInputDirectKeyboard(c.setting);
    const auto sent = WoWInput::SendKeyDown(Key::F11, c.direct);
    // An empty string must become an empty list, since a list holding one empty string would never
    // equal an empty journal.
    const auto expected = c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected};
    EXPECT_EQ(Sent(), expected) << c.game << c.setting << c.direct;
    EXPECT_EQ(sent.route, c.expected.empty() ? KeyRoute::None : c.expected == posted ? KeyRoute::Posted : KeyRoute::Synthesized);
  }
}

TEST_F(WoWInputTest, PostsKeyDownAndUpWithVirtualKeyAndZeroLParam) {
  const auto window = Sim::CreateWindow();
  FollowGame(window);
  WoWInput::SendKeyDown(Key::LeftAlt, false);  // a plain key message, not a system-key one
  WoWInput::SendKeyUp(Key::LeftAlt, false);
  // Key::None is not filtered out: it is posted as virtual key 0.
  WoWInput::SendKeyDown(Key::None, false);
  const auto w = std::to_string(window);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"post " + w + " 256 164 0", "post " + w + " 257 164 0", "post " + w + " 256 0 0"}));
}

TEST_F(WoWInputTest, NeverPostsToWindowZero) {
  // A game is followed but has no window, which must count the same as having no game.
  FollowGame(0);
  EXPECT_EQ(WoWInput::SendKeyDown(Key::F12, true).route, KeyRoute::None);
  EXPECT_TRUE(Sent().empty());
  // A key that is not for the window alone goes as it would without a game.
  EXPECT_EQ(WoWInput::SendKeyDown(Key::F12, false).route, KeyRoute::Synthesized);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"key 123 0"}));
  EXPECT_FALSE(WoWInput::PostMessage(0, Native::WmKeyDown, 0x41, 0));
  EXPECT_EQ(Sim::PostedMessages().size(), 0u);
}

TEST_F(WoWInputTest, StaleGameWindowIsLookedUpAgain) {
  const auto old = Sim::CreateWindow();
  auto game = FollowGame(old);
  Sim::DestroyWindow(old);
  const auto fresh = Sim::CreateWindow();
  // The fake keeps reporting the destroyed window until Refresh runs, so the fresh handle can only
  // come from a new lookup.
  game->SetNextWindow(fresh);
  const auto sent = WoWInput::SendKeyDown(Key::W, false);
  EXPECT_EQ(sent.window, fresh);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"post " + std::to_string(fresh) + " 256 87 0"}));
  EXPECT_EQ(game->refreshes.load(), 1);
  WoWInput::SendKeyDown(Key::W, false);  // a live window is not looked up again
  EXPECT_EQ(game->refreshes.load(), 1);
}

// SendKeyDown returns a record of the road and window it used, and SendKeyUp takes that record
// instead of deciding again. Deciding again would synthesize the release of S here and leave the
// posted press held down in the game.
TEST_F(WoWInputTest, ReleaseOfASentKeyTakesTheRoadOfItsPress) {
  const auto window = Sim::CreateWindow();
  FollowGame(window);
  const auto posted = WoWInput::SendKeyDown(Key::S, false);
  // The game goes away and the setting changes before the stick is let go.
  ProcessManager::SetGameProcess(nullptr);
  AppSettings::Default().SetInputDirectKeyboard(false);
  WoWInput::SendKeyUp(posted);

  const auto synthesized = WoWInput::SendKeyDown(Key::D, false);
  FollowGame(window);
  AppSettings::Default().SetInputDirectKeyboard(true);
  WoWInput::SendKeyUp(synthesized);

  WoWInput::SendKeyUp(WorldOfWarcraft::SentKey{});  // a press that went nowhere releases nothing
  const auto w = std::to_string(window);
  // 256 and 257 are the key-down and key-up messages; in synthesized input, flag 2 marks the
  // release.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"post " + w + " 256 83 0", "post " + w + " 257 83 0", "key 68 0", "key 68 2"}));
}

// Game and setting would both send a key by post, yet the buttons still go out as input: flags 8
// and 16 are right down and up, 2 and 4 left down and up.
TEST_F(WoWInputTest, MouseButtonsAreAlwaysSynthesized) {
  FollowGame(Sim::CreateWindow());
  WoWInput::SendMouseClick(MouseButton::Right, true);
  WoWInput::SendMouseDown(MouseButton::Left, false);
  WoWInput::SendMouseUp(MouseButton::Left, false);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"mouse 8", "mouse 16", "mouse 2", "mouse 4"}));
}

TEST_F(WoWInputTest, SendersOnManyThreadsWhileTheGameWindowAndSettingChange) {
  auto game = FollowGame(Sim::CreateWindow());
  std::atomic<bool> stop{false};
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i)
    senders.emplace_back([&, i] {
      while (!stop.load()) {
        // Threads 0 and 2 send F11, 1 and 3 send W. Only thread 3 sends direct keys, which are
        // posted or dropped but never synthesized.
        const auto sent = WoWInput::SendKeyDown(i % 2 ? Key::W : Key::F11, i == 3);
        WoWInput::SendKeyUp(sent);
      }
    });
  // The game re-creates its window now and then, and the user flips the setting.
  for (int round = 0; round < 200; ++round) {
    if (round % 10 == 0) {
      const auto old = game->MainWindowHandle();
      // The replacement is set before the old window is destroyed, so a sender that finds the old
      // one dead can already look up a live one.
      game->SetNextWindow(Sim::CreateWindow());
      Sim::DestroyWindow(old);
    }
    AppSettings::Default().SetInputDirectKeyboard(round % 3 != 0);
  }
  stop = true;
  // The flag is tested only between pairs, so each thread finishes its release before it ends; the
  // journal is balanced only after all have joined.
  for (auto& t : senders) t.join();
  // Every press was released the way it went out: per road, as many ups as downs.
  long posted = 0, synthesized = 0;
  for (const auto& e : Sim::Journal()) {
    if (e.kind == Sim::SinkEvent::Kind::Post) {
      EXPECT_NE(e.post.window, 0u);
      // Each down adds one and each up takes one away, so a press posted but released as
      // synthesized input would leave posted at 1 and synthesized at -1.
      posted += e.post.message == Native::WmKeyDown ? 1 : -1;
    } else if (e.kind == Sim::SinkEvent::Kind::Input) {
      synthesized += e.input.ki.dwFlags == 0 ? 1 : -1;
    }
  }
  EXPECT_EQ(posted, 0);
  EXPECT_EQ(synthesized, 0);
}

}  // namespace
}  // namespace Korvalin
