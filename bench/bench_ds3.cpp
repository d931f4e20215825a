// The DualShock 3's per-poll work: the pure decode of one feature report and the building
// of one output report (the poll runs every millisecond).
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/drivers/DS3Report.h"
#include "tests/support/Ds3Pads.h"

namespace {

using namespace Brackenfold::InputDevices;
using Brackenfold::DS4State;

void BM_Ds3PureDecode(benchmark::State& state) {
  std::vector<uint8_t> report = Ds3Test::NeutralFeature(0x05);
  DS4State previous;
  Ds3Decoded decoded;
  uint8_t v = 0;
  for (auto _ : state) {
    report[Ds3Layout::In::Buttons1] = v;
    report[Ds3Layout::In::PressureCross] = v++;
    DecodeDs3Input({report, true, 100, {}, 1.0}, previous, decoded);
    previous = decoded.state;
    benchmark::DoNotOptimize(previous.SnapshotNumber);
  }
}
BENCHMARK(BM_Ds3PureDecode);

void BM_Ds3BuildOutputReport(benchmark::State& state) {
  std::vector<uint8_t> report(49, 0);
  uint8_t v = 0;
  for (auto _ : state) {
    BuildDs3OutputReport(report, {v, static_cast<uint8_t>(~v), 0});
    ++v;
    benchmark::DoNotOptimize(report.data());
  }
}
BENCHMARK(BM_Ds3BuildOutputReport);

}  // namespace
