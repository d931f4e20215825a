// End-to-end tests of the desktop mode: the real Korvalin.exe under Wine in Xvfb, with its
// main window and tray icon.
#include <gtest/gtest.h>

#include "E2eSupport.h"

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

HWND MainWindowOf(const Program& p) { return FindWindowByCaption(L"Korvalin", p.Id(), false); }
HWND TrayWindowOf(const Program& p) { return WindowOfClass(p.Id(), L"KorvalinTrayWindow"); }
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
  const std::string settings = ReadFileText(folder / L"settings.json");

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

}  // namespace
}  // namespace Korvalin::E2e
