#pragma once
// A fresh working folder (the current directory) and roaming folder per test, and the
// simulated platform reset, for tests of the application core.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "settings/Log.h"
#include "tests/TestFiles.h"
#include "native/sim/SimConsole.h"
#include "native/sim/SimEnvironment.h"
#include "native/sim/SimFile.h"
#include "native/sim/SimSystem.h"

namespace Korvalin::Testing {

inline std::string Fixture(const std::string& name) { return ReadFile(std::filesystem::path(KORVALIN_FIXTURES) / name); }

class WorkingFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    previous_ = std::filesystem::current_path();
    folder_ = std::filesystem::temp_directory_path() /
              ("korvalin-unit-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "work");
    std::filesystem::current_path(folder_ / "work");
    Native::Sim::SetRoamingAppDataFolder(folder_ / "roaming");
    Native::Sim::ResetConsole();
    Native::Sim::ResetEnvironment();
    Native::Sim::ClearFileFaults();
    Native::Sim::ResetMutexes();
    Native::Sim::ResetMessageBoxes();
    Native::Sim::ResetProcessStarts();
    Native::Sim::SetLocalTimeText("9:41:07 PM");
    Log::Initialize();  // a log.txt of this test's own
  }
  void TearDown() override {
    Native::Sim::ClearFileFaults();
    Native::Sim::ResetEnvironment();
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::filesystem::path Work() const { return folder_ / "work"; }
  std::filesystem::path Fallback() const { return folder_ / "roaming" / "Korvalin"; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path folder_;
};

}  // namespace Korvalin::Testing
