// End to end: the real Korvalin.exe in console mode reads a stand-in game's memory, keeps the
// game's ConsolePort file in step and rumbles a stand-in XInput pad on damage. The game is the
// stand-in "Wow.exe", whose image carries the memory reader's byte patterns and whose pointer
// chains a test sets through shared memory; the pad is the stand-in xinput1_4.dll, which
// records every vibration Korvalin asks for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ConsolePort/BindDictionary.h"
#include "ConsolePort/BindWriter.h"
#include "StandIns.h"
#include "base/DateTime.h"
#include "bindings/BindManager.h"
#include "bindings/Defaults.h"
#include "native/Environment.h"
#include "wow_standin/GameMemoryShared.h"

namespace Korvalin::E2e {
namespace {
namespace fs = std::filesystem;
using KorvalinWowStandin::GameValues;

class GameE2e : public ::testing::Test {
 protected:
  void TearDown() override {
    KillProcessesNamed(L"Korvalin.exe");
    KillProcessesNamed(L"Wow.exe");
  }
};

// The file Korvalin must write for the built-in style-0 bindings, an Xbox pad (or none) and
// the given stamp.
std::string ExpectedAddonFile(const DateTime& stamp) {
  ConsolePort::BindDictionary::Inputs in;
  for (const auto& b : Keybindings::Defaults::KeybindStyles::GetDefault(0))
    in.Bindings.push_back({b.BindType, static_cast<int32_t>(b.Key)});
  in.ButtonStyle = 0;
  in.BindingsModified = stamp;
  return ConsolePort::BindDictionary(in).FillTemplate(ConsolePort::BindWriter::Template());
}

TEST_F(GameE2e, MemoryReadingConsolePortFileLoginKeysAndDamageRumble) {
  ASSERT_TRUE(fs::exists(StubDll())) << Narrow(StubDll().wstring());
  ASSERT_TRUE(fs::exists(WowExe())) << Narrow(WowExe().wstring());
  StubPads pads;
  SharedBlock<GameValues> game(KorvalinWowStandin::kMappingName, KorvalinWowStandin::kMagic);
  ASSERT_TRUE(pads.Ok() && game.Ok());
  KorvalinXInputStub::Lock(pads.operator->());
  pads->pads[0].connected = 1;
  pads->pads[0].batteryType = 2;
  pads->pads[0].batteryLevel = 3;
  KorvalinXInputStub::Unlock(pads.operator->());
  InstalledStub stub;
  KorvalinDllOverride override;
  TempFolder folder;

  // The game's folder, with the add-on's file as its installation left it, a day old.
  const fs::path gameFolder = folder / L"game";
  fs::create_directories(gameFolder);
  ASSERT_TRUE(CopyFileW(WowExe().c_str(), (gameFolder / L"Wow.exe").c_str(), FALSE));
  const fs::path addon = ConsolePort::BindWriter::AddonFilePath(gameFolder);
  fs::create_directories(addon.parent_path());
  ASSERT_TRUE(WriteFileText(addon, "-- Tallyrig bindings\r\n"));
  ASSERT_TRUE(SetFileAge(addon, 86400));

  // Memory reading on; the bindings changed a minute ago.
  const int64_t now = Native::GetLocalNow().localTicks;
  const DateTime stamp{now - now % DateTime::TicksPerSecond - 60 * DateTime::TicksPerSecond, DateTimeKind::Local};
  // A bindings file of its own, so the start-up does not stamp a change for fresh defaults.
  ASSERT_TRUE(WriteFileText(folder / L"keybinds.json",
                            Keybindings::BindManager::Serialize({Keybindings::Defaults::KeybindStyles::GetDefault(0)})));
  ASSERT_TRUE(WriteFileText(folder / L"settings.json", "{\r\n  \"EnableMemoryReading\": true,\r\n  \"BindingsModified\": \"" +
                                                           FormatIso8601(stamp) + "\"\r\n}"));

  // The game at its login screen.
  game->gameState = 0;
  game->loggedIn = 0;
  LaunchOptions wow;
  wow.program = gameFolder / L"Wow.exe";
  wow.workingFolder = gameFolder;
  wow.stdoutFile = gameFolder / L"wow-stdout.txt";
  auto standin = Launch(wow);
  ASSERT_TRUE(standin);
  const fs::path keys = gameFolder / L"wow-keys.txt";
  ASSERT_TRUE(WaitForFileText(keys, "ready\n")) << ReadFileText(keys);
  ASSERT_TRUE(WaitUntil([&] { return game->laidOut != 0; }, kStartTimeout));

  LaunchOptions options;
  options.program = KorvalinExe();
  options.workingFolder = folder.Path();
  options.args = {L"-nogui", L"--ignore-mutex"};
  options.environment = {{L"WINEDLLOVERRIDES", L"mscoree,mshtml=;xinput1_4,xinput1_3=n"}};
  auto korvalin = Launch(options);
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(korvalin->WaitForStdout("Found game process: [" + std::to_string(standin->Id()) + ": Wow]"))
      << korvalin->Stdout();
  ASSERT_TRUE(korvalin->WaitForStdout("Offset scan was successful!")) << korvalin->Stdout();

  // The add-on file, rewritten whole, then the reload chord in the game's window.
  const std::string expected = ExpectedAddonFile(stamp);
  ASSERT_TRUE(WaitUntil([&] { return ReadFileText(addon) == expected; }, kStartTimeout))
      << ReadFileText(addon) << "\nexpected:\n" << expected << "\n" << korvalin->Stdout();
  const std::string chord =
      "WM_KEYDOWN 0xA4 0x00000000\nWM_KEYDOWN 0xA2 0x00000000\nWM_KEYDOWN 0xA0 0x00000000\n"
      "WM_KEYDOWN 0x7B 0x00000000\nWM_KEYUP 0x7B 0x00000000\nWM_KEYUP 0xA0 0x00000000\n"
      "WM_KEYUP 0xA2 0x00000000\nWM_KEYUP 0xA4 0x00000000\n";
  ASSERT_TRUE(WaitForFileText(keys, chord)) << ReadFileText(keys);

  // On the login screen the pad's B button is Enter.
  ASSERT_TRUE(korvalin->WaitForStdout("Selected controller: XInput 0")) << korvalin->Stdout();
  auto press = [&](uint16_t buttons) {
    KorvalinXInputStub::Lock(pads.operator->());
    pads->pads[0].buttons = buttons;
    ++pads->pads[0].packet;
    KorvalinXInputStub::Unlock(pads.operator->());
  };
  press(0x2000);
  ASSERT_TRUE(WaitForFileText(keys, "WM_KEYDOWN 0x0D 0x00000000\n")) << ReadFileText(keys) << korvalin->Stdout();
  press(0);
  ASSERT_TRUE(WaitForFileText(keys, "WM_KEYUP 0x0D 0x00000000\n")) << ReadFileText(keys);

  // In the world with full health, then a hit that halves it: one damage rumble, 155 on both
  // motors, through XInputSetState.
  game->health = 1000;
  game->maxHealth = 1000;
  game->loggedIn = 1;
  game->gameState = 1;
  ASSERT_TRUE(korvalin->WaitForStdout("GameState changed: 1")) << korvalin->Stdout();
  Sleep(300);  // several 5 ms feedback passes read the full health first
  game->health = 500;
  ASSERT_TRUE(korvalin->WaitForStdout("Rumble 155 155 1750")) << korvalin->Stdout();
  bool rumbled = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        KorvalinXInputStub::Lock(pads.operator->());
        for (uint32_t i = 0; i < pads->setStateCount && i < KorvalinXInputStub::kMaxSetStates; ++i) {
          const auto& call = pads->setStates[i];
          if (call.userIndex == 0 && call.left == call.right && call.left >= 39834 && call.left <= 39835) rumbled = true;
        }
        KorvalinXInputStub::Unlock(pads.operator->());
        return rumbled;
      },
      kStartTimeout));

  // The game ends: the watcher hears of it from the game's process handle, logs it and lets go
  // of the game; the console program runs on. (The wake's speed is for the benchmarks; the
  // line below only reports it.)
  const auto ended = std::chrono::steady_clock::now();
  standin->Kill(0);
  ASSERT_TRUE(korvalin->WaitForStdout("Process [" + std::to_string(standin->Id()) + ": Wow] has exited"))
      << korvalin->Stdout();
  const auto seen = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended);
  std::printf("game end logged %lld ms after it ended (output polled every 20 ms)\n", static_cast<long long>(seen.count()));
  EXPECT_TRUE(korvalin->Running());
}

TEST_F(GameE2e, GameStartedFromANonAsciiFolderGetsItsConsolePortFile) {
  ASSERT_TRUE(fs::exists(WowExe())) << Narrow(WowExe().wstring());
  SharedBlock<GameValues> game(KorvalinWowStandin::kMappingName, KorvalinWowStandin::kMagic);
  ASSERT_TRUE(game.Ok());
  game->gameState = 0;
  game->loggedIn = 0;
  // Names outside every ANSI code page, for the working folder and the game's folder.
  const std::wstring name = L"W\u00f6rld Spiele \u041c\u0438\u0440 \u4e16\u754c";
  TempFolder parent;
  const fs::path folder = parent / (L"Arbeit " + name);
  const fs::path gameFolder = folder / name;
  fs::create_directories(gameFolder);
  ASSERT_TRUE(CopyFileW(WowExe().c_str(), (gameFolder / L"Wow.exe").c_str(), FALSE));
  const fs::path addon = ConsolePort::BindWriter::AddonFilePath(gameFolder);
  fs::create_directories(addon.parent_path());
  ASSERT_TRUE(WriteFileText(addon, "-- Tallyrig bindings\r\n"));
  ASSERT_TRUE(SetFileAge(addon, 86400));

  const int64_t now = Native::GetLocalNow().localTicks;
  const DateTime stamp{now - now % DateTime::TicksPerSecond - 60 * DateTime::TicksPerSecond, DateTimeKind::Local};
  ASSERT_TRUE(WriteFileText(folder / L"keybinds.json",
                            Keybindings::BindManager::Serialize({Keybindings::Defaults::KeybindStyles::GetDefault(0)})));
  ASSERT_TRUE(WriteFileText(folder / L"settings.json", "{\r\n  \"EnableMemoryReading\": true,\r\n  \"BindingsModified\": \"" +
                                                           FormatIso8601(stamp) + "\"\r\n}"));

  // Started through "-rg:", the game runs in Korvalin's working folder and writes its key log there.
  auto korvalin = LaunchKorvalin(folder, {L"-nogui", L"--ignore-mutex", L"-rg:" + (gameFolder / L"Wow.exe").wstring()});
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(korvalin->WaitForStdout("Offset scan was successful!")) << korvalin->Stdout();
  const std::string expected = ExpectedAddonFile(stamp);
  ASSERT_TRUE(WaitUntil([&] { return ReadFileText(addon) == expected; }, kStartTimeout))
      << ReadFileText(addon) << "\n" << korvalin->Stdout();
  // The log names the file in UTF-8.
  EXPECT_NE(korvalin->Stdout().find("Writing ConsolePort bind configuration to " + Narrow(addon.wstring())),
            std::string::npos)
      << korvalin->Stdout();
}

TEST_F(GameE2e, ConsoleModeWatcherStopsWhenTheStartedGameEnds) {
  ASSERT_TRUE(fs::exists(WowExe()));
  TempFolder folder;
  auto korvalin = LaunchKorvalin(folder.Path(), {L"-nogui", L"--ignore-mutex", L"-rg:" + ProbeExe().wstring(), L"-dterm"});
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(korvalin->WaitForStdout("has exited")) << korvalin->Stdout();
  // The watcher has stopped: a game started now is not found, and the program runs on.
  LaunchOptions wow;
  wow.program = WowExe();
  wow.workingFolder = folder.Path();
  wow.stdoutFile = folder / L"wow-stdout.txt";
  auto standin = Launch(wow);
  ASSERT_TRUE(standin);
  ASSERT_TRUE(WaitForFileText(folder / L"wow-keys.txt", "ready\n"));
  EXPECT_FALSE(korvalin->WaitForStdout("Found game process", 1500ms)) << korvalin->Stdout();
  EXPECT_TRUE(korvalin->Running());
}

}  // namespace
}  // namespace Korvalin::E2e
