#pragma once
// Text decoding shared by the file readers and the device layer: everything inside the
// program is UTF-8.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Korvalin::Text {

// Appends one code point as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, uint32_t codePoint);

// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

// Valid UTF-8 stays as it is; every byte that does not start a valid sequence becomes U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);

// A file's bytes as text, the way a text reader takes them: a byte-order mark chooses UTF-8,
// UTF-16 or UTF-32 (either byte order); without one the bytes are UTF-8. Undecodable bytes
// become U+FFFD.
std::string DecodeText(std::string_view bytes);

// The value of one hexadecimal digit (either case), or -1 for any other character.
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// UTF-8 to UTF-16 code units; invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

// The one way between the program's UTF-8 text and file-system paths. A path built from a
// std::string, or read back with path::string(), goes through the system's narrow code page
// on Windows and mangles (or throws on) any name outside it; these convert explicitly, to
// UTF-16 where paths are wide and byte for byte where they are narrow. They never throw on
// odd text: invalid UTF-8 and unpaired UTF-16 surrogates become U+FFFD.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace Korvalin::Text
