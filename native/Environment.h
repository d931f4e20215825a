#pragma once
// Environment family: known folders, the working directory, local time and Wine detection.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Korvalin::Native {

// The user's roaming application-data folder (FOLDERID_RoamingAppData).
std::filesystem::path RoamingAppDataFolder();

// The current local time formatted with the user's long time pattern (e.g. "9:41:07 PM").
std::string FormatLocalTimeLong();

// The current time in ticks (100 ns since 0001-01-01, as DateTime counts) in local time, and the
// local offset from UTC in minutes at that moment.
struct LocalNow {
  int64_t localTicks = 0;
  int32_t offsetMinutes = 0;
};
LocalNow GetLocalNow();

// Offset from UTC, in minutes, of the local time zone at the given local time.
int32_t LocalUtcOffsetMinutes(int64_t localTicks);
// Offset from UTC, in minutes, of the local time zone at the given UTC time.
int32_t UtcToLocalOffsetMinutes(int64_t utcTicks);

// ntdll's wine_get_version; nullopt outside Wine.
std::optional<std::string> WineGetVersion();

// Opens a web address (UTF-8) with the shell's default handler for it; returns at once.
// False when the shell could not hand it on (the reason is in `error`). UI thread.
bool OpenWebAddress(const std::string& address, std::string& error);

}  // namespace Korvalin::Native
