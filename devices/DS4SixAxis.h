#pragma once
// Motion: calibrated gyroscope and accelerometer samples from the raw report values, a gyro
// offset averaged over the first seconds after start (continuous calibration), and the
// six-axis event. All of it runs on the pad's input thread.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "base/DateTime.h"
#include "base/Event.h"
#include "base/Numeric.h"

namespace Brackenfold {

// A forward declaration is enough for the reference parameters; DS4State.h does the same with
// SixAxis, so neither header includes the other.
class DS4State;

// Truncates toward zero and saturates to the 32-bit range; NaN gives 0.
using Korvalin::SaturatingInt;

class SixAxis {
 public:
  SixAxis() = default;
  SixAxis(int yaw, int pitch, int roll, int aX, int aY, int aZ, double elapsedDelta, std::shared_ptr<SixAxis> prevAxis);
  void populate(int yaw, int pitch, int roll, int aX, int aY, int aZ, double elapsedDelta, std::shared_ptr<SixAxis> prevAxis);
  void copy(const SixAxis& src);

  // AccX, AccY and AccZ divided by 8192.
  double AccXG = 0, AccYG = 0, AccZG = 0;
  // Yaw, Pitch and Roll divided by 16.
  double YawRate = 0, PitchRate = 0, RollRate = 0;
  double ElapsedSeconds = 0;
  // Shared ownership: a sample keeps its predecessor alive, so a cycle would never be freed.
  std::shared_ptr<SixAxis> Previous;
  // The integer values divided by 256 for the gyro and 64 for acceleration, truncated toward zero.
  int32_t YawCoarse = 0, PitchCoarse = 0, RollCoarse = 0;
  int32_t AccXCoarse = 0, AccYCoarse = 0, AccZCoarse = 0;
  int32_t Yaw = 0, Pitch = 0, Roll = 0;
  int32_t AccX = 0, AccY = 0, AccZ = 0;
};

struct SixAxisEventArgs {
  Korvalin::DateTime TimeStamp;
  // The live current sample, not a private copy; the next published report overwrites it, so a
  // handler copies what it wants to keep.
  std::shared_ptr<SixAxis> Sample;
};

// One axis correction: (value - Bias) * Numerator / Denominator. A default entry turns every
// reading into 0, since 0 / 0 is NaN, so it must not be applied before it is filled.
struct CalibData {
  int32_t Bias = 0;
  int32_t Numerator = 0;
  int32_t Denominator = 0;
};

// The clock of the continuous calibration (its timer and averaging windows).
using SixAxisClock = std::chrono::steady_clock;
SixAxisClock::time_point SixAxisNow();
// Replaces the clock (tests drive the calibration with a clock of their own); null restores it.
void SetSixAxisTimeSource(SixAxisClock::time_point (*now)());

class GyroAverageWindow {
 public:
  GyroAverageWindow() { Reset(); }
  void Reset();
  int DurationMs() const;
  bool StopIfElapsed(int ms);
  double GetWeight(int expectedMs) const;

  int32_t SumYaw = 0, SumPitch = 0, SumRoll = 0;
  int32_t SampleCount = 0;
  // StopTime is the last check made while the window was open, not the moment it was closed.
  SixAxisClock::time_point StartTime{}, StopTime{};
};

class DS4SixAxis {
 public:
  // Indexes calibration_, with pitch before yaw, whereas the methods take yaw first.
  enum CalibIndex { Pitch = 0, Yaw = 1, Roll = 2, AccX = 3, AccY = 4, AccZ = 5 };

  DS4SixAxis();

  void setCalibrationData(std::span<const uint8_t> calibData, bool fromUSB);
  bool fixupInvertedGyroAxis();
  void applyCalibs(int& yaw, int& pitch, int& roll, int& accelX, int& accelY, int& accelZ) const;
  void handleSixaxis(std::span<const uint8_t> gyro, std::span<const uint8_t> accel, DS4State& state, double elapsedDelta);
  void handleDS3Sixaxis(std::span<const uint8_t> gyro, std::span<const uint8_t> accel, DS4State& state, double elapsedDelta);
  void PrepareNonDS4SixAxis(int& currentYaw, int& currentPitch, int& currentRoll, int& AccelX, int& AccelY, int& AccelZ);
  void CalcSensorCamples(int& currentYaw, int& currentPitch, int& currentRoll, int& AccelX, int& AccelY, int& AccelZ);
  void FireSixAxisEvent(const SixAxisEventArgs& args);

  void StartContinuousCalibration();
  void StopContinuousCalibration();
  void ResetContinuousCalibration();
  void PushSensorSamples(int yaw, int pitch, int roll);
  void AverageGyro(int& yaw, int& pitch, int& roll);

  bool IsCalibrated() const { return isCalibrated_; }
  const std::array<CalibData, 6>& Calibration() const { return calibration_; }
  // Editing entries through this reference does not re-evaluate IsCalibrated.
  std::array<CalibData, 6>& Calibration() { return calibration_; }
  bool AverageTimerRunning() const { return timerRunning_; }
  // The offsets are 0 until the first averaging period finishes.
  int YawOffset() const { return yawOffset_; }
  int PitchOffset() const { return pitchOffset_; }
  int RollOffset() const { return rollOffset_; }
  const std::shared_ptr<SixAxis>& CurrentSample() const { return currentSample_; }
  const std::shared_ptr<SixAxis>& PreviousSample() const { return previousSample_; }
  const std::array<GyroAverageWindow, 3>& AverageWindows() const { return windows_; }
  int WindowIndex() const { return windowIndex_; }

  // The handle methods fill a sample only while a handler is attached.
  Korvalin::Event<DS4SixAxis*, const SixAxisEventArgs&> SixAxisUpdated;

 private:
  int64_t TimerElapsedMs() const;

  // Both samples exist from construction, so the handle methods use them without a null test.
  std::shared_ptr<SixAxis> previousSample_ = std::make_shared<SixAxis>();
  std::shared_ptr<SixAxis> currentSample_ = std::make_shared<SixAxis>();
  std::array<CalibData, 6> calibration_{};
  std::array<GyroAverageWindow, 3> windows_{};
  bool timerRunning_ = false;
  // Running time from before timerStarted_; the stretch in progress is not included.
  SixAxisClock::duration timerAccumulated_{};
  SixAxisClock::time_point timerStarted_{};
  // The slot being filled, which is the newest window; it moves 0, 2, 1, 0.
  int windowIndex_ = 0;
  int yawOffset_ = 0, pitchOffset_ = 0, rollOffset_ = 0;
  bool isCalibrated_ = false;
};

}  // namespace Brackenfold
