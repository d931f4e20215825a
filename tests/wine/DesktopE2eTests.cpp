// End-to-end tests of the desktop mode: the real Korvalin.exe under Wine in Xvfb, with its
// main window and tray icon.
#include <gtest/gtest.h>

#include "StandIns.h"

namespace Korvalin::E2e {
namespace {

const std::string kStarting = "Tallyrig is now starting...";
const std::string kShuttingDown = "Tallyrig is shutting down...";

struct FindData {
  DWORD processId;
  const wchar_t* className;
  HWND found;
};

BOOL CALLBACK FindByClass(HWND hwnd, LPARAM lParam) {
  auto* data = reinterpret_cast<FindData*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  if (owner == data->processId && std::wstring_view(name) == data->className) {
    data->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// The process's top-level window of that class, waiting up to the start time-out.
HWND WindowOfClass(DWORD processId, const wchar_t* className) {
  FindData data{processId, className, nullptr};
  WaitUntil(
      [&] {
        data.found = nullptr;
        EnumWindows(&FindByClass, reinterpret_cast<LPARAM>(&data));
        return data.found != nullptr;
      },
      kStartTimeout);
  return data.found;
}

// The desktop mode with the UI's test trace on (app/UiTrace.h) in `folder`.
std::unique_ptr<Program> LaunchTraced(const std::filesystem::path& folder) {
  LaunchOptions options;
  options.program = KorvalinExe();
  options.workingFolder = folder;
  options.environment = {{L"KORVALIN_UI_TRACE", L"1"}};
  return Launch(options);
}

// The UI loop's live timers as the trace last gave them (0 before its first line).
int LiveUiTimers(const Program& p) {
  const std::string out = p.Stdout();
  const std::string tag = "ui timers ";
  int count = 0;
  for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1))
    if (at == 0 || out[at - 1] == '\n') count = std::atoi(out.c_str() + at + tag.size());
  return count;
}

// Waits until the trace says a named text block was drawn with this new text, in what the
// program wrote from `from` on (the output's size before the change under test).
bool WaitForDrawnText(const Program& p, std::string_view name, std::string_view text, size_t from = 0) {
  const std::string line = "text " + std::string(name) + " " + std::string(text) + "\r\n";
  return WaitUntil([&] { return p.Stdout().find(line, from) != std::string::npos; }, kStartTimeout);
}

HWND MainWindowOf(const Program& p) { return FindWindowByCaption(L"Korvalin", p.Id(), false); }
HWND TrayWindowOf(const Program& p) { return WindowOfClass(p.Id(), L"KorvalinTrayWindow"); }
constexpr WPARAM kTrayShow = 1;  // the first entry, "Korvalin"
constexpr WPARAM kTrayExit = 3;  // the third entry: "Korvalin", separator, "Exit"

class DesktopE2e : public ::testing::Test {
 protected:
  void TearDown() override { KillProcessesNamed(L"Korvalin.exe"); }
};

TEST_F(DesktopE2e, StartsWithItsWindowAndTrayAndEndsThroughTheTraysExit) {
  TempFolder folder;
  auto korvalin = LaunchKorvalin(folder.Path(), {});
  ASSERT_TRUE(korvalin);
  HWND window = MainWindowOf(*korvalin);
  ASSERT_NE(window, nullptr) << ReadFileText(folder / L"log.txt");
  ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, kStartTimeout));
  // Under Wine the caption style is cleared.
  EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & WS_CAPTION, 0);
  HWND tray = TrayWindowOf(*korvalin);
  ASSERT_NE(tray, nullptr);

  PostMessageW(tray, WM_COMMAND, kTrayExit, 0);
  EXPECT_EQ(korvalin->WaitForExit(), std::optional<DWORD>(0));
  EXPECT_NE(ReadFileText(folder / L"log.txt").find(kShuttingDown), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(folder / L"settings.json"));
}

TEST_F(DesktopE2e, ClosingTheWindowEndsTheProgramOrHidesItInTheBackground) {
  {
    TempFolder folder;
    auto korvalin = LaunchKorvalin(folder.Path(), {});
    ASSERT_TRUE(korvalin);
    HWND window = MainWindowOf(*korvalin);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, kStartTimeout));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(korvalin->WaitForExit(), std::optional<DWORD>(0));
  }
  {
    TempFolder folder;
    ASSERT_TRUE(WriteFileText(folder / L"settings.json", "{\r\n  \"RunInBackground\": true\r\n}"));
    auto korvalin = LaunchKorvalin(folder.Path(), {});
    ASSERT_TRUE(korvalin);
    HWND window = MainWindowOf(*korvalin);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, kStartTimeout));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(window) == FALSE; }, kStartTimeout));
    EXPECT_FALSE(korvalin->WaitForExit(std::chrono::milliseconds(500)).has_value());
    PostMessageW(TrayWindowOf(*korvalin), WM_COMMAND, kTrayExit, 0);
    EXPECT_EQ(korvalin->WaitForExit(), std::optional<DWORD>(0));
  }
}

TEST_F(DesktopE2e, ASecondInstanceShowsOnlyItsBoxAndLeavesTheFirstsSettingsAlone) {
  TempFolder folder;
  auto first = LaunchKorvalin(folder.Path(), {});
  ASSERT_TRUE(first);
  ASSERT_NE(MainWindowOf(*first), nullptr);
  ASSERT_TRUE(WaitForFileText(folder / L"log.txt", kStarting));
  // The first start is done once the bindings were loaded after the first frame (they stamp the
  // settings file) and the file stays as it is.
  ASSERT_TRUE(WaitForFileText(folder / L"settings.json", "BindingsModified"));
  std::string settings;
  ASSERT_TRUE(WaitUntil(
      [&] {
        settings = ReadFileText(folder / L"settings.json");
        Sleep(200);
        return ReadFileText(folder / L"settings.json") == settings;
      },
      kStartTimeout));

  auto second = LaunchKorvalin(folder.Path(), {});
  ASSERT_TRUE(second);
  // The program's own box, closed through its window as its close box would.
  ASSERT_NE(FindWindowByCaption(L"Already running", second->Id(), false), nullptr);
  EXPECT_EQ(FindWindowByCaption(L"Korvalin", second->Id(), false, std::chrono::milliseconds(300)), nullptr);
  ASSERT_TRUE(CloseOwnMessageBox(L"Already running", second->Id()));
  EXPECT_EQ(second->WaitForExit(), std::optional<DWORD>(0));
  EXPECT_EQ(ReadFileText(folder / L"settings.json"), settings);
  EXPECT_TRUE(first->Running());
  PostMessageW(TrayWindowOf(*first), WM_COMMAND, kTrayExit, 0);
  EXPECT_EQ(first->WaitForExit(), std::optional<DWORD>(0));
}

// Hidden, the program's UI loop runs no timer at all; the status page refreshes on its timer
// only while the window shows, and again each time it is shown.
TEST_F(DesktopE2e, HiddenTheUiRunsNoTimerAndTheStatusTimerComesBackWithTheWindow) {
  TempFolder folder;
  ASSERT_TRUE(WriteFileText(folder / L"settings.json",
                            "{\r\n  \"RunInBackground\": true,\r\n  \"HideAtStartup\": true\r\n}"));
  auto korvalin = LaunchTraced(folder.Path());
  ASSERT_TRUE(korvalin);
  HWND tray = TrayWindowOf(*korvalin);
  ASSERT_NE(tray, nullptr) << korvalin->Stdout();
  ASSERT_TRUE(WaitForFileText(folder / L"log.txt", kStarting));
  // Longer than two refresh periods of the status page.
  Sleep(2500);
  EXPECT_EQ(LiveUiTimers(*korvalin), 0) << korvalin->Stdout();
  HWND window = FindWindowByCaption(L"Korvalin", korvalin->Id(), false, std::chrono::milliseconds(0));
  EXPECT_TRUE(window == nullptr || !IsWindowVisible(window));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first show" : "shown again");
    PostMessageW(tray, WM_COMMAND, kTrayShow, 0);
    window = MainWindowOf(*korvalin);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, kStartTimeout));
    EXPECT_TRUE(WaitUntil([&] { return LiveUiTimers(*korvalin) >= 1; }, kStartTimeout)) << korvalin->Stdout();
    // The lines are drawn with the engine's state once shown (a text is traced only when it changes).
    if (round == 0) {
      EXPECT_TRUE(WaitForDrawnText(*korvalin, "TextControllerStatus1", "No active controller")) << korvalin->Stdout();
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(window) == FALSE; }, kStartTimeout));
    EXPECT_TRUE(WaitUntil([&] { return LiveUiTimers(*korvalin) == 0; }, kStartTimeout)) << korvalin->Stdout();
  }
  Sleep(1500);
  EXPECT_EQ(LiveUiTimers(*korvalin), 0);
  EXPECT_TRUE(korvalin->Running());
  PostMessageW(tray, WM_COMMAND, kTrayExit, 0);
  EXPECT_EQ(korvalin->WaitForExit(), std::optional<DWORD>(0));
}

// With the project's stand-in XInput library reporting a pad, the status page names it and
// its battery, follows a change of the battery on its refresh and sees the pad go.
TEST_F(DesktopE2e, TheStatusPageNamesTheStandInPadAndItsBattery) {
  ASSERT_TRUE(std::filesystem::exists(StubDll())) << Narrow(StubDll().wstring());
  StubPads pads;
  ASSERT_TRUE(pads.Ok());
  pads.Update(0, [](auto& pad) {
    pad.connected = 1;
    pad.batteryType = 2;   // alkaline
    pad.batteryLevel = 1;  // low
  });
  InstalledStub stub;
  KorvalinDllOverride override;
  TempFolder folder;
  auto korvalin = LaunchTraced(folder.Path());
  ASSERT_TRUE(korvalin);
  ASSERT_NE(MainWindowOf(*korvalin), nullptr);
  ASSERT_TRUE(korvalin->WaitForStdout("Selected controller: XInput 0")) << korvalin->Stdout();
  EXPECT_TRUE(WaitForDrawnText(*korvalin, "TextControllerStatus1", "Xinput controller connected")) << korvalin->Stdout();
  EXPECT_TRUE(WaitForDrawnText(*korvalin, "TextControllerStatus2", "Battery is at 33%")) << korvalin->Stdout();

  size_t from = korvalin->Stdout().size();
  pads.Update(0, [](auto& pad) { pad.batteryLevel = 3; });  // full
  EXPECT_TRUE(WaitForDrawnText(*korvalin, "TextControllerStatus2", "Battery is at 100%", from)) << korvalin->Stdout();

  from = korvalin->Stdout().size();
  pads.Update(0, [](auto& pad) { pad.connected = 0; });
  EXPECT_TRUE(WaitForDrawnText(*korvalin, "TextControllerStatus1", "No active controller", from)) << korvalin->Stdout();
  EXPECT_TRUE(WaitForDrawnText(*korvalin, "TextControllerStatus2", "No information available", from))
      << korvalin->Stdout();

  PostMessageW(TrayWindowOf(*korvalin), WM_COMMAND, kTrayExit, 0);
  EXPECT_EQ(korvalin->WaitForExit(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace Korvalin::E2e
