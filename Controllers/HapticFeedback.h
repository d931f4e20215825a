#pragma once
// Rumble feedback: the active controller rumbles when the player's health drops (hard, both
// motors alike) or rises (a short, light pulse), with strength and duration growing with
// the size of the change. Health comes from the game memory reader.
//
// The loop reads every 5 ms while it has something to read (the reader is attached and a
// controller is active) and otherwise sleeps until the reader attaches or detaches, the
// active controller changes or a setting changes.
#include <cstdint>
#include <memory>
#include <optional>

#include "base/Event.h"
#include "base/PeriodicWorker.h"

namespace Korvalin::Controllers {

struct Rumble {
  uint8_t First = 0;
  uint8_t Second = 0;
  int32_t DurationMs = 0;
  friend bool operator==(const Rumble&, const Rumble&) = default;
};

// The health-to-rumble rule with its memory of the previous reading.
class HealthRumble {
 public:
  // One reading (current, maximum). Returns the rumble it causes, if any, and remembers the
  // reading as the previous one either way.
  std::optional<Rumble> Next(int64_t health, int64_t maxHealth, bool damageOn, bool healingOn);
  int64_t PreviousHealth() const { return previous_; }
  int64_t PreviousMaxHealth() const { return previousMax_; }

 private:
  int64_t previous_ = 0;
  int64_t previousMax_ = 0;
};

class HapticFeedback {
 public:
  // Starts the feedback loop (a 5 ms pass) at once; with `startLoop` false the passes are
  // left to the caller.
  explicit HapticFeedback(bool startLoop = true);
  // Aborts and joins the loop.
  ~HapticFeedback();
  HapticFeedback(const HapticFeedback&) = delete;
  HapticFeedback& operator=(const HapticFeedback&) = delete;

  // Ends the loop, waiting for a pass in progress; it cannot be restarted.
  void Abort();

  // One pass of the loop: reads the health when the reader is attached, the game world is
  // shown and a controller is active, and sends the rumble that follows.
  void Pass();
  // The loop keeps its period: the reader is attached and a controller is active. Whether
  // the game world is shown is only known by reading it.
  static bool HasWork();

  // The process-wide instance the input mapper uses: Start creates it when none runs, Stop
  // aborts and joins it.
  static void Start();
  static void Stop();

 private:
  PeriodicWorker::Next LoopPass();

  HealthRumble rule_;
  // Shared with the wake handlers, which may still be running a raise when this object goes.
  std::shared_ptr<PeriodicWorker> worker_;
  Event<>::Token attachedToken_ = 0, switchedToken_ = 0;
  uint64_t settingsToken_ = 0;
};

}  // namespace Korvalin::Controllers
