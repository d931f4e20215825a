/*
 * Compares the log's output exactly in its two destinations, the log file and the simulated
 * console. The fixture starts each test with logging on and no pending console text; a test then
 * writes through Log::WriteLine and reads back one or both copies. Tests of a denied or locked
 * file set up that state first and call Log::Initialize again, so that the new start meets it. The
 * stamped expectations hold only while the clock reads 9:41:07 PM.
 */
#include <gtest/gtest.h>

#include <thread>

#include "AppTestSupport.h"
#include "settings/AppSettings.h"
#include "settings/Log.h"

namespace Korvalin {
namespace {

using Testing::ReadFile;

class LogTest : public Testing::WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    AppSettings::Default().SetEnableLogging(true);
    // Taking the text also empties it, so output from set-up cannot turn up in a test's exact
    // comparison.
    Native::Sim::TakeConsoleOutput();
  }
  void TearDown() override {
    // The settings object is shared by the tests, so logging goes back on even if a test ends
    // while it is off.
    AppSettings::Default().SetEnableLogging(true);
    WorkingFolderTest::TearDown();
  }
};

TEST_F(LogTest, LineIsTimeStampedInTheFileAndOnTheConsole) {
  Log::WriteLine("Writing ConsolePort bind configuration to {0}", {"C:\\Game\\Tallyrig.lua"});
  const std::string line = "[9:41:07 PM] Writing ConsolePort bind configuration to C:\\Game\\Tallyrig.lua\r\n";
  EXPECT_EQ(ReadFile("log.txt"), line);
  EXPECT_EQ(Native::Sim::TakeConsoleOutput(), line);
}

TEST_F(LogTest, FormattingCases) {
  struct Case {
    const char* format;
    Log::Args args;
    const char* expected;
  };
  // Numbers pick arguments by position, surplus arguments are ignored and doubled braces come out
  // single.
  const Case cases[] = {
      {"{1}-{0}", {"a", "b"}, "b-a"},
      {"only {0}", {"a", "unused", "unused"}, "only a"},
      {"no placeholders", {}, "no placeholders"},
      {"{{literal}} {0}", {"x"}, "{literal} x"},
      // Not a valid format (a JSON error text appended to a prefix): written as it stands.
      {"Error loading settings: unexpected '}' at {\"a\": {2}", {"x"}, "Error loading settings: unexpected '}' at {\"a\": {2}"},
      {"{0", {"x"}, "{0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Log::Format(c.format, c.args), c.expected) << c.format;
}

TEST_F(LogTest, SecondFormWithoutStampAndAnEmptyFormatWritesAnEmptyLine) {
  // The false drops the stamp but not the line end, so empty text still gives "\r\n".
  Log::WriteLine("", false);
  Log::WriteLine("banner", false);
  EXPECT_EQ(ReadFile("log.txt"), "\r\nbanner\r\n");
  EXPECT_EQ(Native::Sim::TakeConsoleOutput(), "\r\nbanner\r\n");
}

TEST_F(LogTest, LinesWrittenWhileLoggingIsOffReachOnlyTheConsole) {
  Log::WriteLine("one");
  AppSettings::Default().SetEnableLogging(false);
  Log::WriteLine("two");
  AppSettings::Default().SetEnableLogging(true);
  Log::WriteLine("three");
  EXPECT_EQ(ReadFile("log.txt"), "[9:41:07 PM] one\r\n[9:41:07 PM] three\r\n");
  EXPECT_EQ(Native::Sim::TakeConsoleOutput(), "[9:41:07 PM] one\r\n[9:41:07 PM] two\r\n[9:41:07 PM] three\r\n");
}

TEST_F(LogTest, FileIsEmptiedAtEveryStart) {
  Log::WriteLine("first run");
  Log::Initialize();
  EXPECT_EQ(ReadFile("log.txt"), "");
}

TEST_F(LogTest, AccessDeniedInTheWorkingFolderTurnsToTheRoamingFolder) {
  Native::Sim::DenyAccess(Work() / "log.txt");
  Log::Initialize();
  Log::WriteLine("here");
  EXPECT_EQ(ReadFile(Fallback() / "log.txt"), "[9:41:07 PM] here\r\n");
}

TEST_F(LogTest, FileHeldByAnotherInstanceLeavesTheConsoleCopy) {
  Native::Sim::LockFile(Work() / "log.txt");
  Log::Initialize();
  Log::WriteLine("still shown");
  EXPECT_EQ(Native::Sim::TakeConsoleOutput(), "[9:41:07 PM] still shown\r\n");
  // Unlike denied access, a lock does not move the log to the roaming folder.
  EXPECT_FALSE(std::filesystem::exists(Fallback() / "log.txt"));
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleaveInTheFile) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Log::WriteLine("thread {0} line {1}", {std::to_string(t), std::to_string(i)});
    });
  for (auto& thread : threads) thread.join();
  const std::string text = ReadFile("log.txt");
  size_t lines = 0;
  // The stamp with its trailing space is 13 characters; next + 2 steps over "\r\n" to where the
  // following stamp must begin.
  for (size_t at = 0, next; (next = text.find("\r\n", at)) != std::string::npos; at = next + 2, ++lines)
    ASSERT_EQ(text.compare(at, 13, "[9:41:07 PM] "), 0) << text.substr(at, 40);
  // 8 threads times 200 lines: a lost line would lower the count.
  EXPECT_EQ(lines, 1600u);
}

}  // namespace
}  // namespace Korvalin
