#pragma once
// Test controls of the simulated environment.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "native/Environment.h"

namespace Korvalin::Native::Sim {

void SetRoamingAppDataFolder(std::filesystem::path folder);
// What ProgramFile returns (cleared by ResetEnvironment); by default "Korvalin.exe" in the
// working directory.
void SetProgramFile(std::filesystem::path file);
void SetLocalTimeText(std::string text);  // what FormatLocalTimeLong returns
void SetLocalNow(LocalNow now);           // fixes GetLocalNow (cleared by ResetEnvironment)
// Fixes the local time zone's offset from UTC (cleared by ResetEnvironment).
void SetUtcOffsetMinutes(std::optional<int32_t> minutes);
void SetWineVersion(std::optional<std::string> version);
// Every address OpenWebAddress was asked to open, oldest first; and whether it fails.
std::vector<std::string> OpenedWebAddresses();
void SetOpenWebAddressFails(bool fails);
void ResetEnvironment();

}  // namespace Korvalin::Native::Sim
