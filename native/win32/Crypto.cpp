// The crypto family over BCrypt (CNG).
#include "native/Crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "native/win32/Win32Text.h"

namespace Korvalin::Native {
namespace {

// NTSTATUS is signed and carries its severity in the top bits: errors and warnings are negative,
// success and informational codes are not.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// Owns a CNG provider handle. A failed open leaves the handle null, which users must check through
// get(). Copying is disabled so that the handle is closed once.
class Algorithm {
 public:
  Algorithm(const wchar_t* id) {
    if (!Succeeded(BCryptOpenAlgorithmProvider(&handle_, id, nullptr, 0))) handle_ = nullptr;
  }
  ~Algorithm() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// One running hash. Declare it after its Algorithm, so that it is destroyed first, while the
// provider is still open. If creation failed, the handle is null and both Add and Finish return
// false.
class Hash {
 public:
  explicit Hash(const Algorithm& algorithm) {
    // The null object buffer with size 0 lets CNG allocate the hash object itself, and the null
    // secret makes it a plain hash rather than an HMAC.
    if (!algorithm.get() || !Succeeded(BCryptCreateHash(algorithm.get(), &handle_, nullptr, 0, nullptr, 0, 0)))
      handle_ = nullptr;
  }
  ~Hash() {
    if (handle_) BCryptDestroyHash(handle_);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  bool Add(const void* data, size_t size) {
    return handle_ && Succeeded(BCryptHashData(handle_, static_cast<PUCHAR>(const_cast<void*>(data)),
                                               static_cast<ULONG>(size), 0));
  }
  bool Finish(Sha256Digest& digest) {
    return handle_ && Succeeded(BCryptFinishHash(handle_, digest.data(), static_cast<ULONG>(digest.size()), 0));
  }

 private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

// Owns a key handle that BCryptImportKeyPair fills through out(). If the import fails, the handle
// stays null and nothing is destroyed.
class Key {
 public:
  ~Key() {
    if (handle_) BCryptDestroyKey(handle_);
  }
  BCRYPT_KEY_HANDLE* out() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

}  // namespace

Sha256Digest Sha256(std::string_view bytes) {
  Algorithm algorithm(BCRYPT_SHA256_ALGORITHM);
  Hash hash(algorithm);
  Sha256Digest digest{};
  // ULONG-sized pieces: a view may be longer than BCryptHashData takes at once.
  constexpr size_t kPiece = 1u << 30;
  // A view of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB. An empty view skips the loop and
  // yields the digest of empty input.
  for (size_t at = 0; at < bytes.size(); at += kPiece) hash.Add(bytes.data() + at, std::min(kPiece, bytes.size() - at));
  hash.Finish(digest);
  return digest;
}

std::optional<Sha256Digest> Sha256OfFile(const std::filesystem::path& path, std::string* error) {
  // Sharing for reading alone makes the open fail while another handle has write access, and keeps
  // new writers out until hashing ends, so the bytes cannot change halfway through.
  Win32::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    if (error) *error = Win32::ErrorText(GetLastError());
    return std::nullopt;
  }
  Algorithm algorithm(BCRYPT_SHA256_ALGORITHM);
  Hash hash(algorithm);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      if (error) *error = Win32::ErrorText(GetLastError());
      return std::nullopt;
    }
    // A successful read of zero bytes is the end of the file. An empty file gets here at once and
    // still has a valid digest.
    if (read == 0) break;
    if (!hash.Add(buffer.data(), read)) {
      if (error) *error = "SHA-256 is not available.";
      return std::nullopt;
    }
  }
  Sha256Digest digest{};
  if (!hash.Finish(digest)) {
    if (error) *error = "SHA-256 is not available.";
    return std::nullopt;
  }
  return digest;
}

SignatureCheck VerifyEcdsaP256(std::string_view publicKey, const Sha256Digest& digest, std::string_view signature) {
  // The size is tested first, so an empty key is never indexed. The 64-byte copy below relies on
  // this check too, as it starts at the second byte of the key.
  if (publicKey.size() != kEcdsaP256PublicKeySize || static_cast<uint8_t>(publicKey[0]) != 0x04)
    return SignatureCheck::BadKey;
  if (signature.size() != kEcdsaP256SignatureSize) return SignatureCheck::BadFormat;
  Algorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!algorithm.get()) return SignatureCheck::Unavailable;

  // BCRYPT_ECCKEY_BLOB, then X and Y: the point without its leading 0x04.
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
  // 32 is the length in bytes of one coordinate, so X and Y together fill the 64 bytes reserved
  // after the header.
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, publicKey.data() + 1, 64);
  Key key;
  if (!Succeeded(BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.out(), blob.data(),
                                     static_cast<ULONG>(blob.size()), 0)))
    return SignatureCheck::BadKey;

  // BCryptVerifySignature takes non-const pointers, so the signature and digest are passed as
  // copies.
  std::vector<UCHAR> sig(signature.begin(), signature.end());
  std::vector<UCHAR> hashed(digest.begin(), digest.end());
  const NTSTATUS status = BCryptVerifySignature(key.get(), nullptr, hashed.data(), static_cast<ULONG>(hashed.size()),
                                                sig.data(), static_cast<ULONG>(sig.size()), 0);
  // Any failure status at this point is reported as Invalid; Unavailable is reserved for a
  // provider that could not be opened.
  return Succeeded(status) ? SignatureCheck::Valid : SignatureCheck::Invalid;
}

}  // namespace Korvalin::Native
