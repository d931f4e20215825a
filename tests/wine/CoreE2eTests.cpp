// End-to-end tests of the application core: the real Korvalin.exe under Wine, started in a
// temporary working folder with its standard output captured.
#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace Korvalin::E2e {
namespace {
namespace fs = std::filesystem;

const std::string kStarting = "Tallyrig is now starting...";

std::string HelpText() {
  return "Available commands:\r\n\r\n"
         "-h / --help                 : displays information for all available command line arguments\r\n"
         "-rg:path_to_wow.exe         : launches the game process given it's path eg.: -rg:C:\\Wow\\Wow.exe\r\n"
         "-rg:path_to_wow.exe,(-c;-d) : launches the game process given it's path and with command line arguments "
         "separated by ;\r\n"
         "-term                       : terminate Korvalin whenever the first game process detected terminates "
         "(game processes are named Wow.exe)\r\n"
         "-dterm                      : terminate Korvalin whenever the specified process given by -rg terminates\r\n"
         "-nogui                      : launch in console mode, useful for logging, verbose mode and lightweight "
         "environments\r\n"
         "-noconsole                  : launch in silent mode. only available if used with -nogui\r\n"
         "Examples:\r\n\r\n"
         "Run Korvalin.exe silently and start game using it's path making sure to close whenever game process "
         "finishes: Korvalin.exe -nogui -noconsole -rg:C:\\Wow.exe -dterm\r\n"
         "Run Korvalin.exe silently and start game using a launcher's path making sure to close whenever the first "
         "detected game process finishes: Korvalin.exe -nogui -noconsole -rg:C\\WoWLauncher.exe -dterm\r\n"
         "Run Korvalin.exe silently and start game using LibConsole (WoWCamera.exe) with command line arguments "
         "making sure to close whenever the first detected game process finishes: Korvalin.exe -nogui -noconsole "
         "-rg:C\\WoWCamera.exe,(-n:Wow.exe) -dterm\r\n"
         "\r\n\r\nPress any key to exit.\r\n";
}

class CoreE2e : public ::testing::Test {
 protected:
  void TearDown() override {
    // A failed test must not leave an instance behind that holds the lock for the next one.
    KillProcessesNamed(L"Korvalin.exe");
  }
};

TEST_F(CoreE2e, HelpIsPrintedAndWaitsForEnter) {
  TempFolder folder;
  auto korvalin = LaunchKorvalin(folder.Path(), {L"-h", L"-rg:" + ProbeExe().wstring()});
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(korvalin->WaitForStdout("Press any key to exit.\r\n")) << korvalin->Stdout();
  EXPECT_EQ(korvalin->Stdout(), HelpText());
  // It waits for the line to end before it exits.
  EXPECT_FALSE(korvalin->WaitForExit(300ms).has_value());
  ASSERT_TRUE(korvalin->WriteStdin("\r\n"));
  EXPECT_EQ(korvalin->WaitForExit(), std::optional<DWORD>(0));
  // The help starts nothing and never goes to the log.
  EXPECT_FALSE(fs::exists(folder / L"probe-args.txt"));
  EXPECT_EQ(ReadFileText(folder / L"log.txt"), "");
}

TEST_F(CoreE2e, GameIsStartedWithTheRewrittenArgumentsAndAQuotedPath) {
  TempFolder folder;
  // A path with a space: unquoted, CreateProcessW could take "game" for the program.
  const auto gameFolder = folder / L"game dir";
  ASSERT_TRUE(CreateDirectoryW(gameFolder.c_str(), nullptr));
  const auto game = gameFolder / L"Launcher.exe";
  ASSERT_TRUE(CopyFileW(ProbeExe().c_str(), game.c_str(), FALSE));

  auto korvalin = LaunchKorvalin(folder.Path(), {L"-rg:" + game.wstring() + L",(-n:Wow.exe;-x),extra", L"-nogui",
                                                 L"-noconsole", L"--ignore-mutex"});
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(WaitForFileText(folder / L"probe-args.txt", "-x")) << korvalin->Stdout();
  EXPECT_EQ(ReadFileText(folder / L"probe-args.txt"), "\"" + Narrow(game.wstring()) + "\" -n:Wow.exe -x");
  // Then the console mode runs.
  EXPECT_TRUE(korvalin->WaitForStdout(kStarting)) << korvalin->Stdout();
  EXPECT_TRUE(korvalin->Running());
}

TEST_F(CoreE2e, WithDtermTheDesktopModeEndsWithTheGame) {
  TempFolder folder;
  auto korvalin = LaunchKorvalin(folder.Path(), {L"-rg:" + ProbeExe().wstring(), L"-dterm", L"--ignore-mutex"});
  ASSERT_TRUE(korvalin);
  EXPECT_EQ(korvalin->WaitForExit(), std::optional<DWORD>(0)) << ReadFileText(folder / L"log.txt");
  EXPECT_NE(ReadFileText(folder / L"log.txt").find("has exited"), std::string::npos);
  // The desktop mode saves its settings at exit.
  EXPECT_NE(ReadFileText(folder / L"settings.json").find("\"GameProcessNames\""), std::string::npos);
}

TEST_F(CoreE2e, WithDtermConsoleModeOutlivesTheGame) {
  TempFolder folder;
  auto korvalin =
      LaunchKorvalin(folder.Path(), {L"-rg:" + ProbeExe().wstring(), L"-dterm", L"-nogui", L"--ignore-mutex"});
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(korvalin->WaitForStdout("has exited")) << korvalin->Stdout();
  EXPECT_FALSE(korvalin->WaitForExit(500ms).has_value());
  EXPECT_FALSE(fs::exists(folder / L"settings.json"));
}

TEST_F(CoreE2e, MissingGameEndsTheProgramBeforeAnyModeStarts) {
  TempFolder folder;
  auto korvalin = LaunchKorvalin(folder.Path(), {L"-rg:" + (folder / L"NoSuchGame.exe").wstring(), L"-nogui",
                                                 L"-noconsole", L"--ignore-mutex"});
  ASSERT_TRUE(korvalin);
  EXPECT_EQ(korvalin->WaitForExit(), std::optional<DWORD>(0));
  EXPECT_EQ(korvalin->Stdout().find(kStarting), std::string::npos) << korvalin->Stdout();
  EXPECT_NE(ReadFileText(folder / L"log.txt").find("Could not start the game"), std::string::npos);
}

TEST_F(CoreE2e, ConsoleModeWritesItsStartLinesToTheRedirectedOutputAndTheLog) {
  TempFolder folder;
  auto korvalin = LaunchKorvalin(folder.Path(), {L"-nogui", L"--ignore-mutex"});
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(korvalin->WaitForStdout(kStarting)) << korvalin->Stdout();
  // Under Wine the Wine line is the last start line.
  ASSERT_TRUE(korvalin->WaitForStdout("Wine environment detected."));
  const std::string out = korvalin->Stdout();
  EXPECT_NE(out.find("\xE2\x96\x88"), std::string::npos) << "banner of block characters";
  EXPECT_NE(out.find("Avalonia UI has been disabled with the command line argument -nogui\n\r\n"), std::string::npos);
  ASSERT_TRUE(WaitForFileText(folder / L"log.txt", "Wine environment detected."));
  const std::string log = ReadFileText(folder / L"log.txt");
  EXPECT_NE(log.find("] Game overlay and configurations are unavailable in this mode.\r\n"), std::string::npos);
  // The process lives on after the entry point has started the mode.
  EXPECT_FALSE(korvalin->WaitForExit(500ms).has_value());
}

TEST_F(CoreE2e, WithoutRedirectedOutputTheLinesGoToTheAllocatedConsole) {
  TempFolder folder;
  LaunchOptions options;
  options.workingFolder = folder.Path();
  options.args = {L"-nogui", L"--ignore-mutex"};
  options.redirectStdout = false;
  auto korvalin = Launch(options);
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(WaitForFileText(folder / L"log.txt", "Wine environment detected."));
  std::optional<std::wstring> screen;
  EXPECT_TRUE(WaitUntil(
      [&] {
        screen = ReadConsoleText(korvalin->Id());
        return screen && screen->find(L"Tallyrig is now starting...") != std::wstring::npos;
      },
      kStartTimeout))
      << (screen ? Narrow(*screen) : "no console");
}

TEST_F(CoreE2e, CtrlCInTheConsoleEndsConsoleMode) {
  TempFolder folder;
  auto korvalin = LaunchKorvalin(folder.Path(), {L"-nogui"});
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(korvalin->WaitForStdout(kStarting)) << korvalin->Stdout();
  ASSERT_TRUE(SendConsoleControl(korvalin->Id(), CTRL_C_EVENT));
  EXPECT_TRUE(korvalin->WaitForExit().has_value());
  // The lock went with the process: a new instance takes it at once.
  TempFolder next;
  auto again = LaunchKorvalin(next.Path(), {L"-nogui", L"-noconsole"});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->WaitForStdout(kStarting)) << again->Stdout();
  EXPECT_EQ(FindWindowByCaption(L"Already running", again->Id(), true, 300ms), nullptr);
}

TEST_F(CoreE2e, SettingsFileInTheWorkingFolderIsRead) {
  TempFolder folder;
  ASSERT_TRUE(WriteFileText(folder / L"settings.json", "{\r\n  \"EnableLogging\": false\r\n}"));
  auto korvalin = LaunchKorvalin(folder.Path(), {L"-nogui", L"-noconsole", L"--ignore-mutex"});
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(korvalin->WaitForStdout(kStarting)) << korvalin->Stdout();
  korvalin->Kill();
  EXPECT_TRUE(fs::exists(folder / L"log.txt"));
  EXPECT_EQ(ReadFileText(folder / L"log.txt"), "");
  // Console mode never saves: the file is as the user wrote it.
  EXPECT_EQ(ReadFileText(folder / L"settings.json"), "{\r\n  \"EnableLogging\": false\r\n}");
}

TEST_F(CoreE2e, LogGoesToTheRoamingFolderWhenTheWorkingFolderDeniesAccess) {
  TempFolder folder;
  // A folder named log.txt: opening it as a file is refused with access denied.
  ASSERT_TRUE(CreateDirectoryW((folder / L"log.txt").c_str(), nullptr));
  const auto fallbackLog = FallbackFolder() / L"log.txt";
  DeleteFileW(fallbackLog.c_str());
  auto korvalin = LaunchKorvalin(folder.Path(), {L"-nogui", L"-noconsole", L"--ignore-mutex"});
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(korvalin->WaitForStdout(kStarting)) << korvalin->Stdout();
  EXPECT_TRUE(WaitForFileText(fallbackLog, kStarting)) << Narrow(fallbackLog.wstring());
  korvalin->Kill();
  DeleteFileW(fallbackLog.c_str());
}

// Names outside every ANSI code page: a narrow conversion anywhere on the way mangles them.
const std::wstring kNonAscii = L"W\u00f6rld Spiele \u041c\u0438\u0440 \u4e16\u754c";

TEST_F(CoreE2e, NonAsciiWorkingAndGameFoldersWork) {
  TempFolder parent;
  const auto folder = parent / (L"Arbeit " + kNonAscii);
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const auto gameFolder = folder / kNonAscii;
  ASSERT_TRUE(CreateDirectoryW(gameFolder.c_str(), nullptr));
  const auto game = gameFolder / L"Launcher.exe";
  ASSERT_TRUE(CopyFileW(ProbeExe().c_str(), game.c_str(), FALSE));
  // The settings of the working folder are read (no log lines with logging off).
  ASSERT_TRUE(WriteFileText(folder / L"settings.json", "{\r\n  \"EnableLogging\": false\r\n}"));

  auto korvalin =
      LaunchKorvalin(folder, {L"-rg:" + game.wstring() + L",(-x)", L"-nogui", L"-noconsole", L"--ignore-mutex"});
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(WaitForFileText(folder / L"probe-args.txt", "-x")) << korvalin->Stdout();
  EXPECT_EQ(ReadFileText(folder / L"probe-args.txt"), "\"" + Narrow(game.wstring()) + "\" -x");
  EXPECT_TRUE(korvalin->WaitForStdout(kStarting)) << korvalin->Stdout();
  EXPECT_EQ(korvalin->Stdout().find("Could not start the game"), std::string::npos) << korvalin->Stdout();
  korvalin->Kill();
  EXPECT_TRUE(fs::exists(folder / L"log.txt"));
  EXPECT_EQ(ReadFileText(folder / L"log.txt"), "");
}

// Points the user's roaming folder somewhere else for as long as it lives (the registry value
// the known-folder lookup reads first), and puts the old value back.
class RoamingFolderOverride {
 public:
  explicit RoamingFolderOverride(const fs::path& folder) {
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
    if (!key_) return;
    wchar_t old[MAX_PATH * 2];
    DWORD size = sizeof old;
    DWORD type = 0;
    had_ = RegQueryValueExW(key_, L"AppData", nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
    if (had_) {
      old_.assign(old, size / sizeof(wchar_t));
      while (!old_.empty() && old_.back() == L'\0') old_.pop_back();
      oldType_ = type;
    }
    const std::wstring value = folder.wstring();
    ok_ = RegSetValueExW(key_, L"AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~RoamingFolderOverride() {
    if (!key_) return;
    if (had_)
      RegSetValueExW(key_, L"AppData", 0, oldType_, reinterpret_cast<const BYTE*>(old_.c_str()),
                     static_cast<DWORD>((old_.size() + 1) * sizeof(wchar_t)));
    else
      RegDeleteValueW(key_, L"AppData");
    RegCloseKey(key_);
  }
  RoamingFolderOverride(const RoamingFolderOverride&) = delete;
  RoamingFolderOverride& operator=(const RoamingFolderOverride&) = delete;
  bool Ok() const { return ok_; }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  HKEY key_ = nullptr;
  bool had_ = false;
  bool ok_ = false;
  DWORD oldType_ = REG_EXPAND_SZ;
  std::wstring old_;
};

TEST_F(CoreE2e, LogAndSettingsGoToANonAsciiRoamingFolder) {
  TempFolder folder, roaming;
  const auto roamingFolder = roaming / kNonAscii;
  ASSERT_TRUE(CreateDirectoryW(roamingFolder.c_str(), nullptr));
  RoamingFolderOverride override(roamingFolder);
  ASSERT_TRUE(override.Ok());
  // The working folder refuses both files (folders stand in their place), so both go to the
  // fallback folder in the roaming folder: the log at once, the settings are read from there.
  ASSERT_TRUE(CreateDirectoryW((folder / L"log.txt").c_str(), nullptr));
  const auto fallback = roamingFolder / L"Korvalin";
  ASSERT_TRUE(CreateDirectoryW(fallback.c_str(), nullptr));
  ASSERT_TRUE(WriteFileText(fallback / L"settings.json", "{\r\n  \"CursorSpeed\": 3.5\r\n}"));
  auto korvalin = LaunchKorvalin(folder.Path(), {L"-nogui", L"-noconsole", L"--ignore-mutex"});
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(korvalin->WaitForStdout(kStarting)) << korvalin->Stdout();
  const auto log = fallback / L"log.txt";
  EXPECT_TRUE(WaitForFileText(log, kStarting)) << Narrow(log.wstring()) << "\n" << korvalin->Stdout();
  // The broken fallback settings were found and read (and reported), not taken for missing.
  EXPECT_NE(ReadFileText(log).find("Error loading settings: "), std::string::npos) << ReadFileText(log);
  korvalin->Kill();
}

TEST_F(CoreE2e, SecondInstanceIsRefusedUnlessItIgnoresTheLock) {
  TempFolder first, second, third;
  auto running = LaunchKorvalin(first.Path(), {L"-nogui", L"-noconsole"});
  ASSERT_TRUE(running);
  ASSERT_TRUE(running->WaitForStdout(kStarting)) << running->Stdout();

  auto refused = LaunchKorvalin(second.Path(), {L"-nogui", L"-noconsole"});
  ASSERT_TRUE(refused);
  ASSERT_TRUE(CloseMessageBox(L"Already running", refused->Id())) << refused->Stdout();
  EXPECT_EQ(refused->WaitForExit(), std::optional<DWORD>(0));
  EXPECT_TRUE(running->Running());

  auto beside = LaunchKorvalin(third.Path(), {L"-nogui", L"-noconsole", L"--ignore-mutex"});
  ASSERT_TRUE(beside);
  ASSERT_TRUE(beside->WaitForStdout(kStarting)) << beside->Stdout();
  EXPECT_EQ(FindWindowByCaption(L"Already running", beside->Id(), true, 500ms), nullptr);
  EXPECT_TRUE(beside->Running());
  EXPECT_TRUE(running->Running());
}

TEST_F(CoreE2e, WithoutNoguiTheDesktopModeSharesTheLockWithConsoleMode) {
  TempFolder first, second, third;
  auto running = LaunchKorvalin(first.Path(), {});
  ASSERT_TRUE(running);
  ASSERT_TRUE(WaitForFileText(first / L"log.txt", kStarting)) << running->Stdout();
  // A console instance is refused by the desktop one...
  auto console = LaunchKorvalin(second.Path(), {L"-nogui", L"-noconsole"});
  ASSERT_TRUE(console);
  ASSERT_TRUE(CloseMessageBox(L"Already running", console->Id()));
  EXPECT_EQ(console->WaitForExit(), std::optional<DWORD>(0));
  // ...and so is another desktop one, which ends with exit code 0.
  auto desktop = LaunchKorvalin(third.Path(), {});
  ASSERT_TRUE(desktop);
  ASSERT_TRUE(CloseOwnMessageBox(L"Already running", desktop->Id()));
  EXPECT_EQ(desktop->WaitForExit(), std::optional<DWORD>(0));
  EXPECT_TRUE(running->Running());
}

}  // namespace
}  // namespace Korvalin::E2e
