// The update check's rules: the tag grammar, the version comparison with absent fields, the
// feed read into a release, the status line of each outcome, and the release notes scanner.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "KorvalinBuild.h"
#include "native/sim/SimHttp.h"
#include "native/sim/SimTime.h"
#include "ui/update/UpdateCheck.h"

namespace Korvalin::Update {
namespace {

// Runs the update check bottom up, mostly as tables of cases: tags are parsed and compared, feed
// texts are read against a running version 1.1.0, and the resulting readings become status lines.
// The release notes scanner is tested apart from that chain. Only the network test touches shared
// state, the simulated HTTP scripts, and it resets them before and after itself. V turns a literal
// into a Version; if the text does not parse, it records a failure naming it and carries on with a
// default Version.
Version V(std::string_view text) {
  const auto v = ParseVersion(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(Version{});
}

Version Running110() { return V("1.1.0"); }  // a program 1.1.0.0, cut to three fields

TEST(UpdateVersion, TagGrammar) {
  struct Case {
    const char* text;
    std::optional<std::array<int32_t, 4>> fields;
  };
  // A tag has two to four fields, and absent ones are stored as -1. Blanks around a field and one
  // plus sign are accepted, so " 1 . +2 .3" reads as 1, 2, 3. A minus sign is refused, which keeps
  // -1 free to mean absent, and 2147483648 fails because it is one more than an int32_t holds.
  const Case cases[] = {
      {"1.1", {{1, 1, -1, -1}}},
      {"1.2.3", {{1, 2, 3, -1}}},
      {"1.2.3.4", {{1, 2, 3, 4}}},
      {" 1 . +2 .3\t", {{1, 2, 3, -1}}},
      {"0.0", {{0, 0, -1, -1}}},
      {"2147483647.0", {{2147483647, 0, -1, -1}}},
      {"2147483648.0", std::nullopt},
      {"1", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"v1.2.3", std::nullopt},
      {"1.-2", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.", std::nullopt},
      {"1.2a", std::nullopt},
      {"1.+", std::nullopt},
      {"1.++2", std::nullopt},
      {"", std::nullopt},
      {"1.2 3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseVersion(c.text);
    // Stops the test on a mismatch, so inside the branch below c.fields is known to hold a value
    // too.
    ASSERT_EQ(parsed.has_value(), c.fields.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->fields, *c.fields);
    }
  }
}

TEST(UpdateVersion, AbsentFieldsCountLowerThanAnyPresentOne) {
  struct Case {
    const char* tag;
    bool newer;
  };
  const Case cases[] = {
      {"1.1.0", false},    // equal in all three fields
      {"1.1.0.0", true},   // the running version's fourth field is absent
      {"1.1", false},      // two fields equal to major and minor
      {"1.1.1", true},     {"1.2", true}, {"2.0", true}, {"1.0.9", false}, {"0.9.9.9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(V(c.tag) > Running110(), c.newer);
  }
}

TEST(UpdateVersion, CurrentIsTheBuildsVersionInThreeFields) {
  const Version current = CurrentVersion();
  EXPECT_EQ(VersionText(current), Build::kVersion);
  // With the fourth field absent, a release tagged with the same three numbers plus ".0" counts as
  // newer than the running build.
  EXPECT_EQ(current.fields[3], -1);
}

// The pieces are pasted in unescaped, so the tag must need no JSON escaping and assets must be a
// complete JSON array.
std::string Feed(const std::string& tag, const std::string& assets, const std::string& extra = {}) {
  return R"({"tag_name":")" + tag + R"(","name":"Release )" + tag + R"(","body":"- **New**",)" + extra +
         R"("assets":)" + assets + "}";
}

const std::string kAsset = R"({"name":"korvalin-x86-noaot-net.zip","browser_download_url":"https://h/a.zip"})";
// The signature is found by name: the archive's name with ".sig" added.
const std::string kSig = R"({"name":"korvalin-x86-noaot-net.zip.sig","browser_download_url":"https://h/a.zip.sig"})";

TEST(UpdateFeed, OutcomesOfTheFeed) {
  struct Case {
    const char* what;
    std::string text;
    CheckOutcome outcome;
    bool release;
    // True once the tag has proved newer, even if reading the assets then fails. It is separate
    // from release, which also needs a matching asset.
    bool announced;
  };
  // The rows fix the order of the checks. Name and body are checked before the versions are
  // compared, so tag 1.0 without a name fails instead of being up to date; null is accepted, a
  // missing field is not. Assets are read only for a newer tag, so the older release without them
  // passes. One malformed asset fails the whole feed, even when the right one follows it.
  const Case cases[] = {
      {"equal: up to date", Feed("1.1.0", "[" + kAsset + "]"), CheckOutcome::UpToDate, false, false},
      {"older, assets not even read", R"({"tag_name":"1.0","name":null,"body":null})", CheckOutcome::UpToDate, false,
       false},
      {"newer with the asset", Feed("1.2.0", "[" + kAsset + "," + kSig + "]"), CheckOutcome::Available, true, true},
      {"newer without the asset", Feed("1.2.0", R"([{"name":"other.zip","browser_download_url":"x"}])"),
       CheckOutcome::Available, false, true},
      {"not JSON", "<html>", CheckOutcome::Failed, false, false},
      {"not an object", "[1]", CheckOutcome::Failed, false, false},
      {"tag with a v", Feed("v1.2.0", "[]"), CheckOutcome::Failed, false, false},
      {"tag missing", R"({"name":"a","body":"b"})", CheckOutcome::Failed, false, false},
      {"tag a number", R"({"tag_name":12,"name":"a","body":"b"})", CheckOutcome::Failed, false, false},
      {"name missing", R"({"tag_name":"1.0","body":"b"})", CheckOutcome::Failed, false, false},
      {"body a number", R"({"tag_name":"1.0","name":"a","body":3})", CheckOutcome::Failed, false, false},
      {"newer, assets missing", R"({"tag_name":"9.0","name":"a","body":"b"})", CheckOutcome::Failed, false, true},
      {"newer, an asset without its address", Feed("9.0", R"([{"name":"x"},)" + kAsset + "]"), CheckOutcome::Failed,
       false, true},
      {"nested too deep", std::string(100, '[') + std::string(100, ']'), CheckOutcome::Failed, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reading = ReadFeed(c.text, Running110());
    EXPECT_EQ(reading.outcome, c.outcome);
    EXPECT_EQ(reading.release.has_value(), c.release);
    EXPECT_EQ(reading.announced, c.announced);
    if (c.outcome == CheckOutcome::Failed) {
      EXPECT_FALSE(reading.error.empty());
      // Fatal because back() on an empty list is undefined. The last log line must carry the same
      // error text as the reading.
      ASSERT_FALSE(reading.logLines.empty());
      EXPECT_EQ(reading.logLines.back(), "Error checking for updates: " + reading.error);
    }
  }
}

TEST(UpdateFeed, ReleaseCarriesTheFirstMatchingAssetAndItsSignature) {
  const std::string second = R"({"name":"korvalin-x86-noaot-net.zip","browser_download_url":"https://h/second.zip"})";
  // The signature comes before its archive and a second archive of the same name comes last, so
  // the match must not depend on the signature's position and must keep the first archive.
  const auto reading = ReadFeed(Feed("1.2.0", "[" + kSig + "," + kAsset + "," + second + "]"), Running110());
  ASSERT_TRUE(reading.release);
  EXPECT_EQ(reading.release->name, "Release 1.2.0");
  EXPECT_EQ(reading.release->body, "- **New**");
  EXPECT_EQ(reading.release->fileName, "korvalin-x86-noaot-net.zip");
  EXPECT_EQ(reading.release->version, "1.2.0");
  EXPECT_EQ(reading.release->downloadUrl, "https://h/a.zip");
  EXPECT_EQ(reading.release->signatureUrl, "https://h/a.zip.sig");
  ASSERT_EQ(reading.logLines.size(), 1u);
  EXPECT_EQ(reading.logLines[0], "New version found. Current: 1.1.0, Latest: 1.2.0");

  // JSON null arrives as an empty optional, not as empty text. Without a signature asset the
  // release is still offered, with an empty signatureUrl.
  const auto nulls = ReadFeed(R"({"tag_name":"2.0","name":null,"body":null,"assets":[)" + kAsset + "]}", Running110());
  ASSERT_TRUE(nulls.release);
  EXPECT_FALSE(nulls.release->name);
  EXPECT_FALSE(nulls.release->body);
  EXPECT_TRUE(nulls.release->signatureUrl.empty());
}

TEST(UpdateFeed, StatusLineOfEachOutcome) {
  FeedReading available;
  available.outcome = CheckOutcome::Available;
  available.tag = "1.2.0";
  // An empty release is enough, since its presence alone decides whether the line opens the
  // window; the version shown comes from the tag.
  available.release = UpdateRelease{};
  FeedReading withoutAsset = available;
  withoutAsset.release.reset();
  // The outcome is left unset because LineFor takes it as a separate argument.
  FeedReading failed;
  failed.error = "No connection";
  FeedReading failedLate = failed;
  failedLate.announced = true;

  struct Case {
    const char* what;
    CheckOutcome outcome;
    // Null for checking and up to date, so LineFor must not read it for those outcomes.
    const FeedReading* reading;
    StatusLine line;
  };
  // The link follows the announcement and opensWindow follows the release, so a failure after the
  // announcement keeps the link but opens nothing. The tooltip is filled only for failures.
  const Case cases[] = {
      {"checking", CheckOutcome::Checking, nullptr, {"Checking for updates...", "/Resources/update-check.png", "", false, false}},
      {"up to date", CheckOutcome::UpToDate, nullptr, {"You have the latest version.", "/Resources/update-ok.png", "", false, false}},
      {"available", CheckOutcome::Available, &available,
       {"Version 1.2.0 is available now!", "/Resources/update-available.png", "", true, true}},
      {"available without the asset", CheckOutcome::Available, &withoutAsset,
       {"Version 1.2.0 is available now!", "/Resources/update-available.png", "", true, false}},
      {"failed", CheckOutcome::Failed, &failed,
       {"Error checking for updates!", "/Resources/update-failed.png", "No connection", false, false}},
      {"failed after the announcement", CheckOutcome::Failed, &failedLate,
       {"Error checking for updates!", "/Resources/update-failed.png", "No connection", true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto line = LineFor(c.outcome, c.reading);
    EXPECT_EQ(line.text, c.line.text);
    EXPECT_EQ(line.picture, c.line.picture);
    EXPECT_EQ(line.tooltip, c.line.tooltip);
    EXPECT_EQ(line.link, c.line.link);
    EXPECT_EQ(line.opensWindow, c.line.opensWindow);
  }
}

TEST(UpdateFeed, CheckOverTheNetwork) {
  Native::Sim::ResetHttp();
  const std::string url = "https://feed.test/repos/o/r/releases/latest";
  struct Case {
    const char* what;
    std::string url;
    Native::Sim::HttpScript script;
    CheckOutcome outcome;
  };
  Native::Sim::HttpScript ok;
  ok.body = Feed("1.2.0", "[" + kAsset + "]");
  // Copies the good response with its body, so the status alone can make this case fail.
  Native::Sim::HttpScript notFound = ok;
  notFound.status = 404;
  Native::Sim::HttpScript huge;
  huge.body = std::string(kMaxFeedBytes + 1, ' ');
  const Case cases[] = {
      {"found", url, ok, CheckOutcome::Available},
      {"status 404", url, notFound, CheckOutcome::Failed},
      {"larger than the cap", url, huge, CheckOutcome::Failed},
      {"plain http", "http://feed.test/latest", ok, CheckOutcome::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Three cases share one URL, so each has to replace the script of the one before.
    Native::Sim::SetHttpResponse(c.url, c.script);
    const auto reading = RunUpdateCheck(c.url, Running110());
    EXPECT_EQ(reading.outcome, c.outcome) << reading.error;
  }
  // No response is scripted for this host. The error of the failed request must reach the user as
  // the tooltip.
  const auto down = RunUpdateCheck("https://nothing.test/", Running110());
  EXPECT_EQ(down.outcome, CheckOutcome::Failed);
  EXPECT_EQ(LineFor(down.outcome, &down).tooltip, down.error);
  Native::Sim::ResetHttp();
}

TEST(UpdateFeed, TheCheckEndsAtItsDeadlineAndSaysItTimedOut) {
  Native::Sim::FakeTimeScope fakeTime;
  Native::Sim::ResetHttp();
  const std::string url = "https://feed.test/repos/o/r/releases/latest";
  struct Case {
    const char* what;
    Native::Sim::HttpScript script;
    int endsBy;  // seconds of the clock
  };
  Native::Sim::HttpScript trickle;
  trickle.body = Feed("1.2.0", "[" + kAsset + "]");  // a byte a second: minutes for the feed
  trickle.trickleEvery = std::chrono::seconds(1);
  Native::Sim::HttpScript silent;
  silent.stall = true;
  const Case cases[] = {{"a byte a second", trickle, 60}, {"never answers", silent, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Native::Sim::SetHttpResponse(url, c.script);
    std::atomic<bool> done{false};
    FeedReading reading;
    Native::HttpCancel cancel;
    const size_t waiting = Native::Sim::WaitingThreads();
    std::thread check([&] {
      reading = RunUpdateCheck(url, Running110(), &cancel);
      done = true;
    });
    ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(waiting + 1));
    for (int second = 1; second < c.endsBy && !done; ++second) Native::Sim::AdvanceTime(std::chrono::seconds(1));
    EXPECT_FALSE(done) << "ended before its deadline";
    for (int second = 0; second < 3 && !done; ++second) Native::Sim::AdvanceTime(std::chrono::seconds(1));
    EXPECT_TRUE(done) << "still running after its deadline";
    cancel.Cancel();  // a check still running must not hold the test
    check.join();
    EXPECT_EQ(reading.outcome, CheckOutcome::Failed);
    EXPECT_EQ(reading.error, Native::kHttpTimedOutMessage);
    EXPECT_EQ(LineFor(reading.outcome, &reading).tooltip, Native::kHttpTimedOutMessage);
  }
  Native::Sim::ResetHttp();
}

TEST(UpdateNotes, ParseBody) {
  struct Case {
    const char* what;
    std::optional<std::string> body;
    std::string text;
  };
  // An absent body gives no text, while an empty one still counts as one line. Markers count only
  // when they fill the trimmed line in exactly this case. Asterisks are removed in pairs with the
  // blanks around them kept, so "2 * 3 * 4" becomes "2  3  4" with double spaces. A link's text
  // ends at "](" and not at the first bracket, which turns "[a]b](c)" into "a]b".
  const Case cases[] = {
      {"the sample notes",
       "Fixes:\r\n- **Faster** start\r\n<!-- ignore -->\r\nhidden\r\n<!-- endignore -->\r\nSee [notes](address)",
       "Fixes:\r\n\r\n\xE2\x80\xA2 Faster start\r\n\r\n\r\nSee notes\r\n"},
      {"none", std::nullopt, ""},
      {"empty body is one empty line", "", "\r\n"},
      {"markers in other case stay", "<!-- IGNORE -->\nx", "<!-- IGNORE -->\r\nx\r\n"},
      {"markers with other text stay", "<!-- ignore --> now\nx", "<!-- ignore --> now\r\nx\r\n"},
      {"markers are trimmed", "  <!-- ignore -->\t\nx\n<!-- endignore -->\ny", "y\r\n"},
      {"unclosed block hides the rest", "a\n<!-- ignore -->\nb\nc", "a\r\n"},
      {"lone asterisks", "2 * 3 * 4", "2  3  4\r\n"},
      {"bold and italic", "**a** and *b* and ***c***", "a and b and c\r\n"},
      {"unpaired asterisk stays", "a * b", "a * b\r\n"},
      {"nearest pair first", "**a** b **c**", "a b c\r\n"},
      {"link with brackets in the text", "[a]b](c)", "a]b\r\n"},
      {"link without address end stays", "[a](b", "[a](b\r\n"},
      {"two links", "[a](x) [b](y)", "a b\r\n"},
      {"bullet only at the start", "x - y\n-z\n- z", "x - y\r\n-z\r\n\xE2\x80\xA2 z\r\n"},
      {"lone CR and LF each split", "a\rb\nc", "a\r\nb\r\nc\r\n"},
      {"Unicode blanks trimmed", "\xC2\xA0" "a\xE3\x80\x80", "a\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The conversion keeps an absent body apart from an empty one; the view points into the case
    // table, which outlives the call.
    EXPECT_EQ(ParseBody(c.body ? std::optional<std::string_view>(*c.body) : std::nullopt), c.text);
  }
}

TEST(UpdateNotes, LongHostileLinesScanInLinearTime) {
  // Openers without closers: a backtracking scan would take quadratic time here.
  const std::string hostile = std::string(200000, '[') + std::string(200000, '*') + "](";
  const auto text = ParseBody(hostile);
  // The 200000 asterisks are an even number, so they all pair off and vanish. The brackets stay
  // because no ")" closes the link.
  EXPECT_EQ(text, std::string(200000, '[') + "](\r\n");
}

}  // namespace
}  // namespace Korvalin::Update
