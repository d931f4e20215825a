/*
 * Decides whether a name from an archive may become a file in the installation folder, and handles
 * the paths that follow from it. ClassifyEntryName checks the whole name first, then takes it
 * apart at '/' and '\\', resolves "." and "..", and returns plain parts, a folder or a refusal
 * with its reason. JoinInside checks nothing itself, so its parts should come from a result of
 * kind File. LiesInside compares text only and does not touch the disk.
 */
#include "updater/zip/EntryPath.h"

#include <algorithm>
#include <array>

namespace Korvalin::Zip {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    size_t length = 0;
    uint32_t code = 0;
    if (c < 0x80) length = 1, code = c;
    else if ((c & 0xE0) == 0xC0) length = 2, code = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) length = 3, code = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) length = 4, code = c & 0x07;
    else return false;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > s.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto d = static_cast<uint8_t>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = code << 6 | (d & 0x3F);
    }
    // Indexed by sequence length, this refuses a character written with more bytes than it needs.
    // C0 AF decodes to 0x2F, which is below 0x80; otherwise it could pass as a second spelling of
    // '/'. Surrogates and codes above 0x10FFFF are refused too.
    constexpr std::array<uint32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Device names Windows opens as devices in any folder, whatever extension follows.
constexpr std::array<std::string_view, 6> kDevices{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
constexpr std::array<std::string_view, 2> kNumberedDevices{"COM", "LPT"};
// Strings and not single characters, because the last three take two bytes each in UTF-8.
constexpr std::array<std::string_view, 13> kDeviceDigits{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                                         "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool IsReservedDeviceName(std::string_view part) {
  // Only the text before the first dot counts, without trailing spaces: "con .txt" becomes "CON"
  // and is refused.
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string upper = UpperAscii(stem);
  if (std::find(kDevices.begin(), kDevices.end(), upper) != kDevices.end()) return true;
  for (std::string_view prefix : kNumberedDevices) {
    if (upper.size() <= prefix.size() || upper.compare(0, prefix.size(), prefix) != 0) continue;
    // The rest has to be exactly one listed digit: "COM1" is reserved, while "COM", "COM10" and
    // "COMMA" are not.
    const std::string_view digit = std::string_view(upper).substr(prefix.size());
    if (std::find(kDeviceDigits.begin(), kDeviceDigits.end(), digit) != kDeviceDigits.end()) return true;
  }
  return false;
}

// Characters no Windows file name may hold (':' and the separators are handled before).
bool HasForbiddenCharacter(std::string_view part) {
  return std::any_of(part.begin(), part.end(), [](char c) {
    // The cast keeps bytes of non-ASCII characters, negative where char is signed, from counting
    // as control characters.
    return static_cast<uint8_t>(c) < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
  });
}

// The shape of an 8.3 short name with its '~' ("KORV~CI0.EXE", "KORVAL~1", "~1.TXT"): Windows
// (and Wine) open such a name as the long-named file it stands for, so it could name any file
// of the folder, the running updater included. Letter case does not matter to the file system.
bool IsShortNameForm(std::string_view part) {
  const size_t dot = part.find('.');
  const std::string_view stem = part.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : part.substr(dot + 1);
  // At most 8 characters before a single dot and 3 after it: "backup~1.txt" has the form,
  // "backups~1.txt" with its stem of 9 does not.
  if (stem.empty() || stem.size() > 8 || extension.size() > 3 || extension.find('.') != std::string_view::npos) return false;
  if (dot != std::string_view::npos && extension.empty()) return false;
  const size_t tilde = stem.find('~');
  // Something has to follow the '~', so "file~" is allowed. It need not be a digit, as "KORV~CI0"
  // shows.
  if (tilde == std::string_view::npos || tilde + 1 == stem.size()) return false;
  return std::all_of(part.begin(), part.end(), [](char c) { return static_cast<uint8_t>(c) > ' ' && static_cast<uint8_t>(c) < 0x7F; });
}

EntryName Refuse(std::string reason) { return {NameKind::Refused, {}, std::move(reason)}; }

}  // namespace

EntryName ClassifyEntryName(std::string_view name) {
  // This comes before the other checks, so even "../" is a Folder. Its parts stay empty, which
  // leaves the caller no path to use.
  if (name.empty() || IsSeparator(name.back())) return {NameKind::Folder, {}, {}};
  if (name.find('\0') != std::string_view::npos) return Refuse("it contains a NUL character");
  if (name.find(':') != std::string_view::npos) return Refuse("it contains ':' (a drive or a data stream)");
  if (IsSeparator(name.front())) return Refuse("it is an absolute path");
  if (!ValidUtf8(name)) return Refuse("it is not valid UTF-8");

  EntryName result{NameKind::File, {}, {}};
  size_t start = 0;
  // `start` ends one past the last separator or the end of the name, so the last part is handled
  // before the loop stops. In "data/../../outside.txt", "data" is added, the first ".." removes
  // it, and the second finds nothing left and refuses the name.
  while (start <= name.size()) {
    size_t stop = start;
    while (stop < name.size() && !IsSeparator(name[stop])) ++stop;
    const std::string_view part = name.substr(start, stop - start);
    start = stop + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (result.parts.empty()) return Refuse("it leaves the installation folder");
      result.parts.pop_back();
      continue;
    }
    // Windows drops these endings when it opens a path, so "x." would reach the file "x" under a
    // name that was never checked.
    if (part.back() == '.' || part.back() == ' ') return Refuse("a part of it ends in '.' or ' '");
    if (HasForbiddenCharacter(part)) return Refuse("it contains a character Windows does not allow in file names");
    if (IsReservedDeviceName(part)) return Refuse("it names a device (" + std::string(part) + ")");
    if (IsShortNameForm(part))
      return Refuse("it has the form of a short (8.3) file name (" + std::string(part) + "), which may stand for another file");
    result.parts.emplace_back(part);
  }
  // "a/.." and the like name the folder itself, which is no file to write.
  if (result.parts.empty()) return Refuse("it names the installation folder itself");
  return result;
}

std::string JoinInside(std::string_view folder, const std::vector<std::string>& parts) {
  std::string out(folder);
  for (const auto& part : parts) {
    // A folder such as "C:\" already ends in a separator and gets no second one.
    if (out.empty() || !IsSeparator(out.back())) out += '\\';
    out += part;
  }
  return out;
}

bool LiesInside(std::string_view folder, std::string_view path) {
  while (!folder.empty() && IsSeparator(folder.back())) folder.remove_suffix(1);
  // The character after the folder has to be a separator, so "C:\Games2\a" is not inside
  // "C:\Games"; neither is the folder itself. Bytes are compared exactly and ".." is not resolved,
  // so both paths should be full and in the same letter case beforehand.
  return path.size() > folder.size() + 1 && path.substr(0, folder.size()) == folder && IsSeparator(path[folder.size()]);
}

}  // namespace Korvalin::Zip
