#pragma once
// The pictures and icons built into the program: every file under resources/ (the toast and
// crosshair pictures of the overlay, the program icon, the pages' pictures, both sets of
// button pictures), embedded by the build as read-only bytes. Paths are written from the
// resources folder with a leading slash, "/Overlay/Images/Crosshair.png",
// "/Resources/tallyrig.ico". Constant data: any thread may call these at any time.
#include <cstdint>
#include <span>
#include <string_view>

namespace Korvalin::Resources {

struct ResourceEntry {
  std::string_view Path;
  std::span<const std::uint8_t> Bytes;
};

// The bytes of the resource at that path (exact, case-sensitive); empty when there is none.
std::span<const std::uint8_t> Find(std::string_view path);

// The resource path of an asset address as the engine's button tables write it
// ("avares://Korvalin/Controllers/DS4/Buttons/CP_R_UP.png" gives
// "/Controllers/DS4/Buttons/CP_R_UP.png"); anything else comes back unchanged.
std::string_view PathOfAsset(std::string_view asset);

// Every resource, sorted by path.
std::span<const ResourceEntry> All();

}  // namespace Korvalin::Resources
