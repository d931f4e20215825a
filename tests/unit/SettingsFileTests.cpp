/*
 * Pins down the settings file from its text to its handling on disk. The first tests turn
 * AppSettings into JSON and compare the exact bytes, the next feed documents to FromJson and look
 * at the values or at the refusal. The last group runs Load and Save in a working folder with
 * simulated file faults and checks which of the main file, its backup and the fallback copy is
 * read, written or left alone. The simulated UTC offset is shared state, so the tests that set it
 * put it back at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "AppTestSupport.h"
#include "HostileJson.h"
#include "settings/AppSettings.h"

namespace Korvalin {
namespace {

using Controllers::GamepadButton;
using Testing::Fixture;
using Testing::ReadFile;
using Testing::WriteFile;

// Null means that the document was refused. The error text is copied out on success too, so an old
// message in the caller's string does not survive.
std::unique_ptr<AppSettings> Parse(std::string_view text, std::string* error = nullptr) {
  std::string e;
  auto s = AppSettings::FromJson(text, e);
  if (error) *error = e;
  return s;
}

// Cuts one value out of the written text instead of parsing it, so that the exact spelling is
// tested. The two spaces in the needle match top-level keys, and the value runs to the line end
// without its separating comma: a line with "CursorSpeed": 16, gives 16. A list with entries spans
// several lines and would give just its opening bracket.
std::string Key(std::string_view json, std::string_view key) {
  const std::string needle = "  \"" + std::string(key) + "\": ";
  const size_t at = json.find(needle);
  if (at == std::string_view::npos) return "<absent>";
  const size_t end = json.find("\r\n", at);
  std::string value(json.substr(at + needle.size(), end - at - needle.size()));
  if (!value.empty() && value.back() == ',') value.pop_back();
  return value;
}

// ---------------------------------------------------------------- writing

TEST(SettingsFileWriting, DefaultsGiveThe33KeysInDeclarationOrder) {
  // Compared byte for byte, so key order, indentation and line ends count as well.
  EXPECT_EQ(AppSettings().ToJson(), Fixture("settings/defaults.json"));
}

// A reader gives a missing key its default, so leaving out a false or zero that differs from the
// default would silently undo the user's choice. The button is written as its number, here 0.
TEST(SettingsFileWriting, ValuesThatDifferFromTheirBuiltInDefaultAreKeptEvenWhenZeroOrFalse) {
  AppSettings s;
  s.SetEnableLogging(false);
  s.SetNotificationH(0);
  s.SetMemoryAoeConfirm(GamepadButton::LFaceUp);
  s.SetTriggerThresholdLeft(0);
  s.SetDisableDonationButton(true);
  const std::string json = s.ToJson();
  EXPECT_EQ(Key(json, "EnableLogging"), "false");
  EXPECT_EQ(Key(json, "NotificationH"), "0");
  EXPECT_EQ(Key(json, "MemoryAoeConfirm"), "0");
  EXPECT_EQ(Key(json, "TriggerThresholdLeft"), "0");
  EXPECT_EQ(Key(json, "DisableDonationButton"), "true");
  // Zero or false that is also the built-in default stays out.
  EXPECT_EQ(Key(json, "ModifierStyle"), "<absent>");
  EXPECT_EQ(Key(json, "EnableOverlay"), "<absent>");

  auto back = Parse(json);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->EnableLogging());
  EXPECT_EQ(back->NotificationH(), 0);
  EXPECT_EQ(back->MemoryAoeConfirm(), GamepadButton::LFaceUp);
  EXPECT_EQ(back->TriggerThresholdLeft(), 0);
  // Writing what was read gives the same text, so repeated loading and saving does not change the
  // file.
  EXPECT_EQ(back->ToJson(), json);
}

TEST(SettingsFileWriting, TheLiveProcessNameListIsWritten) {
  AppSettings s;
  s.SetGameProcessNames(std::make_shared<const StringList>(StringList{"wowclassic"}));
  // The closing brace in the expected text shows that this list is the last key.
  EXPECT_NE(s.ToJson().find("  \"GameProcessNames\": [\r\n    \"wowclassic\"\r\n  ]\r\n}"), std::string::npos);
  s.SetGameProcessNames(std::make_shared<const StringList>());
  EXPECT_EQ(Key(s.ToJson(), "GameProcessNames"), "[]");
  // An empty list must come back empty and not as the default names.
  EXPECT_TRUE(Parse(s.ToJson())->GameProcessNames()->empty());
}

// The controller emoji is U+1F3AE, beyond 16 bits, so it becomes two escapes: less 0x10000 it is
// 0xF3AE, whose upper ten bits give D83C and lower ten DFAE. The bytes C3 A9 are one character,
// U+00E9. A byte that is not valid UTF-8 is replaced by U+FFFD and so cannot be read back as it
// was.
TEST(SettingsFileWriting, StringsEscapeNonAsciiControlAndHtmlSensitiveCharacters) {
  struct Case {
    const char* value;
    const char* written;
  };
  const Case cases[] = {
      {"Plain text 0-9 ~!@#$%^*()_={}[]|:;,.?/", "\"Plain text 0-9 ~!@#$%^*()_={}[]|:;,.?/\""},
      {"<b>&'\"+`", "\"\\u003Cb\\u003E\\u0026\\u0027\\u0022\\u002B\\u0060\""},
      {"a\\b\n\r\t\b\f", "\"a\\\\b\\n\\r\\t\\b\\f\""},
      {"\x01\x1F\x7F", "\"\\u0001\\u001F\\u007F\""},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\\u00E9 \\u20AC\""},
      {"\xF0\x9F\x8E\xAE", "\"\\uD83C\\uDFAE\""},
      {"bad \xFF byte", "\"bad \\uFFFD byte\""},
  };
  for (const auto& c : cases) {
    AppSettings s;
    s.SetAppTheme(c.value);
    EXPECT_EQ(Key(s.ToJson(), "AppTheme"), c.written) << c.value;
  }
  AppSettings s;
  s.SetAppTheme("caf\xC3\xA9 <\xF0\x9F\x8E\xAE>");
  EXPECT_EQ(Parse(s.ToJson())->AppTheme(), "caf\xC3\xA9 <\xF0\x9F\x8E\xAE>");
}

// A tick is 100 ns, so 1,234,567 ticks are .1234567 s, and 100 ticks are .00001 because trailing
// zeros are dropped. The kind picks the ending: nothing, Z, or the local offset.
TEST(SettingsFileWriting, DateTimeForms) {
  // Local times are written with the machine's offset, so it is fixed here to make the result the
  // same everywhere.
  Native::Sim::SetUtcOffsetMinutes(60);
  const int64_t base = 638'452'597'610'000'000;  // 2024-03-05T18:22:41
  struct Case {
    DateTime value;
    const char* written;
  };
  const Case cases[] = {
      {{base, DateTimeKind::Unspecified}, "\"2024-03-05T18:22:41\""},
      {{base + 1'234'567, DateTimeKind::Unspecified}, "\"2024-03-05T18:22:41.1234567\""},
      {{base + 5'000'000, DateTimeKind::Utc}, "\"2024-03-05T18:22:41.5Z\""},
      {{base + 100, DateTimeKind::Local}, "\"2024-03-05T18:22:41.00001+01:00\""},
      {{0, DateTimeKind::Unspecified}, "\"0001-01-01T00:00:00\""},
      {{DateTime::MaxTicks, DateTimeKind::Utc}, "\"9999-12-31T23:59:59.9999999Z\""},
  };
  for (const auto& c : cases) {
    AppSettings s;
    s.SetBindingsModified(c.value);
    EXPECT_EQ(Key(s.ToJson(), "BindingsModified"), c.written);
  }
  // Minus 330 minutes are 5 hours 30 west, which tries the sign and the minutes of the offset.
  Native::Sim::SetUtcOffsetMinutes(-330);
  AppSettings s;
  s.SetBindingsModified({base, DateTimeKind::Local});
  EXPECT_EQ(Key(s.ToJson(), "BindingsModified"), "\"2024-03-05T18:22:41-05:30\"");
  // Gives the real offset back, or later tests in this process would run with the simulated one.
  Native::Sim::SetUtcOffsetMinutes(std::nullopt);
}

// ---------------------------------------------------------------- reading

TEST(SettingsFileReading, RealFileEditedByAUser) {
  auto s = Parse(Fixture("settings/user-edited.json"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->AppTheme(), "Light");
  EXPECT_FALSE(s->ExportBindings());
  EXPECT_EQ(s->ModifierStyle(), 2);
  EXPECT_EQ(s->TriggerThresholdLeft(), 255);
  EXPECT_FALSE(s->EnableLogging());
  // The last seven digits of the ticks hold the fraction, here .1234567 s.
  EXPECT_EQ(s->BindingsModified().ticks, 638'452'597'611'234'567);
  EXPECT_EQ(s->BindingsModified().kind, DateTimeKind::Unspecified);
  EXPECT_EQ(s->NotificationH(), 0);
  EXPECT_EQ(s->MemoryAoeConfirm(), GamepadButton::LFaceUp);
  EXPECT_EQ(*s->GameProcessNames(), (StringList{"wow", "wowclassic"}));
  // Missing keys keep their defaults.
  EXPECT_EQ(s->CursorSpeed(), 16);
  EXPECT_EQ(s->AppAccent(), "DeepPurple");
}

// The fixtures are passed as raw bytes, so the mark at the start has to be recognised, and UTF-16
// converted, before parsing.
TEST(SettingsFileReading, ByteOrderMarksAreHonoured) {
  auto utf8 = Parse(Fixture("settings/utf8-bom.json"));
  ASSERT_TRUE(utf8);
  EXPECT_EQ(utf8->CursorSpeed(), 30);
  auto utf16 = Parse(Fixture("settings/utf16le-bom.json"));
  ASSERT_TRUE(utf16);
  EXPECT_EQ(utf16->AppAccent(), "Teal");
}

// A fault in one value yields no object at all, so a caller cannot end up with half of the file.
// The error must say something, as Load logs it.
TEST(SettingsFileReading, BrokenFilesFailTheWholeLoad) {
  for (const char* name : {"trailing-comma.json", "comment.json", "quoted-number.json", "byte-out-of-range.json",
                           "null-document.json"}) {
    std::string error;
    EXPECT_EQ(Parse(Fixture(std::string("settings/") + name), &error), nullptr) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

// Depth counts the outer object: 31 arrays inside a member make 32 levels and load, 32 arrays make
// 33 and fail. The limit also holds below keys that are skipped, while brackets inside a string do
// not count. Bytes behind the document, even a single NUL, fail the load.
TEST(SettingsFileReading, DeepNestingAndBytesAfterTheDocumentFailTheLoadWithoutHarm) {
  using namespace Testing;
  struct Case {
    const char* name;
    std::string document;
    bool loads;
  };
  const Case cases[] = {
      {"50,000 nested arrays", NestedArrays(50'000), false},
      {"50,000 unclosed arrays", NestedArrays(50'000, false), false},
      {"50,000 nested objects", NestedObjects(50'000), false},
      {"deep value of a property", Member("GameProcessNames", NestedArrays(50'000)), false},
      {"deep value of an unknown key", Member("Extra", NestedArrays(50'000)), false},
      {"33 levels", Member("Extra", NestedArrays(32)), false},
      {"32 levels", Member("Extra", NestedArrays(31)), true},
      {"brackets inside strings", Member("AppAccent", "\"" + NestedArrays(50'000) + "\\\"{\""), true},
      {"NUL then garbage", WithNulAndGarbage(R"({"CursorSpeed": 3})"), false},
      {"NUL alone at the end", std::string(R"({"CursorSpeed": 3})") + '\0', false},
  };
  for (const auto& c : cases) {
    // On a thread with a small stack, as a reader on Windows would have.
    RunOnSmallStack([&] {
      std::string error;
      const bool loaded = Parse(c.document, &error) != nullptr;
      EXPECT_EQ(loaded, c.loads) << c.name << ": " << error;
      if (!c.loads) {
        EXPECT_FALSE(error.empty()) << c.name;
      }
    });
  }
}

struct ReadCase {
  const char* document;
  bool loads;
};

// Pairs on both sides of each limit: 2147483647 loads and one more does not, 255 fits a byte and
// 256 does not. An integer with a fraction or exponent is refused even if whole, such as 1.0. A
// button takes numbers without a name, like 99 or -7, but no text. Dates must exist, so 29
// February passes in 2024 and fails in 2023.
TEST(SettingsFileReading, EachValueMustBeOfItsPropertysKind) {
  const ReadCase cases[] = {
      {R"({"CursorSpeed": 2147483647})", true},
      {R"({"CursorSpeed": -2147483648})", true},
      {R"({"CursorSpeed": 2147483648})", false},
      {R"({"CursorSpeed": 1.5})", false},
      {R"({"CursorSpeed": 1.0})", false},
      {R"({"CursorSpeed": 1e2})", false},
      {R"({"CursorSpeed": "16"})", false},
      {R"({"CursorSpeed": true})", false},
      {R"({"CursorSpeed": null})", false},
      {R"({"TriggerThresholdLeft": 255})", true},
      {R"({"TriggerThresholdLeft": 256})", false},
      {R"({"TriggerThresholdLeft": -1})", false},
      {R"({"EnableLogging": 0})", false},
      {R"({"EnableLogging": "false"})", false},
      {R"({"MemoryAoeConfirm": 99})", true},
      {R"({"MemoryAoeConfirm": -7})", true},
      {R"({"MemoryAoeConfirm": "RFaceDown"})", false},
      {R"({"AppTheme": 5})", false},
      {R"({"GameProcessNames": "wow"})", false},
      {R"({"GameProcessNames": ["wow", 5]})", false},
      {R"({"GameProcessNames": {}})", false},
      {R"({"BindingsModified": "2024-03-05"})", true},
      {R"({"BindingsModified": "2024-03-05T18:22"})", true},
      {R"({"BindingsModified": "2024-02-29T00:00:00"})", true},
      {R"({"BindingsModified": "2023-02-29T00:00:00"})", false},
      {R"({"BindingsModified": "2024-03-05T24:00:00"})", false},
      {R"({"BindingsModified": "2024-03-05 18:22:41"})", false},
      {R"({"BindingsModified": "05/03/2024"})", false},
      {R"({"BindingsModified": 0})", false},
      {R"({"BindingsModified": "2024-03-05T18:22:41+01"})", false},
      {R"([1, 2])", false},
      {R"("text")", false},
      {R"({"Unknown": [1, {"x": null}], "enablelogging": "not a bool"})", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.document) != nullptr, c.loads) << c.document;
}

// A key in other letter case counts as unknown, so logging keeps its default of true. Unknown keys
// are not remembered either, and the next save drops them.
TEST(SettingsFileReading, KeysAreCaseSensitiveAndUnknownKeysAreSkipped) {
  auto s = Parse(R"({"enablelogging": false, "NotAProperty": 1, "CursorCurve": 9})");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->EnableLogging());
  EXPECT_EQ(s->CursorCurve(), 9);
  EXPECT_EQ(s->ToJson().find("NotAProperty"), std::string::npos);
}

// The case with 10 and then 16 matters because 16 is the default: a reader that skipped values
// equal to the default would stay at 10.
TEST(SettingsFileReading, DuplicateKeysAreAssignedInDocumentOrder) {
  auto s = Parse(Fixture("settings/duplicate-key.json"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->CursorSpeed(), 25);
  // Each occurrence is assigned, so a bad earlier one still fails the load.
  EXPECT_EQ(Parse(R"({"CursorSpeed": "x", "CursorSpeed": 25})"), nullptr);
  // The later value wins also when it is the default again.
  auto back = Parse(R"({"CursorSpeed": 10, "CursorSpeed": 16})");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->CursorSpeed(), 16);
}

// Null is accepted for strings and lists, unlike for numbers, where it fails the load. The default
// list has seven names.
TEST(SettingsFileReading, NullStringOrListKeepsTheDefault) {
  auto s = Parse(R"({"AppTheme": null, "GameProcessNames": null, "CursorSpeed": 3})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->AppTheme(), "Dark");
  EXPECT_EQ(s->GameProcessNames()->size(), 7u);
  EXPECT_EQ(s->CursorSpeed(), 3);
}

// 18:22:41 at +01:00 is 17:22:41 universal and 19:22:41 at the simulated two hours, so the ticks
// are 3600 seconds above the written time. With Z the clock time stays as written, and .25 s adds
// 2,500,000 ticks.
TEST(SettingsFileReading, OffsetIsConvertedToLocalTimeAndZMeansUniversal) {
  Native::Sim::SetUtcOffsetMinutes(120);
  auto s = Parse(R"({"BindingsModified": "2024-03-05T18:22:41+01:00"})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->BindingsModified().kind, DateTimeKind::Local);
  EXPECT_EQ(s->BindingsModified().ticks, 638'452'597'610'000'000 + 3600 * DateTime::TicksPerSecond);
  auto z = Parse(R"({"BindingsModified": "2024-03-05T18:22:41.25Z"})");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->BindingsModified().kind, DateTimeKind::Utc);
  EXPECT_EQ(z->BindingsModified().ticks, 638'452'597'612'500'000);
  Native::Sim::SetUtcOffsetMinutes(std::nullopt);
}

// ---------------------------------------------------------------- files on disk

class SettingsFileOnDisk : public Testing::WorkingFolderTest {
 protected:
  std::string LogText() { return ReadFile("log.txt"); }
};

// A missing file is the normal first start and not an error, so the log must stay empty.
TEST_F(SettingsFileOnDisk, NoFileGivesDefaultsAndLogsNothing) {
  auto s = AppSettings::Load();
  EXPECT_EQ(s->ToJson(), AppSettings().ToJson());
  EXPECT_EQ(LogText(), "");
}

TEST_F(SettingsFileOnDisk, SaveThenLoadKeepsEverySetting) {
  AppSettings s;
  s.SetEnableLogging(false);
  s.SetMemoryAoeConfirm(GamepadButton::LFaceUp);
  s.SetGameProcessNames(std::make_shared<const StringList>(StringList{"wowclassic"}));
  s.Save();
  EXPECT_EQ(ReadFile("settings.json"), s.ToJson());
  // No temporary file may be left beside the settings after a save.
  EXPECT_FALSE(std::filesystem::exists("settings.json.tmp"));
  auto back = AppSettings::Load();
  EXPECT_FALSE(back->EnableLogging());
  EXPECT_EQ(back->MemoryAoeConfirm(), GamepadButton::LFaceUp);
  EXPECT_EQ(*back->GameProcessNames(), StringList{"wowclassic"});
}

// Loading alone changes nothing on disk; the backup is made by the first save, just before the
// broken text would be lost. A second backup would replace the user's text with the program's own
// settings, so later saves must leave it alone.
TEST_F(SettingsFileOnDisk, UnreadableFileIsKeptAsBackupBeforeTheNextSave) {
  const std::string broken = Fixture("settings/byte-out-of-range.json");
  WriteFile("settings.json", broken);
  auto s = AppSettings::Load();
  EXPECT_EQ(s->TriggerThresholdLeft(), 80);
  EXPECT_NE(LogText().find("] Error loading settings: The JSON value of 'TriggerThresholdLeft' could not be converted"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(ReadFile("settings.json"), broken);  // untouched until a save
  s->Save();
  EXPECT_EQ(ReadFile("settings.json.bak"), broken);
  EXPECT_EQ(ReadFile("settings.json"), s->ToJson());
  EXPECT_NE(LogText().find("settings.json.bak"), std::string::npos);
  // Only the first save makes the backup.
  s->SetCursorSpeed(3);
  s->Save();
  EXPECT_EQ(ReadFile("settings.json.bak"), broken);
}

TEST_F(SettingsFileOnDisk, DeeplyNestedFileIsLoggedAndKeptAsBackup) {
  const std::string hostile = Testing::NestedArrays(50'000);
  WriteFile("settings.json", hostile);
  std::unique_ptr<AppSettings> s;
  // With little stack, a reader that recursed once per bracket would overflow here instead of
  // returning an error.
  Testing::RunOnSmallStack([&] { s = AppSettings::Load(); });
  ASSERT_TRUE(s);
  EXPECT_EQ(s->ToJson(), AppSettings().ToJson());
  EXPECT_NE(LogText().find("] Error loading settings: The text is nested deeper than"), std::string::npos) << LogText();
  s->Save();
  EXPECT_EQ(ReadFile("settings.json.bak"), hostile);
  EXPECT_EQ(ReadFile("settings.json"), s->ToJson());
}

// Unlike a file that reads but does not parse, this one has unknown contents, so a save refuses to
// replace it. The object remembers this between calls: once the lock is gone, the next save first
// rescues the text with speed 7 to the backup and then writes its own speed of 5.
TEST_F(SettingsFileOnDisk, FileThatCannotBeReadIsNeverSavedOverUntilItReads) {
  const std::string user = R"({"CursorSpeed": 7})";
  WriteFile("settings.json", user);
  Native::Sim::LockFile(Work() / "settings.json");
  auto s = AppSettings::Load();
  EXPECT_EQ(s->CursorSpeed(), 16);
  EXPECT_NE(LogText().find("] Error loading settings: "), std::string::npos) << LogText();

  // Still held: no save touches it, nor goes elsewhere in its place.
  s->SetCursorSpeed(5);
  s->Save();
  EXPECT_EQ(ReadFile("settings.json"), user);
  // A held file is a different case from denied access, which does lead to the fallback.
  EXPECT_FALSE(std::filesystem::exists(Fallback() / "settings.json"));
  EXPECT_NE(LogText().find("] Error saving settings: the settings file settings.json could not be read, so it is kept"),
            std::string::npos)
      << LogText();

  // Let go: the next save reads it again and keeps its text before replacing it.
  Native::Sim::ClearFileFaults();
  s->Save();
  EXPECT_EQ(ReadFile("settings.json.bak"), user);
  EXPECT_EQ(ReadFile("settings.json"), s->ToJson());
  s->SetCursorSpeed(6);
  s->Save();
  // The file now holds the program's own settings, so this save must not put them over the user's
  // backup.
  EXPECT_EQ(ReadFile("settings.json.bak"), user);
}

// Denied access to the main file would send the save to the fallback, but that copy could not be
// read either. The save then writes nowhere, and the user's speed of 7 survives.
TEST_F(SettingsFileOnDisk, UnreadableFallbackIsNeverSavedOver) {
  // The working folder refuses the file; the fallback copy is held by another program.
  std::filesystem::create_directories(Fallback());
  const std::string user = R"({"CursorSpeed": 7})";
  WriteFile(Fallback() / "settings.json", user);
  Native::Sim::DenyAccess(Work() / "settings.json");
  Native::Sim::LockFile(Fallback() / "settings.json");
  auto s = AppSettings::Load();
  EXPECT_EQ(s->CursorSpeed(), 16);
  s->Save();
  Native::Sim::ClearFileFaults();
  EXPECT_EQ(ReadFile(Fallback() / "settings.json"), user);
  EXPECT_FALSE(std::filesystem::exists("settings.json"));
  EXPECT_NE(LogText().find("could not be read, so it is kept as it is."), std::string::npos) << LogText();
}

TEST_F(SettingsFileOnDisk, BackupThatCannotBeWrittenLeavesTheOldFileAlone) {
  const std::string broken = Fixture("settings/trailing-comma.json");
  WriteFile("settings.json", broken);
  auto s = AppSettings::Load();
  // Locked after loading, so just the backup step of the save fails. The broken file is then the
  // sole copy of the user's text and must not be replaced.
  Native::Sim::LockFile(Work() / "settings.json.bak");
  s->SetCursorSpeed(5);
  s->Save();
  EXPECT_EQ(ReadFile("settings.json"), broken);
  EXPECT_FALSE(std::filesystem::exists(Fallback() / "settings.json"));
  EXPECT_NE(LogText().find("Error saving settings: "), std::string::npos);
}

// The broken file cannot be backed up or replaced here, but it also stays unharmed, so the new
// settings can go to the fallback.
TEST_F(SettingsFileOnDisk, BrokenFileInAFolderThatRefusesWritesStaysAndTheSettingsGoToTheFallback) {
  const std::string broken = Fixture("settings/trailing-comma.json");
  WriteFile("settings.json", broken);
  // Load takes the newer of the two files. Setting this one back an hour makes sure that the
  // fallback written below wins, whatever the resolution of file times.
  std::filesystem::last_write_time("settings.json",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  auto s = AppSettings::Load();
  // Comes after the file was written and dated, which need a folder that can be changed.
  Native::Sim::DenyWrites(Work());
  s->SetCursorSpeed(5);
  s->Save();
  EXPECT_EQ(ReadFile("settings.json"), broken);
  EXPECT_FALSE(std::filesystem::exists("settings.json.bak"));
  EXPECT_EQ(ReadFile(Fallback() / "settings.json"), s->ToJson());
  EXPECT_EQ(AppSettings::Load()->CursorSpeed(), 5);
}

// Save and Load must agree on when to use the fallback: the same denial that diverts the save
// makes the next load look there, or the setting would seem lost.
TEST_F(SettingsFileOnDisk, SaveTurnsToTheFallbackFolderWhenAccessIsDeniedAndTheNextStartReadsIt) {
  Native::Sim::DenyAccess(Work() / "settings.json");
  AppSettings s;
  s.SetCursorSpeed(33);
  s.Save();
  EXPECT_FALSE(std::filesystem::exists("settings.json"));
  EXPECT_EQ(ReadFile(Fallback() / "settings.json"), s.ToJson());
  EXPECT_EQ(AppSettings::Load()->CursorSpeed(), 33);
}

// The two speeds tell which file was used: 2 is the fallback. When that is removed, no readable
// file is left, so the default of 16 applies and the failure is logged.
TEST_F(SettingsFileOnDisk, MainFileThatDeniesReadingTurnsToTheFallback) {
  WriteFile("settings.json", R"({"CursorSpeed": 1})");
  std::filesystem::create_directories(Fallback());
  WriteFile(Fallback() / "settings.json", R"({"CursorSpeed": 2})");
  Native::Sim::DenyAccess(Work() / "settings.json");
  EXPECT_EQ(AppSettings::Load()->CursorSpeed(), 2);
  std::filesystem::remove(Fallback() / "settings.json");
  EXPECT_EQ(AppSettings::Load()->CursorSpeed(), 16);
  EXPECT_NE(LogText().find("Error loading settings: "), std::string::npos);
}

// Times are set by hand because two files written in quick succession could carry the same one.
// Moving the main file to an hour ahead turns the choice round, so it rests on the time and not on
// the place.
TEST_F(SettingsFileOnDisk, TheNewerOfMainAndFallbackIsRead) {
  WriteFile("settings.json", R"({"CursorSpeed": 1})");
  std::filesystem::create_directories(Fallback());
  WriteFile(Fallback() / "settings.json", R"({"CursorSpeed": 2})");
  const auto now = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time("settings.json", now - std::chrono::hours(1));
  std::filesystem::last_write_time(Fallback() / "settings.json", now);
  EXPECT_EQ(AppSettings::Load()->CursorSpeed(), 2);
  std::filesystem::last_write_time("settings.json", now + std::chrono::hours(1));
  EXPECT_EQ(AppSettings::Load()->CursorSpeed(), 1);
}

// A locked file stands for failures other than denied access: they are logged and do not divert
// the save to the fallback folder.
TEST_F(SettingsFileOnDisk, OtherWriteFailuresAreLogged) {
  Native::Sim::LockFile(Work() / "settings.json");
  AppSettings().Save();
  EXPECT_NE(LogText().find("] Error saving settings: "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Fallback() / "settings.json"));
}

}  // namespace
}  // namespace Korvalin
