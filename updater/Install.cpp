#include "updater/Install.h"

#include <map>
#include <optional>

#include "updater/zip/EntryPath.h"

namespace Korvalin::Updater {

namespace {

// Entry names go into log lines: control characters (a NUL, a line break) become '?'.
std::string Printable(std::string_view name) {
  std::string out(name);
  // The cast keeps bytes from 0x80 up, such as those of UTF-8 letters, from comparing as negative
  // where char is signed and turning into '?'.
  for (char& c : out)
    if (static_cast<uint8_t>(c) < 0x20) c = '?';
  return out;
}

std::string Quoted(std::string_view text) { return "\"" + Printable(text) + "\""; }

std::string WithSystemText(std::string what, const Result& result) {
  return result.message.empty() ? what : what + ": " + result.message;
}

// One planned file on its way in, and what was done to it so far.
struct Swap {
  const PlannedFile* file = nullptr;
  std::string staged;  // the new data, in the staging folder
  std::string backup;  // where the old file goes while the new one is in place
  // Each flag is set only after its move succeeded; backedUp without placed means the target's
  // place is empty and only the backup has to go back.
  bool backedUp = false;
  bool placed = false;
};

class Installer {
 public:
  Installer(System& system, Log& log, std::string installFolder)
      : system_(system), log_(log), folder_(std::move(installFolder)) {}

  InstallResult Run(std::string_view bytes) {
    std::string zipError;
    const auto archive = Zip::Archive::Open(bytes, &zipError);
    if (!archive) return {Outcome::OtherError, "The update archive cannot be opened: " + zipError};

    const std::string program = system_.ProgramPath();
    InstallPlan plan =
        PlanInstall(archive->Entries(), folder_, program, [&](std::string_view s) { return system_.FoldCase(s); });
    if (!plan.refusal.empty()) return Failed(plan.refusal);
    // A name the text rules let through may still be the running updater under another
    // spelling: the file it names decides.
    if (const auto self = system_.FileIdentity(program)) {
      std::erase_if(plan.files, [&](const PlannedFile& file) { return system_.FileIdentity(file.target) == self; });
      if (plan.files.empty()) return Failed("The update archive holds no files to install");
    }
    try {
      return Install(*archive, plan);
    } catch (...) {
      // Whatever was swapped in goes back before the failure goes on to the updater's end.
      RollBack();
      throw;
    }
  }

 private:
  InstallResult Install(const Zip::Archive& archive, const InstallPlan& plan) {

    if (auto failure = CreateStagingFolder(plan); !failure.empty()) return Failed(failure);
    for (const PlannedFile& file : plan.files) {
      Swap swap{&file, Inside(staging_, std::to_string(swaps_.size()) + ".new"), Inside(staging_, std::to_string(swaps_.size()) + ".old")};
      swaps_.push_back(swap);
      if (auto failure = Stage(archive, archive.Entries()[file.entry], swaps_.back().staged); !failure.empty()) {
        RemoveStaging();
        return Failed(failure);
      }
    }
    for (Swap& swap : swaps_) {
      if (auto failure = SwapIn(swap); !failure.empty()) {
        RollBack();
        return Failed(failure);
      }
    }
    Commit();
    return {Outcome::Done, {}};
  }

  static InstallResult Failed(std::string message) { return {Outcome::ExtractionFailed, std::move(message)}; }

  static std::string Inside(const std::string& folder, std::string name) { return Zip::JoinInside(folder, {std::move(name)}); }

  std::string CreateStagingFolder(const InstallPlan& plan) {
    for (int attempt = 1; attempt <= 100; ++attempt) {
      const std::string name =
          std::string(kStagingFolderName) + (attempt == 1 ? std::string() : "_" + std::to_string(attempt));
      const std::string folded = system_.FoldCase(name);
      bool used = false;
      // A name that is also the first path part of a planned file is passed over, or that file
      // would be installed into the staging folder. The names tried are "_update_staging",
      // "_update_staging_2" and so on up to "_update_staging_100".
      for (const auto& file : plan.files) used = used || system_.FoldCase(file.parts.front()) == folded;
      const std::string path = Inside(folder_, name);
      if (used || system_.Kind(path) != PathKind::None) continue;
      const Result made = system_.CreateFolder(path);
      // The name can be taken between the Kind check and this call; that costs one attempt and is
      // no failure.
      if (made.status == Status::AlreadyExists) continue;
      if (!made.ok()) return WithSystemText("Cannot create the folder " + Quoted(path), made);
      staging_ = path;
      return {};
    }
    return "Cannot find a free name for the staging folder in " + Quoted(folder_);
  }

  std::string Stage(const Zip::Archive& archive, const Zip::Entry& entry, const std::string& staged) {
    const std::string what = "The entry " + Quoted(entry.name) + " cannot be extracted";
    Result result;
    auto out = system_.OpenOutput(staged, CreateMode::New, result);
    if (!out || !result.ok()) return WithSystemText(what + " to " + Quoted(staged), result);
    Result written;
    const std::string failure = archive.Extract(entry, [&](std::string_view chunk) {
      written = out->Write(chunk);
      return written.ok();
    });
    // Checked before Extract's own failure, because a failed write also stops the extraction and
    // its system text names the real cause.
    if (!written.ok()) return WithSystemText(what + " to " + Quoted(staged), written);
    if (!failure.empty()) return what + ": " + failure;
    const Result closed = out->Close();
    if (!closed.ok()) return WithSystemText(what + " to " + Quoted(staged), closed);
    return {};
  }

  std::string EnsureFolders(const PlannedFile& file) {
    std::vector<std::string> prefix;
    // Stops before the last part, which is the file itself: for the parts a, b, c.dll it makes a
    // and then a/b. Writing i + 1 on the left avoids the unsigned wrap that size() - 1 would have
    // on an empty list.
    for (size_t i = 0; i + 1 < file.parts.size(); ++i) {
      prefix.push_back(file.parts[i]);
      const std::string path = Zip::JoinInside(folder_, prefix);
      const PathKind kind = system_.Kind(path);
      if (kind == PathKind::Folder) continue;
      if (kind == PathKind::File) return "Cannot create the folder " + Quoted(path) + ": a file of that name is in the way";
      const Result made = system_.CreateFolder(path);
      if (!made.ok()) return WithSystemText("Cannot create the folder " + Quoted(path), made);
      // Only folders made here are recorded, parents first, so a rollback leaves folders alone
      // that were there before.
      createdFolders_.push_back(path);
    }
    return {};
  }

  // Returns an empty string on success. On failure it undoes nothing itself; the flags show
  // RollBack how far it got.
  std::string SwapIn(Swap& swap) {
    const std::string& target = swap.file->target;
    if (auto failure = EnsureFolders(*swap.file); !failure.empty()) return failure;
    const PathKind kind = system_.Kind(target);
    if (kind == PathKind::Folder) return "Cannot replace " + Quoted(target) + ": it is a folder";
    if (kind == PathKind::File) {
      const Result moved = RetryingSharing(system_, [&] { return system_.Move(target, swap.backup); });
      if (!moved.ok()) return WithSystemText("Cannot replace " + Quoted(target), moved);
      swap.backedUp = true;
    }
    const Result placed = RetryingSharing(system_, [&] { return system_.Move(swap.staged, target); });
    if (!placed.ok()) return WithSystemText("Cannot write " + Quoted(target), placed);
    swap.placed = true;
    return {};
  }

  void RollBack() {
    if (staging_.empty() || committed_) return;  // nothing staged yet, or every file is in place
    log_.WriteLine("Restoring the previous files...");
    bool everyBackupBack = true;
    for (auto it = swaps_.rbegin(); it != swaps_.rend(); ++it) {
      Swap& swap = *it;
      const std::string& target = swap.file->target;
      if (swap.placed) {
        Result out = RetryingSharing(system_, [&] { return system_.Move(target, swap.staged); });
        if (!out.ok()) out = RetryingSharing(system_, [&] { return system_.Delete(target); });
        if (!out.ok()) {
          log_.WriteLine(WithSystemText("Cannot take the new " + Quoted(target) + " out again", out));
          if (swap.backedUp) {
            log_.WriteLine("The previous version of " + Quoted(target) + " is kept at " + Quoted(swap.backup));
            everyBackupBack = false;
          }
          continue;
        }
      }
      if (swap.backedUp) {
        const Result back = RetryingSharing(system_, [&] { return system_.Move(swap.backup, target); });
        if (!back.ok()) {
          log_.WriteLine(WithSystemText("Cannot restore " + Quoted(target) + "; the previous version is kept at " +
                                            Quoted(swap.backup), back));
          everyBackupBack = false;
        }
      }
    }
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) system_.RemoveFolder(*it);
    createdFolders_.clear();
    if (everyBackupBack && !staging_.empty()) RemoveStaging();
  }

  // Deletes the staged files (and the backups after a commit) and the staging folder.
  void RemoveStaging() {
    bool empty = true;
    for (const Swap& swap : swaps_) {
      for (const std::string* path : {&swap.staged, &swap.backup}) {
        // Many of these paths are already gone: a placed file has left its staged path, and a file
        // new to the installation never had a backup.
        if (system_.Kind(*path) != PathKind::File) continue;
        const Result deleted = RetryingSharing(system_, [&] { return system_.Delete(*path); });
        if (!deleted.ok()) {
          log_.WriteLine(WithSystemText("Cannot delete " + Quoted(*path), deleted));
          empty = false;
        }
      }
    }
    if (!empty) return;
    const Result removed = system_.RemoveFolder(staging_);
    if (!removed.ok()) log_.WriteLine(WithSystemText("Cannot remove the folder " + Quoted(staging_), removed));
  }

  // Every file is in place: the backups are no longer needed.
  void Commit() {
    committed_ = true;
    RemoveStaging();
  }

  System& system_;
  Log& log_;
  const std::string folder_;
  std::string staging_;
  std::vector<Swap> swaps_;
  std::vector<std::string> createdFolders_;
  bool committed_ = false;
};

}  // namespace

Result RetryingSharing(System& system, const std::function<Result()>& operation) {
  Result result = operation();
  // Counts from 1 because the first call is already made: 10 attempts with 9 sleeps of 100 ms give
  // at most 0.9 s of waiting. Any other status returns at once.
  for (int attempt = 1; attempt < kSharingAttempts && result.status == Status::SharingViolation; ++attempt) {
    system.Sleep(kSharingRetryDelay);
    result = operation();
  }
  return result;
}

InstallPlan PlanInstall(const std::vector<Zip::Entry>& entries, const std::string& installFolder,
                        const std::string& programPath, const FoldFunction& fold) {
  InstallPlan plan;
  const std::string foldedFolder = fold(installFolder);
  const std::string foldedProgram = fold(programPath);
  std::map<std::string, size_t> byTarget;  // folded target -> index in plan.files
  for (size_t i = 0; i < entries.size(); ++i) {
    const Zip::EntryName name = Zip::ClassifyEntryName(entries[i].name);
    if (name.kind == Zip::NameKind::Folder) continue;
    if (name.kind == Zip::NameKind::Refused) {
      plan.files.clear();
      plan.refusal = "The entry " + Quoted(entries[i].name) + " cannot be extracted: " + name.reason;
      return plan;
    }
    if (name.parts.back() == kUpdaterName) continue;
    PlannedFile file{i, Zip::JoinInside(installFolder, name.parts), name.parts};
    const std::string folded = fold(file.target);
    if (!Zip::LiesInside(foldedFolder, folded)) {
      plan.files.clear();
      plan.refusal = "The entry " + Quoted(entries[i].name) + " cannot be extracted: it leaves the installation folder";
      return plan;
    }
    if (folded == foldedProgram) continue;
    if (auto it = byTarget.find(folded); it != byTarget.end()) {
      plan.files[it->second] = std::move(file);
      continue;
    }
    byTarget.emplace(folded, plan.files.size());
    plan.files.push_back(std::move(file));
  }
  uint64_t total = 0;
  for (const auto& file : plan.files) total += entries[file.entry].size;
  if (plan.files.empty()) plan.refusal = "The update archive holds no files to install";
  if (total > kMaxInstallBytes) {
    plan.files.clear();
    plan.refusal = "The update's files would take " + std::to_string(total) + " bytes, more than the " +
                   std::to_string(kMaxInstallBytes >> 20) + " MiB an update may hold";
  }
  return plan;
}

InstallResult InstallArchive(System& system, Log& log, const std::string& installFolder, std::string_view archive) {
  return Installer(system, log, installFolder).Run(archive);
}

}  // namespace Korvalin::Updater
