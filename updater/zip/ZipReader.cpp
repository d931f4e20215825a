/*
 * Reads an in-memory zip from its tail: Open finds the end record, follows it to the central
 * directory and turns each record there into an Entry. Extract takes such an Entry, demands that
 * the local header and any descriptor agree with it, then passes the stored or inflated data to a
 * sink in chunks. The archive keeps only a view of the input, so the buffer has to stay in place
 * between the two calls. Size and CRC-32 are settled after the last chunk, so a receiver must
 * discard what it got when Extract returns a message.
 */
#include "updater/zip/ZipReader.h"

#include "base/ByteOrder.h"

#include <zlib.h>

#include <span>

#include <algorithm>
#include <array>

namespace Korvalin::Zip {

namespace {

// The constants are the values after a little-endian read: 0x04034b50 is stored as the bytes 50 4B
// 03 04, "PK" followed by 3 and 4.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndRecordSize = 22;
// The comment length is a 16-bit field, which bounds how far back the end record can start.
constexpr size_t kMaxCommentSize = 0xFFFF;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;

constexpr size_t kChunkSize = 64 * 1024;

std::span<const uint8_t> Bytes(std::string_view b) { return {reinterpret_cast<const uint8_t*>(b.data()), b.size()}; }
// Neither reader tests the range here; callers first establish it, with Fits or through the limits
// of the search in FindEndRecord.
uint16_t Read16(std::string_view b, size_t at) { return Korvalin::Le::U16(Bytes(b), at); }
uint32_t Read32(std::string_view b, size_t at) { return Korvalin::Le::U32(Bytes(b), at); }

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
bool Fits(size_t size, uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; }

// The end-of-central-directory record: the last signature whose comment fits the file.
std::optional<size_t> FindEndRecord(std::string_view b) {
  if (b.size() < kEndRecordSize) return std::nullopt;
  // The comparison comes first so the unsigned subtraction cannot wrap. A file of 100,022 bytes is
  // searched from 100,000 down to 34,465; one of 5,000 bytes down to 0.
  const size_t lowest = b.size() - kEndRecordSize > kMaxCommentSize ? b.size() - kEndRecordSize - kMaxCommentSize : 0;
  for (size_t at = b.size() - kEndRecordSize;; --at) {
    // The signature may also occur by chance inside a comment, so a hit counts only if the comment
    // length it declares stays within the file. Bytes after that comment are tolerated.
    if (Read32(b, at) == kEndSignature && at + kEndRecordSize + Read16(b, at + 20) <= b.size()) return at;
    // Tested before the decrement, because `at` is unsigned and would wrap below 0.
    if (at == lowest) return std::nullopt;
  }
}

}  // namespace

std::optional<Archive> Archive::Open(std::string_view b, std::string* error) {
  auto fail = [&](std::string message) -> std::optional<Archive> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  const auto end = FindEndRecord(b);
  if (!end) return fail("not a zip archive (no end of central directory)");
  const uint16_t disk = Read16(b, *end + 4), directoryDisk = Read16(b, *end + 6);
  const uint16_t entriesHere = Read16(b, *end + 8), entriesTotal = Read16(b, *end + 10);
  const uint32_t directorySize = Read32(b, *end + 12), directoryOffset = Read32(b, *end + 16);
  // Zip64 archives put these all-ones values in fields whose real value is held elsewhere, so they
  // must not be used as counts or offsets.
  if (entriesTotal == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
    return fail("zip64 archives are not supported");
  if (disk != 0 || directoryDisk != 0 || entriesHere != entriesTotal) return fail("multi-part archives are not supported");
  // The limit is the end record's position, not the file size: with the record at 150, offset 100
  // and size 50 pass, while size 51 fails.
  if (!Fits(*end, directoryOffset, directorySize)) return fail("the central directory lies outside the archive");

  Archive archive(b);
  archive.entries_.reserve(entriesTotal);
  size_t at = directoryOffset;
  const size_t directoryEnd = size_t{directoryOffset} + directorySize;
  for (uint32_t i = 0; i < entriesTotal; ++i) {
    // The fixed 46 bytes are proved present before any field is read; the variable part is checked
    // once its three lengths are known.
    if (!Fits(directoryEnd, at, kCentralHeaderSize) || Read32(b, at) != kCentralSignature)
      return fail("the central directory is damaged at entry " + std::to_string(i + 1));
    Entry e;
    e.flags = Read16(b, at + 8);
    e.method = Read16(b, at + 10);
    e.crc32 = Read32(b, at + 16);
    e.compressedSize = Read32(b, at + 20);
    e.size = Read32(b, at + 24);
    const uint16_t nameLength = Read16(b, at + 28), extraLength = Read16(b, at + 30), commentLength = Read16(b, at + 32);
    e.localHeaderOffset = Read32(b, at + 42);
    const uint64_t recordLength = uint64_t{kCentralHeaderSize} + nameLength + extraLength + commentLength;
    if (!Fits(directoryEnd, at, recordLength)) return fail("the central directory is damaged at entry " + std::to_string(i + 1));
    if (e.compressedSize == 0xFFFFFFFF || e.size == 0xFFFFFFFF || e.localHeaderOffset == 0xFFFFFFFF)
      return fail("zip64 archives are not supported");
    // The name is copied, so an Entry's name does not depend on the archive's buffer.
    e.name.assign(b.substr(at + kCentralHeaderSize, nameLength));
    archive.entries_.push_back(std::move(e));
    at += static_cast<size_t>(recordLength);
  }
  return archive;
}

std::string Archive::Extract(const Entry& e, const ChunkSink& sink) const {
  const std::string_view b = bytes_;
  if (e.flags & kFlagEncrypted) return "the entry is encrypted";
  if (e.method != kMethodStored && e.method != kMethodDeflate)
    return "the entry uses compression method " + std::to_string(e.method) + ", which is not supported";
  if (!Fits(b.size(), e.localHeaderOffset, kLocalHeaderSize) || Read32(b, e.localHeaderOffset) != kLocalSignature)
    return "the entry's local header is missing or damaged";
  const size_t local = e.localHeaderOffset;
  const uint16_t localFlags = Read16(b, local + 6), localMethod = Read16(b, local + 8);
  const uint16_t nameLength = Read16(b, local + 26), extraLength = Read16(b, local + 28);
  const uint64_t dataStart = uint64_t{local} + kLocalHeaderSize + nameLength + extraLength;
  // The range test must stay first, since the name comparison after it reads those bytes.
  // Comparing name, method and descriptor flag keeps an offset from pairing one entry's name with
  // another's data.
  if (!Fits(b.size(), local + kLocalHeaderSize, uint64_t{nameLength} + extraLength) ||
      b.substr(local + kLocalHeaderSize, nameLength) != e.name || localMethod != e.method ||
      (localFlags & kFlagDescriptor) != (e.flags & kFlagDescriptor))
    return "the entry's local header does not match the central directory";
  // With the descriptor flag set, writers commonly leave these local fields zero because the
  // values were not yet known, so they are compared only without it.
  if (!(e.flags & kFlagDescriptor) &&
      (Read32(b, local + 14) != e.crc32 || Read32(b, local + 18) != e.compressedSize || Read32(b, local + 22) != e.size))
    return "the entry's local header does not match the central directory";
  if (!Fits(b.size(), dataStart, e.compressedSize)) return "the entry's data is cut short (the archive is truncated)";
  const std::string_view data = b.substr(static_cast<size_t>(dataStart), e.compressedSize);

  // This happens before the first chunk is delivered, so a mismatch here leaves the sink
  // untouched.
  if (e.flags & kFlagDescriptor) {
    // Crc, compressed and inflated size after the data, with or without their signature.
    size_t at = static_cast<size_t>(dataStart) + e.compressedSize;
    if (Fits(b.size(), at, 4) && Read32(b, at) == kDescriptorSignature) at += 4;
    if (!Fits(b.size(), at, 12)) return "the entry's data descriptor is missing (the archive is truncated)";
    if (Read32(b, at) != e.crc32 || Read32(b, at + 4) != e.compressedSize || Read32(b, at + 8) != e.size)
      return "the entry's data descriptor does not match the central directory";
  }

  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t produced = 0;
  // Shared by both methods; an empty result means continue. The total is tested before the sink is
  // called, so the sink gets no byte past the declared size: with 100,000 declared, a second full
  // chunk makes 131,072 and is refused after 65,536 were delivered.
  auto deliver = [&](const char* chunk, size_t n) -> std::string {
    if (n == 0) return {};
    produced += n;
    if (produced > e.size) return "the entry inflates beyond its declared size of " + std::to_string(e.size) + " bytes";
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk), static_cast<uInt>(n));
    return sink(std::string_view(chunk, n)) ? std::string() : std::string("stopped by the receiver");
  };

  if (e.method == kMethodStored) {
    if (e.compressedSize != e.size) return "the stored entry's sizes disagree";
    for (size_t at = 0; at < data.size(); at += kChunkSize) {
      const size_t n = std::min(kChunkSize, data.size() - at);
      if (auto failure = deliver(data.data() + at, n); !failure.empty()) return failure;
    }
  } else {
    z_stream z{};
    // Negative window bits select raw deflate, since zip data carries no zlib header or checksum.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return "the inflater cannot be started";
    // Declared after a successful start, so each return below releases the inflater's state.
    struct Ender {
      z_stream* z;
      ~Ender() { inflateEnd(z); }
    } ender{&z};
    // The cast only satisfies zlib's non-const pointer type; inflate does not write to its input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::array<char, kChunkSize> out;
    for (;;) {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      const int r = inflate(&z, Z_NO_FLUSH);
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
        return std::string("the entry's compressed data is damaged") + (z.msg ? std::string(" (") + z.msg + ")" : "");
      const size_t n = out.size() - z.avail_out;
      if (auto failure = deliver(out.data(), n); !failure.empty()) return failure;
      if (r == Z_STREAM_END) break;
      // All input was supplied at once and the output buffer is fresh each round, so no progress
      // means the input ran out before the final block ended.
      if (r == Z_BUF_ERROR && n == 0) return "the entry's compressed data ends too early";
    }
    // Leftover input means the stream ended before the compressed size was used up.
    if (z.avail_in != 0) return "the entry's compressed data does not end where its size says";
  }
  // Excess was already refused in `deliver`, so this catches data that falls short.
  if (produced != e.size) return "the entry holds " + std::to_string(produced) + " bytes, not the declared " + std::to_string(e.size);
  if (crc != e.crc32) return "the entry's CRC-32 does not match its data";
  return {};
}

std::optional<std::string> Archive::ExtractToString(const Entry& entry, std::string* error) const {
  std::string out;
  // This sink always accepts, so any failure comes from the entry itself. Partial output is then
  // dropped, and `error` may be null.
  const std::string failure = Extract(entry, [&](std::string_view chunk) {
    out.append(chunk);
    return true;
  });
  if (failure.empty()) return out;
  if (error) *error = failure;
  return std::nullopt;
}

}  // namespace Korvalin::Zip
