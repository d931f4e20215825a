// Arbitrary bytes through the DualSense driver on both links: the output length the device
// reports, the serial string, the calibration, firmware and MAC feature answers (CRCs made
// valid or left as they are), a run of input reports through the input cycle with rumble
// requests between them, and each report straight through the pure decode and the output
// builders.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/Crc32.h"
#include "devices/drivers/DualSenseDevice.h"
#include "devices/drivers/DualSenseReport.h"
#include "fuzz/FuzzInput.h"
#include "native/sim/SimHid.h"

namespace {

using namespace Brackenfold::InputDevices;
namespace Sim = Korvalin::Native::Sim;

// Reaches the input cycle without starting the pad's threads.
class FuzzPad : public DualSenseDevice {
 public:
  using DualSenseDevice::DualSenseDevice;
  bool Cycle() { return RunDualSenseCycle(); }
};

using Korvalin::Fuzz::Reader;

void PutCrc(std::vector<uint8_t>& report, uint32_t seed, size_t length) {
  if (report.size() < length) return;
  const uint32_t crc = ~Crc32Algorithm::CalculateBasicHash(seed, report, 0, static_cast<int>(length - 4));
  for (int i = 0; i < 4; ++i) report[length - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
}

}  // namespace

// Selector bits: 0 Bluetooth, 1 the Edge, 5 new-firmware flag of the pure builder, 6 battery
// read by the pure decode, 7 valid CRCs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t selector = in.Byte();
  const bool bluetooth = (selector & 0x01) != 0;
  const bool fixCrc = (selector & 0x80) != 0;

  Sim::ResetHid();
  Sim::VirtualPadConfig config;
  config.path = "fuzz";
  config.productId = (selector & 0x02) ? 0x0DF2 : 0x0CE6;
  config.caps.InputReportByteLength = bluetooth ? 78 : 64;
  config.caps.OutputReportByteLength = static_cast<int16_t>(in.Byte());  // short clones included
  std::vector<uint8_t> serial = in.Take(in.Byte() % 40);
  serial.resize(126, 0);
  config.serialString = serial;
  auto pad = Sim::PlugPad(config);
  struct Answer {
    uint8_t id;
    size_t length;
  } answers[] = {{0x05, 41}, {0x20, 64}, {0x09, 64}};
  for (const auto& a : answers) {
    std::vector<uint8_t> answer = in.Take(in.Byte() % (a.length + 8));
    answer.insert(answer.begin(), a.id);
    if (fixCrc && bluetooth) PutCrc(answer, Crc32Algorithm::FeatureSeedA3, a.length);
    pad->SetFeatureReport(a.id, answer);
  }

  auto hid = std::make_shared<HidDevice>(config.path, "", "");
  hid->OpenDevice(false);
  FuzzPad device(hid, "fuzz", VidPidFeatureSet::DefaultDS4);
  device.PostInit();

  Brackenfold::DS4State previous;
  DualSenseSensorClock clock;
  int reports = 0;
  while (!in.Done() && reports++ < 16) {
    std::vector<uint8_t> report = in.Take(in.Byte());
    {
      // The pure decode at the report's own length: short ones are refused, not read past.
      DualSenseDecoded decoded;
      if (DecodeDualSenseInput({report, (selector & 0x40) != 0, {}, 1.0}, previous, clock, decoded)) {
        previous = decoded.state;
        clock = decoded.clock;
      }
      DS4HapticState haptics;
      haptics.Rumble.LeftHeavySlowMotor = report.empty() ? 0 : report[0];
      std::vector<uint8_t> out(report.size());
      if (BuildDualSenseOutputReport(out, haptics, {bluetooth, (selector & 0x20) != 0}) > 0 && bluetooth)
        SealDualSenseBtOutput(out);
      BuildDualSenseEmptyReport(out, bluetooth);
      BuildDualSenseInitialBtReport(out);
    }
    if (fixCrc && bluetooth && report.size() >= 78) {
      const uint32_t crc = ~Crc32Algorithm::CalculateFasterBT78Hash(Crc32Algorithm::InputSeedA1, report, 0, 74);
      for (int i = 0; i < 4; ++i) report[74 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    }
    if (!report.empty() && (report[0] & 0x01)) device.setRumble(report[0], report.size() > 1 ? report[1] : 0);
    pad->FeedInput(report);
    if (!device.Cycle()) break;
  }
  device.StopOutputUpdate();
  hid->CloseDevice();
  Sim::ResetHid();
  return 0;
}
