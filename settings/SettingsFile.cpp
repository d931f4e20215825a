// Reading and writing "settings.json".
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/AppSettings.h"
#include "base/JsonLimits.h"
#include "settings/Log.h"
#include "settings/Paths.h"
#include "base/Text.h"
#include "native/File.h"

namespace Korvalin {

namespace {

using Json = nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Writing.

// Strings are escaped the way the platform's default JSON encoder does it: printable ASCII
// stays, except the HTML-sensitive characters; everything else becomes a \u escape (UTF-16
// units, upper-case hexadecimal), apart from the short forms \n \r \t \b \f \\.
void AppendEscaped(std::string& out, std::string_view utf8) {
  auto hex = [&](uint32_t unit) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(unit));
    out += buffer;
  };
  out += '"';
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\\': out += "\\\\"; continue;
        case '"': case '&': case '\'': case '+': case '<': case '>': case '`': hex(c); continue;
        default: break;
      }
      if (c < 0x20 || c == 0x7F) hex(c); else out += static_cast<char>(c);
      continue;
    }
    // Decode one UTF-8 sequence; a malformed one becomes U+FFFD.
    int length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    uint32_t cp = 0xFFFD;
    if (length > 0 && i + static_cast<size_t>(length) <= utf8.size()) {
      uint32_t v = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
      bool good = true;
      for (int k = 1; k < length; ++k) {
        const auto cc = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
        if ((cc & 0xC0) != 0x80) { good = false; break; }
        v = v << 6 | (cc & 0x3F);
      }
      const uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
      if (good && v >= minimum && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
        i += static_cast<size_t>(length);
      } else {
        ++i;
      }
    } else {
      ++i;
    }
    if (cp >= 0x10000) {
      hex(0xD800 + ((cp - 0x10000) >> 10));
      hex(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      hex(cp);
    }
  }
  out += '"';
}

constexpr std::string_view kNewLine = "\r\n";

std::string Encode(bool v) { return v ? "true" : "false"; }
std::string Encode(int32_t v) { return std::to_string(v); }
std::string Encode(uint8_t v) { return std::to_string(v); }
std::string Encode(Controllers::GamepadButton v) { return std::to_string(static_cast<int32_t>(v)); }
std::string Encode(const std::string& v) {
  std::string out;
  AppendEscaped(out, v);
  return out;
}
// Date-times are written as they are formatted: digits, "-", ":", ".", "T", "Z" and "+".
std::string Encode(const DateTime& v) { return "\"" + FormatIso8601(v) + "\""; }
std::string Encode(const StringListRef& v) {
  if (!v || v->empty()) return "[]";
  std::string out = "[";
  out += kNewLine;
  for (size_t i = 0; i < v->size(); ++i) {
    out += "    ";
    AppendEscaped(out, (*v)[i]);
    if (i + 1 < v->size()) out += ',';
    out += kNewLine;
  }
  out += "  ]";
  return out;
}

// The type's own default: false, 0, no list, the smallest date-time, LFaceUp. Strings are
// never absent here, so they are always written.
bool IsTypeDefault(bool v) { return !v; }
bool IsTypeDefault(int32_t v) { return v == 0; }
bool IsTypeDefault(uint8_t v) { return v == 0; }
bool IsTypeDefault(Controllers::GamepadButton v) { return static_cast<int32_t>(v) == 0; }
bool IsTypeDefault(const std::string&) { return false; }
bool IsTypeDefault(const DateTime& v) { return v.ticks == 0; }
bool IsTypeDefault(const StringListRef& v) { return !v; }

// ---------------------------------------------------------------------------------------------
// Reading: each value must be of its property's JSON kind.

std::string KindError(std::string_view key, std::string_view type) {
  return "The JSON value of '" + std::string(key) + "' could not be converted to " + std::string(type) + ".";
}

template <typename Int>
bool DecodeInteger(const Json& v, Int& out) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(u);
    return true;
  }
  if (v.is_number_integer()) {
    const auto i = v.get<int64_t>();
    if (i < static_cast<int64_t>(std::numeric_limits<Int>::min()) || i > static_cast<int64_t>(std::numeric_limits<Int>::max()))
      return false;
    out = static_cast<Int>(i);
    return true;
  }
  return false;  // fractions, exponents, quoted numbers and every other kind
}

// Null for a string or a list keeps the built-in default (the rest of the program needs a
// value); for every other type it is a wrong kind.
enum class Decoded { Value, KeepDefault, Wrong };

Decoded Decode(const Json& v, bool& out) {
  if (!v.is_boolean()) return Decoded::Wrong;
  out = v.get<bool>();
  return Decoded::Value;
}
Decoded Decode(const Json& v, int32_t& out) { return DecodeInteger(v, out) ? Decoded::Value : Decoded::Wrong; }
Decoded Decode(const Json& v, uint8_t& out) { return DecodeInteger(v, out) ? Decoded::Value : Decoded::Wrong; }
Decoded Decode(const Json& v, Controllers::GamepadButton& out) {
  int32_t raw = 0;
  if (!DecodeInteger(v, raw)) return Decoded::Wrong;
  out = static_cast<Controllers::GamepadButton>(raw);
  return Decoded::Value;
}
Decoded Decode(const Json& v, std::string& out) {
  if (v.is_null()) return Decoded::KeepDefault;
  if (!v.is_string()) return Decoded::Wrong;
  out = v.get<std::string>();
  return Decoded::Value;
}
Decoded Decode(const Json& v, DateTime& out) {
  if (!v.is_string()) return Decoded::Wrong;
  const auto parsed = ParseIso8601(v.get_ref<const std::string&>());
  if (!parsed) return Decoded::Wrong;
  out = *parsed;
  return Decoded::Value;
}
Decoded Decode(const Json& v, StringListRef& out) {
  if (v.is_null()) return Decoded::KeepDefault;
  if (!v.is_array()) return Decoded::Wrong;
  auto list = std::make_shared<StringList>();
  for (const auto& element : v) {
    if (!element.is_string()) return Decoded::Wrong;
    list->push_back(element.get<std::string>());
  }
  out = std::move(list);
  return Decoded::Value;
}

template <typename T> constexpr std::string_view TypeName();
template <> constexpr std::string_view TypeName<bool>() { return "bool"; }
template <> constexpr std::string_view TypeName<int32_t>() { return "int"; }
template <> constexpr std::string_view TypeName<uint8_t>() { return "byte"; }
template <> constexpr std::string_view TypeName<std::string>() { return "string"; }
template <> constexpr std::string_view TypeName<DateTime>() { return "date-time"; }
template <> constexpr std::string_view TypeName<Controllers::GamepadButton>() { return "GamepadButton"; }
template <> constexpr std::string_view TypeName<StringListRef>() { return "list of strings"; }

// Assigns one document value through the property's setter; false (with `error`) when the
// value is of the wrong kind.
using Assigner = std::function<bool(AppSettings&, const Json&, std::string& error)>;

const std::unordered_map<std::string, Assigner>& Assigners() {
  static const std::unordered_map<std::string, Assigner> table = [] {
    std::unordered_map<std::string, Assigner> t;
#define KORVALIN_ASSIGNER(type, name, def)                                                  \
  t.emplace(#name, [](AppSettings& s, const Json& v, std::string& error) {                  \
    type value{def};                                                                        \
    switch (Decode(v, value)) {                                                             \
      case Decoded::Value: s.Set##name(std::move(value)); return true;                      \
      case Decoded::KeepDefault:                                                            \
        Log::WriteLine("Settings: '{0}' is null in the file; its default is kept.", {#name}); \
        return true;                                                                        \
      case Decoded::Wrong: break;                                                           \
    }                                                                                       \
    error = KindError(#name, TypeName<type>());                                             \
    return false;                                                                           \
  });
    KORVALIN_SETTINGS(KORVALIN_ASSIGNER)
#undef KORVALIN_ASSIGNER
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------------------------------------
// Files.

std::mutex& SaveLock() {
  static std::mutex lock;
  return lock;
}

// What the last load left for the saves to respect (guarded by SaveLock):
// - a file that failed to load, with the text it held, kept until a save has made a backup of
//   it: the save must not destroy what the user may still want;
// - a file that exists but whose text could not be read at all (held by another program, a
//   device error, access denied): no save may replace it. Each save reads it again first; once
//   it reads, its text is kept as a backup like a broken file's, and the save goes ahead.
struct FailedLoad {
  std::filesystem::path source;
  std::string bytes;
};
struct LoadLeftovers {
  std::vector<FailedLoad> backups;
  std::vector<std::pair<std::filesystem::path, Native::FileStatus>> unread;
};
LoadLeftovers& Leftovers() {
  static LoadLeftovers leftovers;
  return leftovers;
}

void NoteUnread(const std::filesystem::path& path, Native::FileStatus status) {
  std::lock_guard guard(SaveLock());
  Leftovers().unread.emplace_back(path, status);
}

struct SourceText {
  std::filesystem::path path;
  std::string bytes;
};

// The text to load, or nothing when no settings file exists. Throws with the reason when a
// file exists but cannot be read; every existing file that could not be read is noted, so
// that no save replaces it unread.
std::optional<SourceText> ReadSettingsFile() {
  const auto main = Paths::WorkingFile(AppSettings::FileName);
  const auto fallback = Paths::FallbackFile(AppSettings::FileName);
  const bool mainExists = Native::FileExists(main);
  const bool fallbackExists = Native::FileExists(fallback);
  if (!mainExists && !fallbackExists) return std::nullopt;

  auto readFallback = [&]() -> std::optional<SourceText> {
    auto read = Native::ReadWholeFile(fallback);
    if (!read.ok()) {
      if (read.status != Native::FileStatus::NotFound) NoteUnread(fallback, read.status);
      return std::nullopt;
    }
    return SourceText{fallback, std::move(read.data)};
  };

  if (!mainExists) {
    // Earlier saves went to the fallback because the working directory refused them.
    if (auto text = readFallback()) return text;
    throw std::runtime_error("The settings file '" + Text::PathToUtf8(fallback) + "' cannot be read.");
  }
  auto read = Native::ReadWholeFile(main);
  if (!read.ok() && read.status != Native::FileStatus::NotFound) NoteUnread(main, read.status);
  if (read.status == Native::FileStatus::AccessDenied || read.status == Native::FileStatus::NotFound) {
    if (auto text = readFallback()) return text;
    throw std::runtime_error(read.message);
  }
  if (!read.ok()) throw std::runtime_error(read.message);
  // Both exist: saves go to the fallback only while the main file refuses them, so the newer
  // of the two holds the last saved settings.
  if (fallbackExists) {
    const auto mainTime = Native::LastWriteTime(main);
    const auto fallbackTime = Native::LastWriteTime(fallback);
    if (mainTime && fallbackTime && *fallbackTime > *mainTime)
      if (auto text = readFallback()) return text;
  }
  return SourceText{main, std::move(read.data)};
}

// Before a save (under SaveLock): reads each file the load could not read again. One that
// reads now is kept as a backup before it is replaced; one that is gone needs no care; one
// that still cannot be read stays protected.
void RereadUnreadFiles() {
  auto& left = Leftovers();
  std::vector<std::pair<std::filesystem::path, Native::FileStatus>> still;
  for (const auto& [path, status] : left.unread) {
    auto read = Native::ReadWholeFile(path);
    if (read.ok())
      left.backups.push_back(FailedLoad{path, std::move(read.data)});
    else if (read.status != Native::FileStatus::NotFound)
      still.emplace_back(path, read.status);
  }
  left.unread = std::move(still);
}

// How the last read of `path` failed; Ok when nothing keeps a save from it.
Native::FileStatus UnreadStatus(const std::filesystem::path& path) {
  for (const auto& [unread, status] : Leftovers().unread)
    if (unread == path) return status;
  return Native::FileStatus::Ok;
}
}  // namespace

std::string AppSettings::ToJson() const {
  std::vector<std::pair<std::string_view, std::string>> entries;
#define KORVALIN_ENCODE(type, name, def)                       \
  {                                                            \
    const type value = name();                                 \
    const type builtIn{def};                                   \
    if (!(IsTypeDefault(value) && value == builtIn))           \
      entries.emplace_back(#name, Encode(value));              \
  }
  KORVALIN_SETTINGS(KORVALIN_ENCODE)
#undef KORVALIN_ENCODE
  if (entries.empty()) return "{}";
  std::string out = "{";
  out += kNewLine;
  for (size_t i = 0; i < entries.size(); ++i) {
    out += "  \"";
    out += entries[i].first;
    out += "\": ";
    out += entries[i].second;
    if (i + 1 < entries.size()) out += ',';
    out += kNewLine;
  }
  out += "}";
  return out;
}

std::unique_ptr<AppSettings> AppSettings::FromJson(std::string_view bytes, std::string& error) {
  const std::string text = Text::DecodeText(bytes);
  if (auto refused = JsonLimits::CheckShape(text)) {
    error = std::move(*refused);
    return nullptr;
  }
  // Every top-level key with its value, in document order, duplicates included: each one is
  // assigned in turn, so the later of two wins and a bad earlier one still fails the load.
  std::vector<std::pair<std::string, Json>> members;
  std::optional<std::string> pendingKey;
  Json document;
  try {
    document = Json::parse(text, [&](int depth, Json::parse_event_t event, Json& parsed) {
      if (depth != 1) return true;
      switch (event) {
        case Json::parse_event_t::key:
          pendingKey = parsed.get<std::string>();
          break;
        case Json::parse_event_t::value:
        case Json::parse_event_t::array_end:
        case Json::parse_event_t::object_end:
          if (pendingKey) members.emplace_back(std::move(*pendingKey), parsed);
          pendingKey.reset();
          break;
        default:
          break;
      }
      return true;
    });
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  if (document.is_null()) {
    error = "The settings file holds null instead of settings.";
    return nullptr;
  }
  if (!document.is_object()) {
    error = "The settings file does not hold a JSON object.";
    return nullptr;
  }
  auto settings = std::make_unique<AppSettings>();
  const auto& assigners = Assigners();
  for (const auto& [key, value] : members) {
    const auto found = assigners.find(key);
    if (found == assigners.end()) continue;  // not a property: skipped
    if (!found->second(*settings, value, error)) return nullptr;
  }
  return settings;
}

std::unique_ptr<AppSettings> AppSettings::Load() {
  {
    std::lock_guard guard(SaveLock());
    Leftovers() = {};
  }
  try {
    auto source = ReadSettingsFile();
    if (!source) return std::make_unique<AppSettings>();
    std::string error;
    auto loaded = FromJson(source->bytes, error);
    if (loaded) return loaded;
    {
      std::lock_guard guard(SaveLock());
      Leftovers().backups.push_back(FailedLoad{source->path, std::move(source->bytes)});
    }
    Log::WriteLine("Error loading settings: {0}", {error});
  } catch (const std::exception& e) {
    Log::WriteLine("Error loading settings: {0}", {e.what()});
  } catch (...) {
    Log::WriteLine("Error loading settings: unknown failure");
  }
  return std::make_unique<AppSettings>();
}

void AppSettings::Save() {
  std::lock_guard guard(SaveLock());
  try {
    const auto main = Paths::WorkingFile(FileName);
    const auto fallback = Paths::FallbackFile(FileName);
    RereadUnreadFiles();
    auto keptUnread = [](const std::filesystem::path& path) {
      Log::WriteLine("Error saving settings: the settings file {0} could not be read, so it is kept as it is.",
                     {Text::PathToUtf8(path)});
    };
    // A main file that refuses reading sends the settings to the fallback, as a denied save
    // does; one that could not be read for another reason (held, a device error) stops the save.
    const auto mainUnread = UnreadStatus(main);
    if (mainUnread != Native::FileStatus::Ok && mainUnread != Native::FileStatus::AccessDenied) return keptUnread(main);
    bool mainWritable = mainUnread == Native::FileStatus::Ok;
    auto& backups = Leftovers().backups;
    for (auto pending = backups.begin(); pending != backups.end();) {
      auto backup = pending->source;
      backup += ".bak";
      const auto kept = Native::ReplaceFileAtomically(backup, pending->bytes);
      if (!kept.ok()) {
        Log::WriteLine("Error saving settings: the unreadable settings file could not be kept as {0}: {1}",
                       {Text::PathToUtf8(backup), kept.message});
        // The old file stays as it is until a backup exists. When the working folder refuses
        // the backup, the settings still go to the fallback folder, as any denied save does.
        if (kept.status != Native::FileStatus::AccessDenied || pending->source != main) return;
        mainWritable = false;
        ++pending;
      } else {
        Log::WriteLine("The settings file {0} could not be loaded; its old text is kept as {1}.",
                       {Text::PathToUtf8(pending->source), Text::PathToUtf8(backup)});
        pending = backups.erase(pending);
      }
    }
    const std::string text = ToJson();
    Native::FileResult written{Native::FileStatus::AccessDenied, {}};
    if (mainWritable) written = Native::ReplaceFileAtomically(main, text);
    if (written.status == Native::FileStatus::AccessDenied) {
      if (UnreadStatus(fallback) != Native::FileStatus::Ok) return keptUnread(fallback);
      Native::CreateDirectories(Paths::FallbackFolder());
      written = Native::ReplaceFileAtomically(fallback, text);
    }
    if (!written.ok()) Log::WriteLine("Error saving settings: {0}", {written.message});
  } catch (const std::exception& e) {
    Log::WriteLine("Error saving settings: {0}", {e.what()});
  }
}

}  // namespace Korvalin
