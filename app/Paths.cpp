/*
 * Turns file names into paths, either relative to the working directory or in the Korvalin folder
 * under roaming application data.
 */
#include "app/Paths.h"

#include "native/Environment.h"

namespace Korvalin::Paths {

std::filesystem::path WorkingFile(std::string_view name) { return std::filesystem::path(name); }

std::filesystem::path FallbackFolder() { return Native::RoamingAppDataFolder() / "Korvalin"; }

std::filesystem::path FallbackFile(std::string_view name) { return FallbackFolder() / name; }

}  // namespace Korvalin::Paths
