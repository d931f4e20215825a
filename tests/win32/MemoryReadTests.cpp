// The real process list and ReadProcessMemory against a child process: this test program
// started again as a stand-in game whose image carries the reader's patterns and chains.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "settings/AppSettings.h"
#include "game/ProcessManager.h"
#include "game/WoWReader.h"
#include "native/Memory.h"
#include "native/Process.h"
#include "native/ProcessList.h"
#include "native/Timer.h"

// The stand-in game's image. The store instructions sit in .data with their address
// operands filled in at run time (external linkage keeps the otherwise unread
// arrays and their stores in the image); the big zeroed block stretches the image over both chain
// starts so the chain roots can be written inside it.
unsigned char g_gameStateCode[24] = {0x5F, 0xC7, 0x05, 0, 0, 0, 0, 1, 0, 0, 0, 0x5E,
                                     0x5D, 0xC3, 0x33, 0xF6, 0xE9, 1, 2, 3, 4, 0xCC, 0xCC, 0xCC};
unsigned char g_aoeCode[24] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0xA3, 0, 0, 0, 0, 0x5D,
                               0xC3, 0xCC, 0xCC, 0xCC, 0x55, 0x8B, 0xEC, 0x56, 0x57, 0x8B, 0x7D, 0x08};
unsigned char g_mouselookCode[25] = {0x89, 0x0D, 0, 0, 0, 0, 0x89, 0x4D, 0xDC, 0x89, 0x55, 0xE8, 0x75,
                                     0x05, 0xB8, 1, 2, 3, 4, 0x8B, 0x4D, 0x08, 0x89, 0x45, 0xEC};
unsigned char g_bigImage[0x00A00000];
volatile uint32_t g_ready = 0;

struct Player {
  int32_t health;
  unsigned char gap[0xA28 - 4];
  int32_t maxHealth;
};
volatile uint8_t g_gameState, g_aoeState, g_mouselook, g_walk, g_logged;
Player g_player;
uint32_t g_nodes[5][0x600];  // player chain nodes, large enough for every step
uint32_t g_walkNodes[2][0x100];


namespace {

using Korvalin::AppSettings;
using Korvalin::WoWInfoReader::Reading;
using Korvalin::WoWInfoReader::WoWReader;
namespace Native = Korvalin::Native;

uint32_t Address(const volatile void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
void Put(uint32_t address, uint32_t value) { std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), &value, 4); }
uint32_t Base() { return Address(GetModuleHandleW(nullptr)); }

const wchar_t* kReleaseVar = L"KORVALIN_MEMTEST_RELEASE";

void LayOutGame() {
  auto operand = [](unsigned char* code, int at, const volatile void* var) {
    const uint32_t a = Address(var);
    std::memcpy(code + at, &a, 4);
  };
  operand(g_gameStateCode, 3, &g_gameState);
  operand(g_aoeCode, 7, &g_aoeState);
  operand(g_mouselookCode, 2, &g_mouselook);
  const uint32_t base = Base();
  const uint32_t big = Address(g_bigImage);
  ASSERT_LE(big, base + 0x879CE0);
  ASSERT_GE(big + sizeof g_bigImage, base + 0x8D87A8 + 4);
  // Player chain: base+8D87A8 -> n0 (+34) -> n1 (+24) -> n2 (+4DC) -> n3 (+3E8) -> n4; player = n4 + 6EC.
  Put(base + 0x8D87A8, Address(g_nodes[0]));
  Put(Address(g_nodes[0]) + 0x34, Address(g_nodes[1]));
  Put(Address(g_nodes[1]) + 0x24, Address(g_nodes[2]));
  Put(Address(g_nodes[2]) + 0x4DC, Address(g_nodes[3]));
  Put(Address(g_nodes[3]) + 0x3E8, Address(&g_player) - 0x6EC);
  Put(Address(g_nodes[2]) + 0x578, Address(g_walkNodes[0]));
  Put(Address(g_walkNodes[0]) + 0x4, Address(&g_walk) - 0x254);
  Put(base + 0x879CE0, Address(&g_logged) - 0x2F3C);
  g_player.health = 1234;
  g_player.maxHealth = 5678;
  g_gameState = 1;
  g_logged = 1;
  g_walk = 1;
  g_aoeState = 2;
  g_mouselook = 0;
  g_ready = 0x600D;
}

// Runs only inside the child: lays out the game, then waits for the parent's release event.
TEST(MemoryChild, DISABLED_StandInGame) {
  LayOutGame();
  wchar_t name[128] = {};
  ASSERT_GT(GetEnvironmentVariableW(kReleaseVar, name, 128), 0u);
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, name);
  ASSERT_NE(release, nullptr);
  WaitForSingleObject(release, 60000);
  CloseHandle(release);
}

class StandInGame {
 public:
  StandInGame() {
    static int instance = 0;
    const std::wstring name = L"KorvalinMemtest" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++instance);
    release_ = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    SetEnvironmentVariableW(kReleaseVar, name.c_str());
    // A copy of this program named as the game, so the watcher's default names find it.
    wchar_t self[MAX_PATH], temp[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path folder = std::filesystem::path(temp) / ("korvalin-game-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(instance));
    std::filesystem::create_directories(folder);
    exe_ = folder / "Wow.exe";
    CopyFileW(self, exe_.c_str(), FALSE);
    started_ = Native::StartProcess(exe_, "--gtest_also_run_disabled_tests --gtest_filter=MemoryChild.DISABLED_StandInGame").process;
  }
  ~StandInGame() {
    End();
    CloseHandle(release_);
    std::error_code ec;
    std::filesystem::remove_all(exe_.parent_path(), ec);
  }
  void End() {
    SetEvent(release_);
    if (started_) {
      for (int i = 0; i < 1000 && !started_->HasExited(); ++i) Sleep(10);
    }
  }
  uint32_t Id() const { return started_ ? started_->Id() : 0; }
  std::shared_ptr<Native::Process> Started() const { return started_; }
  // Waits until the child has laid out its image.
  bool WaitReady() {
    auto memory = Native::OpenProcessMemory(Id());
    if (!memory) return false;
    const uint32_t flagRva = Address(&g_ready) - Base();
    for (int i = 0; i < 2000; ++i) {
      try {
        auto p = Native::OpenProcessById(Id());
        uint32_t flag = 0;
        if (p && memory->Read(p->MainModuleBase() + flagRva, &flag, 4) && flag == 0x600D) return true;
      } catch (const std::exception&) {
        // not listed with its modules yet
      }
      Sleep(10);
    }
    return false;
  }

 private:
  HANDLE release_ = nullptr;
  std::filesystem::path exe_;
  std::shared_ptr<Native::Process> started_;
};

TEST(Win32ProcessList, ListsThisProgramWithItsModule) {
  std::shared_ptr<Native::Process> self;
  for (auto& p : Native::EnumerateProcesses())
    if (p->Id() == GetCurrentProcessId()) self = p;
  ASSERT_TRUE(self);
  EXPECT_EQ(self->Name(), "korvalin_win32_tests");
  EXPECT_FALSE(self->HasExited());
  EXPECT_EQ(self->MainModuleBase(), Base());
  EXPECT_GT(self->MainModuleSize(), sizeof g_bigImage);
  EXPECT_EQ(self->MainModuleFileName().filename().wstring(), L"korvalin_win32_tests.exe");
  ASSERT_TRUE(Native::CurrentProcessIsWow64().has_value());
  EXPECT_EQ(self->IsWow64(), Native::CurrentProcessIsWow64());
  EXPECT_EQ(Native::OpenProcessById(0xFFFFFFF0u), nullptr);
}

// The search by name reads the listing in place: this program is found by its lower-cased
// name (as the game watcher's entries are written), and nothing else is.
TEST(Win32ProcessList, FindsProcessesByTheirLowerCasedName) {
  const auto found = Native::FindProcessesNamed({"no-such-program", "korvalin_win32_tests"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->Id(), GetCurrentProcessId());
  EXPECT_EQ(found[0]->Name(), "korvalin_win32_tests");
  EXPECT_FALSE(found[0]->HasExited());
  EXPECT_TRUE(Native::FindProcessesNamed({"KORVALIN_WIN32_TESTS"}).empty());
  EXPECT_TRUE(Native::FindProcessesNamed({"korvalin_win32_tests.exe"}).empty());
  EXPECT_TRUE(Native::FindProcessesNamed({}).empty());
}

// A 64-bit game ("wow-64") cannot have its modules listed by this 32-bit program, but its
// executable's folder (where the ConsolePort file lives) is still known.
TEST(Win32ProcessList, SixtyFourBitProcessTellsItsExecutable) {
  if (Native::CurrentProcessIsWow64() != true) GTEST_SKIP() << "no 64-bit processes on this system";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  wchar_t command[] = L"C:\\windows\\sysnative\\cmd.exe /c ping -n 30 127.0.0.1 >nul";
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi));
  auto process = Native::OpenProcessById(pi.dwProcessId);
  ASSERT_TRUE(process);
  EXPECT_EQ(process->IsWow64(), std::optional<bool>(false));
  std::wstring file = process->MainModuleFileName().filename().wstring();
  for (auto& c : file) c = static_cast<wchar_t>(towlower(c));
  EXPECT_EQ(file, L"cmd.exe");
  EXPECT_FALSE(process->MainModuleFileName().parent_path().empty());
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 5000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST(Win32Memory, ReaderAttachesToARealProcess) {
  StandInGame game;
  ASSERT_NE(game.Id(), 0u);
  ASSERT_TRUE(game.WaitReady());
  auto process = Native::OpenProcessById(game.Id());
  ASSERT_TRUE(process);
  AppSettings::Default().SetEnableMemoryReading(true);
  WoWReader::Open(process);
  ASSERT_TRUE(WoWReader::IsAttached());
  EXPECT_EQ(WoWReader::GameStateAddress() - process->MainModuleBase(), Address(&g_gameState) - Base());
  EXPECT_EQ(WoWReader::GameState(), Reading::Yes);
  EXPECT_EQ(WoWReader::LoggedState(), Reading::Yes);
  EXPECT_EQ(WoWReader::AoeState(), Reading::Yes);
  EXPECT_EQ(WoWReader::MouselookState(), Reading::No);
  EXPECT_EQ(WoWReader::MovementState(), 1);
  EXPECT_EQ(WoWReader::PlayerHealth(), (std::pair<int64_t, int64_t>{1234, 5678}));

  // After the game ends every read fails: no state is known, no health either.
  game.End();
  EXPECT_TRUE(process->HasExited());
  EXPECT_EQ(WoWReader::GameState(), Reading::Unknown);
  EXPECT_EQ(WoWReader::LoggedState(), Reading::Unknown);
  EXPECT_EQ(WoWReader::MouselookState(), Reading::Unknown);
  EXPECT_EQ(WoWReader::PlayerHealth(), std::nullopt);
  WoWReader::Close();
  EXPECT_FALSE(WoWReader::HoldsProcess());
}

// Both kinds of process object (listed, and started by this program) tell of their end
// through the system's wait on their handle; a watch dropped before the end never calls.
TEST(Win32ProcessList, ExitWatchesCallWhenTheProcessEnds) {
  StandInGame game;
  ASSERT_TRUE(game.WaitReady());
  auto listed = Native::OpenProcessById(game.Id());
  ASSERT_TRUE(listed);
  Native::WakeEvent listedEnded, startedEnded;
  std::atomic<int> dropped{0};
  auto listedWatch = listed->WatchExit([&] { listedEnded.Set(); });
  auto startedWatch = game.Started()->WatchExit([&] { startedEnded.Set(); });
  auto droppedWatch = listed->WatchExit([&] { ++dropped; });
  ASSERT_TRUE(listedWatch);
  ASSERT_TRUE(startedWatch);
  ASSERT_TRUE(droppedWatch);
  EXPECT_FALSE(listedEnded.WaitFor(std::chrono::milliseconds(50))) << "the game still runs";
  droppedWatch.reset();
  game.End();
  // Generous bounds: this checks that the calls come, not how fast.
  EXPECT_TRUE(listedEnded.WaitFor(std::chrono::seconds(10)));
  EXPECT_TRUE(startedEnded.WaitFor(std::chrono::seconds(10)));
  EXPECT_EQ(dropped, 0);
  // Watching an ended process calls at once.
  Native::WakeEvent late;
  auto lateWatch = listed->WatchExit([&] { late.Set(); });
  ASSERT_TRUE(lateWatch);
  EXPECT_TRUE(late.WaitFor(std::chrono::seconds(10)));
}

TEST(Win32Memory, WatcherFindsFollowsAndLetsGoOfTheGame) {
  using Korvalin::WorldOfWarcraft::ProcessManager;
  StandInGame game;
  ASSERT_TRUE(game.WaitReady());
  AppSettings::Default().SetEnableMemoryReading(true);
  ProcessManager::SetGameProcess(nullptr);
  ProcessManager::Start();
  bool attached = false;
  for (int i = 0; i < 1000 && !attached; ++i) {
    attached = WoWReader::IsAttached();
    Sleep(10);
  }
  ASSERT_TRUE(attached);
  const auto followed = ProcessManager::GameProcess();
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->Id(), game.Id());
  EXPECT_EQ(followed->Name(), "Wow");
  EXPECT_EQ(WoWReader::PlayerHealth(), (std::pair<int64_t, int64_t>{1234, 5678}));
  // The game ends: the watcher drops it and closes the reader.
  game.End();
  bool released = false;
  for (int i = 0; i < 1000 && !released; ++i) {
    released = !ProcessManager::GameRunning() && !WoWReader::HoldsProcess();
    Sleep(10);
  }
  EXPECT_TRUE(released);
  ProcessManager::Stop();
}

}  // namespace

namespace {

// "-rg:" with "-dterm" hands the watcher the process it started; it must be followed with its
// window and module known, and its end must be seen.
TEST(Win32Memory, HandedOverStartedProcessIsComplete) {
  using Korvalin::WorldOfWarcraft::ProcessManager;
  StandInGame game;
  ASSERT_TRUE(game.WaitReady());
  ProcessManager::SetGameProcess(game.Started());
  const auto followed = ProcessManager::GameProcess();
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->Id(), game.Id());
  EXPECT_EQ(followed->Name(), "Wow");
  EXPECT_NE(followed->MainModuleBase(), 0u);
  EXPECT_EQ(followed->MainModuleFileName().filename().wstring(), L"Wow.exe");
  EXPECT_EQ(followed->IsWow64(), Native::CurrentProcessIsWow64());
  EXPECT_FALSE(followed->HasExited());
  game.End();
  EXPECT_TRUE(followed->HasExited());
  ProcessManager::SetGameProcess(nullptr);
}

}  // namespace
