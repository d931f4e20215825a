// Decoding one DualSense input report into a snapshot, checking a Bluetooth report's CRC, and
// building and sealing one Bluetooth output report.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/ByteOrder.h"
#include "devices/drivers/DualSenseReport.h"
#include "tests/support/DualSensePads.h"

namespace {

using namespace Brackenfold::InputDevices;
using Brackenfold::DS4State;

// A USB report with Cross held, one finger on the touchpad and the battery at level 6.
std::vector<uint8_t> Report() {
  return Ds4Test::With(DualSenseTest::UsbReport(), {{8, 0x28}, {33, 0x01}, {34, 0xE8}, {35, 0x43}, {36, 0x1F}, {53, 0x06}});
}

void BM_DualSensePureDecode(benchmark::State& state) {
  auto report = Report();
  DS4State previous;
  DualSenseSensorClock clock;
  DualSenseDecoded decoded;
  uint32_t stamp = 0;
  for (auto _ : state) {
    // The sensor clock runs at three ticks per microsecond, so 12000 ticks are 4 ms, in step with
    // the 4.0 passed to the decoder.
    stamp += 3 * 4000;
    Korvalin::Le::PutU32(report, 28, stamp);
    DecodeDualSenseInput({report, true, {}, 4.0}, previous, clock, decoded);
    // Carried over so that the next decode sees a stamp difference of one report interval.
    clock = decoded.clock;
    previous = decoded.state;
    benchmark::DoNotOptimize(previous.SnapshotNumber);
  }
}
BENCHMARK(BM_DualSensePureDecode);

void BM_DualSenseBluetoothInputCrc(benchmark::State& state) {
  std::vector<uint8_t> report(78, 0x5A);
  report[0] = 0x31;
  // The filler is given no matching CRC; the loop times the check and ignores its verdict.
  for (auto _ : state) benchmark::DoNotOptimize(DualSenseBtInputCrcOk(report));
}
BENCHMARK(BM_DualSenseBluetoothInputCrc);

void BM_DualSenseBuildBluetoothOutputReport(benchmark::State& state) {
  std::vector<uint8_t> report(78, 0);
  DS4HapticState haptics;
  uint8_t v = 0;
  for (auto _ : state) {
    haptics.Rumble.RightLightFastMotor = v;
    haptics.Rumble.LeftHeavySlowMotor = static_cast<uint8_t>(~v);
    ++v;
    BuildDualSenseOutputReport(report, haptics, {true, true});
    // Sealing has to follow the build, since the CRC depends on the bytes just written.
    SealDualSenseBtOutput(report);
    benchmark::DoNotOptimize(report.data());
  }
}
BENCHMARK(BM_DualSenseBuildBluetoothOutputReport);

}  // namespace
