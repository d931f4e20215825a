// End to end: the settings pages of the real Korvalin.exe drive the engine, under Wine in
// Xvfb with real X input. A click picks the second stand-in XInput pad on the controllers
// page and "Use Selected Controller" makes it the active one; on the keybindings page the
// custom bindings are switched on with a click, a double click on a row opens the key
// capture and a real key press rebinds that button. The pad's button then sends the new key to
// the stand-in game, and the ConsolePort file beside the game holds it.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "ConsolePort/BindDictionary.h"
#include "ConsolePort/BindWriter.h"
#include "RealInput.h"
#include "StandIns.h"
#include "base/DateTime.h"
#include "bindings/BindManager.h"
#include "bindings/Defaults.h"

namespace Korvalin::E2e {
namespace {
namespace fs = std::filesystem;
using Controllers::GamepadButton;

// The drawer's entries and the rows, in DIPs (SettingsPanel, SettingsDevices,
// SettingsKeybindings).
constexpr double kDrawerEntryHeight = 48;
constexpr int kControllersEntry = 1;
constexpr int kKeybindingsEntry = 2;
constexpr double kControllerRowHeight = 40;
constexpr double kKeybindRowHeight = 32;
// The keybindings list of the default style leaves out its modifiers (L1, L2): R1, R2, then
// the face buttons from the top one (Y on an Xbox pad).
constexpr int kTopFaceButtonRow = 2;
constexpr uint16_t kXInputY = 0x8000;

size_t CountLines(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
    if (at == 0 || text[at - 1] == '\n') ++count;
  return count;
}

// The stamp of the last bindings change in settings.json.
std::optional<DateTime> BindingsModified(const fs::path& settings) {
  static const std::regex stamp("\"BindingsModified\"\\s*:\\s*\"([^\"]+)\"");
  const std::string text = ReadFileText(settings);
  std::smatch m;
  if (!std::regex_search(text, m, stamp)) return std::nullopt;
  return ParseIso8601(m[1].str());
}

// The ConsolePort file Korvalin writes for these bindings, an active Xbox pad and the stamp.
std::string AddonFileFor(const std::vector<Keybindings::Keybind>& bindings, const DateTime& stamp) {
  ConsolePort::BindDictionary::Inputs in;
  for (const auto& b : bindings) in.Bindings.push_back({b.BindType, static_cast<int32_t>(b.Key)});
  in.ButtonStyle = 0;
  in.ActiveType = Controllers::GamepadType::Xbox;
  in.BindingsModified = stamp;
  return ConsolePort::BindDictionary(in).FillTemplate(ConsolePort::BindWriter::Template());
}

BOOL CALLBACK FindProcessWindow(HWND hwnd, LPARAM lParam) {
  auto* found = reinterpret_cast<std::pair<DWORD, HWND>*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner != found->first || !IsWindowVisible(hwnd)) return TRUE;
  found->second = hwnd;
  return FALSE;
}

class SettingsE2e : public ::testing::Test {
 protected:
  void TearDown() override {
    KillProcessesNamed(L"Korvalin.exe");
    KillProcessesNamed(L"Wow.exe");
  }
};

TEST_F(SettingsE2e, APadPickedAndAButtonReboundWithRealInputDriveTheGameAndItsConsolePortFile) {
  ASSERT_TRUE(fs::exists(StubDll())) << Narrow(StubDll().wstring());
  ASSERT_TRUE(fs::exists(WowExe())) << Narrow(WowExe().wstring());
  StubPads pads;
  ASSERT_TRUE(pads.Ok());
  // Two pads from the start: the manager takes new pads into its list only while none is
  // active, and makes the first one active.
  for (int slot : {0, 1}) pads.Update(slot, [](auto& pad) { pad.connected = 1; });
  InstalledStub stub;
  KorvalinDllOverride override;
  TempFolder folder;

  // The game, with the add-on's file as its installation left it, a day old.
  const fs::path gameFolder = folder / L"game";
  fs::create_directories(gameFolder);
  ASSERT_TRUE(CopyFileW(WowExe().c_str(), (gameFolder / L"Wow.exe").c_str(), FALSE));
  const fs::path addon = ConsolePort::BindWriter::AddonFilePath(gameFolder);
  fs::create_directories(addon.parent_path());
  const std::string installed = "-- Tallyrig bindings\r\n";
  ASSERT_TRUE(WriteFileText(addon, installed));
  ASSERT_TRUE(SetFileAge(addon, 86400));
  LaunchOptions wow;
  wow.program = gameFolder / L"Wow.exe";
  wow.workingFolder = gameFolder;
  wow.stdoutFile = gameFolder / L"wow-stdout.txt";
  auto game = Launch(wow);
  ASSERT_TRUE(game);
  const fs::path keys = gameFolder / L"wow-keys.txt";
  ASSERT_TRUE(WaitForFileText(keys, "ready\n")) << ReadFileText(keys);
  // Out of the way of the main window, which the clicks must reach (asynchronous: never
  // waits on the stand-in's thread).
  std::pair<DWORD, HWND> gameWindow{game->Id(), nullptr};
  EnumWindows(&FindProcessWindow, reinterpret_cast<LPARAM>(&gameWindow));
  ASSERT_NE(gameWindow.second, nullptr);
  SetWindowPos(gameWindow.second, nullptr, 0, 850, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);

  LaunchOptions options;
  options.program = KorvalinExe();
  options.workingFolder = folder.Path();
  options.environment = {{L"WINEDLLOVERRIDES", L"mscoree,mshtml=;xinput1_4,xinput1_3=n"}, UiTraceVariable()};
  auto korvalin = Launch(options);
  ASSERT_TRUE(korvalin);
  const fs::path log = folder / L"log.txt";
  ASSERT_TRUE(WaitForFileText(log, "Found game process: [" + std::to_string(game->Id()) + ": Wow]"))
      << ReadFileText(log);
  ASSERT_TRUE(WaitForFileText(log, "XInput device XInput 1 was connected.")) << ReadFileText(log);
  ASSERT_TRUE(WaitForFileText(log, "Selected controller: XInput 0")) << ReadFileText(log);

  // The ConsolePort file, rewritten whole for these bindings and the stamp of their change.
  const fs::path settings = folder / L"settings.json";
  auto addonHolds = [&](const std::vector<Keybindings::Keybind>& bindings) {
    std::string expected;
    const bool written = WaitUntil(
        [&] {
          const auto stamp = BindingsModified(settings);
          expected = stamp ? AddonFileFor(bindings, *stamp) : std::string();
          return !expected.empty() && ReadFileText(addon) == expected;
        },
        kStartTimeout);
    EXPECT_TRUE(written) << ReadFileText(addon) << "\nexpected:\n" << expected << "\n" << ReadFileText(log);
    return written;
  };
  std::vector<Keybindings::Keybind> bindings = Keybindings::Defaults::KeybindStyles::GetDefault(0);
  // Fresh defaults at the start are a change: the file is written once the game is found.
  ASSERT_TRUE(addonHolds(bindings));

  // The settings side, then a page through the drawer once it has slid open. Each step reads
  // the trace from the output's size before it, so nothing shown earlier misleads it.
  auto mark = [&] { return korvalin->Stdout().size(); };
  auto settingsButton = WaitForElement(*korvalin, "SettingsButton");
  ASSERT_TRUE(settingsButton);
  size_t from = mark();
  ASSERT_TRUE(ClickAt(settingsButton->CentreX(), settingsButton->CentreY()));
  auto openPage = [&](int entry) {
    auto menu = WaitForElement(*korvalin, "NavDrawerSwitch", from);
    from = mark();
    if (!menu || !ClickAt(menu->CentreX(), menu->CentreY())) return false;
    auto open = WaitForLayout(
        *korvalin, "the open drawer",
        [](const Layout& l) {
          auto list = l.Find("DrawerList"), drawer = l.Find("LeftDrawer");
          return list && drawer && list->X == drawer->X;
        },
        from);
    if (!open) return false;
    const ElementBox list = *open->Find("DrawerList");
    from = mark();
    return ClickAt(list.CentreX(), list.Y + static_cast<int>((entry + 0.5) * kDrawerEntryHeight * open->Scale()));
  };

  // The controllers page: the second row, then "Use Selected Controller".
  ASSERT_TRUE(openPage(kControllersEntry));
  auto devices = WaitForLayout(
      *korvalin, "two available pads",
      [](const Layout& l) {
        auto list = l.Find("ListAvailableDevices");
        return list && l.Has("ButtonUseController") && list->Height >= 2 * kControllerRowHeight * l.Scale() - 1;
      },
      from);
  ASSERT_TRUE(devices) << ReadFileText(log);
  const ElementBox list = *devices->Find("ListAvailableDevices");
  ASSERT_TRUE(ClickAt(list.CentreX(), list.Y + static_cast<int>(1.5 * kControllerRowHeight * devices->Scale())));
  const ElementBox use = *devices->Find("ButtonUseController");
  ASSERT_TRUE(ClickAt(use.CentreX(), use.CentreY()));
  ASSERT_TRUE(WaitForFileText(log, "Selected controller: XInput 1")) << ReadFileText(log);

  // The keybindings page: custom bindings on (the defaults of the style, stamped and written).
  ASSERT_TRUE(openPage(kKeybindingsEntry));
  auto page = WaitForLayout(
      *korvalin, "the keybindings page",
      [](const Layout& l) { return l.Has("CheckCustomBindings") && l.Has("ListKeybinds"); }, from);
  ASSERT_TRUE(page);
  const ElementBox custom = *page->Find("CheckCustomBindings");
  const auto defaultsStamp = BindingsModified(settings);
  ASSERT_TRUE(ClickAt(custom.X + 10, custom.CentreY()));
  ASSERT_TRUE(WaitForFileText(settings, "\"CustomBindings\": true")) << ReadFileText(settings);
  ASSERT_TRUE(WaitUntil([&] { return BindingsModified(settings) != defaultsStamp; }, kStartTimeout))
      << ReadFileText(settings);
  ASSERT_TRUE(addonHolds(bindings));

  // A double click on the top face button's row opens the key capture; the list takes
  // clicks once it has faded in, so the double click is repeated until the dialog shows.
  const ElementBox rows = *page->Find("ListKeybinds");
  const int rowY = rows.Y + static_cast<int>((kTopFaceButtonRow + 0.5) * kKeybindRowHeight * page->Scale());
  bool dialog = false;
  for (int attempt = 0; attempt < 5 && !dialog; ++attempt) {
    from = mark();
    ASSERT_TRUE(DoubleClickAt(rows.X + 60, rowY));
    dialog = WaitUntil(
        [&] { return Layout::Latest(korvalin->Stdout(), from).Has("_keybindDialogController"); },
        std::chrono::seconds(1));
  }
  ASSERT_TRUE(dialog) << korvalin->Stdout();
  // The capture takes the key and the dialog fades out; then the binding is set.
  ASSERT_TRUE(PressKey("k"));
  ASSERT_TRUE(korvalin->WaitForStdout("\nK\r\n")) << ReadFileText(log);
  for (auto& b : bindings)
    if (b.BindType == GamepadButton::RFaceUp) b.Key = Input::Key::K;
  const std::string keybinds = Keybindings::BindManager::Serialize({bindings});
  EXPECT_TRUE(WaitUntil([&] { return ReadFileText(folder / L"keybinds.json") == keybinds; }, kStartTimeout))
      << ReadFileText(folder / L"keybinds.json");

  EXPECT_TRUE(addonHolds(bindings));

  // The first pad is no longer the active one: its Y, held while the poller reads every slot
  // several times (either entry reads a slot: the guide button comes only through ordinal
  // 100), sends nothing. The second pad's Y sends the new key, once.
  auto reads = [&] { return pads.GetStateCalls() + pads.GuideCalls(); };
  const uint32_t before = reads();
  pads.Update(0, [](auto& pad) { pad.buttons = kXInputY; });
  ASSERT_TRUE(WaitUntil([&] { return reads() >= before + 16; }, kStartTimeout));
  pads.Update(0, [](auto& pad) { pad.buttons = 0; });
  const std::string down = "WM_KEYDOWN 0x4B 0x00000000", up = "WM_KEYUP 0x4B 0x00000000";
  pads.Update(1, [](auto& pad) { pad.buttons = kXInputY; });
  ASSERT_TRUE(WaitForFileText(keys, down + "\n")) << ReadFileText(keys) << ReadFileText(log);
  pads.Update(1, [](auto& pad) { pad.buttons = 0; });
  ASSERT_TRUE(WaitForFileText(keys, up + "\n")) << ReadFileText(keys);
  const std::string sent = ReadFileText(keys);
  EXPECT_EQ(CountLines(sent, down), 1u) << sent;
  EXPECT_EQ(CountLines(sent, up), 1u) << sent;
  EXPECT_EQ(sent.find("WM_KEYDOWN 0x78 "), std::string::npos) << sent;  // F9, the old key, never

  // Ends through the close box.
  auto close = WaitForElement(*korvalin, "CloseButton");
  ASSERT_TRUE(close);
  ASSERT_TRUE(ClickAt(close->CentreX(), close->CentreY()));
  // A program that does not end is killed (by its Program) and reported with where its exit
  // steps stopped, instead of leaving the suite to its CTest time-out.
  EXPECT_EQ(korvalin->WaitForExit(), std::optional<DWORD>(0))
      << "Korvalin.exe did not end within " << kExitTimeout.count() << " ms of its close box; it is killed. Its log:\n"
      << ReadFileText(log);
}

}  // namespace
}  // namespace Korvalin::E2e
