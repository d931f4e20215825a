// Korvalin_Updater.exe on real archives in a scratch installation whose folder name is
// outside any ANSI code page: a signed release replaces the files and starts the new
// Korvalin.exe; a hostile, unsigned, differently signed or oversized archive, an entry under
// the updater's short name and a file locked mid-swap leave the installation byte for byte as
// it was. The updater is its test build (the key from KORVALIN_TEST_PUBLIC_KEY), signed with a
// key made here by BCrypt; the real build, which has no key, refuses every archive.
#include <windows.h>
#include <bcrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "E2eSupport.h"
#include "native/Crypto.h"
#include "updater/release/ReleaseSignature.h"
#include "updater/tests/ZipBuilder.h"

namespace fs = std::filesystem;

namespace Korvalin::E2e {
namespace {

using ZipTest::BuildZip;
using ZipTest::ArchiveFile;

fs::path RealUpdaterExe() { return BuildFolder() / L"Korvalin_Updater.exe"; }
fs::path UpdaterExe() { return TestBinaryFolder() / L"korvalin_test_updater.exe"; }

// A P-256 key pair of the system's, and release signature files made with it.
class SigningKey {
 public:
  SigningKey() {
    BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
    BCryptGenerateKeyPair(algorithm_, &key_, 256, 0);
    BCryptFinalizeKeyPair(key_, 0);
  }
  ~SigningKey() {
    if (key_) BCryptDestroyKey(key_);
    if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  // Hex of the 65-byte uncompressed point, as the updater reads it.
  std::string PublicHex() const {
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
    ULONG size = 0;
    if (BCryptExportKey(key_, nullptr, BCRYPT_ECCPUBLIC_BLOB, blob.data(), static_cast<ULONG>(blob.size()), &size, 0) < 0)
      return {};
    std::string point(1, '\x04');
    point.append(reinterpret_cast<const char*>(blob.data()) + sizeof(BCRYPT_ECCKEY_BLOB), 64);
    return Release::HexOf(point);
  }
  std::string SignatureFile(std::string_view archive, std::string version = "1.2.0") const {
    const Release::Statement statement{std::move(version), std::string(Release::kAssetName), Native::Sha256(archive)};
    const std::string text = Release::StatementText(statement);
    auto digest = Native::Sha256(text);
    std::string signature(64, '\0');
    ULONG size = 0;
    BCryptSignHash(key_, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                   reinterpret_cast<PUCHAR>(signature.data()), 64, &size, 0);
    return Release::SignatureFileText(statement, signature);
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_KEY_HANDLE key_ = nullptr;
};

const SigningKey& TestKey() {
  static const SigningKey key;
  return key;
}
fs::path WaitingStandInExe() { return TestBinaryFolder() / L"korvalin_updater_waiting_standin.exe"; }

std::string Bytes(const fs::path& path) { return ReadFileText(path); }

// Every file and folder under `root` with its contents, without the updater's log.
std::map<std::wstring, std::string> Snapshot(const fs::path& root) {
  std::map<std::wstring, std::string> out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::wstring relative = item.path().lexically_relative(root).wstring();
    if (relative == L"update_log.txt") continue;
    // Large files by their size alone: a test archive may be hundreds of megabytes, sparse.
    const bool large = !item.is_directory() && item.file_size() > (16u << 20);
    out[relative] = item.is_directory() ? "<dir>" : large ? "<" + std::to_string(item.file_size()) + " bytes>" : Bytes(item.path());
  }
  return out;
}

struct Installation {
  TempFolder scratch{L"korvalin-updater"};
  fs::path folder = scratch / L"Игры Korvalin 日本";
  fs::path stdoutFile = scratch / L"updater-stdout.txt";

  Installation() {
    fs::create_directories(folder / L"data");
    EXPECT_TRUE(CopyFileW(UpdaterExe().c_str(), (folder / L"Korvalin_Updater.exe").c_str(), FALSE));
    WriteFileText(folder / L"Korvalin.exe", "old program");
    WriteFileText(folder / L"data" / L"a.txt", "old a");
    WriteFileText(folder / L"settings.json", "{\"mine\":true}");
  }
  // The archive and, unless told otherwise, its signature file by the test key.
  void PutArchive(const std::vector<ArchiveFile>& entries, bool signedByTestKey = true) {
    const std::string archive = BuildZip(entries);
    WriteFileText(folder / L"_update.zip", archive);
    if (signedByTestKey) WriteFileText(folder / L"_update.zip.sig", TestKey().SignatureFile(archive));
  }

  std::unique_ptr<Program> Start(std::vector<std::wstring> args = {L"_update.zip"}, fs::path workingFolder = {}) {
    LaunchOptions options;
    options.program = folder / L"Korvalin_Updater.exe";
    options.args = std::move(args);
    options.workingFolder = workingFolder.empty() ? folder : workingFolder;
    options.stdoutFile = stdoutFile;
    options.environment = {{L"KORVALIN_TEST_PUBLIC_KEY", Widen(TestKey().PublicHex())}};
    return Launch(options);
  }
  std::optional<DWORD> RunToEnd(std::vector<std::wstring> args = {L"_update.zip"}, fs::path workingFolder = {}) {
    auto program = Start(std::move(args), std::move(workingFolder));
    return program ? program->WaitForExit(kExitTimeout) : std::nullopt;
  }
  std::string Log() const { return ReadFileText(folder / L"update_log.txt"); }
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
  EXPECT_FALSE(fs::exists(inst.folder / L"_update.zip.sig"));
  EXPECT_FALSE(fs::exists(inst.folder / L"_update_staging"));
  EXPECT_NE(inst.LastLogLine().find("] Update done, starting Korvalin.exe..."), std::string::npos) << inst.Log();
  // The new program was started by its full path, quoted, in the installation folder.
  ASSERT_TRUE(WaitForFileText(inst.folder / L"probe-args.txt", "Korvalin.exe"));
  EXPECT_EQ(ReadFileText(inst.folder / L"probe-args.txt"), "\"" + Narrow((inst.folder / L"Korvalin.exe").wstring()) + "\"");
  EXPECT_NE(Bytes(inst.stdoutFile).find("Extracting files..."), std::string::npos);
}

TEST(UpdaterE2e, HostileArchivesWriteNothingAnywhere) {
  for (const char* hostile : {"../outside.txt", "data/../../outside.txt", "C:/outside.txt", "data/CON.txt", "x./y"}) {
    SCOPED_TRACE(hostile);
    Installation inst;
    inst.PutArchive({{"Korvalin.exe", "new program", true}, {"data/a.txt", "new a", true}, {hostile, "evil", true}});
    const auto before = Snapshot(inst.folder);
    EXPECT_EQ(inst.RunToEnd(), 0u);
    EXPECT_EQ(Snapshot(inst.folder), before);
    // Beside the installation only the updater's captured output is new.
    std::vector<std::wstring> beside;
    for (const auto& item : fs::directory_iterator(inst.scratch.Path())) beside.push_back(item.path().filename().wstring());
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
  Sleep(1500);
  EXPECT_TRUE(updater->Running());
  EXPECT_EQ(Bytes(inst.folder / L"data" / L"a.txt"), "old a");
  WriteFileText(inst.folder / L"quit.txt", "");
  EXPECT_EQ(running->WaitForExit(), 0u);
  EXPECT_EQ(updater->WaitForExit(), 0u);
  EXPECT_EQ(Bytes(inst.folder / L"data" / L"a.txt"), "new a");
  EXPECT_TRUE(WaitForFileText(inst.folder / L"probe-args.txt", "Korvalin.exe"));
}

// Each archive the updater must refuse: exit code 1, the reason as the last log line, nothing
// of the installation written, nothing started.
TEST(UpdaterE2e, ArchivesThatAreNotTheSignedReleaseWriteNothing) {
  const std::vector<ArchiveFile> release = {{"Korvalin.exe", "new program", true}, {"data/a.txt", "new a", true}};
  const SigningKey stranger;
  struct Case {
    const char* what;
    std::function<void(Installation&)> arrange;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"unsigned", [&](Installation& i) { i.PutArchive(release, false); }, "no signature file beside it"},
      {"signed by another key",
       [&](Installation& i) {
         i.PutArchive(release, false);
         WriteFileText(i.folder / L"_update.zip.sig", stranger.SignatureFile(BuildZip(release)));
       },
       "signature is not valid"},
      {"changed after its check",
       [&](Installation& i) {
         i.PutArchive(release);
         WriteFileText(i.folder / L"_update.zip", BuildZip({{"Korvalin.exe", "planted", true}}));
       },
       "not the archive its signature names"},
      {"the real updater, which has no key built in",
       [&](Installation& i) {
         i.PutArchive(release);
         ASSERT_TRUE(CopyFileW(RealUpdaterExe().c_str(), (i.folder / L"Korvalin_Updater.exe").c_str(), FALSE));
       },
       "no key"},
      {"larger than the cap (700 MB, sparse)",
       [&](Installation& i) {
         i.PutArchive(release);
         HANDLE big = CreateFileW((i.folder / L"_update.zip").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         ASSERT_NE(big, INVALID_HANDLE_VALUE);
         LARGE_INTEGER size;
         size.QuadPart = 700ll * 1024 * 1024;
         EXPECT_TRUE(SetFilePointerEx(big, size, nullptr, FILE_BEGIN) && SetEndOfFile(big));
         CloseHandle(big);
       },
       "larger than 256 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    c.arrange(inst);
    const auto before = Snapshot(inst.folder);
    EXPECT_EQ(inst.RunToEnd(), 1u);
    EXPECT_EQ(Snapshot(inst.folder), before);
    EXPECT_NE(inst.LastLogLine().find(c.reason), std::string::npos) << inst.Log();
    EXPECT_FALSE(fs::exists(inst.folder / L"probe-args.txt"));
  }
}

TEST(UpdaterE2e, AnEntryUnderTheUpdatersShortNameIsRefused) {
  Installation inst;
  wchar_t shortPath[MAX_PATH] = {};
  const DWORD n = GetShortPathNameW((inst.folder / L"Korvalin_Updater.exe").c_str(), shortPath, MAX_PATH);
  ASSERT_GT(n, 0u);
  const std::wstring shortName = fs::path(shortPath).filename().wstring();
  ASSERT_NE(shortName, L"Korvalin_Updater.exe") << "the file system gives no short names";
  inst.PutArchive({{"Korvalin.exe", "new program", true}, {Narrow(shortName), "not an updater", true}});
  const auto before = Snapshot(inst.folder);
  EXPECT_EQ(inst.RunToEnd(), 0u);  // an extraction error
  EXPECT_EQ(Snapshot(inst.folder), before);
  EXPECT_NE(inst.LastLogLine().find("short (8.3)"), std::string::npos) << inst.Log();
}

TEST(UpdaterE2e, InstallsIntoItsOwnFolderWhenStartedFromAnother) {
  Installation inst;
  const fs::path elsewhere = inst.scratch / L"start in";
  fs::create_directories(elsewhere);
  inst.PutArchive({{"Korvalin.exe", Bytes(ProbeExe()), true}, {"data/a.txt", "new a", true}});
  EXPECT_EQ(inst.RunToEnd({(inst.folder / L"_update.zip").wstring()}, elsewhere), 0u);
  EXPECT_EQ(Bytes(inst.folder / L"data" / L"a.txt"), "new a");
  EXPECT_FALSE(fs::exists(elsewhere / L"data"));
  EXPECT_FALSE(fs::exists(elsewhere / L"Korvalin.exe"));
  EXPECT_FALSE(fs::exists(inst.folder / L"_update.zip.sig"));
  ASSERT_TRUE(WaitForFileText(inst.folder / L"probe-args.txt", "Korvalin.exe"));
}

TEST(UpdaterE2e, WithoutAnArgumentItOnlySaysSo) {
  Installation inst;
  EXPECT_EQ(inst.RunToEnd({}), 0u);
  EXPECT_NE(inst.Log().find("] Updater started without a specified update file, exiting...\r\n"), std::string::npos);
  EXPECT_EQ(inst.RunToEnd({L"missing.zip"}), 0u);
  EXPECT_EQ(inst.Log(), "");
}

}  // namespace
}  // namespace Korvalin::E2e
