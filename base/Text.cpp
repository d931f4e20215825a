/*
 * Converts text between UTF-8, UTF-16, UTF-32 and file-system paths, putting U+FFFD in place of
 * whatever cannot be decoded. DecodeText picks a decoder by the leading mark: UTF-16 bytes become
 * units and pass through Utf16ToUtf8, UTF-32 values go straight to AppendUtf8, and the rest goes
 * to SanitizeUtf8. Utf8ToUtf16 sanitizes its input first, so its own decoding needs no checks. The
 * functions share no state; each works on its arguments alone.
 */
#include "base/Text.h"

namespace Korvalin::Text {

void AppendUtf8(std::string& out, uint32_t cp) {
  // U+FFFD itself falls in the three-byte branch below and comes out as EF BF BD.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC, for example, splits into 2, 02 and 2C, which gives E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string out;
  // Only a first guess: one unit can need three bytes, and the string then grows.
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t cp = units[i];
    // The length test comes before the look at the next unit, so a high surrogate at the very end
    // stays unpaired and AppendUtf8 replaces it.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string SanitizeUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Stays 0 for a stray continuation byte or a lead of F8 and above, which marks the byte as
    // invalid.
    int length = 0;
    uint32_t cp = 0;
    uint32_t minimum = 0;
    if ((b & 0xE0) == 0xC0) {
      length = 2;
      cp = b & 0x1F;
      minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3;
      cp = b & 0x0F;
      minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4;
      cp = b & 0x07;
      minimum = 0x10000;
    }
    // A sequence cut off by the end of the input fails here, so the loop below never reads past
    // it.
    bool valid = length != 0 && i + static_cast<size_t>(length) <= in.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto c = static_cast<unsigned char>(in[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80)
        valid = false;
      else
        cp = (cp << 6) | (c & 0x3F);
    }
    // The minimum refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
    // reach.
    if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (valid) {
      out.append(in.substr(i, static_cast<size_t>(length)));
      i += static_cast<size_t>(length);
    } else {
      AppendUtf8(out, 0xFFFD);
      // Just the lead byte is skipped, and the bytes after it are looked at afresh: E2 82 41 gives
      // two U+FFFD and then "A", so the valid letter survives.
      ++i;
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  const std::string valid = SanitizeUtf8(utf8);
  std::u16string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size();) {
    const auto b = static_cast<unsigned char>(valid[i]);
    // The lead byte alone tells the length, because the text is already valid.
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = length == 1 ? b : length == 2 ? (b & 0x1Fu) : length == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(valid[i + static_cast<size_t>(k)]) & 0x3Fu);
    i += static_cast<size_t>(length);
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its upper ten bits are 0x3D and its lower ten 0x200, hence
      // D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  using Char = std::filesystem::path::value_type;
  // This is no template, so both branches must compile on every platform; the iterator-pair copy
  // works for either width of Char.
  if constexpr (sizeof(Char) == sizeof(char16_t)) {
    const std::u16string units = Utf8ToUtf16(utf8);
    return std::filesystem::path(std::basic_string<Char>(units.begin(), units.end()));
  } else {
    return std::filesystem::path(std::string(utf8));  // narrow paths are bytes, taken as they are
  }
}

std::string PathToUtf8(const std::filesystem::path& path) {
  using Char = std::filesystem::path::value_type;
  const auto& native = path.native();
  if constexpr (sizeof(Char) == sizeof(char16_t)) {
    return Utf16ToUtf8(std::u16string(native.begin(), native.end()));
  } else {
    return std::string(native.begin(), native.end());
  }
}

namespace {

std::string DecodeUtf16(std::string_view in, bool bigEndian) {
  std::u16string units;
  units.reserve(in.size() / 2);
  for (size_t i = 0; i + 1 < in.size(); i += 2) {
    const auto a = static_cast<unsigned char>(in[i]);
    const auto b = static_cast<unsigned char>(in[i + 1]);
    units += static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  std::string out = Utf16ToUtf8(units);
  if (in.size() % 2) AppendUtf8(out, 0xFFFD);  // a dangling half unit
  return out;
}

std::string DecodeUtf32(std::string_view in, bool bigEndian) {
  std::string out;
  size_t i = 0;
  for (; i + 3 < in.size(); i += 4) {
    uint32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      // Little-endian input is read from the fourth byte down, so the shift always takes the most
      // significant byte first.
      const auto byte = static_cast<unsigned char>(in[i + static_cast<size_t>(bigEndian ? k : 3 - k)]);
      cp = (cp << 8) | byte;
    }
    AppendUtf8(out, cp);
  }
  // One to three leftover bytes give a single U+FFFD.
  if (i < in.size()) AppendUtf8(out, 0xFFFD);
  return out;
}

}  // namespace

std::string DecodeText(std::string_view bytes) {
  // substr stops at the end of the input, so a text shorter than the mark simply does not match.
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  using namespace std::string_view_literals;
  if (starts("\xEF\xBB\xBF"sv)) return SanitizeUtf8(bytes.substr(3));
  // Must come before the UTF-16 test: FF FE is also the start of this mark. The sv suffix keeps
  // the zero bytes, which a plain C string would end at.
  if (starts("\xFF\xFE\x00\x00"sv)) return DecodeUtf32(bytes.substr(4), false);
  if (starts("\x00\x00\xFE\xFF"sv)) return DecodeUtf32(bytes.substr(4), true);
  if (starts("\xFF\xFE"sv)) return DecodeUtf16(bytes.substr(2), false);
  if (starts("\xFE\xFF"sv)) return DecodeUtf16(bytes.substr(2), true);
  return SanitizeUtf8(bytes);
}

}  // namespace Korvalin::Text
