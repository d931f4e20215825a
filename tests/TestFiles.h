/*
 * Moves whole files to and from strings; binary mode on both sides stops line-ending translation,
 * so what one helper writes the other reads back unchanged.
 */
#pragma once
// Whole-file reads and writes for tests, byte for byte.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace Korvalin::Testing {

inline std::string ReadFile(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace Korvalin::Testing
