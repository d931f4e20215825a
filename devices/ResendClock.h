#pragma once
// The resend rule every pad driver's output reports follow, in one place (a plain value, kept
// by whichever thread builds the reports).
#include <chrono>

#include "native/Timer.h"

namespace Brackenfold::InputDevices {

// The resend rule of the output reports: a report that has not changed is sent again once
// a whole period has passed since the last one went out, so a pad that missed one (or let
// its motors run down) gets it again.
class ResendClock {
 public:
  static constexpr Korvalin::Native::Duration Period = std::chrono::milliseconds(4000);

  void Restart(Korvalin::Native::TimePoint now) {
    running_ = true;
    started_ = now;
  }
  void Stop() { running_ = false; }
  bool Running() const { return running_; }
  bool Due(Korvalin::Native::TimePoint now) const { return running_ && now - started_ >= Period; }

 private:
  bool running_ = false;
  Korvalin::Native::TimePoint started_{};
};

}  // namespace Brackenfold::InputDevices
