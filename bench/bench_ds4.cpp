// Decoding one DualShock 4 input report into a snapshot, and building one output report.
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/Crc32.h"
#include "devices/DS4Device.h"
#include "native/sim/SimHid.h"
#include "tests/support/Ds4Pads.h"

namespace {

using namespace Brackenfold::InputDevices;
using Brackenfold::DS4State;
namespace Sim = Korvalin::Native::Sim;

// Reaches the decode and output steps of DS4Device through inheritance, so each can be timed by
// itself. The flags those steps hand back are dropped.
class BenchPad : public DS4Device {
 public:
  using DS4Device::DS4Device;
  // The decode half of a cycle (decode, touch, motion, publication), on a report read.
  void Decode(const std::vector<uint8_t>& report) {
    bool forceWrite = false;
    ProcessInputReport(report, report.size(), 4.0, forceWrite);
  }
  void BuildOutput() {
    bool change = false, due = false;
    // The output lock is held for the whole build, so its cost is part of the measured time.
    std::lock_guard lock(output.Lock());
    PrepareOutputReportInner(change, due);
  }
};

// One simulated pad with a device opened on it. The order matters: the HID simulation is cleared,
// the pad is plugged in under the path "bench", and only then is that same path opened and the
// device initialised on it.
struct Rig {
  std::shared_ptr<Sim::VirtualPad> pad;
  std::shared_ptr<HidDevice> hid;
  std::unique_ptr<BenchPad> device;
  explicit Rig(Ds4Test::Link link, VidPidFeatureSet features) {
    Sim::ResetHid();
    pad = Ds4Test::PlugDs4(Ds4Test::PadOptions(link).Path("bench"));
    hid = std::make_shared<HidDevice>("bench", "", "");
    hid->OpenDevice(false);
    device = std::make_unique<BenchPad>(hid, "DS4 v.1", features);
    device->PostInit();
  }
  ~Rig() {
    // The device goes first, while the simulated pad it was built on is still plugged in.
    device.reset();
    Sim::ResetHid();
  }
};

// A USB report on the cable with one finger on the touchpad and the pad in motion.
std::vector<uint8_t> Report() {
  return Ds4Test::With(Ds4Test::UsbReport(),
                       {{30, 0x18}, {35, 0x05}, {36, 0x34}, {37, 0x12}, {38, 0x56}, {13, 0x72}, {19, 0xBC}});
}

void BM_DecodeInputReportIntoSnapshot(benchmark::State& state) {
  // Built ahead of the loop, so plugging in and initialising are not timed.
  Rig rig(Ds4Test::Link::Usb, VidPidFeatureSet::NoOutputData);
  auto report = Report();
  uint16_t ts = 0;
  for (auto _ : state) {
    // The cast wraps at 65536: pass 348 gives 65424, and pass 349 gives 76.
    ts = static_cast<uint16_t>(ts + 188);
    // Low byte first: the second pass has 376, stored as 78 01.
    report[10] = static_cast<uint8_t>(ts);
    report[11] = static_cast<uint8_t>(ts >> 8);
    rig.device->Decode(report);
    benchmark::DoNotOptimize(rig.device->getCurrentStateRef().SnapshotNumber);
  }
}
BENCHMARK(BM_DecodeInputReportIntoSnapshot);

// The pure decode alone, without the cycle around it.
void BM_PureDecode(benchmark::State& state) {
  auto report = Report();
  DS4State previous;
  Ds4ReportClock clock;
  Ds4Decoded decoded;
  uint16_t ts = 0;
  for (auto _ : state) {
    ts = static_cast<uint16_t>(ts + 188);
    report[10] = static_cast<uint8_t>(ts);
    report[11] = static_cast<uint8_t>(ts >> 8);
    DecodeDs4Input({report, report.size(), true, {}, 4.0}, previous, clock, decoded);
    // Clock and state feed the next pass, so each report is decoded as the successor of the one
    // before; both copies are inside the timed loop.
    clock = decoded.clock;
    previous = decoded.state;
    benchmark::DoNotOptimize(previous.SnapshotNumber);
  }
}
BENCHMARK(BM_PureDecode);

void BM_BuildBluetoothOutputReport(benchmark::State& state) {
  Rig rig(Ds4Test::Link::Bluetooth, VidPidFeatureSet::DefaultDS4);
  uint8_t v = 0;
  for (auto _ : state) {
    // The two values change on every pass and add up to 255, from 0 and 255 onwards, so no pass
    // repeats the rumble of the one before.
    rig.device->setRumble(v, static_cast<uint8_t>(~v));
    ++v;
    rig.device->MergeStates();
    rig.device->BuildOutput();
  }
}
BENCHMARK(BM_BuildBluetoothOutputReport);

void BM_BluetoothInputCrc(benchmark::State& state) {
  // Constant filler is enough, since the computed value is not compared with anything.
  std::vector<uint8_t> report(78, 0x5A);
  for (auto _ : state) {
    const uint32_t seed = Crc32Algorithm::InputSeedA1;
    benchmark::DoNotOptimize(Crc32Algorithm::CalculateFasterBT78Hash(seed, report, 0, 74));
  }
}
BENCHMARK(BM_BluetoothInputCrc);

void BM_SnapshotCopy(benchmark::State& state) {
  Rig rig(Ds4Test::Link::Usb, VidPidFeatureSet::NoOutputData);
  // No report is decoded beforehand, so the loop reads the state as the rig's setup left it.
  for (auto _ : state) benchmark::DoNotOptimize(rig.device->getRawCurrentState());
}
BENCHMARK(BM_SnapshotCopy);

}  // namespace
