// Fuzzes the zip reader and the entry-name rules with arbitrary archives: no input may crash,
// read out of bounds, or hand out more data than an entry declares.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/zip/EntryPath.h"
#include "updater/zip/ZipReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto archive = Korvalin::Zip::Archive::Open(bytes, nullptr);
  if (!archive) return 0;
  for (const auto& entry : archive->Entries()) {
    const auto name = Korvalin::Zip::ClassifyEntryName(entry.name);
    for (const auto& part : name.parts)
      if (part.empty() || part == "." || part == ".." || part.find_first_of("/\\:") != std::string::npos) __builtin_trap();
    uint64_t received = 0;
    archive->Extract(entry, [&](std::string_view chunk) {
      received += chunk.size();
      if (received > entry.size) __builtin_trap();
      return true;
    });
  }
  return 0;
}
