// Arbitrary bytes as the calibration and MAC feature reports and as a run of input reports,
// through the decoding paths of every connection type: USB, the wireless adapter, Bluetooth
// (CRC checked, or made valid so that decoding is reached), Bluetooth rows read in the USB
// layout, and a pad without output data; and each report straight through the pure decode,
// at its own length, with the clock the previous decode left.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/Crc32.h"
#include "devices/DS4Device.h"
#include "devices/DS4Report.h"
#include "fuzz/FuzzInput.h"
#include "native/sim/SimHid.h"

namespace {

using namespace Brackenfold::InputDevices;
namespace Sim = Korvalin::Native::Sim;

// Reaches the input cycle without starting the pad's threads.
class FuzzPad : public DS4Device {
 public:
  using DS4Device::DS4Device;
  bool Cycle() {
    bool forceWrite = false;
    return RunInputCycle(forceWrite);
  }
};

using Korvalin::Fuzz::Reader;

struct Kind {
  Korvalin::Native::HidCapsRecord caps;
  uint16_t vid, pid;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t selector = in.Byte();
  const Kind kinds[] = {
      {Sim::Ds4UsbCaps(), 0x054C, 0x05C4},        // USB
      {Sim::Ds4DongleCaps(), 0x054C, 0x0BA0},     // the wireless adapter
      {Sim::Ds4BluetoothCaps(), 0x054C, 0x05C4},  // Bluetooth
      {Sim::Ds4BluetoothCaps(), 0x1532, 0x100A},  // Bluetooth, USB layout
      {Sim::Ds4UsbCaps(), 0x0F0D, 0x00EE},        // no output data, no battery
  };
  const Kind& kind = kinds[selector % 5];
  const bool fixCrc = (selector & 0x80) != 0;
  const bool bluetooth = kind.caps.InputReportByteLength != 64;

  Sim::ResetHid();
  Sim::VirtualPadConfig config;
  config.path = "fuzz";
  config.caps = kind.caps;
  config.vendorId = kind.vid;
  config.productId = kind.pid;
  std::vector<uint8_t> serial = in.Take(in.Byte() % 40);
  serial.resize(126, 0);
  config.serialString = serial;
  auto pad = Sim::PlugPad(config);
  // Feature answers: the calibration report (for both ids) and the MAC report.
  std::vector<uint8_t> calibration = in.Take(41);
  calibration.insert(calibration.begin(), bluetooth ? 0x05 : 0x02);
  if (fixCrc && bluetooth && calibration.size() >= 41) {
    const uint32_t crc = ~Crc32Algorithm::CalculateBasicHash(Crc32Algorithm::FeatureSeedA3, calibration, 0, 37);
    for (int i = 0; i < 4; ++i) calibration[37 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
  }
  pad->SetFeatureReport(calibration[0], calibration);
  std::vector<uint8_t> mac = in.Take(in.Byte() % 20);
  mac.insert(mac.begin(), 0x12);
  pad->SetFeatureReport(0x12, mac);

  auto hid = std::make_shared<HidDevice>(config.path, "", "");
  hid->OpenDevice(false);
  // The row's own quirks, so that the Bluetooth rows read in the USB layout and the pads
  // without output data take their paths.
  FuzzPad device(hid, "fuzz", FindSupportedDevice(kind.vid, kind.pid)->FeatureSet);
  device.PostInit();

  Brackenfold::DS4State previous;
  Ds4ReportClock clock;
  int reports = 0;
  while (!in.Done() && reports++ < 16) {
    std::vector<uint8_t> report = in.Take(in.Byte());
    {
      // The pure decode at the report's own length: short ones are refused, not read past.
      Ds4Decoded decoded;
      const size_t fields = bluetooth ? Ds4Layout::In::BluetoothFieldsLength : Ds4Layout::In::UsbLength;
      if (DecodeDs4Input({report, fields, (selector & 0x40) != 0, {}, 1.0}, previous, clock, decoded)) {
        previous = decoded.state;
        clock = decoded.clock;
      }
      DS4HapticState haptics;
      haptics.Rumble.LeftHeavySlowMotor = report.empty() ? 0 : report[0];
      std::vector<uint8_t> out(report.size());
      if (BuildDs4OutputReport(out, haptics, {bluetooth}) > 0 && bluetooth) SealDs4BluetoothOutput(out, out.size());
    }
    if (fixCrc && bluetooth && report.size() >= 78) {
      const uint32_t crc = ~Crc32Algorithm::CalculateFasterBT78Hash(Crc32Algorithm::InputSeedA1, report, 0, 74);
      for (int i = 0; i < 4; ++i) report[74 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    }
    pad->FeedInput(report);
    if (!device.Cycle()) break;
  }
  hid->CloseDevice();
  Sim::ResetHid();
  return 0;
}
