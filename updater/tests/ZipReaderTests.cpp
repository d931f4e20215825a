// The zip reader over archives built by the test: the supported shapes read back exactly,
// and every damaged or hostile archive ends in a message, never in wrong data.
#include <gtest/gtest.h>

#include "updater/tests/ZipBuilder.h"
#include "updater/zip/ZipReader.h"

namespace Korvalin::Zip {
namespace {

using ZipTest::BuildZip;
using ZipTest::ArchiveFile;

// The seed is fixed, so a given length yields the same text on each run and a failure can be
// repeated. The remainder of 0 to 6 added to 'a' leaves the letters a to g.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>((x >> 16) % 7 + 'a');  // compressible, but not trivially
  }
  return s;
}

struct Shape {
  const char* what;
  ArchiveFile entry;
};

TEST(ZipReader, ReadsEveryShapeBackExactly) {
  const std::vector<Shape> shapes = {
      {"stored", {"a.txt", "hello", false}},
      {"deflated", {"b/c.txt", Pattern(5000), true}},
      {"stored with descriptor", {"d.bin", "xyz", false, true}},
      {"deflated with descriptor", {"e.bin", Pattern(3000), true, true}},
      {"empty stored", {"empty", "", false}},
      {"empty deflated", {"empty2", "", true}},
      {"several chunks", {"big.bin", Pattern(300000), true}},
      {"non-ASCII name", {"Данные/файл.txt", "данные", true}},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    // The second entry shows that the reader still finds the right place when another entry, with
    // or without a descriptor, lies before it.
    const std::string zip = BuildZip({shape.entry, {"last.txt", "end", true}}, "a comment");
    std::string error;
    const auto archive = Archive::Open(zip, &error);
    ASSERT_TRUE(archive) << error;
    ASSERT_EQ(archive->Entries().size(), 2u);
    EXPECT_EQ(archive->Entries()[0].name, shape.entry.name);
    const auto data = archive->ExtractToString(archive->Entries()[0], &error);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(*data, shape.entry.data);
    // "?" replaces a failed extraction, so the failure shows as a mismatch with "end".
    EXPECT_EQ(archive->ExtractToString(archive->Entries()[1], &error).value_or("?"), "end");
  }
}

struct Damage {
  const char* what;
  ArchiveFile entry;
  const char* message;
};

TEST(ZipReader, RefusesEntriesWhoseDataDisagreeWithTheirRecord) {
  // Zeros pack very small. With 1000 declared, the reader has to stop while unpacking and may hand
  // out at most 1000 bytes of the 10 MiB.
  const std::string big(10 * 1024 * 1024, '\0');
  const std::vector<Damage> damages = {
      {"wrong CRC, stored", {"a", "hello", false, false, 0x12345678u}, "CRC-32"},
      {"wrong CRC, deflated", {"a", Pattern(999), true, false, 0x12345678u}, "CRC-32"},
      {"wrong CRC behind a descriptor", {"a", "hello", true, true, 1u}, "CRC-32"},
      {"zip bomb: 10 MiB declared as 1000 bytes", {"bomb", big, true, false, std::nullopt, 1000u}, "beyond its declared size"},
      {"declared larger than the data", {"a", "hello", true, false, std::nullopt, 6u}, "not the declared"},
      {"stored sizes disagree", {"a", "hello", false, false, std::nullopt, 4u}, "sizes disagree"},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    const std::string zip = BuildZip({damage.entry});
    std::string error;
    const auto archive = Archive::Open(zip, &error);
    // Opening has to succeed here; the disagreement comes to light when the entry's data is read.
    ASSERT_TRUE(archive) << error;
    size_t received = 0;
    const std::string failure = archive->Extract(archive->Entries()[0], [&](std::string_view chunk) {
      received += chunk.size();
      return true;
    });
    // Damage that goes unnoticed fails here too, because an empty failure text does not contain
    // the message.
    EXPECT_NE(failure.find(damage.message), std::string::npos) << failure;
    EXPECT_LE(received, archive->Entries()[0].size) << "more data handed out than declared";
  }
}

TEST(ZipReader, EveryTruncationFailsCleanly) {
  const std::string zip = BuildZip({{"a.txt", Pattern(2000), true}, {"b.txt", "stored", false, true}});
  for (size_t length = 0; length < zip.size(); ++length) {
    const std::string cut = zip.substr(0, length);
    std::string error;
    const auto archive = Archive::Open(cut, &error);
    // Refusing the cut archive outright is a pass. If it does open, none of its entries may
    // extract.
    if (!archive) continue;
    for (const auto& entry : archive->Entries()) EXPECT_FALSE(archive->ExtractToString(entry, &error)) << length;
  }
}

TEST(ZipReader, RefusesArchivesItDoesNotSupport) {
  const std::string good = BuildZip({{"a.txt", "hello", true}});
  // Overwrites bytes in place and keeps the length, so positions found in the good archive stay
  // valid in the copy. Bytes that include a zero are passed with an explicit length, since a plain
  // literal would end at the zero.
  auto patched = [&](size_t at, std::string bytes) {
    std::string z = good;
    z.replace(at, bytes.size(), bytes);
    return z;
  };
  const size_t centralAt = good.find("PK\x01\x02");
  const size_t endAt = good.find("PK\x05\x06");
  struct Case {
    const char* what;
    std::string zip;
    const char* message;
    bool atOpen;
  };
  // The offsets follow the zip format, with little-endian numbers. In the end record, +4 is the
  // disk number and +16 the start of the directory; 00 00 01 00 there reads as 65536, past the end
  // of this small archive. In the central record, +8 holds the flags, where 0x0801 sets the
  // encryption bit beside the UTF-8 one, and +10 the method. The local header has 30 fixed bytes,
  // so the name starts at 30.
  const std::vector<Case> cases = {
      {"no archive at all", "just some text", "no end of central directory", true},
      {"second disk", patched(endAt + 4, std::string("\x01\x00", 2)), "multi-part", true},
      {"zip64 marker", patched(endAt + 16, "\xFF\xFF\xFF\xFF"), "zip64", true},
      {"directory outside", patched(endAt + 16, std::string("\x00\x00\x01\x00", 4)), "outside the archive", true},
      {"damaged directory", patched(centralAt, "XX"), "damaged", true},
      {"encrypted", patched(centralAt + 8, std::string("\x01\x08", 2)), "encrypted", false},
      {"method 12", patched(centralAt + 10, std::string("\x0C\x00", 2)), "method 12", false},
      {"local header moved", patched(0, "XX"), "local header", false},
      {"local name differs", patched(30, "b"), "does not match", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const auto archive = Archive::Open(c.zip, &error);
    if (c.atOpen) {
      EXPECT_FALSE(archive);
    } else {
      ASSERT_TRUE(archive) << error;
      EXPECT_FALSE(archive->ExtractToString(archive->Entries()[0], &error));
    }
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(ZipReader, DamagedCompressedDataNeverPassesAsGood) {
  const std::string data = Pattern(4000);
  const std::string zip = BuildZip({{"a", data, true}});
  // The fixed local header and the one-byte name "a" come first, so the packed data starts at 31.
  const size_t dataAt = 30 + 1;
  const size_t packedSize = ZipTest::RawDeflate(data).size();
  for (size_t at = dataAt; at < dataAt + packedSize; at += 7) {
    std::string z = zip;
    z[at] = static_cast<char>(z[at] ^ 0x5A);
    std::string error;
    const auto archive = Archive::Open(z, &error);
    ASSERT_TRUE(archive);
    const auto out = archive->ExtractToString(archive->Entries()[0], &error);
    // A changed byte may still unpack to the same data, so a refusal and the exact original both
    // pass; only different data fails.
    EXPECT_TRUE(!out || *out == data) << at;
  }
}

TEST(ZipReader, ASinkThatStopsEndsTheExtraction) {
  const std::string zip = BuildZip({{"a", Pattern(200000), true}});
  const auto archive = Archive::Open(zip, nullptr);
  ASSERT_TRUE(archive);
  int calls = 0;
  // The sink accepts the first chunk and declines the second. A count of exactly 2 shows that
  // nothing is handed out after the refusal, which needs an entry large enough for at least two
  // chunks.
  const std::string failure = archive->Extract(archive->Entries()[0], [&](std::string_view) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(failure, "stopped by the receiver");
}

}  // namespace
}  // namespace Korvalin::Zip
