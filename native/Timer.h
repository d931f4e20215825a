#pragma once
// Timer resolution. Windows rounds every sleep and timed wait up to the system timer tick,
// about 15.6 ms unless a program asks for a finer one; the 1 ms, 5 ms and 25 ms loops of the
// engine hold a TimerResolution for their lifetime so that they run at their periods.
namespace Korvalin::Native {

class TimerResolution {
 public:
  TimerResolution();   // asks for a 1 ms timer resolution
  ~TimerResolution();  // gives the request back
  TimerResolution(const TimerResolution&) = delete;
  TimerResolution& operator=(const TimerResolution&) = delete;

 private:
  bool raised_ = false;
};

}  // namespace Korvalin::Native
