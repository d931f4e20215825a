#include "ConsolePort/BindWriter.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConsolePort/BindDictionary.h"
#include "Controllers/ControllerManager.h"
#include "Overlay/TallyrigOverlay.h"
#include "settings/AppSettings.h"
#include "bindings/BindManager.h"
#include "settings/Log.h"
#include "base/Text.h"
#include "embedded/TallyrigLuaTemplate.h"
#include "game/ProcessManager.h"
#include "game/WoWInput.h"
#include "native/File.h"
#include "native/FileTime.h"
#include "native/Timer.h"

namespace Korvalin::ConsolePort {

namespace {

using Input::Key;

std::mutex& WriteLock() {
  static std::mutex lock;
  return lock;
}

// The family of the last active controller since the writer started. A controller that goes
// away leaves it as it was: only another family changes the type the file names, so a pad
// that drops out and comes back costs no rewrite and no reload.
class RememberedFamily {
 public:
  std::optional<Controllers::GamepadType> Get() const {
    const int32_t value = family_.load(std::memory_order_acquire);
    if (value == kNone) return std::nullopt;
    return static_cast<Controllers::GamepadType>(value);
  }
  void Set(Controllers::GamepadType type) { family_.store(static_cast<int32_t>(type), std::memory_order_release); }
  void Forget() { family_.store(kNone, std::memory_order_release); }

 private:
  static constexpr int32_t kNone = -1;
  std::atomic<int32_t> family_{kNone};
};
RememberedFamily& LastFamily() {
  static RememberedFamily family;
  return family;
}

// The subscriptions of Start, removed by Stop.
struct Subscriptions {
  std::mutex lock;
  bool started = false;
  Event<>::Token gameFound = 0;
  Event<>::Token bindingsStamped = 0;
  Event<Controllers::ControllerManager::ControllerPtr>::Token activeControllerSet = 0;
};
Subscriptions& TheSubscriptions() {
  static Subscriptions subscriptions;
  return subscriptions;
}

// Reload chords in flight; each future's destructor waits for its chord.
// A chord in flight: its thread and whether it has finished (then it joins at once).
struct Chord {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  Chord() = default;
  Chord(Chord&&) = default;
  Chord& operator=(Chord&&) = default;
  ~Chord() {
    if (thread.joinable()) thread.join();
  }
};
struct Chords {
  std::mutex lock;
  std::vector<Chord> running;
};
Chords& TheChords() {
  static Chords chords;
  return chords;
}

// The chord goes to the game's window whatever InputDirectKeyboard says.
void SendKey(Key key, bool down) {
  if (down)
    WorldOfWarcraft::WoWInput::SendKeyDown(key, true);
  else
    WorldOfWarcraft::WoWInput::SendKeyUp(key, true);
}

void ReloadChord() {
  using namespace std::chrono_literals;
  SendKey(Key::LeftAlt, true);
  SendKey(Key::LeftCtrl, true);
  SendKey(Key::LeftShift, true);
  Native::SleepFor(50ms);
  SendKey(Key::F12, true);
  Native::SleepFor(50ms);
  SendKey(Key::F12, false);
  SendKey(Key::LeftShift, false);
  SendKey(Key::LeftCtrl, false);
  SendKey(Key::LeftAlt, false);
}

void StartChord() {
  auto& chords = TheChords();
  std::lock_guard lock(chords.lock);
  std::erase_if(chords.running, [](const Chord& c) { return c.done->load(); });
  Chord chord;
  chord.thread = std::thread([done = chord.done] {
    try {
      ReloadChord();
    } catch (...) {
      // A chord that fails to send leaves nothing held that it did not release.
    }
    done->store(true);
  });
  chords.running.push_back(std::move(chord));
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The file is our output for the current bindings (same id line) but its type line differs:
// the controller family changed since it was written. While no family is known (no
// controller was active since the start) the type makes nothing stale: no pad is no change.
bool TypeIsStale(const std::string& existing, const std::string& fresh) {
  if (!LastFamily().Get()) return false;
  constexpr size_t kIdLine = 22, kTypeLine = 23;
  const auto a = Lines(existing);
  const auto b = Lines(fresh);
  if (a.size() <= kTypeLine || b.size() <= kTypeLine) return false;
  return a[kIdLine] == b[kIdLine] && a[kTypeLine] != b[kTypeLine];
}

void Write() {
  const auto game = WorldOfWarcraft::ProcessManager::GameProcess();
  if (!game) return;
  const std::filesystem::path folder = game->MainModuleFileName().parent_path();
  if (folder.empty()) return;
  const std::filesystem::path path = BindWriter::AddonFilePath(folder);
  const auto stamp = Native::GetFileStamp(path);
  if (!stamp) return;

  auto& settings = AppSettings::Default();
  if (!settings.ExportBindings()) {
    Log::WriteLine("Clearing ConsolePort bindings at {0}", {Text::PathToUtf8(path)});
    Native::ReplaceFileAtomically(path, "");
    return;
  }

  const auto inputs = BindDictionary::CurrentInputs();
  const bool outdated = stamp->size == 0 || stamp->lastWriteUtcTicks < BindDictionary::ToUtcTicks(inputs.BindingsModified);
  std::string text;
  if (outdated) {
    Log::WriteLine("Writing ConsolePort bind configuration to {0}", {Text::PathToUtf8(path)});
    text = BindDictionary(inputs).FillTemplate(BindWriter::Template());
  } else {
    text = BindDictionary(inputs).FillTemplate(BindWriter::Template());
    const auto existing = Native::ReadWholeFile(path);
    if (!existing.ok() || !TypeIsStale(existing.data, text)) return;
    Log::WriteLine("Writing ConsolePort bind configuration to {0}", {Text::PathToUtf8(path)});
  }
  // The whole text is built first and replaces the file in one step: a failure never
  // leaves a half-written file for the add-on to load.
  if (!Native::ReplaceFileAtomically(path, text).ok()) return;

  Overlay::OverlayNotification toast;
  toast.Header = "Settings updated";
  toast.Content = "Your ConsolePort settings have been updated. Reload your user interface to activate your changes.";
  toast.Duration = 10000;
  toast.UniqueID = "CP_UPDATED";
  Overlay::TallyrigOverlay::Instance().PopupNotification(toast);
  StartChord();
}

}  // namespace

BindDictionary::Inputs BindDictionary::CurrentInputs() {
  const auto& settings = AppSettings::Default();
  Inputs inputs;
  for (const auto& b : Keybindings::BindManager::BindingsInForce())
    inputs.Bindings.push_back({b.BindType, static_cast<int32_t>(b.Key)});
  if (const auto active = Controllers::ControllerManager::ActiveController())
    inputs.ActiveType = active->Type();
  else
    inputs.ActiveType = LastFamily().Get();
  inputs.ButtonStyle = settings.ButtonStyle();
  inputs.BindingsModified = settings.BindingsModified();
  return inputs;
}

void BindWriter::WriteBinds() {
  std::lock_guard lock(WriteLock());
  try {
    if (const auto active = Controllers::ControllerManager::ActiveController()) LastFamily().Set(active->Type());
    Write();
  } catch (...) {
    // Any failure ends the call quietly; the file is replaced whole or not at all.
  }
}

void BindWriter::Start() {
  auto& s = TheSubscriptions();
  std::lock_guard lock(s.lock);
  if (s.started) return;
  s.started = true;
  LastFamily().Forget();
  s.gameFound = WorldOfWarcraft::ProcessManager::GameFound().Add([] { WriteBinds(); });
  s.bindingsStamped = Keybindings::BindManager::BindingsStamped.Add([] { WriteBinds(); });
  s.activeControllerSet =
      Controllers::ControllerManager::ActiveControllerSet().Add([](const Controllers::ControllerManager::ControllerPtr&) { WriteBinds(); });
}

void BindWriter::Stop() {
  {
    auto& s = TheSubscriptions();
    std::lock_guard lock(s.lock);
    if (!s.started) return;
    s.started = false;
    WorldOfWarcraft::ProcessManager::GameFound().Remove(s.gameFound);
    Keybindings::BindManager::BindingsStamped.Remove(s.bindingsStamped);
    Controllers::ControllerManager::ActiveControllerSet().Remove(s.activeControllerSet);
  }
  // No chord outlives the writer: the program's end never cuts one short or races it.
  WaitForChords();
}

std::filesystem::path BindWriter::AddonFilePath(const std::filesystem::path& gameFolder) {
  return gameFolder / "Interface" / "AddOns" / "ConsolePort" / "Controllers" / "Tallyrig.lua";
}

std::string_view BindWriter::Template() { return Embedded::TallyrigLuaTemplate; }

void BindWriter::WaitForChords() {
  std::vector<Chord> running;
  {
    std::lock_guard lock(TheChords().lock);
    running.swap(TheChords().running);
  }
  running.clear();  // each joins its chord's thread
}

}  // namespace Korvalin::ConsolePort
