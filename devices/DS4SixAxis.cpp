#include "devices/DS4SixAxis.h"

#include <cmath>
#include <limits>

#include "base/ByteOrder.h"
#include "devices/DS4State.h"
#include "native/Console.h"

namespace Brackenfold {

namespace Le = Korvalin::Le;

namespace {

// Null selects the steady clock. Being atomic, the pointer can be replaced while another thread
// reads it.
std::atomic<SixAxisClock::time_point (*)()> g_timeSource{nullptr};

// 32-bit integer arithmetic wraps, as the pad protocol's reference arithmetic does, and is
// never undefined.
inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// The operand is widened before negation, so -2147483648 wraps back to itself instead of
// overflowing.
inline int32_t Neg(int32_t v) { return Wrap(-static_cast<int64_t>(v)); }
inline int32_t Sub(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) - b); }
inline int32_t Add(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) + b); }

using Korvalin::Le::I16;

// Single-precision numerator / denominator; a zero denominator gives an infinity of the
// numerator's sign (or NaN for 0 / 0), which the saturating conversion then handles.
float Ratio(int32_t numerator, int32_t denominator) {
  if (denominator == 0) {
    if (numerator == 0) return std::numeric_limits<float>::quiet_NaN();
    return numerator > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(numerator) / static_cast<float>(denominator);
}

// Rounds to whole milliseconds, with ties going to the even number in the default rounding mode:
// 4999.5 ms becomes 5000.
double RoundedMs(SixAxisClock::duration d) {
  return std::nearbyint(std::chrono::duration<double, std::milli>(d).count());
}

}  // namespace

SixAxisClock::time_point SixAxisNow() {
  // Loaded once, so the null test and the call use the same pointer even if it is replaced in
  // between.
  auto source = g_timeSource.load();
  return source ? source() : SixAxisClock::now();
}

// Set the source before constructing a DS4SixAxis, whose constructor already takes time stamps; a
// later change subtracts times of two different clocks.
void SetSixAxisTimeSource(SixAxisClock::time_point (*now)()) { g_timeSource.store(now); }

SixAxis::SixAxis(int yaw, int pitch, int roll, int aX, int aY, int aZ, double elapsedDelta, std::shared_ptr<SixAxis> prevAxis) {
  populate(yaw, pitch, roll, aX, aY, aZ, elapsedDelta, std::move(prevAxis));
}

void SixAxis::populate(int yaw, int pitch, int roll, int aX, int aY, int aZ, double elapsedDelta,
                       std::shared_ptr<SixAxis> prevAxis) {
  // Yaw, roll, X and Y change sign here while pitch and Z do not, so callers pass unflipped
  // values. A yaw of 300 gives Yaw -300, YawCoarse -1 (the division truncates toward zero) and
  // YawRate -18.75.
  Yaw = Neg(yaw);
  Pitch = pitch;
  Roll = Neg(roll);
  AccX = Neg(aX);
  AccY = Neg(aY);
  AccZ = aZ;
  YawCoarse = Yaw / 256;
  PitchCoarse = pitch / 256;
  RollCoarse = Roll / 256;
  AccXCoarse = AccX / 64;
  AccYCoarse = AccY / 64;
  AccZCoarse = aZ / 64;
  ElapsedSeconds = elapsedDelta;
  Previous = std::move(prevAxis);
  // These match the scales that calibration produces: an AccY of 4096 becomes 0.5, and 16 gyro
  // counts become a rate of 1.
  constexpr float accScale = 1.0f / 8192;
  constexpr float gyroScale = 0.0625f;
  AccXG = static_cast<float>(AccX) * accScale;
  AccYG = static_cast<float>(AccY) * accScale;
  AccZG = static_cast<float>(AccZ) * accScale;
  YawRate = static_cast<float>(Yaw) * gyroScale;
  PitchRate = static_cast<float>(Pitch) * gyroScale;
  RollRate = static_cast<float>(Roll) * gyroScale;
}

// Previous is copied as a shared pointer, so both samples then refer to the same predecessor
// object.
void SixAxis::copy(const SixAxis& src) {
  if (&src == this) return;
  *this = src;
  // Copying the sample whose predecessor is this one would make this sample its own
  // predecessor, a reference cycle that keeps it alive after its owner is gone.
  if (Previous.get() == this) Previous.reset();
}

void GyroAverageWindow::Reset() {
  SumYaw = SumPitch = SumRoll = 0;
  SampleCount = 0;
  // Equal start and stop times give a new window the duration 0, which AverageGyro skips.
  StartTime = StopTime = SixAxisNow();
}

int GyroAverageWindow::DurationMs() const { return static_cast<int>(RoundedMs(StopTime - StartTime)); }

// While the window is still open this moves StopTime up to now. Once `ms` is reached StopTime
// stays at the last call inside the window, so a window checked with 5000 never measures more than
// 4999 ms.
bool GyroAverageWindow::StopIfElapsed(int ms) {
  const auto now = SixAxisNow();
  const double elapsed = RoundedMs(now - StartTime);
  const bool result = elapsed >= ms;
  if (!result) StopTime = now;
  return result;
}

double GyroAverageWindow::GetWeight(int expectedMs) const {
  // Avoids a division by zero; otherwise a 2500 ms window against 5000 expected weighs 0.5, capped
  // at 1.
  if (expectedMs == 0) return 0.0;
  return std::min(1.0, static_cast<double>(DurationMs()) / expectedMs);
}

// The timer runs from construction, so the first reports handled already feed the offset average.
DS4SixAxis::DS4SixAxis() { StartContinuousCalibration(); }

void DS4SixAxis::setCalibrationData(std::span<const uint8_t> calibData, bool fromUSB) {
  // The last field read is the 16-bit value at offset 33, which ends at byte 34.
  if (calibData.size() < 35) return;  // not a calibration report: keep what we have
  const int pitchBias = I16(calibData, 1), yawBias = I16(calibData, 3), rollBias = I16(calibData, 5);
  int pitchPlus, pitchMinus, yawPlus, yawMinus, rollPlus, rollMinus;
  // The two layouts hold the same six values in a different order: all plus values before the
  // minus values here, plus and minus side by side for USB.
  if (!fromUSB) {
    pitchPlus = I16(calibData, 7);
    yawPlus = I16(calibData, 9);
    rollPlus = I16(calibData, 11);
    pitchMinus = I16(calibData, 13);
    yawMinus = I16(calibData, 15);
    rollMinus = I16(calibData, 17);
  } else {
    pitchPlus = I16(calibData, 7);
    pitchMinus = I16(calibData, 9);
    yawPlus = I16(calibData, 11);
    yawMinus = I16(calibData, 13);
    rollPlus = I16(calibData, 15);
    rollMinus = I16(calibData, 17);
  }
  const int gyroSpeedPlus = I16(calibData, 19), gyroSpeedMinus = I16(calibData, 21);
  // The factor 16 is undone by gyroScale (1/16) in populate. Speeds of 500 and 500 give 16000;
  // with plus 8000 and minus -8000 the ratio is 1, so 160 counts above the bias become a rate of
  // magnitude 10.
  const int gyroSpeed2x = (gyroSpeedPlus + gyroSpeedMinus) * 16;

  calibration_[Pitch] = {pitchBias, gyroSpeed2x, pitchPlus - pitchMinus};
  calibration_[Yaw] = {yawBias, gyroSpeed2x, yawPlus - yawMinus};
  calibration_[Roll] = {rollBias, gyroSpeed2x, rollPlus - rollMinus};

  auto accel = [&](CalibIndex index, size_t at) {
    const int plus = I16(calibData, at), minus = I16(calibData, at + 2);
    const int range = plus - minus;
    // Centres the range on zero and stretches it to 16384 counts, so plus lands near 8192 and
    // minus near -8192. With plus 8100 and minus -8300 the range is 16400 and the bias -100, and a
    // raw 8100 becomes 8200 * 16384 / 16400 = 8192.
    calibration_[index] = {plus - range / 2, 16384, range};
    return range;
  };
  accel(AccX, 23);
  accel(AccY, 27);
  const int accZRange = accel(AccZ, 31);

  // Recomputed for each accepted report, so a later one with a zero among these four turns
  // calibration off again and the handlers pass readings on unscaled.
  isCalibrated_ = calibration_[Pitch].Denominator != 0 && calibration_[Yaw].Denominator != 0 &&
                  calibration_[Roll].Denominator != 0 && accZRange != 0;
}

bool DS4SixAxis::fixupInvertedGyroAxis() {
  auto& yaw = calibration_[Yaw];
  // A negative yaw range counts as inverted only if the speed is positive and the other two gyro
  // ranges are positive too. After the flip the test no longer holds, so a second call returns
  // false.
  if (yaw.Numerator > 0 && yaw.Denominator < 0 && calibration_[Pitch].Denominator > 0 &&
      calibration_[Roll].Denominator > 0) {
    yaw.Denominator = Neg(yaw.Denominator);
    return true;
  }
  return false;
}

void DS4SixAxis::applyCalibs(int& yaw, int& pitch, int& roll, int& accelX, int& accelY, int& accelZ) const {
  auto apply = [](int& v, const CalibData& c) {
    // The bias comes off before scaling. A reading equal to the bias gives 0, even with an
    // infinite ratio, because 0 times infinity is NaN and that converts to 0.
    v = SaturatingInt(static_cast<float>(Sub(v, c.Bias)) * Ratio(c.Numerator, c.Denominator));
  };
  apply(pitch, calibration_[Pitch]);
  apply(yaw, calibration_[Yaw]);
  apply(roll, calibration_[Roll]);
  apply(accelX, calibration_[AccX]);
  apply(accelY, calibration_[AccY]);
  apply(accelZ, calibration_[AccZ]);
}

void DS4SixAxis::handleSixaxis(std::span<const uint8_t> gyro, std::span<const uint8_t> accel, DS4State& state,
                               double elapsedDelta) {
  if (gyro.size() < 6 || accel.size() < 6) return;
  // The gyro bytes hold pitch first, then yaw, then roll, unlike the argument order used in the
  // calls below.
  int currentYaw = I16(gyro, 2), currentPitch = I16(gyro, 0), currentRoll = I16(gyro, 4);
  int accelX = I16(accel, 0), accelY = I16(accel, 2), accelZ = I16(accel, 4);
  // Calibration precedes averaging so that the offsets are in calibrated units, and averaging
  // precedes the subtraction so that old offsets do not distort the new mean.
  if (isCalibrated_) applyCalibs(currentYaw, currentPitch, currentRoll, accelX, accelY, accelZ);
  if (timerRunning_) CalcSensorCamples(currentYaw, currentPitch, currentRoll, accelX, accelY, accelZ);
  currentYaw = Sub(currentYaw, yawOffset_);
  currentPitch = Sub(currentPitch, pitchOffset_);
  currentRoll = Sub(currentRoll, rollOffset_);
  // An all-zero acceleration publishes nothing, though its gyro values have already been averaged.
  // Without handlers the state keeps the motion sample it had.
  if ((accelX != 0 || accelY != 0 || accelZ != 0) && SixAxisUpdated.HasHandlers()) {
    // The old values must be saved before populate overwrites them. copy also cuts the link back
    // to previousSample_ itself, so the history stays one sample deep.
    previousSample_->copy(*currentSample_);
    currentSample_->populate(currentYaw, currentPitch, currentRoll, accelX, accelY, accelZ, elapsedDelta, previousSample_);
    SixAxisEventArgs args{state.ReadTime, currentSample_};
    state.MotionSample = currentSample_;
    SixAxisUpdated.Raise(this, args);
  }
}

void DS4SixAxis::handleDS3Sixaxis(std::span<const uint8_t> gyro, std::span<const uint8_t> accel, DS4State& state,
                                  double elapsedDelta) {
  if (gyro.size() < 2 || accel.size() < 6) return;
  // Just one gyro axis is read, so two bytes suffice; pitch and roll start from zero.
  int currentYaw = I16(gyro, 0), currentPitch = 0, currentRoll = 0;
  int accelX = I16(accel, 0), accelY = I16(accel, 2), accelZ = I16(accel, 4);
  // The reading is centred on 512, and 123 steps make 90 * 16 counts: 635 gives 1440, a rate of
  // magnitude 90 after populate.
  currentYaw = SaturatingInt(static_cast<float>((currentYaw - 512) * 90 * 16) / 123.0f);
  // Also centred on 512 but with the direction reversed: 399 gives 113 * 8192 / 113 = 8192, which
  // is magnitude 1 in populate's scale.
  auto acc = [](int v) { return SaturatingInt(static_cast<float>((512 - v) * 8192) / 113.0f); };
  accelX = acc(accelX);
  accelY = acc(accelY);
  accelZ = acc(accelZ);
  // Y and Z trade places in this call and in the ones below. All of them must keep the same swap,
  // or a value would be scaled as one axis and published as another.
  if (isCalibrated_) applyCalibs(currentYaw, currentPitch, currentRoll, accelX, accelZ, accelY);
  if (timerRunning_) CalcSensorCamples(currentYaw, currentPitch, currentRoll, accelX, accelZ, accelY);
  currentYaw = Sub(currentYaw, yawOffset_);
  currentPitch = Sub(currentPitch, pitchOffset_);
  currentRoll = Sub(currentRoll, rollOffset_);
  if ((accelX != 0 || accelY != 0 || accelZ != 0) && SixAxisUpdated.HasHandlers()) {
    previousSample_->copy(*currentSample_);
    currentSample_->populate(currentYaw, currentPitch, currentRoll, accelX, accelZ, accelY, elapsedDelta, previousSample_);
    SixAxisEventArgs args{state.ReadTime, currentSample_};
    state.MotionSample = currentSample_;
    SixAxisUpdated.Raise(this, args);
  }
}

// Samples and subtracts the offsets in place, without applying calibration or raising an event;
// the acceleration comes back unchanged.
void DS4SixAxis::PrepareNonDS4SixAxis(int& currentYaw, int& currentPitch, int& currentRoll, int& AccelX, int& AccelY,
                                      int& AccelZ) {
  if (timerRunning_) CalcSensorCamples(currentYaw, currentPitch, currentRoll, AccelX, AccelY, AccelZ);
  currentYaw = Sub(currentYaw, yawOffset_);
  currentPitch = Sub(currentPitch, pitchOffset_);
  currentRoll = Sub(currentRoll, rollOffset_);
}

void DS4SixAxis::CalcSensorCamples(int& currentYaw, int& currentPitch, int& currentRoll, int&, int&, int&) {
  PushSensorSamples(currentYaw, currentPitch, currentRoll);
  // The current sample is pushed before this test, so it is already in a window when the average
  // is taken.
  if (TimerElapsedMs() > 5000) {
    timerAccumulated_ += SixAxisNow() - timerStarted_;
    timerRunning_ = false;
    // Passes the offsets by reference, so they change only if some window has weight. The caller
    // subtracts them afterwards, which makes them effective from this same report.
    AverageGyro(yawOffset_, pitchOffset_, rollOffset_);
  }
}

void DS4SixAxis::FireSixAxisEvent(const SixAxisEventArgs& args) {
  if (SixAxisUpdated.HasHandlers()) SixAxisUpdated.Raise(this, args);
}

int64_t DS4SixAxis::TimerElapsedMs() const {
  // Adds the finished running time to the stretch in progress, so the total can be read whether or
  // not the timer runs.
  auto total = timerAccumulated_;
  if (timerRunning_) total += SixAxisNow() - timerStarted_;
  return std::chrono::duration_cast<std::chrono::milliseconds>(total).count();
}

void DS4SixAxis::StartContinuousCalibration() {
  // Windows are emptied even if the timer is already running, but accumulated time and the present
  // offsets are kept.
  for (auto& w : windows_) w = GyroAverageWindow();
  if (!timerRunning_) {
    timerStarted_ = SixAxisNow();
    timerRunning_ = true;
  }
}

// Discards samples and elapsed time but leaves the offsets, so readings continue to be corrected
// by the last result.
void DS4SixAxis::StopContinuousCalibration() {
  timerRunning_ = false;
  timerAccumulated_ = {};
  for (auto& w : windows_) w.Reset();
}

void DS4SixAxis::ResetContinuousCalibration() {
  // Stopping first zeroes the accumulated time; starting alone would count on from the old total.
  StopContinuousCalibration();
  StartContinuousCalibration();
}

void DS4SixAxis::PushSensorSamples(int yaw, int pitch, int roll) {
  GyroAverageWindow* w = &windows_[static_cast<size_t>(windowIndex_)];
  // A full window is closed before the sample is counted, so this sample becomes the first of the
  // next window.
  if (w->StopIfElapsed(5000)) {
    Korvalin::Native::ConsoleWrite("GyroAvg[" + std::to_string(windowIndex_) +
                                   "], numSamples: " + std::to_string(w->SampleCount) + "\n");
    // Adding 2 modulo 3 steps backwards, 0, 2, 1, 0, so the slots after the current one hold ever
    // older windows. The slot reused here is the oldest.
    windowIndex_ = (windowIndex_ + 2) % 3;
    w = &windows_[static_cast<size_t>(windowIndex_)];
    w->Reset();
  }
  w->SampleCount = Add(w->SampleCount, 1);
  w->SumYaw = Add(w->SumYaw, yaw);
  w->SumPitch = Add(w->SumPitch, pitch);
  w->SumRoll = Add(w->SumRoll, roll);
}

void DS4SixAxis::AverageGyro(int& yaw, int& pitch, int& roll) {
  double totalWeight = 0.0, sumYaw = 0.0, sumPitch = 0.0, sumRoll = 0.0;
  int wanted = 5000;
  // Walks from the newest window to the oldest until 5000 ms are covered.
  for (int i = 0; i < 3 && wanted > 0; ++i) {
    const auto& w = windows_[static_cast<size_t>((windowIndex_ + i) % 3)];
    const int duration = w.DurationMs();
    // Skips unused windows, whose zero count would break the division below, and one just opened.
    // If a sample at 5003 ms opens a new window, the mean comes from the window before it.
    if (w.SampleCount == 0 || duration == 0) continue;
    double weight;
    if (wanted < duration) {
      // Counts just the share of this window that is still needed. After a 2000 ms window (weight
      // 0.4) 3000 ms are wanted, so a 4990 ms window weighs 3000 / 4990, about 0.6.
      weight = static_cast<float>(wanted) / static_cast<float>(duration);
      wanted = 0;
    } else {
      weight = w.GetWeight(5000);
      wanted -= duration;
    }
    // Integer means of the window, then weighted.
    sumYaw += (w.SumYaw / w.SampleCount) * weight;
    sumPitch += (w.SumPitch / w.SampleCount) * weight;
    sumRoll += (w.SumRoll / w.SampleCount) * weight;
    totalWeight += weight;
  }
  // Dividing by the total weight makes short coverage still yield a true mean. With no usable
  // window the caller's values stay untouched.
  if (totalWeight > 0.0) {
    yaw = SaturatingInt(sumYaw / totalWeight);
    pitch = SaturatingInt(sumPitch / totalWeight);
    roll = SaturatingInt(sumRoll / totalWeight);
  }
}

}  // namespace Brackenfold
