#pragma once
// Where the program's files live: the working directory (the installation folder), or the
// fallback folder "Korvalin" under the user's roaming application-data folder. Names are UTF-8.
#include <filesystem>
#include <string_view>

namespace Korvalin::Paths {

std::filesystem::path WorkingFile(std::string_view name);
std::filesystem::path FallbackFolder();
std::filesystem::path FallbackFile(std::string_view name);

}  // namespace Korvalin::Paths
