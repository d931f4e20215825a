// The crypto family over OpenSSL's libcrypto, for the native build.
#include "native/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <fstream>
#include <memory>
#include <vector>

namespace Korvalin::Native {
namespace {

// These deleters let unique_ptr free each OpenSSL object with its own function, so every early
// return below cleans up.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct SigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};

// Builds a P-256 key from an encoded curve point: the curve name and the point become parameters,
// the parameters become a key, and the key is checked. Null when a step fails.
std::unique_ptr<EVP_PKEY, PkeyFree> ImportPublicKey(std::string_view point) {
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
  if (!bld) return nullptr;
  static char group[] = "prime256v1";
  // The builder refers to both buffers until OSSL_PARAM_BLD_to_param runs, so they must live that
  // long. The length 0 lets OpenSSL measure the group name.
  if (!OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
    return nullptr;
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) return nullptr;
  // Owned before the check, so a key that fails it is freed.
  std::unique_ptr<EVP_PKEY, PkeyFree> owned(key);
  // fromdata does not prove the point lies on the curve; the public-key check does.
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) <= 0) return nullptr;
  return owned;
}

}  // namespace

Sha256Digest Sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  return digest;
}

// Hashes the file in 64 KiB pieces, so its size does not set the memory needed. `error` may be
// null and is written only on failure.
std::optional<Sha256Digest> Sha256OfFile(const std::filesystem::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "The file cannot be opened.";
    return std::nullopt;
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) <= 0) {
    if (error) *error = "SHA-256 is not available.";
    return std::nullopt;
  }
  std::vector<char> buffer(64 * 1024);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read comes up short and fails but still delivers its bytes: 150,000 bytes come as
    // 65,536, 65,536 and 18,928.
    const auto n = in.gcount();
    if (n > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
  }
  // Reaching the end also sets the fail bit, so only bad() tells a read error.
  if (in.bad()) {
    if (error) *error = "The file cannot be read.";
    return std::nullopt;
  }
  Sha256Digest digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &size);
  return digest;
}

SignatureCheck VerifyEcdsaP256(std::string_view publicKey, const Sha256Digest& digest, std::string_view signature) {
  // 0x04 marks an uncompressed point. The size is compared first, so byte 0 is read only from a
  // key of full length.
  if (publicKey.size() != kEcdsaP256PublicKeySize || static_cast<uint8_t>(publicKey[0]) != 0x04)
    return SignatureCheck::BadKey;
  // The two 32-byte halves read below, r and then s, rely on this length.
  if (signature.size() != kEcdsaP256SignatureSize) return SignatureCheck::BadFormat;
  auto key = ImportPublicKey(publicKey);
  if (!key) return SignatureCheck::BadKey;

  // OpenSSL verifies DER signatures: rebuild one from r and s.
  std::unique_ptr<BIGNUM, BnFree> r(BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data()), 32, nullptr));
  std::unique_ptr<BIGNUM, BnFree> s(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data()) + 32, 32, nullptr));
  std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  if (!r || !s || !sig || !ECDSA_SIG_set0(sig.get(), r.get(), s.get())) return SignatureCheck::Unavailable;
  // ECDSA_SIG_set0 took r and s over; without the releases they would be freed twice.
  r.release();
  s.release();
  unsigned char* der = nullptr;
  // With der null, OpenSSL allocates the buffer; derOwned frees it.
  const int derSize = i2d_ECDSA_SIG(sig.get(), &der);
  if (derSize <= 0) return SignatureCheck::Unavailable;
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwned(der, [](unsigned char* p) { OPENSSL_free(p); });

  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0) return SignatureCheck::Unavailable;
  const int verified = EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(derSize), digest.data(), digest.size());
  // Only 1 is a match; 0 and negative results both count as Invalid.
  return verified == 1 ? SignatureCheck::Valid : SignatureCheck::Invalid;
}

}  // namespace Korvalin::Native
