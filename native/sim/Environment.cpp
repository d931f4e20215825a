#include <chrono>
#include <ctime>
#include <mutex>
#include <system_error>

#include "base/DateTime.h"
#include "native/sim/SimEnvironment.h"

namespace Korvalin::Native {

namespace {
struct SimEnvironment {
  std::mutex lock;
  std::filesystem::path roaming = std::filesystem::temp_directory_path() / "korvalin-sim-appdata";
  std::optional<std::string> timeText;
  std::optional<LocalNow> now;
  std::optional<std::string> wine;
  std::vector<std::string> opened;
  bool openFails = false;
  std::optional<int32_t> offset;
  std::optional<std::filesystem::path> program;
};
SimEnvironment& State() {
  static SimEnvironment state;
  return state;
}
}  // namespace

std::filesystem::path RoamingAppDataFolder() {
  std::lock_guard guard(State().lock);
  return State().roaming;
}

std::filesystem::path ProgramFile() {
  {
    std::lock_guard guard(State().lock);
    if (State().program) return *State().program;
  }
  std::error_code ec;
  return std::filesystem::current_path(ec) / "Korvalin.exe";
}

std::string FormatLocalTimeLong() {
  {
    // The lock covers only the override; the clock and zone are read without it.
    std::lock_guard guard(State().lock);
    if (State().timeText) return *State().timeText;
  }
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%H:%M:%S", &tm);
  return buffer;
}

int32_t LocalUtcOffsetMinutes(int64_t localTicks) {
  {
    std::lock_guard guard(State().lock);
    if (State().offset) return *State().offset;
  }
  const std::time_t t = static_cast<std::time_t>((localTicks - DateTime::UnixEpochTicks) / DateTime::TicksPerSecond);
  std::tm tm{};
  localtime_r(&t, &tm);
  return static_cast<int32_t>(tm.tm_gmtoff / 60);
}

// Ticks are turned into whole Unix seconds, and the zone rules for that moment give the offset in
// minutes, positive east of UTC: 19,800 seconds become 330, and -12,600 become -210.
int32_t UtcToLocalOffsetMinutes(int64_t utcTicks) {
  {
    std::lock_guard guard(State().lock);
    if (State().offset) return *State().offset;
  }
  const std::time_t t = static_cast<std::time_t>((utcTicks - DateTime::UnixEpochTicks) / DateTime::TicksPerSecond);
  std::tm tm{};
  localtime_r(&t, &tm);
  return static_cast<int32_t>(tm.tm_gmtoff / 60);
}

LocalNow GetLocalNow() {
  {
    std::lock_guard guard(State().lock);
    if (State().now) return *State().now;
  }
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // Ticks are 100 ns long, hence nanoseconds divided by 100.
  const int64_t utcTicks = DateTime::UnixEpochTicks + std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&t, &tm);
  const int32_t offset = static_cast<int32_t>(tm.tm_gmtoff / 60);
  // Local time is UTC plus the offset. The offset is widened first because 120 minutes is 7,200
  // seconds or 72,000,000,000 ticks, too many for 32 bits.
  return {utcTicks + int64_t{offset} * 60 * DateTime::TicksPerSecond, offset};
}

std::optional<std::string> WineGetVersion() {
  std::lock_guard guard(State().lock);
  return State().wine;
}

bool OpenWebAddress(const std::string& address, std::string& error) {
  std::lock_guard guard(State().lock);
  // The address is recorded whether or not the call fails; `error` is written only on failure.
  State().opened.push_back(address);
  if (State().openFails) error = "no handler for web addresses";
  return !State().openFails;
}

namespace Sim {
void SetRoamingAppDataFolder(std::filesystem::path folder) {
  std::lock_guard guard(State().lock);
  State().roaming = std::move(folder);
}
void SetLocalTimeText(std::string text) {
  std::lock_guard guard(State().lock);
  State().timeText = std::move(text);
}
void SetLocalNow(LocalNow now) {
  std::lock_guard guard(State().lock);
  State().now = now;
}
void SetUtcOffsetMinutes(std::optional<int32_t> minutes) {
  std::lock_guard guard(State().lock);
  State().offset = minutes;
}
void SetWineVersion(std::optional<std::string> version) {
  std::lock_guard guard(State().lock);
  State().wine = std::move(version);
}
std::vector<std::string> OpenedWebAddresses() {
  std::lock_guard guard(State().lock);
  return State().opened;
}
void SetOpenWebAddressFails(bool fails) {
  std::lock_guard guard(State().lock);
  State().openFails = fails;
}
void ResetEnvironment() {
  std::lock_guard guard(State().lock);
  State().opened.clear();
  State().openFails = false;
  State().timeText.reset();
  State().now.reset();
  State().wine.reset();
  State().offset.reset();
  State().program.reset();
}
void SetProgramFile(std::filesystem::path file) {
  std::lock_guard guard(State().lock);
  State().program = std::move(file);
}
}  // namespace Sim

}  // namespace Korvalin::Native
