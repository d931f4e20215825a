/*
 * Runs BindWriter against a throwaway game folder and a simulated game process, and checks two
 * results: the text of the add-on file and the keys posted to the game window. A rewrite depends
 * largely on the file's last-write time against the bindings stamp in AppSettings, so the fixture
 * sets both by hand. Key chords may still be in flight when a write returns, so tests call
 * WaitForChords before they read the journal. Settings, controller, bindings and working directory
 * are process-wide, so SetUp puts them into a known state for each test.
 */
#include <gtest/gtest.h>

#include "tests/TestFiles.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

#include "ConsolePort/BindDictionary.h"
#include "ConsolePort/BindWriter.h"
#include "Controllers/ControllerManager.h"
#include "settings/AppSettings.h"
#include "bindings/BindManager.h"
#include "game/ProcessManager.h"
#include "native/Environment.h"
#include "native/ProcessList.h"
#include "native/sim/SimConsole.h"
#include "native/sim/SimInput.h"
#include "native/sim/SimProcess.h"
#include "tests/unit/BindWriterTestSupport.h"

namespace Korvalin::ConsolePort {
namespace {

namespace fs = std::filesystem;
namespace Sim = Native::Sim;
using Controllers::ControllerManager;
using Controllers::GamepadType;
using WorldOfWarcraft::ProcessManager;

using Testing::ReadFile;

class BindWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindWriter::Start();  // as the modes do: the writer follows the game, bindings and controller
    // The process id keeps test processes that run side by side in separate folders; remove_all
    // clears what an earlier process with the same id may have left.
    root_ = fs::temp_directory_path() / ("korvalin-bindwriter-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "game");
    previousDir_ = fs::current_path();
    fs::current_path(root_);  // "keybinds.json" of the bindings store lands here
    addon_ = BindWriter::AddonFilePath(root_ / "game");
    // An output stream does not create folders, so the add-on's folder must exist before
    // WriteAddon runs.
    fs::create_directories(addon_.parent_path());

    Sim::ResetProcesses();
    Sim::ResetInput();
    window_ = Sim::CreateWindow();
    Sim::VirtualProcess p;
    p.name = "Wow";
    // The executable lies in the same folder that addon_ was derived from, so the writer finds the
    // file through the game process.
    p.mainModule = root_ / "game" / "Wow.exe";
    p.window = window_;
    ProcessManager::SetGameProcess(Native::OpenProcessById(Sim::AddProcess(p)));

    auto& s = AppSettings::Default();
    s.SetExportBindings(true);
    s.SetCustomBindings(false);
    s.SetModifierStyle(0);
    s.SetButtonStyle(0);
    ControllerManager::SetController(nullptr);
    Keybindings::BindManager::ResetDefaults(0);
    Stamp();
    // The file is created only after the calls above that can wake the started writer. A missing
    // file is left alone, so the set-up itself writes nothing.
    WriteAddon("-- shipped with the add-on\n", std::chrono::hours(-1));
    // Let chords finish first, then drop journal and console text; in the other order a late chord
    // would count as the test's own.
    BindWriter::WaitForChords();
    Sim::ClearJournal();
    Sim::TakeConsoleOutput();
  }
  void TearDown() override {
    // Stopping comes first, so that clearing the controller and the process below no longer
    // reaches the writer. One test has already stopped it by then, so a second Stop must do no
    // harm.
    BindWriter::Stop();  // waits for the chords in flight
    ControllerManager::SetController(nullptr);
    ProcessManager::SetGameProcess(nullptr);
    AppSettings::Default().SetCustomBindings(false);
    // Leave the folder before deleting it, as it is still the working directory.
    fs::current_path(previousDir_);
    fs::remove_all(root_);
  }

  // The bindings changed a second ago (file systems keep coarser times than the clock, so a
  // file written right after a stamp of "now" could look older than it).
  void Stamp() {
    // The value is also kept in stamp_, so a test can look for its text in the written id field.
    stamp_ = DateTime{Native::GetLocalNow().localTicks - DateTime::TicksPerSecond, DateTimeKind::Local};
    AppSettings::Default().SetBindingsModified(stamp_);
  }
  // Gives the add-on file a content and a last-write time relative to the stamp.
  void WriteAddon(const std::string& text, std::chrono::seconds fromNow) {
    // The temporary stream closes at the end of this statement. The time must be set after that,
    // since a later flush would replace it with the present.
    std::ofstream(addon_, std::ios::binary) << text;
    // The offset counts from the file clock's now. With the stamp one second back, minus one hour
    // makes the file older than the stamp and plus one hour makes it newer.
    fs::last_write_time(addon_, fs::file_time_type::clock::now() + fromNow);
  }
  // Built from the inputs in force at the time of the call, so call it after the setting or
  // controller change it should reflect. The searches for literal lines in the tests check the
  // content independently of BindDictionary.
  static std::string Expected() {
    const BindDictionary::Inputs in = BindDictionary::CurrentInputs();
    return BindDictionary(in).FillTemplate(BindWriter::Template());
  }
  // The virtual keys posted to the game window, with 'd'/'u' for down and up.
  std::vector<std::pair<char, uintptr_t>> Posted() {
    std::vector<std::pair<char, uintptr_t>> keys;
    for (const auto& m : Sim::PostedMessages()) {
      EXPECT_EQ(m.window, window_);
      // Every message other than 0x100 is recorded as 'u' rather than skipped, so a surplus
      // message of another kind still breaks the comparison.
      keys.push_back({m.message == 0x100 ? 'd' : 'u', m.wParam});
    }
    return keys;
  }
  // Appends the newly taken output to log_, so a search covers what earlier calls took as well.
  std::string Log() { return log_ += Sim::TakeConsoleOutput(); }

  fs::path root_, previousDir_, addon_;
  Native::WindowHandle window_ = 0;
  DateTime stamp_;
  std::string log_;
};

// Keys are released in the reverse order of pressing: 0x7B goes down and up while the other three
// are held. Comparing the whole vector also proves that the chord was sent exactly once.
const std::vector<std::pair<char, uintptr_t>> kReloadChord = {
    {'d', 0xA4}, {'d', 0xA2}, {'d', 0xA0}, {'d', 0x7B}, {'u', 0x7B}, {'u', 0xA0}, {'u', 0xA2}, {'u', 0xA4}};

TEST_F(BindWriterTest, OlderFileIsRewrittenThenTheGameIsToldToReload) {
  BindWriter::WriteBinds();
  const std::string text = ReadFile(addon_);
  EXPECT_EQ(text, Expected());
  // The id field carries the bindings stamp itself, not the time of writing.
  EXPECT_NE(text.find("\tid        = '" + BindDictionary::FileTimeText(stamp_) + "',\r\n"), std::string::npos);
  EXPECT_NE(text.find("\ttype      = 'XBOX',\r\n"), std::string::npos);
  EXPECT_NE(Log().find("Writing ConsolePort bind configuration to " + addon_.string()), std::string::npos);
  BindWriter::WaitForChords();
  EXPECT_EQ(Posted(), kReloadChord);

  // Written once: the file is now newer than the stamp.
  Sim::ClearJournal();
  BindWriter::WriteBinds();
  BindWriter::WaitForChords();
  EXPECT_TRUE(Posted().empty());
}

TEST_F(BindWriterTest, NewerFileAndMissingFileAreLeftAlone) {
  WriteAddon("-- shipped with the add-on\n", std::chrono::hours(1));
  BindWriter::WriteBinds();
  EXPECT_EQ(ReadFile(addon_), "-- shipped with the add-on\n");
  fs::remove(addon_);
  BindWriter::WriteBinds();
  EXPECT_FALSE(fs::exists(addon_));  // never created
  ProcessManager::SetGameProcess(nullptr);
  BindWriter::WriteBinds();
  // One check covers all the calls above: none of them posted a key. Without the wait, a chord
  // still in flight would be missed.
  BindWriter::WaitForChords();
  EXPECT_TRUE(Posted().empty());
}

TEST_F(BindWriterTest, ExportSwitchEmptiesAndRefills) {
  AppSettings::Default().SetExportBindings(false);
  BindWriter::WriteBinds();
  EXPECT_EQ(ReadFile(addon_), "");
  EXPECT_NE(Log().find("Clearing ConsolePort bindings at " + addon_.string()), std::string::npos);
  BindWriter::WriteBinds();  // emptied again on every call
  EXPECT_EQ(fs::file_size(addon_), 0u);
  // Switched on again: the emptied file is newer than the stamp but is refilled.
  AppSettings::Default().SetExportBindings(true);
  BindWriter::WriteBinds();
  EXPECT_EQ(ReadFile(addon_), Expected());
  BindWriter::WaitForChords();
  // The journal was not cleared in between, so emptying the file twice and refilling it gave one
  // chord in total.
  EXPECT_EQ(Posted(), kReloadChord);
}

TEST_F(BindWriterTest, ActiveControllerFamilyRewritesTheType) {
  BindWriter::WriteBinds();
  ASSERT_NE(ReadFile(addon_).find("'XBOX'"), std::string::npos);
  // Setting the active controller asks the writer to write, without a new stamp.
  ControllerManager::SetController(std::make_shared<Testing::RecordingController>(GamepadType::PlayStation));
  EXPECT_NE(ReadFile(addon_).find("\ttype      = 'PS4',\r\n"), std::string::npos);
  EXPECT_EQ(ReadFile(addon_), Expected());
  // The same family again changes nothing; a file that is not ours is never touched.
  ControllerManager::SetController(std::make_shared<Testing::RecordingController>(GamepadType::PlayStation));
  // This text has no type field to compare and is newer than the stamp, so neither test for a
  // rewrite applies.
  WriteAddon("-- shipped with the add-on\n", std::chrono::hours(1));
  ControllerManager::SetController(nullptr);
  EXPECT_EQ(ReadFile(addon_), "-- shipped with the add-on\n");
}

TEST_F(BindWriterTest, WritesOnTheEventsItFollowsUntilStopped) {
  struct Case {
    const char* name;
    void (*raise)();
  };
  const Case cases[] = {
      {"game found", [] { ProcessManager::GameFound().Raise(); }},
      {"bindings stamped", [] { Keybindings::BindManager::BindingsStamped.Raise(); }},
      {"active controller set", [] { ControllerManager::SetController(nullptr); }},
  };
  // The started pass must come first: the writer is stopped at the start of the second pass and
  // not started again.
  for (const bool started : {true, false}) {
    if (!started) BindWriter::Stop();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (started ? "" : " after Stop"));
      // Each case needs an old file again, because the write of the case before left it newer than
      // the stamp and the next event would then be ignored.
      WriteAddon("-- shipped with the add-on\n", std::chrono::hours(-1));
      c.raise();
      EXPECT_EQ(ReadFile(addon_), started ? Expected() : "-- shipped with the add-on\n");
      BindWriter::WaitForChords();
    }
  }
}

// A pad that drops out and comes back, or no pad yet after a restart, is no change of the
// controller family: the file stays as it is and the game's interface is not reloaded. Only
// another family rewrites the type.
TEST_F(BindWriterTest, OnlyAnotherControllerFamilyRewritesTheType) {
  using Testing::RecordingController;
  // Makes a new object on each call, so a returning pad equals the earlier one only by its family,
  // not by its pointer.
  auto pad = [](GamepadType type) { return std::make_shared<RecordingController>(type); };
  ControllerManager::SetController(pad(GamepadType::PlayStation));
  ASSERT_NE(ReadFile(addon_).find("\ttype      = 'PS4',\r\n"), std::string::npos);
  BindWriter::WaitForChords();
  Sim::ClearJournal();

  // The steps build on each other: each begins with the file and controller the one before left,
  // so their order matters. std::function is needed because some actions capture `pad`.
  struct Step {
    const char* name;
    std::function<void()> act;
    const char* type;
    bool rewritten;
  };
  const Step steps[] = {
      {"the pad drops out", [] { ControllerManager::SetController(nullptr); }, "PS4", false},
      {"the game is found meanwhile", [] { ProcessManager::GameFound().Raise(); }, "PS4", false},
      {"the pad comes back", [&] { ControllerManager::SetController(pad(GamepadType::PlayStation)); }, "PS4", false},
      {"a restart: no pad yet", [] {
         // Without a pad or any memory from before the restart, the writer has only the file
         // itself to tell it that the last family was PS4.
         ControllerManager::SetController(nullptr);
         BindWriter::Stop();
         BindWriter::Start();
         ProcessManager::GameFound().Raise();
       }, "PS4", false},
      {"the same family after the restart", [&] { ControllerManager::SetController(pad(GamepadType::PlayStation)); }, "PS4", false},
      {"another family", [&] { ControllerManager::SetController(pad(GamepadType::Xbox)); }, "XBOX", true},
      {"that pad drops out", [] { ControllerManager::SetController(nullptr); }, "XBOX", false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const std::string before = ReadFile(addon_);
    step.act();
    const std::string after = ReadFile(addon_);
    EXPECT_NE(after.find(std::string("\ttype      = '") + step.type + "',\r\n"), std::string::npos) << after;
    // Equal text could hide a rewrite with the same content; the empty journal checked below
    // covers that case.
    EXPECT_EQ(after != before, step.rewritten);
    if (step.rewritten) {
      EXPECT_EQ(after, Expected());
    }
    BindWriter::WaitForChords();
    const std::vector<std::pair<char, uintptr_t>> none;
    EXPECT_EQ(Posted(), step.rewritten ? kReloadChord : none);
    Sim::ClearJournal();
  }
}

TEST_F(BindWriterTest, MissingModifierLeavesTheFileAsItWas) {
  AppSettings::Default().SetCustomBindings(true);
  Keybindings::BindManager::ResetDefaults(7);  // the common bindings only: no LeftShift, no LeftCtrl
  // Sets the stamp after the reset, so the hour-old file is due for a rewrite and only the missing
  // modifiers can prevent it.
  Stamp();
  Log();
  BindWriter::WriteBinds();
  EXPECT_NE(Log().find("Writing ConsolePort bind configuration to "), std::string::npos);
  // The attempt was logged, yet the old text survives. For that, the file must not be emptied
  // before the new text has been built in full.
  EXPECT_EQ(ReadFile(addon_), "-- shipped with the add-on\n");
  BindWriter::WaitForChords();
  EXPECT_TRUE(Posted().empty());
}

TEST_F(BindWriterTest, BackslashBindingStaysValidLua) {
  AppSettings::Default().SetCustomBindings(true);
  Keybindings::BindManager::SetKey(Controllers::GamepadButton::RFaceUp, Input::Key::OemBackslash);  // stamps, writes
  // Without the C++ escapes the file holds "\\", which Lua reads as one backslash. A single one
  // would escape the closing quote and leave the string open.
  EXPECT_NE(ReadFile(addon_).find("    CP_R_UP     = \"\\\\\",\r\n"), std::string::npos) << ReadFile(addon_);
  // The write just made leaves the file about as new as the stamp that the next SetKey sets, so it
  // is moved an hour back to be clearly older.
  WriteAddon("-- older again\n", std::chrono::hours(-1));
  Keybindings::BindManager::SetKey(Controllers::GamepadButton::RFaceUp, Input::Key::OemQuotes);
  EXPECT_NE(ReadFile(addon_).find("    CP_R_UP     = \"\\\"\",\r\n"), std::string::npos) << ReadFile(addon_);
}

TEST_F(BindWriterTest, OverlappingCallsWriteOnce) {
  std::vector<std::thread> callers;
  // Nothing forces the threads to overlap, but the result is the same either way: a call that
  // comes later finds a file newer than the stamp.
  for (int i = 0; i < 4; ++i) callers.emplace_back([] { BindWriter::WriteBinds(); });
  for (auto& t : callers) t.join();
  const std::string log = Log();
  size_t writes = 0;
  for (size_t at = log.find("Writing ConsolePort"); at != std::string::npos; at = log.find("Writing ConsolePort", at + 1))
    ++writes;
  EXPECT_EQ(writes, 1u);
  EXPECT_EQ(ReadFile(addon_), Expected());
  BindWriter::WaitForChords();
  EXPECT_EQ(Posted(), kReloadChord);
}

}  // namespace
}  // namespace Korvalin::ConsolePort
