#pragma once
// The update check's rules: the release feed read into a release, the version comparison,
// the asset chosen for this build, and the status line shown for each outcome. Plain
// functions of their input; the status page runs RunUpdateCheck on a worker thread once per
// start and shows the outcome on the UI thread. Also ParseBody, the release notes as plain
// text for the update window.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/Http.h"
#include "updater/release/ReleaseSignature.h"

namespace Korvalin::Update {

// The release asset built for this program, and its signature file beside it.
inline constexpr std::string_view kBuildAssetName = Release::kAssetName;
inline constexpr std::string_view kSignatureSuffix = Release::kSignatureSuffix;

// The feed body is a few kilobytes; anything far larger is not a release feed.
inline constexpr uint64_t kMaxFeedBytes = 1024 * 1024;
// The whole check, from the request to the feed's last byte.
inline constexpr std::chrono::seconds kCheckTimeLimit{60};

// Two to four fields; an absent field is -1 and counts as lower than any present one.
struct Version {
  std::array<int32_t, 4> fields{-1, -1, -1, -1};
  friend auto operator<=>(const Version&, const Version&) = default;
};

// Two to four dot-separated decimal fields from 0 to 2147483647, each with optional blanks
// around it and an optional leading '+'. Empty when the text is not of that form.
std::optional<Version> ParseVersion(std::string_view text);
// The running program's version cut to three fields (major.minor.build).
Version CurrentVersion();
std::string VersionText(const Version& version);  // the present fields joined by dots

struct UpdateRelease {
  std::optional<std::string> name;  // the release's "name"; none when null
  std::optional<std::string> body;  // the release notes; none when null
  std::string fileName;             // the asset's "name"
  std::string version;              // the release's "tag_name"
  std::string downloadUrl;          // the asset's "browser_download_url" (empty when null)
  std::string signatureUrl;         // the ".sig" asset's address; empty when the release has none
};

enum class CheckOutcome { Checking, UpToDate, Available, Failed };

struct FeedReading {
  CheckOutcome outcome = CheckOutcome::Failed;
  std::string tag;                       // the tag text, when read
  bool announced = false;                // the line said "available" before an error came
  std::optional<UpdateRelease> release;  // a newer release that offers this build's asset
  std::string error;                     // the failure's message
  std::vector<std::string> logLines;     // in order, for the program's log
};

// Reads the feed's text as the check does, comparing its tag with `current`.
FeedReading ReadFeed(std::string_view text, const Version& current);

// One GET of `feedUrl` (https only, capped at kMaxFeedBytes, within kCheckTimeLimit), then ReadFeed. Blocks; call it
// on a worker thread. `cancel` (may be null) cuts the request short from another thread; the
// reading then fails.
FeedReading RunUpdateCheck(const std::string& feedUrl, const Version& current,
                           Native::HttpCancel* cancel = nullptr);

// The release feed and the text of the public key release signatures are checked against:
// the build's settings. A test build of the program may replace them once, before its UI
// starts (its feed on a local server, its own test key); the product never does. Read on the
// UI thread.
struct UpdateEndpoints {
  std::string feedUrl;
  std::string publicKey;  // hex or base64 of the 65-byte point; empty: updates are refused
};
const UpdateEndpoints& Endpoints();
void ReplaceEndpoints(UpdateEndpoints endpoints);

// What the status page's update line shows.
struct StatusLine {
  std::string text;
  std::string picture;  // resource name of the icon
  std::string tooltip;  // empty: none
  bool link = false;    // underlined with a hand cursor
  bool opensWindow = false;
};
StatusLine LineFor(CheckOutcome outcome, const FeedReading* reading = nullptr);

// The release notes in their light markup as plain text, each line ending in CR LF.
std::string ParseBody(std::optional<std::string_view> body);

}  // namespace Korvalin::Update
