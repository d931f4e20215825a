/*
 * Reads a file's size and last write time with one query by path, and gives nothing for a
 * directory or when the query fails.
 */
#include <windows.h>

#include "native/FileTime.h"

namespace Korvalin::Native {

std::optional<FileStamp> GetFileStamp(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  constexpr int64_t kFileTimeEpochTicks = 504'911'232'000'000'000;  // 1601-01-01 in ticks
  const uint64_t ft = (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  FileStamp stamp;
  stamp.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  // Both counts are in 100 ns ticks, so moving the origin is enough: a FILETIME of 0 becomes
  // 504,911,232,000,000,000.
  stamp.lastWriteUtcTicks = static_cast<int64_t>(ft) + kFileTimeEpochTicks;
  return stamp;
}

}  // namespace Korvalin::Native
