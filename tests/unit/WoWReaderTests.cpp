#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "native/ProcessList.h"
#include "tests/unit/WoWReaderFixture.h"

namespace Korvalin::WoWInfoReader {
namespace {

using Testing::GameImage;
namespace Sim = Native::Sim;

class WoWReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { Testing::ResetGameWorld(); }
  void TearDown() override { Testing::ResetGameWorld(); }
  static std::string Console() { return Sim::TakeConsoleOutput(); }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(WoWReaderTest, AttachesFindsAddressesAndLogsThem) {
  GameImage game;
  WoWReader::Open(Native::OpenProcessById(game.pid));
  ASSERT_TRUE(WoWReader::IsAttached());
  EXPECT_EQ(WoWReader::GameStateAddress(), GameImage::GameStateVar);
  EXPECT_EQ(WoWReader::AoeStateAddress(), GameImage::AoeVar);
  EXPECT_EQ(WoWReader::MouselookStateAddress(), GameImage::MouselookVar);
  EXPECT_EQ(WoWReader::PlayerBaseAddress(), GameImage::Player);
  EXPECT_EQ(WoWReader::WalkStateAddress(), GameImage::WalkVar);
  EXPECT_EQ(WoWReader::LoginStateAddress(), GameImage::LoginVar);
  const std::string log = Console();
  EXPECT_NE(log.find("Offset scan was successful!\nGameState:      C6F3A8\nAoeState:       C70000\n"
                     "MouselookState: C70010\nWalkState:      30007254\nPlayerBase:     300056EC\n"
                     "LoginState:     3000BF3C\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(Sim::OpenMemoryHandles(game.pid), 1);
  WoWReader::Close();
  EXPECT_EQ(Sim::OpenMemoryHandles(game.pid), 0);
  EXPECT_FALSE(WoWReader::HoldsProcess());
}

TEST_F(WoWReaderTest, ValuesFollowTheGame) {
  GameImage game;
  WoWReader::Open(Native::OpenProcessById(game.pid));
  ASSERT_TRUE(WoWReader::IsAttached());
  struct Case {
    uint8_t byte;
    bool mouselook, aoe;
  };
  // Mouselook counts only at 1, area targeting only at 2.
  for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}}) {
    game.SetMouselook(c.byte);
    game.SetAoe(c.byte);
    EXPECT_EQ(WoWReader::MouselookState(), ReadingOf(c.mouselook)) << int(c.byte);
    EXPECT_EQ(WoWReader::AoeState(), ReadingOf(c.aoe)) << int(c.byte);
  }
  game.SetWalk(1);
  EXPECT_EQ(WoWReader::MovementState(), 1);
  game.SetWalk(200);
  EXPECT_EQ(WoWReader::MovementState(), 200);
  game.SetHealth(-1, 5000);
  EXPECT_EQ(WoWReader::PlayerHealth(), (std::pair<int64_t, int64_t>{-1, 5000}));
  game.SetLogged(1);
  EXPECT_EQ(WoWReader::LoggedState(), Reading::Yes);
  game.SetLogged(0);
  EXPECT_EQ(WoWReader::LoggedState(), Reading::No);
}

// Once the game has ended every read fails: each state is not known (never "not logged in",
// which would put the mapper on the login screen), the health is none rather than 0, and no
// change is logged.
TEST_F(WoWReaderTest, AnEndedGameReadsAsNotKnown) {
  GameImage game;
  WoWReader::Open(Native::OpenProcessById(game.pid));
  ASSERT_TRUE(WoWReader::IsAttached());
  game.SetGameState(1);
  game.SetLogged(1);
  game.SetHealth(40, 50);
  ASSERT_EQ(WoWReader::GameState(), Reading::Yes);
  ASSERT_EQ(WoWReader::LoggedState(), Reading::Yes);
  Console();
  Sim::EndProcess(game.pid);
  ASSERT_TRUE(WoWReader::IsAttached()) << "until the watcher closes it";
  EXPECT_EQ(WoWReader::GameState(), Reading::Unknown);
  EXPECT_EQ(WoWReader::LoggedState(), Reading::Unknown);
  EXPECT_EQ(WoWReader::MouselookState(), Reading::Unknown);
  EXPECT_EQ(WoWReader::AoeState(), Reading::Unknown);
  EXPECT_EQ(WoWReader::PlayerHealth(), std::nullopt);
  EXPECT_EQ(Console().find("changed: "), std::string::npos);
}

TEST_F(WoWReaderTest, StateChangesAreLoggedOnce) {
  GameImage game;
  WoWReader::Open(Native::OpenProcessById(game.pid));
  // The last logged value outlives Close and Open; start from a known one.
  game.SetGameState(0);
  WoWReader::GameState();
  Console();
  std::string log;
  for (uint8_t b : {0, 1, 1, 0, 0}) {
    game.SetGameState(b);
    EXPECT_EQ(WoWReader::GameState(), ReadingOf(b != 0));
    log += Console();
  }
  EXPECT_EQ(Count(log, "GameState changed: "), 2) << log;
  EXPECT_LT(log.find("GameState changed: 1"), log.find("GameState changed: 0"));
  game.SetGameState(2);
  EXPECT_EQ(WoWReader::GameState(), Reading::Yes);
  log = Console();
  EXPECT_NE(log.find("GameState unexpected value: 2"), std::string::npos);
  EXPECT_NE(log.find("GameState changed: 2"), std::string::npos);
}

// The login and game states are read on every 5 ms mapper pass: an unexpected byte that
// stays is logged once, with its change, not on every read.
TEST_F(WoWReaderTest, AnUnexpectedStateByteIsLoggedOncePerChange) {
  GameImage game;
  WoWReader::Open(Native::OpenProcessById(game.pid));
  ASSERT_TRUE(WoWReader::IsAttached());
  struct Case {
    const char* name;
    void (GameImage::*set)(uint8_t) const;
    Reading (*read)();
  };
  for (const Case& c : {Case{"LoggedState", &GameImage::SetLogged, &WoWReader::LoggedState},
                        Case{"GameState", &GameImage::SetGameState, &WoWReader::GameState}}) {
    SCOPED_TRACE(c.name);
    (game.*c.set)(0);
    c.read();
    Console();
    std::string log;
    for (uint8_t b : {5, 5, 5, 5, 7, 7, 1, 5}) {
      (game.*c.set)(b);
      EXPECT_EQ(c.read(), ReadingOf(b != 0));
      log += Console();
    }
    const std::string unexpected = std::string(c.name) + " unexpected value: ";
    EXPECT_EQ(Count(log, unexpected + "5"), 2) << log;
    EXPECT_EQ(Count(log, unexpected + "7"), 1) << log;
    EXPECT_EQ(Count(log, unexpected), 3) << log;
    EXPECT_EQ(Count(log, std::string(c.name) + " changed: "), 4) << log;
    EXPECT_LT(log.find(unexpected + "5"), log.find(std::string(c.name) + " changed: 5")) << "the reason first";
  }
}

TEST_F(WoWReaderTest, AttachingAndClosingAreAnnounced) {
  std::atomic<int> changes{0};
  const auto token = WoWReader::AttachedChanged().Add([&] { ++changes; });
  GameImage game;
  WoWReader::Open(Native::OpenProcessById(game.pid));
  EXPECT_TRUE(WoWReader::IsAttached());
  EXPECT_EQ(changes.load(), 1);
  WoWReader::Close();
  EXPECT_EQ(changes.load(), 2);
  WoWReader::AttachedChanged().Remove(token);
}

TEST_F(WoWReaderTest, DetachedValuesWithoutTouchingTheGame) {
  GameImage game;
  game.SetGameState(1);
  game.SetHealth(100, 100);
  game.SetLogged(1);
  // Never attached.
  EXPECT_EQ(WoWReader::GameState(), Reading::Unknown);
  EXPECT_EQ(WoWReader::LoggedState(), Reading::Unknown);
  EXPECT_EQ(WoWReader::PlayerHealth(), std::nullopt);
  // Attached, then memory reading switched off: detached at once, handle still held.
  WoWReader::Open(Native::OpenProcessById(game.pid));
  ASSERT_TRUE(WoWReader::IsAttached());
  AppSettings::Default().SetEnableMemoryReading(false);
  EXPECT_FALSE(WoWReader::IsAttached());
  EXPECT_TRUE(WoWReader::HoldsProcess());
  EXPECT_EQ(WoWReader::GameState(), Reading::Unknown);
  EXPECT_EQ(WoWReader::MovementState(), 0);
  EXPECT_EQ(WoWReader::PlayerHealth(), std::nullopt);
}

TEST_F(WoWReaderTest, OpenFailuresAreLoggedAndHoldNothing) {
  struct Case {
    const char* what;
    std::optional<bool> gameWow64;
    std::optional<bool> selfWow64;
    bool denyOpen;
    const char* line;
  };
  const Case cases[] = {
      {"64-bit game", false, true, false, "Unable to open process for memory reading. the process is not a 32 bit process."},
      {"unanswered query", std::nullopt, true, false,
       "Unable to open process for memory reading. the process is not a 32 bit process."},
      {"open refused", true, true, true, "Unable to open process for memory reading. an unknown error occurred."},
  };
  for (const auto& c : cases) {
    Testing::ResetGameWorld();
    Sim::VirtualProcess p;
    p.name = "Wow";
    p.moduleSize = 0x1000;
    p.wow64 = c.gameWow64;
    const uint32_t pid = Sim::AddProcess(p);
    Sim::SetCurrentProcessWow64(c.selfWow64);
    Sim::DenyMemoryOpen(pid, c.denyOpen);
    WoWReader::Open(Native::OpenProcessById(pid));
    EXPECT_FALSE(WoWReader::HoldsProcess()) << c.what;
    EXPECT_NE(Console().find(c.line), std::string::npos) << c.what;
    EXPECT_EQ(Sim::OpenMemoryHandles(pid), 0) << c.what;
  }
  // 32-bit Windows: neither process is emulated, the game qualifies.
  Testing::ResetGameWorld();
  GameImage game;
  Sim::SetCurrentProcessWow64(false);
  // The fixture's game says true; make a fresh one that says false.
  Sim::VirtualProcess p;
  p.name = "Wow";
  p.wow64 = false;
  p.moduleSize = 0x10;
  WoWReader::Open(Native::OpenProcessById(Sim::AddProcess(p)));
  EXPECT_TRUE(WoWReader::HoldsProcess());
}

TEST_F(WoWReaderTest, MissingPatternNamesItAndKeepsWhatWasFound) {
  GameImage game(false);
  Sim::WriteMemory(game.pid, GameImage::Base + 0x1000, GameImage::GameStateCode(GameImage::GameStateVar));
  WoWReader::Open(Native::OpenProcessById(game.pid));
  EXPECT_FALSE(WoWReader::IsAttached());
  EXPECT_TRUE(WoWReader::HoldsProcess());  // opened, not loaded: the next Open closes it first
  EXPECT_EQ(WoWReader::GameStateAddress(), GameImage::GameStateVar);
  EXPECT_NE(Console().find("Offset scan failed: Unable to match pattern for AoeState"), std::string::npos);
  game.SetGameState(1);
  EXPECT_EQ(WoWReader::GameState(), Reading::Unknown);

  // A client of another build: nothing matches.
  Testing::ResetGameWorld();
  GameImage other(false);
  WoWReader::Open(Native::OpenProcessById(other.pid));
  EXPECT_NE(Console().find("Offset scan failed: Unable to match pattern for GameState"), std::string::npos);
  // A second Open closes the first handle before it opens a new one.
  WoWReader::Open(Native::OpenProcessById(other.pid));
  EXPECT_EQ(Sim::OpenMemoryHandles(other.pid), 1);
}

TEST_F(WoWReaderTest, BrokenChainsEndAtTheLastStepWithoutLogging) {
  GameImage game;
  WoWReader::Open(Native::OpenProcessById(game.pid));
  ASSERT_TRUE(WoWReader::IsAttached());
  // The login state last logged outlives a close; a read of 0 now keeps an earlier test's
  // value out of what this one expects.
  game.SetLogged(0);
  WoWReader::LoggedState();
  Console();
  // A zero pointer early in the shared part of the player and walk chains: the chain ends in
  // unmapped memory, so the health is not known.
  Sim::WriteU32(game.pid, GameImage::Node1 + 0x34, 0);
  EXPECT_EQ(WoWReader::PlayerHealth(), std::nullopt);
  EXPECT_EQ(WoWReader::PlayerBaseAddress(), 0x6ECu);
  EXPECT_EQ(WoWReader::MovementState(), 0);
  EXPECT_EQ(WoWReader::WalkStateAddress(), 0x254u);
  // The login chain: its one pointer unreadable (unmapped) gives 0 + step.
  Sim::WriteU32(game.pid, GameImage::Base + 0x879CE0, 0x7FFF0000);
  EXPECT_EQ(WoWReader::LoggedState(), Reading::Unknown);
  EXPECT_EQ(WoWReader::LoginStateAddress(), 0x7FFF0000u + 0x2F3C);
  EXPECT_EQ(Console(), "");
  // Chains are walked afresh at each read: a repaired chain is followed again.
  Sim::WriteU32(game.pid, GameImage::Node1 + 0x34, GameImage::Node2);
  game.SetHealth(70, 80);
  EXPECT_EQ(WoWReader::PlayerHealth(), (std::pair<int64_t, int64_t>{70, 80}));
}

TEST_F(WoWReaderTest, FailingModuleQueryKeepsThePreviousAddress) {
  GameImage game;
  WoWReader::Open(Native::OpenProcessById(game.pid));
  ASSERT_TRUE(WoWReader::IsAttached());
  game.SetHealth(10, 20);
  Console();
  Sim::FailModuleQuery(game.pid, true);
  EXPECT_EQ(WoWReader::PlayerHealth(), (std::pair<int64_t, int64_t>{10, 20}));
  EXPECT_NE(Console().find("Pointer update failed: "), std::string::npos);
}

TEST_F(WoWReaderTest, CloseWaitsForReadsInProgress) {
  GameImage game;
  WoWReader::Open(Native::OpenProcessById(game.pid));
  ASSERT_TRUE(WoWReader::IsAttached());
  game.SetHealth(50, 100);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop) {
        const auto h = WoWReader::PlayerHealth();
        if (h) {
          EXPECT_EQ(h->first, 50);  // a read in a Close or an Open gives none, never 0
        }
        (void)WoWReader::GameState();
        ++reads;
      }
    });
  for (int i = 0; i < 20; ++i) {
    WoWReader::Close();
    WoWReader::Open(Native::OpenProcessById(game.pid));
  }
  while (reads < 100) std::this_thread::yield();
  stop = true;
  for (auto& t : readers) t.join();
  WoWReader::Close();
  EXPECT_EQ(Sim::OpenMemoryHandles(game.pid), 0);
}

}  // namespace
}  // namespace Korvalin::WoWInfoReader
