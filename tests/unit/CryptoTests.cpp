// SHA-256 and the release-signature check of the crypto seam, with keys made by the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSigningKey.h"
#include "tests/TestFiles.h"
#include "ui/update/UpdateDownload.h"

namespace Korvalin {
namespace {

using Native::SignatureCheck;

// Each input is hashed from memory and again through a file, and both ways must give the same
// digest. The empty case also shows that an empty file is a valid input and not a read failure.
TEST(Crypto, Sha256KnownAnswers) {
  struct Case {
    std::string data;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The process id in the name keeps test processes running side by side from overwriting each
  // other's file.
  const auto file = std::filesystem::temp_directory_path() / ("korvalin-sha-" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    const auto digest = Native::Sha256(c.data);
    EXPECT_EQ(Testing::Hex({reinterpret_cast<const char*>(digest.data()), digest.size()}), c.hex);
    Testing::WriteFile(file, c.data);
    const auto ofFile = Native::Sha256OfFile(file);
    ASSERT_TRUE(ofFile);
    EXPECT_EQ(*ofFile, digest);
  }
  // Removing the file first turns the same path into the failure case: no digest comes back, and
  // the error text is filled in.
  std::filesystem::remove(file);
  std::string error;
  EXPECT_FALSE(Native::Sha256OfFile(file, &error));
  EXPECT_FALSE(error.empty());
}

// The verdicts separate three failures: BadKey for an unusable public key, BadFormat for a
// signature that is not 64 bytes long, and Invalid for a well-formed signature that does not
// match.
TEST(Crypto, SignatureVerdicts) {
  const Testing::TestSigningKey key;
  const Testing::TestSigningKey other;
  const std::string archive = "the release archive";
  const auto digest = Native::Sha256(archive);
  const std::string good = key.Sign(archive);
  std::string flipped = good;
  // Flipping one bit keeps the length at 64, so the format check passes and the verification
  // itself has to refuse it.
  flipped[10] = static_cast<char>(flipped[10] ^ 1);
  std::string offCurve = key.PublicKey();
  // Byte 64 is the last of the 65-byte point and belongs to Y; the altered Y no longer fits its X
  // on the curve.
  offCurve[64] = static_cast<char>(offCurve[64] ^ 1);
  std::string compressed = key.PublicKey();
  // Only the prefix changes to a compressed-point marker while the length stays 65, so a length
  // check alone would not catch it.
  compressed[0] = 0x02;

  struct Case {
    const char* what;
    std::string publicKey;
    Native::Sha256Digest digest;
    std::string signature;
    SignatureCheck verdict;
  };
  // The all-zero signature has the right length, so it counts as Invalid and not BadFormat; ECDSA
  // allows neither of its two numbers to be zero.
  const Case cases[] = {
      {"good", key.PublicKey(), digest, good, SignatureCheck::Valid},
      {"a changed byte", key.PublicKey(), digest, flipped, SignatureCheck::Invalid},
      {"another archive", key.PublicKey(), Native::Sha256("other"), good, SignatureCheck::Invalid},
      {"another key", other.PublicKey(), digest, good, SignatureCheck::Invalid},
      {"all zeros", key.PublicKey(), digest, std::string(64, '\0'), SignatureCheck::Invalid},
      {"short signature", key.PublicKey(), digest, good.substr(0, 63), SignatureCheck::BadFormat},
      {"DER-sized signature", key.PublicKey(), digest, good + std::string(6, '\0'), SignatureCheck::BadFormat},
      {"no key", "", digest, good, SignatureCheck::BadKey},
      {"point off the curve", offCurve, digest, good, SignatureCheck::BadKey},
      {"compressed point", compressed, digest, good, SignatureCheck::BadKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Native::VerifyEcdsaP256(c.publicKey, c.digest, c.signature), c.verdict);
  }
}

TEST(Crypto, PublicKeyTextInHexOrBase64) {
  const Testing::TestSigningKey key;
  const std::string point = key.PublicKey();
  const std::string hex = Testing::Hex(point);
  // base64 of the point, made here with OpenSSL's encoder.
  std::string base64(4 * ((point.size() + 2) / 3) + 1, '\0');
  // EVP_EncodeBlock also writes a terminating NUL that its return value leaves out. For 65 bytes
  // that is 88 characters plus one, hence the extra byte in the buffer and the resize afterwards.
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                reinterpret_cast<const unsigned char*>(point.data()), static_cast<int>(point.size()));
  base64.resize(static_cast<size_t>(n));

  struct Case {
    const char* what;
    std::string text;
    bool decodes;
  };
  // Dropping two digits leaves 128, which is also well-formed base64, but of 96 bytes, so the
  // decoded length has to be checked too. The last row has the right 65 bytes and fails on its
  // first one, 00 instead of 04.
  const Case cases[] = {
      {"hex", hex, true},
      {"hex with blanks", " " + hex.substr(0, 10) + "\n" + hex.substr(10), true},
      {"base64", base64, true},
      {"empty", "", false},
      {"hex one byte short", hex.substr(2), false},
      {"not hex nor base64", std::string(130, 'z') + "!", false},
      {"a 65-byte value that is no uncompressed point", "00" + hex.substr(2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto decoded = Update::DecodePublicKey(c.text);
    EXPECT_EQ(decoded.has_value(), c.decodes);
    if (decoded) {
      EXPECT_EQ(*decoded, point);
    }
  }
}

}  // namespace
}  // namespace Korvalin
