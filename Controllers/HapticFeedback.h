#pragma once
// Rumble feedback: the active controller rumbles when the player's health drops (hard, both
// motors alike) or rises (a short, light pulse), with strength and duration growing with
// the size of the change. Health comes from the game memory reader.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <thread>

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

  // Ends the loop at the start of its next pass; it cannot be restarted.
  void Abort();

  // One pass of the loop: reads the health when the reader is attached, the game world is
  // shown and a controller is active, and sends the rumble that follows.
  void Pass();

  // The process-wide instance the input mapper uses: Start creates it when none runs, Stop
  // aborts and joins it.
  static void Start();
  static void Stop();

 private:
  void FeedbackThread(std::stop_token token);

  HealthRumble rule_;
  std::stop_source cancellation_;
  std::jthread thread_;
};

}  // namespace Korvalin::Controllers
