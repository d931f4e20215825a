/*
 * Makes a fresh key pair, gives out its public half as raw bytes and signs data with the private
 * half, so a test can act as publisher to the code that verifies. The constructor does the
 * generating; the other methods only read the key and can be called in any order. A free helper
 * turns raw bytes such as these into text.
 */
#pragma once
// A P-256 key pair made by OpenSSL for a test, and release signatures made with it in the
// form the update download checks: 64 bytes, r then s.
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "native/Crypto.h"

namespace Korvalin::Testing {

class TestSigningKey {
 public:
  TestSigningKey() : key_(EVP_EC_gen("P-256"), EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("no test key");
  }

  // The 65-byte uncompressed public point.
  std::string PublicKey() const {
    std::string point(Native::kEcdsaP256PublicKeySize, '\0');
    size_t size = 0;
    EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, reinterpret_cast<unsigned char*>(point.data()),
                                    point.size(), &size);
    point.resize(size);
    return point;
  }

  std::string Sign(std::string_view data) const {
    const auto digest = Native::Sha256(data);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key_.get(), nullptr),
                                                                     EVP_PKEY_CTX_free);
    EVP_PKEY_sign_init(ctx.get());
    size_t derSize = 0;
    // With no output buffer this call only reports an upper bound for the DER size; the second
    // call writes the signature and lowers derSize to the length used.
    EVP_PKEY_sign(ctx.get(), nullptr, &derSize, digest.data(), digest.size());
    std::string der(derSize, '\0');
    EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &derSize, digest.data(), digest.size());
    // d2i_ECDSA_SIG advances the pointer it is given, so it gets a separate one.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derSize)),
                                                              ECDSA_SIG_free);
    std::string raw(64, '\0');
    // Padding to 32 bytes keeps s at offset 32 even when r has leading zero bytes.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), reinterpret_cast<unsigned char*>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
    return raw;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

inline std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Taking each byte as unsigned keeps the index in 0 to 15 for bytes from 0x80 up.
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace Korvalin::Testing
