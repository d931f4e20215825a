// The crypto seam over BCrypt and the HTTPS seam's refusals over WinHTTP, under Wine. The
// signature vector was made with OpenSSL (P-256 key, DER signature converted to r||s), so a
// pass here shows that both builds read signatures alike.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "native/Crypto.h"
#include "native/Http.h"

namespace Korvalin {
namespace {

// Runs fixed vectors and local inputs through the signature, digest and HTTPS calls and compares
// each result with the expected one. FromHex turns pairs of hex digits into bytes, dropping an odd
// last digit, and fills the constants below it during static initialisation, before a test body
// runs. The signature test derives its failing inputs from those constants, and the file test
// hashes the same bytes from disk and from memory. The HTTP tests name only the loopback address,
// so they need no outside server.
std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// 65 bytes: the leading 04 of an uncompressed point, then X and Y of 32 bytes each. Index 64 is
// therefore the last byte of Y.
const std::string kPublicKey = FromHex(
    "0440f6f3fd6d723d1e7acb6ccf82bf29bfc23dba95b8bac1f3965f8809c94612f38f86921b5ef4ea7ca442e5557ec5fefc4ae879e9246fe5d5"
    "9121ac3262668cc0");
// 64 bytes, r in 0 to 31 and s in 32 to 63.
const std::string kSignature = FromHex(
    "eb8254e5831fbb60286bbae9572f9407b3411c8b67f4b957a4cd75eb5b286a59b9d29d79241111e076faedc1d7f71fce7a1e798a421f92f6"
    "0b03a8f611083af3");
const std::string kMessage = "the release archive";

TEST(BCryptSignature, OpenSslVectorVerdicts) {
  std::string flipped = kSignature;
  // Byte 40 lies in s. The length stays 64, so the refusal must come from the check itself
  // (Invalid) and not from the format.
  flipped[40] = static_cast<char>(flipped[40] ^ 0x80);
  std::string offCurve = kPublicKey;
  // X stays and Y moves by one. An X on the curve has just two matching Y values, so the new pair
  // is no longer a point of it.
  offCurve[64] = static_cast<char>(offCurve[64] ^ 1);
  struct Case {
    const char* what;
    std::string key;
    std::string message;
    std::string signature;
    Native::SignatureCheck verdict;
  };
  // Each row after the first changes one input of the good one, so the verdict can be traced to
  // that input. Dropping one byte leaves a signature of 63, which is BadFormat rather than
  // Invalid.
  const Case cases[] = {
      {"good", kPublicKey, kMessage, kSignature, Native::SignatureCheck::Valid},
      {"changed signature", kPublicKey, kMessage, flipped, Native::SignatureCheck::Invalid},
      {"changed archive", kPublicKey, kMessage + ".", kSignature, Native::SignatureCheck::Invalid},
      {"short signature", kPublicKey, kMessage, kSignature.substr(1), Native::SignatureCheck::BadFormat},
      {"no key", "", kMessage, kSignature, Native::SignatureCheck::BadKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Native::VerifyEcdsaP256(c.key, Native::Sha256(c.message), c.signature), c.verdict);
  }
  // Windows refuses a point off the curve when it is imported; Wine's BCrypt imports it and
  // then refuses every signature. Either way nothing verifies.
  EXPECT_NE(Native::VerifyEcdsaP256(offCurve, Native::Sha256(kMessage), kSignature), Native::SignatureCheck::Valid);
}

TEST(BCryptSignature, Sha256OfAFileMatchesTheBytes) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  // The Cyrillic letter fails to survive a narrowing to many ANSI code pages, so the path has to
  // stay wide down to the file call.
  const std::filesystem::path file = std::filesystem::path(folder) / L"korvalin-sha-\u0436.bin";
  // More than three blocks of 64 KiB (196608 bytes), so a reader using blocks of that size or less
  // must join several reads.
  const std::string data(200000, 'q');
  {
    // Share mode 0 shuts out other opens, so the handle must be closed before Sha256OfFile runs.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(h);
  }
  const auto digest = Native::Sha256OfFile(file);
  // Deleted before the assertions, so a failed one leaves no file behind.
  DeleteFileW(file.c_str());
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, Native::Sha256(data));
}

TEST(WinHttp, RefusalsAndErrors) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::filesystem::path target = std::filesystem::path(folder) / L"korvalin-http-target.zip";
  struct Case {
    const char* what;
    std::string url;
    Native::HttpStatus status;
  };
  const Case cases[] = {
      {"plain http", "http://127.0.0.1:1/feed", Native::HttpStatus::NotHttps},
      {"plain http in capitals", "HTTP://127.0.0.1:1/feed", Native::HttpStatus::NotHttps},
      {"no scheme", "127.0.0.1/feed", Native::HttpStatus::NotHttps},
      {"another scheme", "ftp://127.0.0.1/feed", Native::HttpStatus::NotHttps},
      {"nothing listens", "https://127.0.0.1:1/feed", Native::HttpStatus::Network},
      {"no such server", "https://korvalin-no-such-host.invalid/feed", Native::HttpStatus::Network},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Native::HttpRequest request;
    request.url = c.url;
    request.maxBytes = 1024;
    const auto body = Native::HttpGet(request);
    EXPECT_EQ(body.status, c.status) << body.message;
    EXPECT_FALSE(body.message.empty());
    EXPECT_NE(body.message.rfind("WinHTTP error", 0), 0u) << "in words: " << body.message;
    const auto file = Native::HttpGetToFile(request, target);
    EXPECT_EQ(file.status, c.status) << file.message;
    EXPECT_FALSE(std::filesystem::exists(Native::PartialFileFor(target)));
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

TEST(WinHttp, CancelledBeforeTheStartSendsNothing) {
  Native::HttpCancel cancel;
  // This URL gives Network in the table above. Getting Cancelled instead shows that the flag is
  // looked at before a connection is tried.
  cancel.Cancel();
  Native::HttpRequest request;
  request.url = "https://127.0.0.1:1/feed";
  request.maxBytes = 1024;
  request.cancel = &cancel;
  EXPECT_EQ(Native::HttpGet(request).status, Native::HttpStatus::Cancelled);
}

}  // namespace
}  // namespace Korvalin
