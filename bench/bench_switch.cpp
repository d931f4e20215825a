// Decoding one Switch input report 0x30 (a real left Joy-Con's) into a snapshot: the report's
// fields, a half's buttons and the calibrated stick; and building one rumble report.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "devices/drivers/JoyConReport.h"
#include "devices/drivers/SwitchProtocol.h"

namespace {

using namespace Brackenfold::InputDevices;
using Brackenfold::DS4State;

std::vector<uint8_t> Report() {
  // Captured from a left Joy-Con: id, timer, battery, buttons, both sticks, three motion frames.
  const uint8_t bytes[] = {0x30, 0x65, 0x90, 0x00, 0x80, 0x00, 0x31, 0x87, 0x82, 0x00, 0x00, 0x00, 0xa0, 0x32, 0x00, 0xfe, 0x08,
                           0x6f, 0x0c, 0x94, 0x01, 0xb2, 0xff, 0x27, 0x01, 0x29, 0x00, 0x86, 0x08, 0xd5, 0x0c, 0x93, 0x01, 0x95,
                           0xff, 0xab, 0x01, 0xbe, 0xfe, 0x25, 0x09, 0x2a, 0x0f, 0x19, 0x02, 0x3f, 0xff, 0x7a, 0x01};
  std::vector<uint8_t> r(bytes, bytes + sizeof bytes);
  r.resize(362, 0);  // the Bluetooth read buffer
  return r;
}

void BM_SwitchInputDecode(benchmark::State& state) {
  auto report = Report();
  const std::array<int16_t, 3> origin{-37, -34, 2};
  const uint8_t factory[] = {0xeb, 0x44, 0x46, 0x5c, 0xb7, 0x83, 0xec, 0x74, 0x48};
  const auto range = Switch::FactoryStickRange(
      Switch::UnpackStickCalibration(std::span<const uint8_t, 9>(factory), Switch::StickSide::Left), Switch::JoyConFactoryYMinFactor);
  DS4State cs;
  uint8_t buttons = 0;
  for (auto _ : state) {
    report[5] = buttons++;
    Switch::Input in;
    Switch::DecodeInput(report, origin, in);
    DecodeJoyConButtons(JoyConSide::Left, report, cs);
    cs.LeftStickX = Switch::ScaleStickX(in.LeftStick.X, range);
    cs.LeftStickY = Switch::ScaleStickY(in.LeftStick.Y, range);
    cs.BatteryPercent = static_cast<uint8_t>(in.BatteryPercent);
    benchmark::DoNotOptimize(cs.LeftStickX);
    benchmark::DoNotOptimize(in.Motion.G0);
  }
}
BENCHMARK(BM_SwitchInputDecode);

void BM_SwitchBuildRumbleReport(benchmark::State& state) {
  std::vector<uint8_t> report(49, 0);
  uint8_t counter = 0;
  for (auto _ : state) {
    const double strength = (counter & 0xFF) / 255.0;
    Switch::FillRumbleReport(report, counter++ & 0x0F, strength, std::nullopt, Switch::JoyConRumbleScale);
    benchmark::DoNotOptimize(report.data());
  }
}
BENCHMARK(BM_SwitchBuildRumbleReport);

}  // namespace
