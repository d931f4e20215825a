#pragma once
// File family, additions: a file's size and last-write time.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace Korvalin::Native {

struct FileStamp {
  uint64_t size = 0;
  int64_t lastWriteUtcTicks = 0;  // 100 ns units since 0001-01-01T00:00:00 UTC
};

// None when the file does not exist or cannot be queried.
std::optional<FileStamp> GetFileStamp(const std::filesystem::path& path);

}  // namespace Korvalin::Native
