#include "updater/release/ReleaseSignature.h"

#include <array>
#include <vector>

#include "base/Text.h"

namespace Korvalin::Release {
namespace {

constexpr std::string_view kHeader = "korvalin-release 1";
constexpr size_t kMaxFieldLength = 128;

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> FromHex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = Text::HexDigit(text[i]);
    const int lo = Text::HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// Lower-case hex only: one spelling per value, so the signed bytes have one form.
std::optional<std::string> FromLowerHex(std::string_view text) {
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return FromHex(text);
}

std::optional<std::string> FromBase64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int digit = Base64Digit(c);
    if (digit < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// A version or asset value: printable ASCII without blanks, and not too long.
bool PlainValue(std::string_view value) {
  if (value.empty() || value.size() > kMaxFieldLength) return false;
  for (const char c : value)
    if (c <= ' ' || c > '~') return false;
  return true;
}

// The lines of `file`, each of which must end in a line feed; none when one does not.
std::optional<std::vector<std::string_view>> Lines(std::string_view file) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < file.size()) {
    const size_t end = file.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;
    lines.push_back(file.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The value of "name=value"; none when the line is not that.
std::optional<std::string_view> Field(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != '=') return std::nullopt;
  return line.substr(name.size() + 1);
}

Verified Refused(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string StatementText(const Statement& statement) {
  const std::string_view digest(reinterpret_cast<const char*>(statement.sha256.data()), statement.sha256.size());
  return std::string(kHeader) + "\nversion=" + statement.version + "\nasset=" + statement.asset + "\nsha256=" +
         HexOf(digest) + "\n";
}

std::string SignatureFileText(const Statement& statement, std::string_view signature) {
  return StatementText(statement) + "signature=" + HexOf(signature) + "\n";
}

std::optional<std::string> DecodePublicKey(std::string_view text) {
  std::string compact;
  for (const char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
  if (compact.empty()) return std::nullopt;
  auto key = compact.size() == 2 * Native::kEcdsaP256PublicKeySize ? FromHex(compact) : FromBase64(compact);
  if (!key || key->size() != Native::kEcdsaP256PublicKeySize || static_cast<uint8_t>((*key)[0]) != 0x04)
    return std::nullopt;
  return key;
}

Verified VerifySignatureFile(std::string_view file, const std::optional<std::string>& publicKey) {
  if (!publicKey) return Refused("This build has no key to check updates with; the update cannot be verified.");
  const std::string malformed = "The release's signature file is not in the expected form.";
  if (file.size() > kMaxSignatureFileBytes) return Refused(malformed);
  const auto lines = Lines(file);
  if (!lines || lines->size() != 5 || (*lines)[0] != kHeader) return Refused(malformed);
  const auto version = Field((*lines)[1], "version");
  const auto asset = Field((*lines)[2], "asset");
  const auto sha = Field((*lines)[3], "sha256");
  const auto signatureHex = Field((*lines)[4], "signature");
  if (!version || !asset || !sha || !signatureHex || !PlainValue(*version) || !PlainValue(*asset)) return Refused(malformed);
  const auto digest = FromLowerHex(*sha);
  const auto signature = FromLowerHex(*signatureHex);
  if (!digest || digest->size() != Native::Sha256Digest{}.size() || !signature ||
      signature->size() != Native::kEcdsaP256SignatureSize)
    return Refused(malformed);

  Statement statement;
  statement.version.assign(*version);
  statement.asset.assign(*asset);
  for (size_t i = 0; i < statement.sha256.size(); ++i) statement.sha256[i] = static_cast<uint8_t>((*digest)[i]);
  // The signed bytes are the file's first four lines exactly; rebuilt from the parsed values
  // they must be the same bytes, or the parse and the signature would speak of different things.
  const std::string signedText = StatementText(statement);
  if (file.substr(0, signedText.size()) != signedText) return Refused(malformed);
  switch (Native::VerifyEcdsaP256(*publicKey, Native::Sha256(signedText), *signature)) {
    case Native::SignatureCheck::Valid: return {std::move(statement), {}};
    case Native::SignatureCheck::Unavailable: return Refused("The system cannot check the release's signature.");
    case Native::SignatureCheck::BadKey: return Refused("This build's key to check updates with is not valid.");
    default: return Refused("The release's signature is not valid; the update was not installed.");
  }
}

std::string CheckArchive(const Statement& statement, std::string_view assetName, std::string_view archive) {
  if (statement.asset != assetName)
    return "The release's signature is for \"" + statement.asset + "\", not for \"" + std::string(assetName) + "\".";
  if (Native::Sha256(archive) != statement.sha256)
    return "The downloaded update is not the archive its signature names; the update was not installed.";
  return {};
}

}  // namespace Korvalin::Release
