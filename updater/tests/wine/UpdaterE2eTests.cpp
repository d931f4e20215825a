// Korvalin_Updater.exe on real archives in a scratch installation whose folder name is
// outside any ANSI code page: a release replaces the files and starts the new Korvalin.exe;
// a hostile archive and a file locked mid-swap leave the installation byte for byte as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "E2eSupport.h"
#include "updater/tests/ZipBuilder.h"

namespace fs = std::filesystem;

namespace Korvalin::E2e {
namespace {

using ZipTest::BuildZip;
using ZipTest::ArchiveFile;

fs::path UpdaterExe() { return BuildFolder() / L"Korvalin_Updater.exe"; }
fs::path WaitingStandInExe() { return TestBinaryFolder() / L"korvalin_updater_waiting_standin.exe"; }

std::string Bytes(const fs::path& path) { return ReadFileText(path); }

// Every file and folder under `root` with its contents, without the updater's log.
std::map<std::wstring, std::string> Snapshot(const fs::path& root) {
  std::map<std::wstring, std::string> out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::wstring relative = item.path().lexically_relative(root).wstring();
    // The whole relative path is compared, so only the log at the top level is left out.
    if (relative == L"update_log.txt") continue;
    // Folders get an entry of their own, so an empty one left behind also makes two snapshots
    // differ.
    out[relative] = item.is_directory() ? "<dir>" : Bytes(item.path());
  }
  return out;
}

// An old installation with a program, a data file and a settings file that none of the archives
// contain. `scratch` has to stay the first member, because the paths after it are built from it.
// The captured output lies beside the folder, so it does not show up in snapshots of the folder.
struct Installation {
  TempFolder scratch{L"korvalin-updater"};
  fs::path folder = scratch / L"Игры Korvalin 日本";
  fs::path stdoutFile = scratch / L"updater-stdout.txt";

  Installation() {
    fs::create_directories(folder / L"data");
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(CopyFileW(UpdaterExe().c_str(), (folder / L"Korvalin_Updater.exe").c_str(), FALSE));
    WriteFileText(folder / L"Korvalin.exe", "old program");
    WriteFileText(folder / L"data" / L"a.txt", "old a");
    WriteFileText(folder / L"settings.json", "{\"mine\":true}");
  }
  void PutArchive(const std::vector<ArchiveFile>& entries) { WriteFileText(folder / L"_update.zip", BuildZip(entries)); }

  std::unique_ptr<Program> Start(std::vector<std::wstring> args = {L"_update.zip"}) {
    LaunchOptions options;
    options.program = folder / L"Korvalin_Updater.exe";
    options.args = std::move(args);
    options.workingFolder = folder;
    options.stdoutFile = stdoutFile;
    return Launch(options);
  }
  std::optional<DWORD> RunToEnd(std::vector<std::wstring> args = {L"_update.zip"}) {
    auto program = Start(std::move(args));
    // A failed launch gives nullopt, which does not equal an expected exit code, so the calling
    // test fails.
    return program ? program->WaitForExit(kExitTimeout) : std::nullopt;
  }
  std::string Log() const { return ReadFileText(folder / L"update_log.txt"); }
  // Returns the text between the last two line ends. For "one\r\ntwo\r\n" the last line end is at
  // 8 and the one before it at 3, so 3 characters from position 5 are taken: "two". With a single
  // line end the line starts at 0, and with none the whole log comes back. Text after the last
  // line end is not part of the result.
  std::string LastLogLine() const {
    const std::string log = Log();
    const size_t end = log.rfind("\r\n");
    const size_t start = end == std::string::npos || end == 0 ? std::string::npos : log.rfind("\r\n", end - 1);
    return log.substr(start == std::string::npos ? 0 : start + 2, end == std::string::npos ? std::string::npos : end - (start == std::string::npos ? 0 : start + 2));
  }
};

TEST(UpdaterE2e, ReleaseReplacesTheFilesAndStartsTheNewProgram) {
  Installation inst;
  const std::string probe = Bytes(ProbeExe());
  ASSERT_FALSE(probe.empty());
  // The new Korvalin.exe is the probe, which leaves a file behind when it is started. The entry
  // for the updater itself must be passed over. "data/" is a bare folder entry, while "lua" has
  // none, so that folder has to be made from the path of its file.
  inst.PutArchive({{"Korvalin.exe", probe, true},
                   {"Korvalin_Updater.exe", "not me", true},
                   {"data/", "", false},
                   {"data/a.txt", "new a", false, true},
                   {"lua/Данные.lua", "-- new", true}});
  const std::string updaterBefore = Bytes(inst.folder / L"Korvalin_Updater.exe");
  EXPECT_EQ(inst.RunToEnd(), 0u);
  EXPECT_EQ(Bytes(inst.folder / L"data" / L"a.txt"), "new a");
  EXPECT_EQ(Bytes(inst.folder / L"lua" / L"Данные.lua"), "-- new");
  EXPECT_EQ(Bytes(inst.folder / L"Korvalin.exe"), probe);
  EXPECT_EQ(Bytes(inst.folder / L"Korvalin_Updater.exe"), updaterBefore);
  EXPECT_EQ(Bytes(inst.folder / L"settings.json"), "{\"mine\":true}");
  EXPECT_FALSE(fs::exists(inst.folder / L"_update.zip"));
  EXPECT_FALSE(fs::exists(inst.folder / L"_update_staging"));
  EXPECT_NE(inst.LastLogLine().find("] Update done, starting Korvalin.exe..."), std::string::npos) << inst.Log();
  // The new program was started by its full path, quoted, in the installation folder.
  ASSERT_TRUE(WaitForFileText(inst.folder / L"probe-args.txt", "Korvalin.exe"));
  EXPECT_EQ(ReadFileText(inst.folder / L"probe-args.txt"), "\"" + Narrow((inst.folder / L"Korvalin.exe").wstring()) + "\"");
  EXPECT_NE(Bytes(inst.stdoutFile).find("Extracting files..."), std::string::npos);
}

TEST(UpdaterE2e, HostileArchivesWriteNothingAnywhere) {
  // Each name is refused for a different reason: climbing out at once, climbing out after a valid
  // folder, a drive, a device name, and a folder name ending in a dot.
  for (const char* hostile : {"../outside.txt", "data/../../outside.txt", "C:/outside.txt", "data/CON.txt", "x./y"}) {
    SCOPED_TRACE(hostile);
    Installation inst;
    // The bad entry comes last, so an updater that checked names only while replacing files would
    // already have changed two of them.
    inst.PutArchive({{"Korvalin.exe", "new program", true}, {"data/a.txt", "new a", true}, {hostile, "evil", true}});
    // The archive is already in place, so the later comparison also demands that _update.zip is
    // still there, unchanged.
    const auto before = Snapshot(inst.folder);
    // The exit code is 0 even when the archive is refused, so the outcome is judged by the files
    // and the log.
    EXPECT_EQ(inst.RunToEnd(), 0u);
    EXPECT_EQ(Snapshot(inst.folder), before);
    // Beside the installation only the updater's captured output is new.
    std::vector<std::wstring> beside;
    for (const auto& item : fs::directory_iterator(inst.scratch.Path())) beside.push_back(item.path().filename().wstring());
    // Directory iteration has no fixed order. Sorted by code unit, the Latin "updater-stdout.txt"
    // comes before the Cyrillic folder name.
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::wstring>{L"updater-stdout.txt", inst.folder.filename().wstring()}));
    EXPECT_FALSE(fs::exists(L"C:\\outside.txt"));
    EXPECT_NE(inst.Log().find("An error occurred during extraction. You may need to update manually.\n\n"), std::string::npos)
        << inst.Log();
    EXPECT_FALSE(fs::exists(inst.folder / L"probe-args.txt"));
  }
}

TEST(UpdaterE2e, ALockedFileMidSwapRollsBack) {
  Installation inst;
  inst.PutArchive({{"Korvalin.exe", "new program", true}, {"data/a.txt", "new a", true}, {"new.txt", "new", true}});
  const auto before = Snapshot(inst.folder);
  {
    // Held open without sharing, as a running program or a virus scanner would.
    HANDLE locked = CreateFileW((inst.folder / L"data" / L"a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    EXPECT_EQ(inst.RunToEnd(), 0u);
    // The handle shares nothing, so it has to be closed before the snapshot below can read a.txt.
    CloseHandle(locked);
  }
  EXPECT_EQ(Snapshot(inst.folder), before);
  EXPECT_NE(inst.Log().find("Restoring the previous files..."), std::string::npos) << inst.Log();
  EXPECT_NE(inst.LastLogLine().find("a.txt"), std::string::npos) << inst.Log();
}

TEST(UpdaterE2e, WaitsForTheRunningProgramOfThisInstallation) {
  Installation inst;
  ASSERT_TRUE(CopyFileW(WaitingStandInExe().c_str(), (inst.folder / L"Korvalin.exe").c_str(), FALSE));
  inst.PutArchive({{"Korvalin.exe", Bytes(ProbeExe()), true}, {"data/a.txt", "new a", true}});
  LaunchOptions standIn;
  standIn.program = inst.folder / L"Korvalin.exe";
  standIn.workingFolder = inst.folder;
  standIn.stdoutFile = inst.scratch / L"standin-stdout.txt";
  auto running = Launch(standIn);
  ASSERT_TRUE(running);
  auto updater = inst.Start();
  ASSERT_TRUE(updater);
  ASSERT_TRUE(WaitForFileText(inst.folder / L"update_log.txt", "Waiting for Korvalin to exit..."));
  // The log line shows that the wait has begun. The pause then leaves time for a premature swap,
  // which would show as a changed a.txt or an updater that has ended.
  Sleep(1500);
  EXPECT_TRUE(updater->Running());
  EXPECT_EQ(Bytes(inst.folder / L"data" / L"a.txt"), "old a");
  WriteFileText(inst.folder / L"quit.txt", "");
  EXPECT_EQ(running->WaitForExit(), 0u);
  EXPECT_EQ(updater->WaitForExit(), 0u);
  EXPECT_EQ(Bytes(inst.folder / L"data" / L"a.txt"), "new a");
  EXPECT_TRUE(WaitForFileText(inst.folder / L"probe-args.txt", "Korvalin.exe"));
}

TEST(UpdaterE2e, WithoutAnArgumentItOnlySaysSo) {
  Installation inst;
  EXPECT_EQ(inst.RunToEnd({}), 0u);
  EXPECT_NE(inst.Log().find("] Updater started without a specified update file, exiting...\r\n"), std::string::npos);
  // The log is empty after this run: a missing archive is not reported there, and the line of the
  // first run is gone.
  EXPECT_EQ(inst.RunToEnd({L"missing.zip"}), 0u);
  EXPECT_EQ(inst.Log(), "");
}

}  // namespace
}  // namespace Korvalin::E2e
