#pragma once
// Release signature files for the update tests: the signed statement of a release (version,
// asset, the archive's SHA-256) signed with a test key, as scripts/release.sh writes it.
#include <string>
#include <string_view>

#include "TestSigningKey.h"
#include "updater/release/ReleaseSignature.h"

namespace Korvalin::Testing {

inline std::string ReleaseSignature(const TestSigningKey& key, std::string_view archive, std::string version = "1.2.0",
                                    std::string asset = std::string(Release::kAssetName)) {
  const Release::Statement statement{std::move(version), std::move(asset), Native::Sha256(archive)};
  return Release::SignatureFileText(statement, key.Sign(Release::StatementText(statement)));
}

}  // namespace Korvalin::Testing
