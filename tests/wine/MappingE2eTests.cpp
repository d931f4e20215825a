// End to end: the real Korvalin.exe in console mode plays a stand-in game with a stand-in
// XInput pad. The pad is our own xinput1_4.dll, installed into the prefix's system folder for
// the test and driven through shared memory; the game is "Wow.exe", which logs every key
// message its window receives. Korvalin starts it with "-rg:" and follows it ("-dterm").
#include <gtest/gtest.h>

#include <string>

#include "StandIns.h"

namespace Korvalin::E2e {
namespace {
namespace fs = std::filesystem;

size_t CountLines(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) {
    const bool starts = at == 0 || text[at - 1] == '\n';
    const size_t end = at + line.size();
    const bool ends = end == text.size() || text[end] == '\n' || text[end] == '\r';
    if (starts && ends) ++count;
  }
  return count;
}

class MappingE2e : public ::testing::Test {
 protected:
  void TearDown() override {
    KillProcessesNamed(L"Korvalin.exe");
    KillProcessesNamed(L"Wow.exe");
  }
};

TEST_F(MappingE2e, PadButtonsTriggerStickAndGuideReachTheGameWindow) {
  ASSERT_TRUE(fs::exists(StubDll())) << Narrow(StubDll().wstring());
  ASSERT_TRUE(fs::exists(WowExe())) << Narrow(WowExe().wstring());
  StubPads pads;
  ASSERT_TRUE(pads.Ok());
  pads.Update(0, [](auto& pad) {
    pad.connected = 1;
    pad.batteryType = 2;
    pad.batteryLevel = 3;
  });
  InstalledStub stub;
  KorvalinDllOverride override;
  TempFolder folder;

  LaunchOptions options;
  options.program = KorvalinExe();
  options.workingFolder = folder.Path();
  options.args = {L"-nogui", L"-rg:" + WowExe().wstring(), L"-dterm"};
  options.environment = {{L"WINEDLLOVERRIDES", L"mscoree,mshtml=;xinput1_4,xinput1_3=n"}};
  auto korvalin = Launch(options);
  ASSERT_TRUE(korvalin);
  const fs::path keys = folder / L"wow-keys.txt";
  ASSERT_TRUE(WaitForFileText(keys, "ready\n")) << ReadFileText(keys);
  ASSERT_TRUE(korvalin->WaitForStdout("Found xinput1_4.dll!")) << korvalin->Stdout();
  ASSERT_TRUE(korvalin->WaitForStdout("Selected controller: XInput 0"))
      << korvalin->Stdout() << "\nstand-in library reads: " << pads.GetStateCalls();

  struct Step {
    const char* what;
    void (*press)(KorvalinXInputStub::Pad&);
    void (*release)(KorvalinXInputStub::Pad&);
    const char* key;  // the virtual key the game must see, as the stand-in logs it
  };
  const Step steps[] = {
      {"A", [](auto& p) { p.buttons = 0x1000; }, [](auto& p) { p.buttons = 0; }, "0x7A"},            // F11
      {"left trigger", [](auto& p) { p.leftTrigger = 200; }, [](auto& p) { p.leftTrigger = 0; }, "0xA2"},  // LeftCtrl
      {"left stick up", [](auto& p) { p.thumbLY = 32767; }, [](auto& p) { p.thumbLY = 0; }, "0x57"},     // W
      {"guide", [](auto& p) { p.guide = 1; }, [](auto& p) { p.guide = 0; }, "0x6A"},                  // Multiply
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string down = std::string("WM_KEYDOWN ") + step.key + " 0x00000000";
    const std::string up = std::string("WM_KEYUP ") + step.key + " 0x00000000";
    pads.Update(0, step.press);
    ASSERT_TRUE(WaitForFileText(keys, down + "\n")) << ReadFileText(keys) << korvalin->Stdout();
    pads.Update(0, step.release);
    ASSERT_TRUE(WaitForFileText(keys, up + "\n")) << ReadFileText(keys);
    const std::string log = ReadFileText(keys);
    EXPECT_EQ(CountLines(log, down), 1u) << log;
    EXPECT_EQ(CountLines(log, up), 1u) << log;
  }
  EXPECT_GT(pads.GuideCalls(), 0u);  // the guide button came through ordinal 100
  // Nothing but key-down and key-up messages reached the window.
  const std::string log = ReadFileText(keys);
  EXPECT_EQ(log.find("WM_SYS"), std::string::npos) << log;
  EXPECT_EQ(CountLines(log, "ready") + 8, static_cast<size_t>(std::count(log.begin(), log.end(), '\n'))) << log;
}

TEST_F(MappingE2e, AnXInputLibraryPlantedBesideTheProgramIsNeverLoaded) {
  StubPads pads;
  ASSERT_TRUE(pads.Ok());
  pads.Update(0, [](auto& pad) { pad.connected = 1; });
  KorvalinDllOverride override;  // a native xinput1_4.dll would be preferred wherever it is found
  TempFolder folder;
  ASSERT_TRUE(CopyFileW(KorvalinExe().c_str(), (folder / L"Korvalin.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(StubDll().c_str(), (folder / L"xinput1_4.dll").c_str(), FALSE));

  LaunchOptions options;
  options.program = folder / L"Korvalin.exe";
  options.workingFolder = folder.Path();
  options.args = {L"-nogui"};
  options.environment = {{L"WINEDLLOVERRIDES", L"mscoree,mshtml=;xinput1_4,xinput1_3=n"}};
  auto korvalin = Launch(options);
  ASSERT_TRUE(korvalin);
  ASSERT_TRUE(korvalin->WaitForStdout("XInput interface starting up")) << korvalin->Stdout();
  // The poller reads all four slots when it starts, and again at least every 2 s: the
  // planted library would have been asked at once.
  EXPECT_FALSE(WaitUntil([&] { return pads.GetStateCalls() > 0; }, 1500ms));
  EXPECT_EQ(korvalin->Stdout().find("Selected controller: XInput 0"), std::string::npos) << korvalin->Stdout();
}

}  // namespace
}  // namespace Korvalin::E2e
