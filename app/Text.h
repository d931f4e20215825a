#pragma once
// Text decoding shared by the file readers and the device layer: everything inside the
// program is UTF-8.
#include <cstdint>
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

}  // namespace Korvalin::Text
