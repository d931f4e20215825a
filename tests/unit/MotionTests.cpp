// Motion: sample conversions, calibration tables from both report orders, degenerate
// calibration, saturating conversions, the DualShock 3 path and continuous calibration.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "devices/DS4SixAxis.h"
#include "devices/DS4State.h"
#include "native/sim/SimConsole.h"

using namespace Brackenfold;
using Bytes = std::vector<uint8_t>;

namespace {

// A clock the tests move by hand.
SixAxisClock::time_point g_now{};
SixAxisClock::time_point FakeNow() { return g_now; }

class Motion : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = SixAxisClock::time_point{} + std::chrono::hours(1);
    SetSixAxisTimeSource(&FakeNow);
  }
  void TearDown() override {
    SetSixAxisTimeSource(nullptr);
    Korvalin::Native::Sim::TakeConsoleOutput();
  }
};

Bytes Le16s(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return out;
}

// A calibration report: biases, six gyro limits in the given order, speeds, accel limits.
Bytes Calibration(std::initializer_list<int> values) {
  Bytes r{0x02};
  const Bytes body = Le16s(values);
  r.insert(r.end(), body.begin(), body.end());
  r.resize(41, 0);
  return r;
}

}  // namespace

TEST_F(Motion, SampleConversions) {
  SixAxis s(300, 512, 64, 100, -200, 8192, 0.004, nullptr);
  EXPECT_EQ(s.Yaw, -300);
  EXPECT_EQ(s.YawCoarse, -1);
  EXPECT_DOUBLE_EQ(s.YawRate, -18.75);
  EXPECT_EQ(s.Pitch, 512);
  EXPECT_EQ(s.PitchCoarse, 2);
  EXPECT_EQ(s.Roll, -64);
  EXPECT_EQ(s.AccX, -100);
  EXPECT_EQ(s.AccXCoarse, -1);
  EXPECT_EQ(s.AccY, 200);
  EXPECT_EQ(s.AccZ, 8192);
  EXPECT_EQ(s.AccZCoarse, 128);
  EXPECT_DOUBLE_EQ(s.AccZG, 1.0);
  EXPECT_DOUBLE_EQ(s.ElapsedSeconds, 0.004);
  s.populate(-255, 0, 0, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(s.YawCoarse, 0);  // truncation toward zero
  s.populate(std::numeric_limits<int>::min(), 0, 0, 0, 0, 0, 0, nullptr);  // no overflow trap
  SixAxis copy;
  copy.copy(s);
  EXPECT_EQ(copy.Yaw, s.Yaw);
}

TEST_F(Motion, SaturatingConversion) {
  EXPECT_EQ(SaturatingInt(1.9), 1);
  EXPECT_EQ(SaturatingInt(-1.9), -1);
  EXPECT_EQ(SaturatingInt(std::nan("")), 0);
  EXPECT_EQ(SaturatingInt(1e12), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(SaturatingInt(-1e12), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(SaturatingInt(std::numeric_limits<double>::infinity()), std::numeric_limits<int32_t>::max());
}

TEST_F(Motion, CalibrationOrdersAndApplication) {
  // Bytes 7-18 hold 1000, 2000, 3000, -1000, -2000, -3000.
  const Bytes report =
      Calibration({10, 20, 30, 1000, 2000, 3000, -1000, -2000, -3000, 500, 500, 8192, -8192, 8000, -8000, 8300, -8100});
  DS4SixAxis bt, usb;
  bt.setCalibrationData(report, false);
  usb.setCalibrationData(report, true);
  ASSERT_TRUE(bt.IsCalibrated());
  ASSERT_TRUE(usb.IsCalibrated());
  // Bluetooth: pitch +1000/-1000, yaw +2000/-2000, roll +3000/-3000.
  EXPECT_EQ(bt.Calibration()[DS4SixAxis::Pitch].Denominator, 2000);
  EXPECT_EQ(bt.Calibration()[DS4SixAxis::Yaw].Denominator, 4000);
  // USB: pitch +1000/+2000, yaw +3000/-1000, roll -2000/-3000.
  EXPECT_EQ(usb.Calibration()[DS4SixAxis::Pitch].Denominator, -1000);
  EXPECT_EQ(usb.Calibration()[DS4SixAxis::Yaw].Denominator, 4000);
  EXPECT_EQ(usb.Calibration()[DS4SixAxis::Roll].Denominator, 1000);
  for (const auto& axis : {DS4SixAxis::Pitch, DS4SixAxis::Yaw, DS4SixAxis::Roll})
    EXPECT_EQ(bt.Calibration()[axis].Numerator, 1000 * 16);
  EXPECT_EQ(bt.Calibration()[DS4SixAxis::AccZ].Bias, 8300 - 8200);
  EXPECT_EQ(bt.Calibration()[DS4SixAxis::AccZ].Numerator, 16384);
  EXPECT_EQ(bt.Calibration()[DS4SixAxis::AccZ].Denominator, 16400);

  int yaw = 2020, pitch = 10, roll = 30, ax = 0, ay = 0, az = 8300;
  bt.applyCalibs(yaw, pitch, roll, ax, ay, az);
  EXPECT_EQ(yaw, 8000);  // (2020 - 20) * 16000 / 4000
  EXPECT_EQ(pitch, 0);
  EXPECT_EQ(roll, 0);
  EXPECT_EQ(az, static_cast<int>(8200.0f * (16384.0f / 16400.0f)));
}

TEST_F(Motion, DegenerateCalibrationIsSafe) {
  // Equal pitch limits: not calibrated. Zero accelerometer X range: saturated, never undefined.
  DS4SixAxis axis;
  axis.setCalibrationData(Calibration({0, 0, 0, 500, 500, 500, 500, -500, -500, 1, 1, 100, 100, 0, -10, 10, -10}), false);
  EXPECT_FALSE(axis.IsCalibrated());
  axis.Calibration()[DS4SixAxis::Pitch].Denominator = 1;  // force use of the table
  int yaw = 0, pitch = 0, roll = 0, ax = 105, ay = 0, az = 0;
  axis.applyCalibs(yaw, pitch, roll, ax, ay, az);
  EXPECT_EQ(ax, std::numeric_limits<int32_t>::max());  // (105 - 100) * (16384 / 0)
  int axLow = 95;
  axis.applyCalibs(yaw, pitch, roll, axLow, ay, az);
  EXPECT_EQ(axLow, std::numeric_limits<int32_t>::min());
  int ax0 = 100;  // bias 100: 0 * infinity is NaN, which becomes 0
  axis.applyCalibs(yaw, pitch, roll, ax0, ay, az);
  EXPECT_EQ(ax0, 0);
  // A report too short to be a calibration report changes nothing.
  DS4SixAxis other;
  other.setCalibrationData(Bytes{0x02, 1, 2}, true);
  EXPECT_FALSE(other.IsCalibrated());
}

TEST_F(Motion, InvertedYawFixUp) {
  DS4SixAxis axis;
  auto& c = axis.Calibration();
  c[DS4SixAxis::Yaw] = {0, 32000, -1000};
  c[DS4SixAxis::Pitch] = {0, 32000, 1000};
  c[DS4SixAxis::Roll] = {0, 32000, 1000};
  EXPECT_TRUE(axis.fixupInvertedGyroAxis());
  EXPECT_EQ(c[DS4SixAxis::Yaw].Denominator, 1000);
  EXPECT_FALSE(axis.fixupInvertedGyroAxis());
}

TEST_F(Motion, SamplesAndEvents) {
  DS4SixAxis axis;
  DS4State state;
  int events = 0;
  axis.SixAxisUpdated.Add([&](DS4SixAxis*, const SixAxisEventArgs&) { ++events; });
  const Bytes gyro = Le16s({100, -200, 300});  // pitch, yaw, roll
  axis.handleSixaxis(gyro, Le16s({0, 0, 0}), state, 0.01);
  EXPECT_EQ(events, 0);  // all accelerometer values 0: no sample
  axis.handleSixaxis(gyro, Le16s({1, 2, 3}), state, 0.01);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(state.MotionSample, axis.CurrentSample());
  EXPECT_EQ(state.MotionSample->Yaw, 200);
  EXPECT_EQ(state.MotionSample->Pitch, 100);
  EXPECT_EQ(state.MotionSample->Roll, -300);
  EXPECT_EQ(state.MotionSample->Previous, axis.PreviousSample());

  // Later samples: the previous one is a copy of the one before, and the chain never holds
  // itself, so the samples go with their owner.
  std::weak_ptr<SixAxis> previous, current;
  {
    DS4SixAxis owner;
    DS4State ownerState;
    owner.SixAxisUpdated.Add([](DS4SixAxis*, const SixAxisEventArgs&) {});
    for (int i = 0; i < 3; ++i) owner.handleSixaxis(gyro, Le16s({1, 2, 3 + i}), ownerState, 0.01);
    EXPECT_EQ(owner.PreviousSample()->AccZ, 4);
    EXPECT_NE(owner.PreviousSample()->Previous, owner.PreviousSample());
    previous = owner.PreviousSample();
    current = owner.CurrentSample();
  }
  EXPECT_TRUE(previous.expired());
  EXPECT_TRUE(current.expired());

  // DualShock 3: a gyro value of 512 and accelerometer values of 512 give 0.

  DS4SixAxis ds3;
  DS4State ds3State;
  int ds3Events = 0;
  ds3.SixAxisUpdated.Add([&](DS4SixAxis*, const SixAxisEventArgs&) { ++ds3Events; });
  ds3.handleDS3Sixaxis(Le16s({512}), Le16s({512, 512, 512}), ds3State, 0.01);
  EXPECT_EQ(ds3Events, 0);
  ds3.handleDS3Sixaxis(Le16s({512}), Le16s({512, 512, 400}), ds3State, 0.01);
  ASSERT_EQ(ds3Events, 1);
  EXPECT_EQ(ds3State.MotionSample->Yaw, 0);
  EXPECT_EQ(ds3State.MotionSample->AccX, 0);
  // The pad's Z value goes to the sample's Y slot.
  EXPECT_EQ(ds3State.MotionSample->AccY, -static_cast<int>((512 - 400) * 8192 / 113.0f));
}

TEST_F(Motion, ContinuousCalibrationAveragesTheFirstFiveSeconds) {
  DS4SixAxis axis;
  EXPECT_TRUE(axis.AverageTimerRunning());
  // 2 ms steps, yaw alternating 10 and 11 (mean 10.5), pitch -4, roll 7.
  int step = 0;
  while (axis.AverageTimerRunning()) {
    g_now += std::chrono::milliseconds(2);
    int yaw = (step++ % 2) ? 11 : 10, pitch = -4, roll = 7, ax = 0, ay = 0, az = 0;
    axis.CalcSensorCamples(yaw, pitch, roll, ax, ay, az);
    ASSERT_LT(step, 10000);
  }
  EXPECT_EQ(axis.YawOffset(), 10);
  EXPECT_EQ(axis.PitchOffset(), -4);
  EXPECT_EQ(axis.RollOffset(), 7);
  const std::string console = Korvalin::Native::Sim::TakeConsoleOutput();
  EXPECT_NE(console.find("GyroAvg[0], numSamples: "), std::string::npos);

  // The offsets are subtracted from later samples.
  DS4State state;
  axis.SixAxisUpdated.Add([](DS4SixAxis*, const SixAxisEventArgs&) {});
  axis.handleSixaxis(Le16s({-4, 10, 7}), Le16s({0, 0, 1}), state, 0.01);
  EXPECT_EQ(state.MotionSample->Yaw, 0);
  EXPECT_EQ(state.MotionSample->Pitch, 0);
  EXPECT_EQ(state.MotionSample->Roll, 0);
}

TEST_F(Motion, AveragingWindowWeights) {
  GyroAverageWindow w;
  EXPECT_EQ(w.GetWeight(0), 0.0);
  g_now += std::chrono::milliseconds(2500);
  EXPECT_FALSE(w.StopIfElapsed(5000));
  EXPECT_EQ(w.DurationMs(), 2500);
  EXPECT_DOUBLE_EQ(w.GetWeight(5000), 0.5);
  g_now += std::chrono::milliseconds(3500);
  EXPECT_TRUE(w.StopIfElapsed(5000));
  EXPECT_EQ(w.DurationMs(), 2500);  // the stop time stays where it was
  GyroAverageWindow long6;
  g_now += std::chrono::milliseconds(6000);
  long6.StopIfElapsed(7000);
  EXPECT_DOUBLE_EQ(long6.GetWeight(5000), 1.0);
}
