/*
 * Fetches a JSON release feed, decides whether its tag is newer than the running build, and turns
 * the result into a status line and plain-text release notes. RunUpdateCheck downloads the feed
 * and hands the body to ReadFeed, which reports trouble as a Failed reading instead of letting
 * standard exceptions out. LineFor then maps an outcome, plus the reading if there is one, to
 * text, picture, tooltip and link flags. ParseBody stands apart: it takes release notes and strips
 * their markup line by line. The one piece of state shared between calls is the endpoints object.
 */
#include "ui/update/UpdateCheck.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "KorvalinBuild.h"
#include "base/JsonLimits.h"
#include "native/Http.h"

namespace Korvalin::Update {
namespace {

// The blanks a number may carry around it.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads one version field: " +5 " gives 5, while an empty field, a lone "+", "+ 5" or "-1" gives
// nothing. Refusing the minus sign keeps parsed fields non-negative, so a negative value is free
// to mean an absent field.
std::optional<int32_t> ParseField(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  if (begin < end && text[begin] == '+') ++begin;
  if (begin == end) return std::nullopt;
  int64_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Tested after each digit, so the 64-bit accumulator cannot overflow however long the field
    // is, and the final narrowing cast loses nothing.
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

// The status line for each outcome; the available text and the failure tooltip are filled in.
struct LineRow {
  CheckOutcome outcome;
  const char* text;
  const char* picture;
};
// LineFor finds a row by its outcome, not by index, so the order here is free.
constexpr LineRow kLines[] = {
    {CheckOutcome::Checking, "Checking for updates...", "/Resources/update-check.png"},
    {CheckOutcome::UpToDate, "You have the latest version.", "/Resources/update-ok.png"},
    {CheckOutcome::Available, "Version {tag} is available now!", "/Resources/update-available.png"},
    {CheckOutcome::Failed, "Error checking for updates!", "/Resources/update-failed.png"},
};

// Reads a member that must be a string, or (when `nullable`) null. Throws with the reason.
std::optional<std::string> ReadString(const nlohmann::json& object, const char* key, bool nullable) {
  const auto it = object.find(key);
  // A missing key is an error even when `nullable` is set; only an explicit null reads as "no
  // value".
  if (it == object.end()) throw std::runtime_error(std::string("The release has no \"") + key + "\".");
  if (it->is_null() && nullable) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error(std::string("The release's \"") + key + "\" is not a string.");
  return it->get<std::string>();
}

const nlohmann::json& Asset(const nlohmann::json& asset) {
  if (!asset.is_object()) throw std::runtime_error("An asset of the release is not an object.");
  return asset;
}

// The ".sig" asset's address, when the release lists one; malformed assets are passed over.
std::string FindSignatureUrl(const nlohmann::json& assets) {
  const std::string wanted = std::string(kBuildAssetName) + std::string(kSignatureSuffix);
  for (const auto& asset : assets) {
    if (!asset.is_object()) continue;
    const auto name = asset.find("name");
    const auto url = asset.find("browser_download_url");
    if (name != asset.end() && name->is_string() && *name == wanted && url != asset.end() && url->is_string())
      return url->get<std::string>();
  }
  return {};
}

void Replace(std::string& text, std::string_view marker, std::string_view value) {
  // Only the first marker is replaced, and the inserted value is not scanned again, so a tag that
  // itself contains the marker cannot loop.
  const auto at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), value);
}

}  // namespace

std::optional<Version> ParseVersion(std::string_view text) {
  Version version;
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string_view field = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Checked before the store below, so a fifth field is refused instead of being written past
    // the four slots.
    if (count == 4) return std::nullopt;
    const auto value = ParseField(field);
    if (!value) return std::nullopt;
    version.fields[count++] = *value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count < 2) return std::nullopt;
  return version;
}

namespace {
UpdateEndpoints& EndpointsStore() {
  // Built on first use from the build's constants. Endpoints returns a reference to this same
  // object, so a reference taken earlier also sees what ReplaceEndpoints assigns.
  static UpdateEndpoints endpoints{Build::kUpdateFeedUrl, Build::kUpdatePublicKey};
  return endpoints;
}
}  // namespace

const UpdateEndpoints& Endpoints() { return EndpointsStore(); }
void ReplaceEndpoints(UpdateEndpoints endpoints) { EndpointsStore() = std::move(endpoints); }

Version CurrentVersion() {
  Version v;
  // The -1 marks the fourth field as absent; VersionText stops at the first negative field, so {1,
  // 4, 2, -1} prints as "1.4.2".
  v.fields = {Build::kVersionMajor, Build::kVersionMinor, Build::kVersionPatch, -1};
  return v;
}

std::string VersionText(const Version& version) {
  std::string text;
  for (const int32_t field : version.fields) {
    if (field < 0) break;
    if (!text.empty()) text += '.';
    text += std::to_string(field);
  }
  return text;
}

FeedReading ReadFeed(std::string_view text, const Version& current) {
  FeedReading reading;
  try {
    // The shape check must come before the parse, so that text it objects to never reaches the
    // JSON parser.
    if (const auto problem = JsonLimits::CheckShape(text)) throw std::runtime_error(*problem);
    const auto root = nlohmann::json::parse(text);
    if (!root.is_object()) throw std::runtime_error("The release feed is not a JSON object.");
    reading.tag = *ReadString(root, "tag_name", false);
    // Name and body are read before the versions are compared, so a feed lacking either key fails
    // even when its tag is not newer.
    const auto name = ReadString(root, "name", true);
    const auto body = ReadString(root, "body", true);
    const auto latest = ParseVersion(reading.tag);
    if (!latest) throw std::runtime_error("The release tag \"" + reading.tag + "\" is not a version.");
    if (!(*latest > current)) {
      reading.outcome = CheckOutcome::UpToDate;
      return reading;
    }
    reading.logLines.push_back("New version found. Current: " + VersionText(current) + ", Latest: " + reading.tag);
    // Set before the assets are examined: if they turn out malformed, the reading becomes Failed
    // but stays announced, and LineFor keeps the link look.
    reading.announced = true;
    const auto assets = root.find("assets");
    if (assets == root.end() || !assets->is_array()) throw std::runtime_error("The release's \"assets\" is not a list.");
    // The first asset with the build's name wins and ends the loop. A malformed asset ahead of it
    // fails the whole reading; one after it is not looked at here. With no match the outcome is
    // still Available, but without a release, so the line's link opens no window.
    for (const auto& item : *assets) {
      const auto& asset = Asset(item);
      const auto assetName = ReadString(asset, "name", true);
      const auto url = ReadString(asset, "browser_download_url", true);
      if (assetName && *assetName == kBuildAssetName) {
        reading.release = UpdateRelease{name, body, *assetName, reading.tag, url.value_or(std::string()),
                                        FindSignatureUrl(*assets)};
        break;
      }
    }
    reading.outcome = CheckOutcome::Available;
  } catch (const std::exception& e) {
    reading.outcome = CheckOutcome::Failed;
    // Drops a release that may already have been filled in, so a Failed reading never carries one.
    reading.release.reset();
    reading.error = e.what();
    reading.logLines.push_back("Error checking for updates: " + reading.error);
  }
  return reading;
}

FeedReading RunUpdateCheck(const std::string& feedUrl, const Version& current, Native::HttpCancel* cancel) {
  Native::HttpRequest request;
  request.url = feedUrl;
  request.maxBytes = kMaxFeedBytes;
  request.timeLimit = kCheckTimeLimit;
  request.cancel = cancel;
  const auto answer = Native::HttpGet(request);
  if (!answer.ok()) {
    FeedReading reading;
    reading.error = answer.message;
    reading.logLines.push_back("Error checking for updates: " + reading.error);
    return reading;
  }
  return ReadFeed(answer.body, current);
}

StatusLine LineFor(CheckOutcome outcome, const FeedReading* reading) {
  StatusLine line;
  for (const auto& row : kLines) {
    if (row.outcome != outcome) continue;
    line.text = row.text;
    line.picture = row.picture;
  }
  // Without a reading, the marker is replaced by nothing and no window is offered.
  if (outcome == CheckOutcome::Available) {
    Replace(line.text, "{tag}", reading ? reading->tag : std::string());
    line.link = true;
    line.opensWindow = reading && reading->release.has_value();
  }
  if (outcome == CheckOutcome::Failed && reading) {
    line.tooltip = reading->error;
    // An error after the line announced the release leaves its link look in place.
    line.link = reading->announced;
  }
  return line;
}

namespace {

// White space that Trim removes: ASCII blanks and the Unicode space separators, in UTF-8.
constexpr std::string_view kWideBlanks[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Returns the byte length of the blank starting at `at`, or 0 if there is none. At the end of the
// text the substrings are empty and match no blank, which is what stops Trim's first loop.
size_t BlankAt(std::string_view s, size_t at) {
  if (at < s.size() && (s[at] == ' ' || (s[at] >= '\t' && s[at] <= '\r'))) return 1;
  for (const auto blank : kWideBlanks)
    if (s.substr(at, blank.size()) == blank) return blank.size();
  return 0;
}

size_t BlankBefore(std::string_view s, size_t end) {
  if (end > 0 && (s[end - 1] == ' ' || (s[end - 1] >= '\t' && s[end - 1] <= '\r'))) return 1;
  for (const auto blank : kWideBlanks)
    if (end >= blank.size() && s.substr(end - blank.size(), blank.size()) == blank) return blank.size();
  return 0;
}

// Steps by whole blanks, not bytes, so a multi-byte space is never cut in half: for a no-break
// space (2 bytes), a blank and "x", `begin` goes 0, 2, 3.
std::string_view Trim(std::string_view s) {
  size_t begin = 0;
  while (size_t n = BlankAt(s, begin)) begin += n;
  size_t end = s.size();
  while (end > begin) {
    const size_t n = BlankBefore(s, end);
    if (n == 0) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

// Removes each pair of `marker`s, nearest pairs first, left to right, keeping what lies
// between them (what a lazy pattern "M(.*?)M" replaced by its group does). Once no closing
// marker follows, none can follow a later opening one either: the rest is copied as it is.
std::string StripPairs(std::string_view s, std::string_view marker) {
  std::string out;
  size_t at = 0;
  while (at < s.size()) {
    if (s.substr(at, marker.size()) == marker) {
      // In "a**b**c" the opener is at 1 and the closer at 4, so "b" is kept and scanning resumes
      // at 6, giving "abc".
      const size_t close = s.find(marker, at + marker.size());
      if (close == std::string_view::npos) break;
      out.append(s.substr(at + marker.size(), close - at - marker.size()));
      at = close + marker.size();
    } else {
      out += s[at++];
    }
  }
  if (at < s.size()) out.append(s.substr(at));
  return out;
}

// "[text](address)" becomes "text": the nearest "](" after the '[', then the nearest ')'.
std::string StripLinks(std::string_view s) {
  std::string out;
  size_t at = 0;
  while (at < s.size()) {
    if (s[at] == '[') {
      const size_t middle = s.find("](", at + 1);
      // The npos case is passed through because npos + 2 would wrap round to a small index and
      // search from near the start.
      const size_t close = middle == std::string_view::npos ? middle : s.find(')', middle + 2);
      // If either part is missing here, no later '[' can be completed either, so the rest is
      // copied unchanged.
      if (close == std::string_view::npos) break;
      out.append(s.substr(at + 1, middle - at - 1));
      at = close + 1;
    } else {
      out += s[at++];
    }
  }
  if (at < s.size()) out.append(s.substr(at));
  return out;
}

}  // namespace

std::string ParseBody(std::optional<std::string_view> body) {
  std::string result;
  // An absent body gives an empty string, whereas an empty body still counts as one empty line and
  // gives a single line break.
  if (!body) return result;
  bool skipping = false;
  size_t start = 0;
  const std::string_view text = *body;
  for (;;) {
    const size_t end = text.find_first_of("\r\n", start);
    std::string_view piece = Trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // Markers are compared after trimming and must match exactly; their own lines are not output.
    // An ignore block that is never closed drops everything to the end.
    if (piece == "<!-- ignore -->") {
      skipping = true;
    } else if (piece == "<!-- endignore -->") {
      skipping = false;
    } else if (!skipping) {
      std::string line;
      // The piece is already trimmed, so an indented "- x" becomes a bullet too, while a dash with
      // nothing after it has lost its blank and stays a dash.
      if (piece.substr(0, 2) == "- ") {
        line = "\xE2\x80\xA2 ";
        line.append(piece.substr(2));
      } else {
        line.assign(piece);
      }
      // Double markers go first: "**a*b**" becomes "a*b". With single ones first, the stars would
      // pair up differently and leave "ab*".
      line = StripLinks(StripPairs(StripPairs(line, "**"), "*"));
      result += line;
      result += "\r\n";
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return result;
}

}  // namespace Korvalin::Update
