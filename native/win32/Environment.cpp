#include "native/Environment.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "base/DateTime.h"
#include "native/win32/DllEntries.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Native {

std::filesystem::path RoamingAppDataFolder() {
  PWSTR path = nullptr;
  std::filesystem::path result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)) && path) result = path;
  // The shell allocates the string and the caller must free it, whatever the call returned. The
  // result holds its own copy by then, and is empty on failure.
  if (path) CoTaskMemFree(path);
  return result;
}

std::string FormatLocalTimeLong() {
  wchar_t buffer[128];
  // No format and no flags: the user's long time pattern.
  const int n = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, nullptr, nullptr, buffer, 128);
  // The count includes the terminating null: "14:05:07" gives 9, of which 8 characters are kept.
  // Failure gives 0 and so an empty string.
  return n > 1 ? Win32::Narrow(std::wstring_view(buffer, static_cast<size_t>(n - 1))) : std::string();
}

namespace {
int64_t TicksOf(const FILETIME& ft) {
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  // FILETIME counts 100 ns from 1601-01-01; ticks count from 0001-01-01.
  return static_cast<int64_t>(u.QuadPart) + 504'911'232'000'000'000LL;
}

// Wine's own entry: present only under Wine.
KORVALIN_DLL_ENTRY_OF_TYPE(wine_get_version, const char*(__cdecl*)());
using NtDll = Win32::EntryTable<Win32::NtDllFile, wine_get_version_Entry>;
}  // namespace

LocalNow GetLocalNow() {
  FILETIME utc{};
  GetSystemTimeAsFileTime(&utc);
  FILETIME local{};
  FileTimeToLocalFileTime(&utc, &local);
  const int64_t utcTicks = TicksOf(utc);
  const int64_t localTicks = TicksOf(local);
  // Both values come from the same clock reading, so their difference is purely the offset. Two
  // hours ahead of UTC is 72,000,000,000 ticks, divided by 600,000,000 per minute, giving 120.
  return {localTicks, static_cast<int32_t>((localTicks - utcTicks) / (60 * DateTime::TicksPerSecond))};
}

// Uses the active time zone's rules for the given moment, so a summer date gets summer time even
// in winter. It returns 0 when a conversion fails, which callers cannot tell from UTC itself.
int32_t LocalUtcOffsetMinutes(int64_t localTicks) {
  const int64_t fileTime = localTicks - 504'911'232'000'000'000LL;
  // FILETIME cannot express moments before 1601, so those get offset 0.
  if (fileTime < 0) return 0;
  FILETIME local;
  local.dwLowDateTime = static_cast<DWORD>(fileTime & 0xFFFFFFFF);
  local.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  SYSTEMTIME localSt{}, utcSt{};
  if (!FileTimeToSystemTime(&local, &localSt) || !TzSpecificLocalTimeToSystemTime(nullptr, &localSt, &utcSt)) return 0;
  FILETIME utc{};
  SystemTimeToFileTime(&utcSt, &utc);
  return static_cast<int32_t>((localTicks - TicksOf(utc)) / (60 * DateTime::TicksPerSecond));
}

int32_t UtcToLocalOffsetMinutes(int64_t utcTicks) {
  const int64_t fileTime = utcTicks - 504'911'232'000'000'000LL;
  if (fileTime < 0) return 0;
  FILETIME utc;
  utc.dwLowDateTime = static_cast<DWORD>(fileTime & 0xFFFFFFFF);
  utc.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  SYSTEMTIME utcSt{}, localSt{};
  if (!FileTimeToSystemTime(&utc, &utcSt) || !SystemTimeToTzSpecificLocalTime(nullptr, &utcSt, &localSt)) return 0;
  FILETIME local{};
  SystemTimeToFileTime(&localSt, &local);
  return static_cast<int32_t>((TicksOf(local) - utcTicks) / (60 * DateTime::TicksPerSecond));
}

std::optional<std::string> WineGetVersion() {
  const auto fn = NtDll::Instance().Get<wine_get_version_Entry>();
  if (!fn) return std::nullopt;
  const char* version = fn();
  return std::string(version ? version : "");
}

bool OpenWebAddress(const std::string& address, std::string& error) {
  const std::wstring wide = Win32::Widen(address);
  // ShellExecuteW answers a value above 32 on success, an error code otherwise.
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return true;
  error = Win32::ErrorText(GetLastError());
  return false;
}

}  // namespace Korvalin::Native
