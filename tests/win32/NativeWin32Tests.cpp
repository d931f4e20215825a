// The Win32 layer against the real APIs (under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/DateTime.h"
#include "native/Environment.h"
#include "native/File.h"
#include "native/NamedMutex.h"

namespace Korvalin::Native {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    path_ = fs::path(temp) / (L"korvalin-win32-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const wchar_t* name) const { return path_ / name; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

TEST(Win32File, ReplaceReadAndTheFailuresTheCallersTellApart) {
  TempDir dir;
  const auto file = dir / L"settings.json";
  EXPECT_EQ(ReadWholeFile(file).status, FileStatus::NotFound);
  ASSERT_TRUE(ReplaceFileAtomically(file, "one").ok());
  ASSERT_TRUE(ReplaceFileAtomically(file, "two, longer").ok());
  EXPECT_EQ(ReadWholeFile(file).data, "two, longer");
  EXPECT_FALSE(fs::exists(dir / L"settings.json.tmp"));
  EXPECT_TRUE(LastWriteTime(file).has_value());

  // A read-only file refuses to be replaced with access denied, and stays as it was.
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ReplaceFileAtomically(file, "three").status, FileStatus::AccessDenied);
  EXPECT_EQ(ReadWholeFile(file).data, "two, longer");

  // A read-only log file cannot be opened for writing.
  ASSERT_TRUE(ReplaceFileAtomically(dir / L"old-log.txt", "x").ok());
  SetFileAttributesW((dir / L"old-log.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(OpenSharedReadFile(dir / L"old-log.txt").status, FileStatus::AccessDenied);
  // A folder where the file should be: access denied too (the log's fallback test uses it).
  fs::create_directories(dir / L"log.txt");
  EXPECT_EQ(OpenSharedReadFile(dir / L"log.txt").status, FileStatus::AccessDenied);
  EXPECT_EQ(ReplaceFileAtomically(dir / L"missing" / L"x.json", "x").status, FileStatus::NotFound);
}

TEST(Win32File, LogFileIsSharedForReadingOnly) {
  TempDir dir;
  auto opened = OpenSharedReadFile(dir / L"log.txt");
  ASSERT_TRUE(opened.file);
  ASSERT_TRUE(opened.file->Write("line\r\n"));
  EXPECT_EQ(ReadWholeFile(dir / L"log.txt").data, "line\r\n");
  // A second instance cannot open it for writing.
  EXPECT_EQ(OpenSharedReadFile(dir / L"log.txt").status, FileStatus::SharingViolation);
}

TEST(Win32NamedMutex, SecondOwnerIsRefusedAndAnAbandonedLockCanBeTaken) {
  const std::string name = "Local\\korvalin-test-" + std::to_string(GetCurrentProcessId());
  auto first = OpenNamedMutex(name, nullptr);
  ASSERT_TRUE(first);
  // Owned by a thread that ends without releasing it: abandoned.
  std::thread([&] { EXPECT_EQ(first->TryTake(), MutexTake::Taken); }).join();
  auto second = OpenNamedMutex(name, nullptr);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->TryTake(), MutexTake::Taken);
  std::thread([&] { EXPECT_EQ(first->TryTake(), MutexTake::HeldByOther); }).join();
  // Releasing from a thread that does not own it fails (the console close handler's case).
  std::thread([&] { EXPECT_FALSE(first->Release()); }).join();
  EXPECT_TRUE(second->Release());
}

TEST(Win32Environment, OffsetsAgreeBothWays) {
  const auto now = GetLocalNow();
  const int64_t utc = now.localTicks - int64_t{now.offsetMinutes} * DateTime::TicksPerMinute;
  EXPECT_EQ(UtcToLocalOffsetMinutes(utc), now.offsetMinutes);
  EXPECT_EQ(LocalUtcOffsetMinutes(now.localTicks), now.offsetMinutes);
  EXPECT_FALSE(FormatLocalTimeLong().empty());
  EXPECT_FALSE(RoamingAppDataFolder().empty());
}

}  // namespace
}  // namespace Korvalin::Native
