#pragma once
// Test controls of the simulated file system: the real file system, plus paths that the
// tests declare access-denied or locked by another process (root ignores permission bits).
#include <filesystem>

#include "native/File.h"

namespace Korvalin::Native::Sim {

// Every path under `prefix` reports AccessDenied (for reads and writes) until cleared.
void DenyAccess(const std::filesystem::path& prefix);
// Every path under `prefix` reports SharingViolation.
void LockFile(const std::filesystem::path& prefix);
// Every path under `prefix` can be read but refuses writes with AccessDenied (a read-only
// file or folder).
void DenyWrites(const std::filesystem::path& prefix);
void ClearFileFaults();

}  // namespace Korvalin::Native::Sim
