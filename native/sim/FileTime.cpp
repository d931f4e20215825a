/*
 * Gives a file's size and last write time as one stamp, or none when the path is not a regular
 * file or a query fails.
 */
#include <chrono>
#include <system_error>

#include "native/FileTime.h"

namespace Korvalin::Native {

std::optional<FileStamp> GetFileStamp(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto written = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  const auto sys = std::chrono::file_clock::to_sys(written);
  const auto unixTicks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>>(
                             sys.time_since_epoch())
                             .count();
  // Moves the count of 100 ns ticks from the Unix epoch to the stamp's own: one second after the
  // Unix epoch gives 621,355,968,010,000,000.
  constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;
  return FileStamp{static_cast<uint64_t>(size), unixTicks + kUnixEpochTicks};
}

}  // namespace Korvalin::Native
