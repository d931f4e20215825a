#pragma once
// Crypto family: SHA-256 and the check of a release's detached signature. Pure functions of
// their input, any thread.
//
// A release signature is ECDSA over the NIST P-256 curve of the archive's SHA-256 digest,
// stored as exactly 64 bytes: r then s, each a 32-byte big-endian number (the raw form
// Windows' BCrypt uses; scripts/release.sh converts OpenSSL's DER output into it). The public
// key is the 65-byte uncompressed curve point: 0x04, then X and Y, 32 bytes each.
//
// Windows: BCrypt. Simulated platform: OpenSSL's libcrypto.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Korvalin::Native {

using Sha256Digest = std::array<uint8_t, 32>;

inline constexpr size_t kEcdsaP256SignatureSize = 64;
inline constexpr size_t kEcdsaP256PublicKeySize = 65;

Sha256Digest Sha256(std::string_view bytes);
// The digest of a file's content read in chunks; empty when the file cannot be read.
std::optional<Sha256Digest> Sha256OfFile(const std::filesystem::path& path, std::string* error = nullptr);

enum class SignatureCheck {
  Valid,
  Invalid,     // well-formed, but not a signature of this digest by this key
  BadKey,      // not a 65-byte uncompressed point on the curve
  BadFormat,   // the signature is not 64 bytes
  Unavailable, // the system's crypto could not be used
};

SignatureCheck VerifyEcdsaP256(std::string_view publicKey, const Sha256Digest& digest, std::string_view signature);

}  // namespace Korvalin::Native
