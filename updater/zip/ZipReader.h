#pragma once
// Zip archive reading over zlib's raw inflate: the central directory of an archive held in
// memory, and each entry's data handed out in chunks with its method, size and CRC-32
// checked. Used by the updater to unpack a release and by the program to take the updater
// out of a downloaded release. Plain functions of their input; no threads, no files.
//
// Supported: the stored and deflate methods, data descriptors, archive comments. Refused with
// a message: zip64, multi-part and encrypted archives, other methods, and every inconsistency
// between the central directory, the local headers and the data.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvalin::Zip {

struct Entry {
  std::string name;  // as stored (UTF-8 is expected; see EntryPath.h)
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t size = 0;  // declared inflated size; the data may never exceed it
  uint32_t localHeaderOffset = 0;
};

// Receives one chunk of an entry's data; returns false to stop the extraction.
using ChunkSink = std::function<bool(std::string_view chunk)>;

class Archive {
 public:
  // Reads the central directory of `bytes`, which must outlive the archive. Empty, with the
  // reason in `error`, when `bytes` is no zip archive this reader supports.
  static std::optional<Archive> Open(std::string_view bytes, std::string* error);

  const std::vector<Entry>& Entries() const { return entries_; }

  // Inflates `entry` into `sink` chunk by chunk. Stops as soon as the data would exceed the
  // declared size (so a small entry that inflates to gigabytes costs one chunk), and checks
  // the size, the CRC-32 and the data descriptor at the end. Empty on success, else what went
  // wrong; a sink that returned false gives "stopped by the receiver".
  std::string Extract(const Entry& entry, const ChunkSink& sink) const;

  // The whole entry in memory, for small entries; empty optional with `error` set on failure.
  std::optional<std::string> ExtractToString(const Entry& entry, std::string* error) const;

 private:
  explicit Archive(std::string_view bytes) : bytes_(bytes) {}
  std::string_view bytes_;
  std::vector<Entry> entries_;
};

}  // namespace Korvalin::Zip
