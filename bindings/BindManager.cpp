#include "bindings/BindManager.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "settings/AppSettings.h"
#include "base/JsonLimits.h"
#include "settings/Log.h"
#include "settings/Paths.h"
#include "base/Text.h"
#include "bindings/Defaults.h"
#include "native/Environment.h"
#include "native/File.h"
#include "native/Timer.h"

namespace Korvalin::Keybindings {

namespace {
using Controllers::GamepadButton;

// Where this run reads and writes the bindings file. It starts at the working directory and
// moves to the fallback folder for the rest of the run once the working directory is found
// not writable, so the file written is also the file read.
enum class Location { Working, Fallback };

struct Store {
  std::mutex lock;  // the bindings lock: guards `bindings` and nothing else
  std::vector<Keybind> bindings;

  std::mutex saveLock;  // orders whole saves (snapshot and write); taken before `lock`
  std::atomic<Location> location{Location::Working};
  // Set when the file could not be read for a passing reason (or a broken file could not be
  // kept aside): the user's file is then never overwritten by this run's saves, until the
  // user resets the bindings on purpose.
  std::atomic<bool> savesHeld{false};
};
Store& TheStore() {
  static Store store;
  return store;
}

// A read failure that is neither "missing" nor "denied": another program holds the file, or
// the disk had a hiccup. It must not cost the user the file.
class PassingReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReadOutcome {
  std::optional<std::string> text;
  std::filesystem::path from;  // the file the text came from
};

constexpr int kReadTries = 5;
constexpr auto kReadRetryDelay = std::chrono::milliseconds(100);

// Reads one file, trying again a few times while another program holds it.
Native::FileReadResult ReadWithRetry(const std::filesystem::path& path) {
  Native::FileReadResult result;
  for (int attempt = 0; attempt < kReadTries; ++attempt) {
    result = Native::ReadWholeFile(path);
    if (result.status != Native::FileStatus::SharingViolation) break;
    if (attempt + 1 < kReadTries) Native::SleepFor(kReadRetryDelay);
  }
  return result;
}

bool IsPassing(const Native::FileResult& result) {
  return result.status == Native::FileStatus::SharingViolation || result.status == Native::FileStatus::OtherError;
}

ReadOutcome ReadFallback() {
  const auto fallback = BindManager::KeybindsPath();
  auto read = ReadWithRetry(fallback);
  if (read.ok()) return {std::move(read.data), fallback};
  if (IsPassing(read)) throw PassingReadError(read.message);
  return {std::nullopt, fallback};
}

// `probe`: when the working file is readable and a fallback copy exists too, find out whether
// the working directory takes writes (writing the same bytes back); when it does not, the
// fallback copy is the one this run keeps, so it is the one read.
ReadOutcome ReadBindingsText(bool probe) {
  auto& store = TheStore();
  if (store.location.load() == Location::Fallback) return ReadFallback();

  const auto working = BindManager::KeybindsFile();
  auto read = ReadWithRetry(working);
  if (read.ok()) {
    if (probe && Native::FileExists(BindManager::KeybindsPath())) {
      const auto rewrite = Native::ReplaceFileAtomically(working, read.data);
      if (rewrite.status == Native::FileStatus::AccessDenied) {
        store.location.store(Location::Fallback);
        auto fallback = ReadFallback();
        if (fallback.text) return fallback;
      }
    }
    return {std::move(read.data), working};
  }
  if (read.status == Native::FileStatus::NotFound) return ReadFallback();
  if (read.status == Native::FileStatus::AccessDenied) {
    store.location.store(Location::Fallback);
    return ReadFallback();
  }
  throw PassingReadError(read.message);
}

void StampBindingsModified() {
  AppSettings::Default().SetBindingsModified(DateTime{Native::GetLocalNow().localTicks, DateTimeKind::Local});
}

void ReplaceBindings(std::vector<Keybind> list) {
  auto& store = TheStore();
  std::lock_guard guard(store.lock);
  store.bindings = std::move(list);
}

void ResetDefaultsInternal(int style) {
  ReplaceBindings(Defaults::KeybindStyles::GetDefault(style));
  AppSettings::Default().SetModifierStyle(style);
  BindManager::SaveBindings();
  BindManager::BindingsChanged.Raise(nullptr);
}

// Keeps each button's first binding, the one every lookup takes, and drops the rest with one
// log line: a file listing a button many times costs no more than one that lists it once.
std::vector<Keybind> FirstBindingPerButton(std::vector<Keybind> list) {
  std::unordered_set<int32_t> seen;
  size_t kept = 0;
  for (const Keybind& bind : list)
    if (seen.insert(static_cast<int32_t>(bind.BindType)).second) list[kept++] = bind;
  if (const size_t dropped = list.size() - kept; dropped > 0) {
    Log::WriteLine("Keybinds: {0} bindings of buttons bound earlier in the file were dropped.",
                   Log::Args{std::to_string(dropped)});
    list.resize(kept);
    list.shrink_to_fit();
  }
  return list;
}

int32_t ReadMember(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return 0;
  if (!it->is_number_integer())
    throw std::runtime_error(std::string("The JSON value of '") + name + "' could not be converted to an integer.");
  if (it->is_number_unsigned()) {
    const auto value = it->get<uint64_t>();
    if (value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
      throw std::runtime_error(std::string("The JSON value of '") + name + "' is outside the 32-bit range.");
    return static_cast<int32_t>(value);
  }
  const auto value = it->get<int64_t>();
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw std::runtime_error(std::string("The JSON value of '") + name + "' is outside the 32-bit range.");
  return static_cast<int32_t>(value);
}
}  // namespace

// -----------------------------------------------------------------------------------------

std::filesystem::path BindManager::KeybindsFile() { return Paths::WorkingFile("keybinds.json"); }

std::filesystem::path BindManager::KeybindsPath() { return Paths::FallbackFile("keybinds.json"); }

std::string BindManager::Serialize(const Keybinds& keybinds) {
  constexpr const char* nl = "\r\n";
  std::string out = "{";
  out += nl;
  out += "  \"Bindings\": [";
  if (keybinds.Bindings.empty()) {
    out += "]";
  } else {
    out += nl;
    for (size_t i = 0; i < keybinds.Bindings.size(); ++i) {
      const auto& bind = keybinds.Bindings[i];
      std::vector<std::string> members;
      if (const auto type = static_cast<int32_t>(bind.BindType); type != 0) members.push_back("\"BindType\": " + std::to_string(type));
      if (const auto key = static_cast<int32_t>(bind.Key); key != 0) members.push_back("\"Key\": " + std::to_string(key));
      if (members.empty()) {
        out += "    {}";
      } else {
        out += "    {";
        out += nl;
        for (size_t m = 0; m < members.size(); ++m) {
          out += "      " + members[m];
          if (m + 1 < members.size()) out += ",";
          out += nl;
        }
        out += "    }";
      }
      if (i + 1 < keybinds.Bindings.size()) out += ",";
      out += nl;
    }
    out += "  ]";
  }
  out += nl;
  out += "}";
  return out;
}

Keybinds BindManager::Deserialize(std::string_view text) {
  const std::string decoded = Text::DecodeText(text);
  if (auto refused = JsonLimits::CheckShape(decoded)) throw std::runtime_error(*refused);
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(decoded, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(e.what());
  }
  if (!root.is_object()) throw std::runtime_error("The JSON value could not be converted to Keybinds.");
  Keybinds result;
  const auto bindings = root.find("Bindings");
  if (bindings == root.end() || bindings->is_null()) return result;
  if (!bindings->is_array()) throw std::runtime_error("The JSON value of 'Bindings' could not be converted to a list.");
  result.Bindings.reserve(bindings->size());
  for (const auto& entry : *bindings) {
    if (!entry.is_object()) throw std::runtime_error("The JSON value could not be converted to Keybind.");
    Keybind bind;
    bind.BindType = static_cast<GamepadButton>(ReadMember(entry, "BindType"));
    bind.Key = static_cast<Input::Key>(ReadMember(entry, "Key"));
    result.Bindings.push_back(bind);
  }
  return result;
}

std::optional<std::string> BindManager::ReadKeybindsFile() { return ReadBindingsText(false).text; }

void BindManager::LoadBindings() {
  auto& store = TheStore();
  store.location.store(Location::Working);
  store.savesHeld.store(false);

  bool usedDefaults = false;
  if (!Native::FileExists(KeybindsFile()) && !Native::FileExists(KeybindsPath())) {
    ResetDefaultsInternal(0);
    usedDefaults = true;
  }

  std::filesystem::path from;
  try {
    auto read = ReadBindingsText(/*probe=*/true);
    from = read.from;
    if (!read.text) throw std::runtime_error("Value cannot be null. (Parameter 'json')");
    ReplaceBindings(FirstBindingPerButton(Deserialize(*read.text).Bindings));
  } catch (const PassingReadError& e) {
    // The file is there but could not be read just now: run on the defaults of the style in
    // force, and leave the user's file and settings alone.
    Log::WriteLine("Error loading keybinds settings: {0}", Log::Args{e.what()});
    store.savesHeld.store(true);
    ReplaceBindings(Defaults::KeybindStyles::GetDefault(AppSettings::Default().ModifierStyle()));
    return;
  } catch (const std::exception& e) {
    Log::WriteLine("Error loading keybinds settings: {0}", Log::Args{e.what()});
    if (!from.empty() && Native::FileExists(from)) {
      // Keep the broken file aside before the defaults replace it.
      auto backup = from;
      backup += ".bak";
      const auto copied = Native::CopyFileOver(from, backup);
      if (!copied.ok()) {
        Log::WriteLine("Error saving keybinds settings: {0}", Log::Args{copied.message});
        if (from == KeybindsFile() && copied.status == Native::FileStatus::AccessDenied)
          store.location.store(Location::Fallback);  // the folder takes no writes: keep to the fallback file
        else
          store.savesHeld.store(true);  // never overwrite a file that could not be kept aside
      }
    }
    ResetDefaultsInternal(0);
    usedDefaults = true;
  }
  // Defaults put in force at start-up are a change of the bindings the add-on must learn.
  if (usedDefaults) StampBindingsModified();
}

Input::Key BindManager::GetKey(GamepadButton button) {
  try {
    if (AppSettings::Default().CustomBindings()) {
      auto& store = TheStore();
      std::lock_guard guard(store.lock);
      for (const auto& bind : store.bindings)
        if (bind.BindType == button) return bind.Key;
      return Input::Key::None;
    }
    for (const auto& bind : Defaults::KeybindStyles::GetDefault(AppSettings::Default().ModifierStyle()))
      if (bind.BindType == button) return bind.Key;
  } catch (...) {
  }
  return Input::Key::None;
}

void BindManager::SetKey(GamepadButton button, Input::Key key) {
  {
    auto& store = TheStore();
    std::lock_guard guard(store.lock);
    auto it = std::find_if(store.bindings.begin(), store.bindings.end(), [&](const Keybind& b) { return b.BindType == button; });
    if (it == store.bindings.end())
      throw std::invalid_argument("No binding of button " + std::to_string(static_cast<int32_t>(button)) + " to change.");
    it->Key = key;
  }
  SaveBindings();
  BindingsChanged.Raise(nullptr);
  StampBindingsModified();  // before the writer, which writes only when its file is older
  BindingsStamped.Raise();
}

void BindManager::ResetDefaults(int style) {
  // A reset the user asks for replaces the file knowingly.
  TheStore().savesHeld.store(false);
  ResetDefaultsInternal(style);
}

void BindManager::SaveBindings() {
  auto& store = TheStore();
  std::lock_guard saving(store.saveLock);
  if (store.savesHeld.load()) {
    Log::WriteLine("Error saving keybinds settings: the bindings file could not be read, so it is kept as it is.");
    return;
  }
  std::string text;
  {
    std::lock_guard guard(store.lock);
    text = Serialize(Keybinds{store.bindings});
  }
  if (store.location.load() == Location::Working) {
    const auto written = Native::ReplaceFileAtomically(KeybindsFile(), text);
    if (written.ok()) return;
    if (written.status != Native::FileStatus::AccessDenied) {
      Log::WriteLine("Error saving keybinds settings: {0}", Log::Args{written.message});
      return;
    }
    store.location.store(Location::Fallback);
  }
  const auto written = Native::ReplaceFileAtomically(KeybindsPath(), text);
  if (!written.ok()) Log::WriteLine("Error saving keybinds settings: {0}", Log::Args{written.message});
}

void BindManager::ResetForTesting() {
  auto& store = TheStore();
  std::lock_guard saving(store.saveLock);
  store.location.store(Location::Working);
  store.savesHeld.store(false);
  ReplaceBindings({});
}

std::vector<Keybind> BindManager::CurrentBindings() {
  auto& store = TheStore();
  std::lock_guard guard(store.lock);
  return store.bindings;
}

std::vector<Keybind> BindManager::BindingsInForce() {
  if (AppSettings::Default().CustomBindings()) return CurrentBindings();
  return Defaults::KeybindStyles::GetDefault(AppSettings::Default().ModifierStyle());
}

}  // namespace Korvalin::Keybindings
