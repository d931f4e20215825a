/*
 * Joins UTF-8 names into paths; no folder is created here, so writers create FallbackFolder before
 * they open a file in it.
 */
#include "settings/Paths.h"

#include "base/Text.h"
#include "native/Environment.h"

namespace Korvalin::Paths {

std::filesystem::path WorkingFile(std::string_view name) { return Text::PathFromUtf8(name); }

std::filesystem::path FallbackFolder() { return Native::RoamingAppDataFolder() / Text::PathFromUtf8("Korvalin"); }

std::filesystem::path FallbackFile(std::string_view name) { return FallbackFolder() / Text::PathFromUtf8(name); }

}  // namespace Korvalin::Paths
