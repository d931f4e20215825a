// The bindings store on the real Windows file API under Wine: atomic writes, files held open
// by another program, broken files kept aside.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/TestFiles.h"

#include <filesystem>
#include <fstream>

#include "settings/AppSettings.h"
#include "bindings/BindManager.h"
#include "bindings/Defaults.h"
#include "native/Environment.h"

namespace Korvalin {
namespace {
namespace fs = std::filesystem;
using Controllers::GamepadButton;
using Input::Key;
using Keybindings::BindManager;

using Testing::ReadFile;
using Testing::WriteFile;

// Gives each test an empty folder of its own as the current directory, no keybinds.json in the
// roaming folder, and default settings. The current directory belongs to the whole process, so two
// of these tests cannot run at once on different threads.
class Win32BindingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    work_ = fs::path(temp) / ("korvalin-binds-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(work_);
    fs::create_directories(work_);
    fs::current_path(work_);
    fallbackFolder_ = Native::RoamingAppDataFolder() / "Korvalin";
    // True only when the folder was not there before, so TearDown removes a folder the test made
    // and leaves an existing one.
    createdFallbackFolder_ = fs::create_directories(fallbackFolder_);
    fs::remove(fallbackFolder_ / "keybinds.json");
    AppSettings::Default().Reset();
  }
  void TearDown() override {
    // Comes before the deletion: Windows does not remove a folder that is still a process's
    // current directory.
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(work_, ignored);
    fs::remove(fallbackFolder_ / "keybinds.json", ignored);
    if (createdFallbackFolder_) fs::remove(fallbackFolder_, ignored);
    AppSettings::Default().Reset();
  }
  fs::path Working() const { return work_ / "keybinds.json"; }
  fs::path Fallback() const { return fallbackFolder_ / "keybinds.json"; }

  fs::path previous_, work_, fallbackFolder_;
  bool createdFallbackFolder_ = false;
};

TEST_F(Win32BindingsFile, FirstStartWritesTheDefaultsAtomically) {
  BindManager::LoadBindings();
  EXPECT_EQ(ReadFile(Working()), BindManager::Serialize({Keybindings::Defaults::KeybindStyles::GetDefault(0)}));
  EXPECT_FALSE(fs::exists(work_ / "keybinds.json.tmp"));
}

TEST_F(Win32BindingsFile, FileHeldOpenByAnotherProgramIsLeftAlone) {
  const std::string stored = R"({"Bindings": [{"BindType": 4, "Key": 98}]})";
  WriteFile(Working(), stored);
  // Share mode 0 refuses every other open of the file until the handle is closed.
  HANDLE held = CreateFileW(Working().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  AppSettings::Default().SetModifierStyle(2);
  BindManager::LoadBindings();
  // Has to precede the ReadFile below, which the exclusive handle would turn away as well.
  CloseHandle(held);
  EXPECT_EQ(ReadFile(Working()), stored);
  EXPECT_FALSE(fs::exists(work_ / "keybinds.json.bak"));
  EXPECT_EQ(AppSettings::Default().ModifierStyle(), 2);
}

TEST_F(Win32BindingsFile, BrokenFileIsKeptAsBak) {
  // Well-formed JSON; it differs from the stored file of the test above in giving Key as text
  // instead of a number.
  const std::string broken = R"({"Bindings": [{"BindType": 4, "Key": "F9"}]})";
  WriteFile(Working(), broken);
  BindManager::LoadBindings();
  EXPECT_EQ(ReadFile(work_ / "keybinds.json.bak"), broken);
  EXPECT_EQ(BindManager::CurrentBindings().size(), 19u);
}

}  // namespace
}  // namespace Korvalin
