#include <gtest/gtest.h>

#include "tests/TestFiles.h"
#include "HostileJson.h"

#include <atomic>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "settings/AppSettings.h"
#include "bindings/BindManager.h"
#include "bindings/Defaults.h"
#include "native/sim/SimConsole.h"
#include "native/sim/SimEnvironment.h"
#include "native/sim/SimFile.h"

namespace Korvalin {
namespace {
namespace fs = std::filesystem;
using Controllers::GamepadButton;
using Input::Key;
using Keybindings::BindManager;
using Keybindings::Defaults;
using Keybindings::Keybind;
using B = GamepadButton;
namespace Sim = Native::Sim;

constexpr int64_t kNow = 638'000'000'000'000'000;  // a fixed local "now"

using Testing::ReadFile;
using Testing::WriteFile;
std::string Fixture(const std::string& name) { return ReadFile(fs::path(KORVALIN_FIXTURES) / "keybinds" / name); }

class BindManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    root_ = fs::temp_directory_path() / ("korvalin-binds-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "roaming" / "Korvalin");
    fs::current_path(root_ / "work");
    Sim::SetRoamingAppDataFolder(root_ / "roaming");
    Sim::SetLocalNow({kNow, 0});
    Sim::ClearFileFaults();
    AppSettings::Default().Reset();
    Sim::TakeConsoleOutput();
  }
  void TearDown() override {
    Sim::ClearFileFaults();
    AppSettings::Default().Reset();
    fs::current_path(previous_);
    fs::remove_all(root_);
    Sim::ResetEnvironment();
  }
  fs::path Working() const { return root_ / "work" / "keybinds.json"; }
  fs::path Fallback() const { return root_ / "roaming" / "Korvalin" / "keybinds.json"; }
  static int64_t Stamp() { return AppSettings::Default().BindingsModified().ticks; }
  static int64_t Unstamped() { return DateTime::UnixEpochTicks; }
  static std::string Log() { return Sim::TakeConsoleOutput(); }

  fs::path root_;
  fs::path previous_;
};

std::vector<Keybind> StyleDefaults(int style) { return Defaults::KeybindStyles::GetDefault(style); }

TEST_F(BindManagerTest, FirstStartWritesStyleZeroDefaultsToTheWorkingDirectory) {
  AppSettings::Default().SetModifierStyle(2);
  BindManager::LoadBindings();
  EXPECT_EQ(ReadFile(Working()), Fixture("style0.json"));
  EXPECT_FALSE(fs::exists(Fallback()));
  EXPECT_EQ(AppSettings::Default().ModifierStyle(), 0);
  EXPECT_EQ(BindManager::CurrentBindings(), StyleDefaults(0));
  EXPECT_EQ(Stamp(), kNow);  // the add-on learns the defaults
  EXPECT_EQ(Log().find("Error"), std::string::npos);
}

TEST_F(BindManagerTest, FallbackCopyIsReadWhenTheWorkingFileIsMissingAndNothingIsWritten) {
  WriteFile(Fallback(), Fixture("two_entries.json"));
  BindManager::LoadBindings();
  EXPECT_EQ(BindManager::CurrentBindings(), (std::vector<Keybind>{{B::LFaceUp, Key::F1}, {B::RFaceUp, Key::None}}));
  EXPECT_FALSE(fs::exists(Working()));
  EXPECT_EQ(ReadFile(Fallback()), Fixture("two_entries.json"));
  EXPECT_EQ(Stamp(), Unstamped());
}

TEST_F(BindManagerTest, ReadsStoredRecordsAsTheyStand) {
  struct Case {
    const char* fixture;
    std::vector<Keybind> expected;
  };
  const Case cases[] = {
      {"two_entries.json", {{B::LFaceUp, Key::F1}, {B::RFaceUp, Key::None}}},
      {"unknown_members.json", {{B::ShoulderLeft, Key::LeftShift}, {static_cast<B>(-3), static_cast<Key>(99999)}}},
      {"null_bindings.json", {}},
      {"no_bindings.json", {}},
      {"utf8_bom.json", {{B::RFaceUp, Key::F5}}},
      {"utf16le_bom.json", {{B::RFaceUp, Key::F5}}},
      {"style0.json", StyleDefaults(0)},
  };
  for (const auto& c : cases) {
    WriteFile(Working(), Fixture(c.fixture));
    BindManager::LoadBindings();
    EXPECT_EQ(BindManager::CurrentBindings(), c.expected) << c.fixture;
    EXPECT_EQ(ReadFile(Working()), Fixture(c.fixture)) << c.fixture;
    EXPECT_FALSE(fs::exists(Working().string() + ".bak")) << c.fixture;
    EXPECT_EQ(Log().find("Error"), std::string::npos) << c.fixture;
  }
  EXPECT_EQ(Stamp(), Unstamped());
}

TEST_F(BindManagerTest, AButtonListedManyTimesKeepsItsFirstBindingAndTheRestAreLoggedOnceAndDropped) {
  std::string text = "{\"Bindings\":[";
  for (int i = 0; i < 4000; ++i)
    text += (i ? "," : "") + std::string("{\"BindType\":") + std::to_string(i % 2 ? 4 : 2) + ",\"Key\":" +
            std::to_string(112 + i) + "}";
  text += "]}";
  WriteFile(Working(), text);
  BindManager::LoadBindings();
  EXPECT_EQ(BindManager::CurrentBindings(),
            (std::vector<Keybind>{{static_cast<B>(2), static_cast<Key>(112)}, {static_cast<B>(4), static_cast<Key>(113)}}));
  const std::string log = Log();
  EXPECT_NE(log.find("Keybinds: 3998 bindings of buttons bound earlier in the file were dropped."), std::string::npos)
      << log;
  EXPECT_EQ(log.find("Keybinds:"), log.rfind("Keybinds:")) << "one line";
  EXPECT_EQ(ReadFile(Working()), text) << "the file stays until the next save";
}

TEST_F(BindManagerTest, BrokenFileIsKeptAsBakThenReplacedByStyleZeroDefaults) {
  for (const char* fixture : {"trailing_comma.json", "comment.json", "key_as_string.json", "fraction.json", "boolean.json",
                              "root_array.json", "out_of_range.json", "bindings_object.json", "truncated.json",
                              "two_roots.json", "empty.json"}) {
    fs::remove(Working().string() + ".bak");
    WriteFile(Working(), Fixture(fixture));
    AppSettings::Default().SetModifierStyle(3);
    AppSettings::Default().SetBindingsModified({});
    BindManager::LoadBindings();
    EXPECT_NE(Log().find("Error loading keybinds settings: "), std::string::npos) << fixture;
    EXPECT_EQ(ReadFile(Working().string() + ".bak"), Fixture(fixture)) << fixture;
    EXPECT_EQ(ReadFile(Working()), Fixture("style0.json")) << fixture;
    EXPECT_EQ(AppSettings::Default().ModifierStyle(), 0) << fixture;
    EXPECT_EQ(BindManager::CurrentBindings(), StyleDefaults(0)) << fixture;
    EXPECT_EQ(Stamp(), kNow) << fixture;
  }
}

TEST_F(BindManagerTest, DeepNestingAndBytesAfterTheDocumentAreABrokenFile) {
  using namespace Testing;
  const std::string entry = R"({"BindType": 4, "Key": 44})";
  struct Case {
    const char* name;
    std::string document;
  };
  const Case cases[] = {
      {"50,000 nested arrays", NestedArrays(50'000)},
      {"50,000 unclosed arrays", NestedArrays(50'000, false)},
      {"50,000 nested objects", NestedObjects(50'000)},
      {"deep entry", Member("Bindings", "[" + entry + ", " + NestedArrays(50'000) + "]")},
      {"deep unknown member", Member("Extra", NestedArrays(50'000))},
      {"NUL then garbage", WithNulAndGarbage(Member("Bindings", "[" + entry + "]"))},
  };
  for (const auto& c : cases) {
    fs::remove(Working().string() + ".bak");
    WriteFile(Working(), c.document);
    // On a thread with a small stack, as a reader on Windows would have.
    RunOnSmallStack([] { BindManager::LoadBindings(); });
    EXPECT_NE(Log().find("Error loading keybinds settings: "), std::string::npos) << c.name;
    EXPECT_EQ(ReadFile(Working().string() + ".bak"), c.document) << c.name;
    EXPECT_EQ(ReadFile(Working()), Fixture("style0.json")) << c.name;
    EXPECT_EQ(BindManager::CurrentBindings(), StyleDefaults(0)) << c.name;
  }
  // Brackets inside strings are text, not nesting.
  const std::string quoted = R"({"Note": ")" + NestedArrays(50'000) + R"(\"{", "Bindings": [)" + entry + "]}";
  EXPECT_EQ(BindManager::Deserialize(quoted).Bindings, (std::vector<Keybind>{{static_cast<B>(4), Key::A}}));
}

TEST_F(BindManagerTest, BrokenFileInAReadOnlyFolderStaysAndTheRunKeepsToTheFallback) {
  WriteFile(Working(), Fixture("key_as_string.json"));
  Sim::DenyWrites(root_ / "work");
  BindManager::LoadBindings();
  EXPECT_EQ(ReadFile(Working()), Fixture("key_as_string.json"));
  EXPECT_EQ(ReadFile(Fallback()), Fixture("style0.json"));
  Log();
  BindManager::LoadBindings();  // the next run reads the copy it can keep
  EXPECT_EQ(Log().find("Error"), std::string::npos);
  EXPECT_EQ(BindManager::CurrentBindings(), StyleDefaults(0));
}

TEST_F(BindManagerTest, FileHeldByAnotherProgramIsNeverReplaced) {
  WriteFile(Working(), Fixture("two_entries.json"));
  AppSettings::Default().SetModifierStyle(3);
  Sim::LockFile(Working());
  BindManager::LoadBindings();
  EXPECT_NE(Log().find("Error loading keybinds settings: "), std::string::npos);
  EXPECT_EQ(AppSettings::Default().ModifierStyle(), 3);
  EXPECT_EQ(BindManager::CurrentBindings(), StyleDefaults(3));
  EXPECT_EQ(Stamp(), Unstamped());

  // Once the other program lets go, an edit still does not overwrite the unread file...
  Sim::ClearFileFaults();
  BindManager::SetKey(B::RFaceUp, Key::F5);
  EXPECT_EQ(ReadFile(Working()), Fixture("two_entries.json"));
  EXPECT_FALSE(fs::exists(Working().string() + ".bak"));
  EXPECT_NE(Log().find("Error saving keybinds settings: "), std::string::npos);
  // ...while a reset the user asks for does.
  BindManager::ResetDefaults(1);
  EXPECT_EQ(ReadFile(Working()), BindManager::Serialize({StyleDefaults(1)}));
}

TEST_F(BindManagerTest, LookupsFollowCustomBindingsAndTheStyleInForce) {
  WriteFile(Working(), R"({"Bindings": [{"BindType": 4, "Key": 44}, {"BindType": 4, "Key": 45}, {"BindType": 15, "Key": 66}]})");
  BindManager::LoadBindings();
  // Custom bindings off: the style's defaults, whatever the list holds.
  EXPECT_EQ(BindManager::GetKey(B::RFaceUp), Key::F9);
  EXPECT_EQ(BindManager::GetKey(B::LeftStick), Key::None);
  AppSettings::Default().SetModifierStyle(1);
  EXPECT_EQ(BindManager::GetKey(B::TriggerLeft), Key::LeftShift);

  AppSettings::Default().SetCustomBindings(true);
  EXPECT_EQ(BindManager::GetKey(B::RFaceUp), Key::A);  // the first of two; the second was dropped
  EXPECT_EQ(BindManager::GetKey(B::RFaceDown), Key::None);
  BindManager::SetKey(B::RFaceUp, Key::C);
  EXPECT_EQ(BindManager::CurrentBindings(), (std::vector<Keybind>{{B::RFaceUp, Key::C}, {B::TriggerLeft, Key::W}}));

  WriteFile(Working(), Fixture("no_bindings.json"));
  BindManager::LoadBindings();
  for (int b = 0; b < Controllers::GamepadButtonCount; ++b) EXPECT_EQ(BindManager::GetKey(static_cast<B>(b)), Key::None);
}

TEST_F(BindManagerTest, ResetPutsAStyleInForceAndUndoesEdits) {
  BindManager::LoadBindings();
  AppSettings::Default().SetCustomBindings(true);
  AppSettings::Default().SetBindingsModified({});
  BindManager::SetKey(B::RFaceUp, Key::F5);
  EXPECT_EQ(BindManager::GetKey(B::RFaceUp), Key::F5);
  EXPECT_EQ(Stamp(), kNow);
  AppSettings::Default().SetBindingsModified({});
  BindManager::ResetDefaults(1);
  EXPECT_EQ(Stamp(), 0);  // a reset leaves the stamp to its caller
  EXPECT_EQ(AppSettings::Default().ModifierStyle(), 1);
  EXPECT_EQ(BindManager::GetKey(B::TriggerLeft), Key::LeftShift);
  EXPECT_EQ(BindManager::GetKey(B::RFaceUp), Key::F9);
  EXPECT_EQ(ReadFile(Working()), BindManager::Serialize({StyleDefaults(1)}));
  AppSettings::Default().SetCustomBindings(false);
  EXPECT_EQ(BindManager::GetKey(B::RFaceUp), Key::F9);
}

TEST_F(BindManagerTest, EditOfAnUnboundButtonFailsBeforeAnyChange) {
  BindManager::LoadBindings();
  const auto file = ReadFile(Working());
  int changes = 0;
  const auto token = BindManager::BindingsChanged.Add([&](const void*) { ++changes; });
  AppSettings::Default().SetBindingsModified({});
  EXPECT_THROW(BindManager::SetKey(B::TouchpadClick, Key::A), std::invalid_argument);
  EXPECT_EQ(ReadFile(Working()), file);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Stamp(), 0);
  BindManager::SetKey(B::RFaceUp, Key::A);
  BindManager::ResetDefaults(0);
  EXPECT_EQ(changes, 2);
  BindManager::BindingsChanged.Remove(token);
}

TEST_F(BindManagerTest, HandlersMayUseTheStoreWhileItRaises) {
  BindManager::LoadBindings();
  AppSettings::Default().SetCustomBindings(true);
  AppSettings::Default().SetBindingsModified({});
  std::vector<Key> seen;
  const auto changed = BindManager::BindingsChanged.Add([&](const void* sender) {
    EXPECT_EQ(sender, nullptr);
    seen.push_back(BindManager::GetKey(B::RFaceUp));
    EXPECT_FALSE(BindManager::CurrentBindings().empty());
  });
  const auto setting = AppSettings::Default().SettingChanging.Add([&](const AppSettings&, const SettingChangingEventArgs& e) {
    if (e.SettingName == "ModifierStyle" || e.SettingName == "BindingsModified") seen.push_back(BindManager::GetKey(B::RFaceUp));
  });
  BindManager::SetKey(B::RFaceUp, Key::F5);  // raise, then stamp
  BindManager::ResetDefaults(2);             // style, then raise
  EXPECT_EQ(seen, (std::vector<Key>{Key::F5, Key::F5, Key::F9, Key::F9}));
  BindManager::BindingsChanged.Remove(changed);
  AppSettings::Default().SettingChanging.Remove(setting);
}

TEST_F(BindManagerTest, DeniedWorkingDirectoryMovesTheRunToTheFallbackFile) {
  Sim::DenyAccess(Working());
  BindManager::LoadBindings();
  EXPECT_EQ(ReadFile(Fallback()), Fixture("style0.json"));
  BindManager::SetKey(B::RFaceUp, Key::F5);
  EXPECT_FALSE(fs::exists(Working()));
  // Next run: the edit is read back from the same place.
  BindManager::LoadBindings();
  AppSettings::Default().SetCustomBindings(true);
  EXPECT_EQ(BindManager::GetKey(B::RFaceUp), Key::F5);
  EXPECT_EQ(Log().find("Error"), std::string::npos);
}

TEST_F(BindManagerTest, ReadOnlyWorkingFileLosesToTheFallbackCopyItCouldNotReplace) {
  WriteFile(Working(), Fixture("style0.json"));
  Sim::DenyWrites(Working());
  BindManager::LoadBindings();
  AppSettings::Default().SetCustomBindings(true);
  BindManager::SetKey(B::RFaceUp, Key::F5);  // refused in the working directory: lands in the fallback
  EXPECT_EQ(ReadFile(Working()), Fixture("style0.json"));
  ASSERT_TRUE(fs::exists(Fallback()));

  BindManager::LoadBindings();  // next run: both exist, the working one still read-only
  EXPECT_EQ(BindManager::GetKey(B::RFaceUp), Key::F5);
  BindManager::SetKey(B::RFaceDown, Key::F6);
  BindManager::LoadBindings();
  EXPECT_EQ(BindManager::GetKey(B::RFaceDown), Key::F6);
  EXPECT_EQ(ReadFile(Working()), Fixture("style0.json"));

  // A writable working file wins over the fallback copy, which stays as it was.
  Sim::ClearFileFaults();
  const auto fallback = ReadFile(Fallback());
  BindManager::LoadBindings();
  EXPECT_EQ(BindManager::GetKey(B::RFaceUp), Key::F9);
  EXPECT_EQ(ReadFile(Fallback()), fallback);
  EXPECT_EQ(ReadFile(Working()), Fixture("style0.json"));
}

TEST_F(BindManagerTest, NeitherLocationWritableRunsOnDefaultsInMemory) {
  fs::remove_all(root_ / "roaming" / "Korvalin");  // the store does not create the folder
  Sim::DenyAccess(Working());
  AppSettings::Default().SetModifierStyle(2);
  BindManager::LoadBindings();
  const auto log = Log();
  const auto save1 = log.find("Error saving keybinds settings: ");
  const auto load = log.find("Error loading keybinds settings: ");
  const auto save2 = log.find("Error saving keybinds settings: ", save1 + 1);
  EXPECT_LT(save1, load);
  EXPECT_LT(load, save2);
  EXPECT_NE(save2, std::string::npos);
  EXPECT_EQ(BindManager::CurrentBindings(), StyleDefaults(0));
  EXPECT_EQ(AppSettings::Default().ModifierStyle(), 0);
}

TEST_F(BindManagerTest, WritesTheFileFormatExactly) {
  EXPECT_EQ(BindManager::Serialize({StyleDefaults(0)}), Fixture("style0.json"));
  EXPECT_EQ(BindManager::Serialize({}), "{\r\n  \"Bindings\": []\r\n}");
  EXPECT_EQ(BindManager::Serialize({{{B::LFaceUp, Key::None}, {static_cast<B>(-7), static_cast<Key>(2147483647)}}}),
            "{\r\n  \"Bindings\": [\r\n    {},\r\n    {\r\n      \"BindType\": -7,\r\n      \"Key\": 2147483647\r\n    }\r\n  ]\r\n}");
  const std::vector<Keybind> odd{{static_cast<B>(INT32_MIN), Key::F1}, {B::TouchpadClick, static_cast<Key>(-1)}};
  EXPECT_EQ(BindManager::Deserialize(BindManager::Serialize({odd})).Bindings, odd);
}

TEST_F(BindManagerTest, LookupsDuringEditsSeeWholeLists) {
  BindManager::LoadBindings();
  AppSettings::Default().SetCustomBindings(true);
  std::atomic<bool> stop{false};
  std::atomic<int> odd{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop.load()) {
        const Key k = BindManager::GetKey(B::TriggerLeft);
        if (k != Key::LeftCtrl && k != Key::LeftShift && k != Key::F8) ++odd;
        if (BindManager::CurrentBindings().size() != 19) ++odd;
      }
    });
  for (int round = 0; round < 50; ++round) {
    BindManager::ResetDefaults(round % 3);
    BindManager::SetKey(B::RFaceUp, Key::F5);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(odd.load(), 0);
}

}  // namespace
}  // namespace Korvalin
