// Entry names as paths inside the installation: what is accepted and how it resolves, what
// is a folder entry, and every hostile form that is refused.
#include <gtest/gtest.h>

#include "updater/zip/EntryPath.h"

namespace Korvalin::Zip {
namespace {

TEST(EntryPath, AcceptedNamesResolveInsideTheFolder) {
  struct Case {
    std::string name;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"Korvalin.exe", {"Korvalin.exe"}},
      {"lib/x.dll", {"lib", "x.dll"}},
      {"lib\\x.dll", {"lib", "x.dll"}},
      {"./a//b/./c", {"a", "b", "c"}},
      {"a/../b", {"b"}},
      {"a/b/../../c", {"c"}},
      {"Ресурсы/画像.png", {"Ресурсы", "画像.png"}},
      {".hidden", {".hidden"}},
      {"console.txt", {"console.txt"}},  // only the exact device stems are reserved
      {"COM10", {"COM10"}},
      {"LPT", {"LPT"}},
      {"a b/c d.txt", {"a b", "c d.txt"}},
      // Not the shape of a short name: a stem over 8, an extension over 3, two dots, '~' last.
      {"release~notes.txt", {"release~notes.txt"}},
      {"a~b.json5", {"a~b.json5"}},
      {"a~b.c.d", {"a~b.c.d"}},
      {"backup~", {"backup~"}},
  };
  for (const auto& c : cases) {
    const EntryName n = ClassifyEntryName(c.name);
    EXPECT_EQ(n.kind, NameKind::File) << c.name << ": " << n.reason;
    EXPECT_EQ(n.parts, c.parts) << c.name;
  }
}

// A trailing separator outranks the check for climbing out: "../up/" counts as a folder entry and
// is not refused. The empty name counts as one too.
TEST(EntryPath, FolderEntriesNameNothingToWrite) {
  for (const std::string name : {"", "lib/", "lib\\", "a/b/", "../up/"})
    EXPECT_EQ(ClassifyEntryName(name).kind, NameKind::Folder) << name;
}

TEST(EntryPath, HostileNamesAreRefused) {
  struct Case {
    std::string name;
    const char* reason;
  };
  using namespace std::string_literals;
  const std::vector<Case> cases = {
      {"../evil.exe", "leaves"},
      {"a/../../evil.exe", "leaves"},
      {"..\\evil.exe", "leaves"},
      {"a/..", "folder itself"},
      {".", "folder itself"},
      {"/etc/passwd", "absolute"},
      {"\\Windows\\evil.dll", "absolute"},
      {"\\\\server\\share\\x", "absolute"},
      {"//server/share/x", "absolute"},
      {"C:\\Windows\\evil.dll", "':'"},
      {"C:evil.dll", "':'"},
      {"c:/evil.dll", "':'"},
      {"Korvalin.exe:stream", "':'"},
      {"KORV~CI0.EXE", "short (8.3)"},
      {"korv~ci0.exe", "short (8.3)"},
      {"KORVAL~1.EXE", "short (8.3)"},
      {"KORVAL~1/Korvalin.exe", "short (8.3)"},
      {"data/DA~1", "short (8.3)"},
      {"~1.TXT", "short (8.3)"},
      {"a\0b.txt"s, "NUL"},
      {"evil.\0exe"s, "NUL"},
      {"file.", "ends in"},
      {"file ", "ends in"},
      {"dir./x", "ends in"},
      {"dir /x", "ends in"},
      {"...", "ends in"},
      {"CON", "device"},
      {"con.txt", "device"},
      {"sub/NUL", "device"},
      {"Aux.dll", "device"},
      {"prn", "device"},
      {"COM1", "device"},
      {"lpt9.log", "device"},
      {"COM\xC2\xB9", "device"},
      {"CONIN$", "device"},
      {"conout$.x", "device"},
      {"CON .txt", "device"},
      {"a<b", "character"},
      {"a|b", "character"},
      {"what?", "character"},
      {"star*", "character"},
      {"line\nbreak", "character"},
      {"\xC3\x28", "UTF-8"},
      {"\xED\xA0\x80", "UTF-8"},  // an encoded surrogate
      {"\xC0\xAF", "UTF-8"},      // an overlong '/'
  };
  for (const auto& c : cases) {
    const EntryName n = ClassifyEntryName(c.name);
    EXPECT_EQ(n.kind, NameKind::Refused) << c.name;
    EXPECT_NE(n.reason.find(c.reason), std::string::npos) << c.name << ": " << n.reason;
  }
}

TEST(EntryPath, ContainmentComparesWithATrailingSeparator) {
  struct Case {
    const char* folder;
    const char* path;
    bool inside;
  };
  // "Korvalin2" begins with the folder's whole text and still lies outside, which a plain prefix
  // comparison would miss. The folder itself, with or without a trailing separator, does not count
  // as inside.
  const std::vector<Case> cases = {
      {"C:\\Games\\Korvalin", "C:\\Games\\Korvalin\\a.txt", true},
      {"C:\\Games\\Korvalin\\", "C:\\Games\\Korvalin\\a.txt", true},
      {"C:\\Games\\Korvalin", "C:\\Games\\Korvalin2\\a.txt", false},
      {"C:\\Games\\Korvalin", "C:\\Games\\Korvalin", false},
      {"C:\\Games\\Korvalin", "C:\\Games\\Korvalin\\", false},
      {"C:\\Games\\Korvalin", "C:\\Games\\a.txt", false},
      {"C:\\", "C:\\a.txt", true},
  };
  for (const auto& c : cases) EXPECT_EQ(LiesInside(c.folder, c.path), c.inside) << c.folder << " | " << c.path;
  // A drive's root already ends in a separator and must not get a second one; other folders need
  // one added.
  EXPECT_EQ(JoinInside("C:\\", {"a", "b"}), "C:\\a\\b");
  EXPECT_EQ(JoinInside("C:\\Games", {"a"}), "C:\\Games\\a");
}

}  // namespace
}  // namespace Korvalin::Zip
