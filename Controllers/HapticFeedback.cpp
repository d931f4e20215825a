#include "Controllers/HapticFeedback.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "Controllers/ControllerManager.h"
#include "settings/AppSettings.h"
#include "base/Numeric.h"
#include "game/WoWReader.h"
#include "native/Console.h"

namespace Korvalin::Controllers {

using WoWInfoReader::WoWReader;

namespace {

// A motor strength: clamped to 0..255 before it is narrowed, so a garbage health value can
// never wrap round into a weaker rumble.
uint8_t Strength(float value) {
  const int32_t v = SaturatingInt(value);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

bool HasActiveController() { return ControllerManager::ActiveController() != nullptr; }
void SendRumble(const Rumble& r) { ControllerManager::SendRumble(r.First, r.Second, r.DurationMs); }

}  // namespace

std::optional<Rumble> HealthRumble::Next(int64_t health, int64_t maxHealth, bool damageOn, bool healingOn) {
  const int64_t p = previous_;
  const int64_t pm = previousMax_;
  const int64_t d = p - health;
  std::optional<Rumble> rumble;
  if (damageOn && d >= 1 && pm >= maxHealth && maxHealth >= 1) {
    const float r = static_cast<float>(d) / static_cast<float>(p);
    const Rumble hit{Strength(r * 200.0f + 55.0f), Strength(r * 200.0f + 55.0f), SaturatingInt(r * 2500.0f + 500.0f)};
    rumble = hit;
  } else if (healingOn && d < 0 && p >= 1) {
    int64_t heal = -d;
    const int64_t cap = maxHealth / 25;
    if (heal > cap) heal = cap;
    const float r = static_cast<float>(heal) / static_cast<float>(maxHealth);
    rumble = Rumble{Strength(r * 100.0f + 20.0f), Strength(r * 100.0f + 35.0f), SaturatingInt(r * 1500.0f + 500.0f)};
  }
  previous_ = health;
  previousMax_ = maxHealth;
  return rumble;
}

HapticFeedback::HapticFeedback(bool startLoop) {
  if (!startLoop) return;
  worker_ = std::make_shared<PeriodicWorker>(
      PeriodicWorker::Options{.name = "Rumble feedback", .period = std::chrono::milliseconds(5)},
      PeriodicWorker::Pass([this] { return LoopPass(); }));
  auto wake = [weak = std::weak_ptr<PeriodicWorker>(worker_)] {
    if (auto worker = weak.lock()) worker->Wake();
  };
  attachedToken_ = WoWReader::AttachedChanged().Add(wake);
  switchedToken_ = ControllerManager::ActiveControllerSwitched().Add(wake);
  settingsToken_ = AppSettings::Default().PropertyChanged.Add([wake](const AppSettings&, const std::string&) { wake(); });
  worker_->Start();
}

HapticFeedback::~HapticFeedback() {
  Abort();
  if (!worker_) return;
  WoWReader::AttachedChanged().Remove(attachedToken_);
  ControllerManager::ActiveControllerSwitched().Remove(switchedToken_);
  AppSettings::Default().PropertyChanged.Remove(settingsToken_);
}

void HapticFeedback::Abort() {
  if (worker_) worker_->Stop();
}

bool HapticFeedback::HasWork() { return WoWReader::IsAttached() && HasActiveController(); }

void HapticFeedback::Pass() {
  // Not in the world, or not known (a failed read): no rumble, and a health that cannot be
  // read is none rather than 0.
  if (!WoWReader::IsAttached() || !IsYes(WoWReader::GameState()) || !HasActiveController()) return;
  const auto health = WoWReader::PlayerHealth();
  if (!health) return;
  const auto& settings = AppSettings::Default();
  const auto rumble =
      rule_.Next(health->first, health->second, settings.MemoryVibrationDamage(), settings.MemoryVibrationHealing());
  if (!rumble) return;
  Native::ConsoleWrite("Rumble " + std::to_string(rumble->First) + " " + std::to_string(rumble->Second) + " " +
                       std::to_string(rumble->DurationMs) + "\n");
  SendRumble(*rumble);
}

PeriodicWorker::Next HapticFeedback::LoopPass() {
  try {
    Pass();
  } catch (...) {
    // A failing pass is skipped; the next one tries again.
  }
  // A wake that comes while this pass decides is kept by the worker: the next pass runs.
  return HasWork() ? PeriodicWorker::Next::Period() : PeriodicWorker::Next::WhenWoken();
}

namespace {
std::mutex& InstanceLock() {
  static std::mutex lock;
  return lock;
}
std::unique_ptr<HapticFeedback>& Instance() {
  // The events the instance subscribes to must outlive it: made first, they go last.
  (void)WoWReader::AttachedChanged();
  (void)ControllerManager::ActiveControllerSwitched();
  static std::unique_ptr<HapticFeedback> instance;
  return instance;
}
}  // namespace

void HapticFeedback::Start() {
  std::lock_guard lock(InstanceLock());
  if (!Instance()) Instance() = std::make_unique<HapticFeedback>();
}

void HapticFeedback::Stop() {
  std::unique_ptr<HapticFeedback> stopped;
  {
    std::lock_guard lock(InstanceLock());
    stopped = std::move(Instance());
  }
  stopped.reset();  // aborts and joins outside the lock
}

}  // namespace Korvalin::Controllers
