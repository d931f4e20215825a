#pragma once
// A release's signature file ("<asset>.sig"): a short signed statement that names the
// release's version, its asset and the archive's SHA-256, and the statement's signature.
// Shared by Korvalin (which checks it before it downloads the archive, and then the archive
// against it) and Korvalin_Updater (which checks the archive against it again before it
// writes anything). Pure functions of their input; the signature check goes through the
// crypto family of the platform seam (native/Crypto.h).
//
// The file is ASCII text, each line ending in a line feed, in exactly this order:
//   korvalin-release 1
//   version=<the release's tag, as the feed gives it>
//   asset=<the asset's file name>
//   sha256=<the archive's SHA-256, 64 lower-case hex digits>
//   signature=<ECDSA P-256 over the SHA-256 of the four lines above, r then s, 128 lower-case hex digits>
// The statement is the first four lines, line feeds included, byte for byte.
#include <optional>
#include <string>
#include <string_view>

#include "native/Crypto.h"

namespace Korvalin::Release {

// The release asset built for this program, its signature beside it, and the file the
// program leaves the signature in beside the downloaded "_update.zip".
inline constexpr std::string_view kAssetName = "korvalin-x86-noaot-net.zip";
inline constexpr std::string_view kSignatureSuffix = ".sig";
inline constexpr size_t kMaxSignatureFileBytes = 4096;

struct Statement {
  std::string version;
  std::string asset;
  Native::Sha256Digest sha256{};
};

// The statement's bytes as they are signed.
std::string StatementText(const Statement& statement);
// The whole signature file for a statement and its 64-byte raw signature.
std::string SignatureFileText(const Statement& statement, std::string_view signature);

// The 65-byte public key from its hex or base64 text (blanks ignored); empty when the text is
// empty or is not such a key.
std::optional<std::string> DecodePublicKey(std::string_view text);

struct Verified {
  std::optional<Statement> statement;  // set only when the file is well-formed and its signature holds
  std::string error;                   // why not, in words for the log and the user
};

// Reads a signature file and checks its signature with `publicKey` (decoded; none: refused).
Verified VerifySignatureFile(std::string_view file, const std::optional<std::string>& publicKey);

// Whether `archive` is the archive the statement names: the asset's name and the SHA-256 of
// these very bytes. Empty when it is, else why not.
std::string CheckArchive(const Statement& statement, std::string_view assetName, std::string_view archive);

std::string HexOf(std::string_view bytes);

}  // namespace Korvalin::Release
