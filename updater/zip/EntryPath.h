#pragma once
// Entry names of an archive as paths inside an installation folder: which names name a file,
// which are folder entries, and which are refused because writing them could reach outside
// the folder or name something other than a plain file on Windows. Pure text rules; the
// caller joins the result onto its folder and checks containment on the joined path.
#include <string>
#include <string_view>
#include <vector>

namespace Korvalin::Zip {

enum class NameKind {
  File,     // `parts` holds the resolved relative path, one part per folder level
  Folder,   // ends in a separator (or is empty): a folder entry, nothing to write
  Refused,  // `reason` says why
};

struct EntryName {
  NameKind kind = NameKind::Refused;
  std::vector<std::string> parts;
  std::string reason;
};

// Both '/' and '\' separate parts. "." parts and empty parts are dropped and ".." climbs one
// level, but never above the folder. Refused: NUL characters, ':' anywhere (drive-relative
// names, alternate data streams), absolute and UNC names, invalid UTF-8, characters Windows
// does not allow in file names, parts that end in '.' or ' ', reserved device names (CON,
// PRN, AUX, NUL, COM0-9, LPT0-9 and their superscript forms, CONIN$, CONOUT$, with or without
// an extension), parts in the form of an 8.3 short name with a '~' (KORV~CI0.EXE, KORVAL~1),
// which Windows opens as the long-named file they stand for, and names that resolve to the
// folder itself.
EntryName ClassifyEntryName(std::string_view name);

// `folder` + '\' + the parts joined with '\' (a trailing separator of `folder` is not doubled).
std::string JoinInside(std::string_view folder, const std::vector<std::string>& parts);

// Whether `path` lies inside `folder`: `path` begins with `folder` followed by a separator,
// so "C:\Games\Korvalin2\x" does not lie inside "C:\Games\Korvalin". Both are compared as
// given; callers that ignore case fold both first.
bool LiesInside(std::string_view folder, std::string_view path);

}  // namespace Korvalin::Zip
