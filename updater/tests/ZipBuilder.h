#pragma once
// Builds zip archives for tests, with zlib's raw deflate: stored and deflated entries, data
// descriptors, and deliberate faults (a wrong CRC, a declared size smaller than the data).
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Korvalin::ZipTest {

// One file to put into a test archive, and how.
struct ArchiveFile {
  std::string name;
  std::string data;
  bool deflate = true;
  bool descriptor = false;              // sizes and CRC after the data, zeros in the local header
  std::optional<uint32_t> crc = std::nullopt;          // the CRC-32 written, in place of the data's own
  std::optional<uint32_t> declaredSize = std::nullopt; // the inflated size written, in place of the data's own
};

// Zip fields are little-endian: 0x1234 is written as 34 12. Bits above the low 16 are dropped.
inline void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8 & 0xFF);
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

inline std::string RawDeflate(const std::string& data) {
  z_stream z{};
  // Negative window bits make zlib leave out its own header and trailer, as zip entries hold bare
  // deflate data.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so the single deflate call with Z_FINISH can complete
  // without a loop for more output.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline uint32_t Crc32Of(const std::string& data) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                                     static_cast<uInt>(data.size())));
}

inline std::string BuildZip(const std::vector<ArchiveFile>& entries, const std::string& comment = {}) {
  std::string out, directory;
  for (const auto& e : entries) {
    const std::string packed = e.deflate ? RawDeflate(e.data) : e.data;
    const uint32_t crc = e.crc.value_or(Crc32Of(e.data));
    const uint32_t size = e.declaredSize.value_or(static_cast<uint32_t>(e.data.size()));
    const uint16_t flags = static_cast<uint16_t>((e.descriptor ? 0x0008 : 0) | 0x0800);
    const uint16_t method = e.deflate ? 8 : 0;
    const uint32_t offset = static_cast<uint32_t>(out.size());
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, method);
    Put16(out, 0);
    Put16(out, 0x21);
    Put32(out, e.descriptor ? 0 : crc);
    Put32(out, e.descriptor ? 0 : static_cast<uint32_t>(packed.size()));
    Put32(out, e.descriptor ? 0 : size);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name;
    out += packed;
    if (e.descriptor) {
      Put32(out, 0x08074b50);
      Put32(out, crc);
      Put32(out, static_cast<uint32_t>(packed.size()));
      Put32(out, size);
    }
    Put32(directory, 0x02014b50);
    Put16(directory, 20);
    Put16(directory, 20);
    Put16(directory, flags);
    Put16(directory, method);
    Put16(directory, 0);
    Put16(directory, 0x21);
    Put32(directory, crc);
    Put32(directory, static_cast<uint32_t>(packed.size()));
    Put32(directory, size);
    Put16(directory, static_cast<uint32_t>(e.name.size()));
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put32(directory, 0);
    Put32(directory, offset);
    directory += e.name;
  }
  const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
  out += directory;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directoryOffset);
  Put16(out, static_cast<uint32_t>(comment.size()));
  out += comment;
  return out;
}

}  // namespace Korvalin::ZipTest
