// Arbitrary bytes as the DualShock 3's polled feature reports, through the poll cycle over
// USB and over the Bluetooth bus, with output reports of every length (too short ones
// included), feature reports too short for their fields, the pad without a battery
// reading, and rumble requests between polls; and each report straight through the pure
// decode at its own length, and the output builder into a buffer of that length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/drivers/DS3Device.h"
#include "devices/drivers/DS3Report.h"
#include "fuzz/FuzzInput.h"
#include "native/sim/SimHid.h"
#include "tests/support/Ds3Pads.h"

namespace {

using namespace Brackenfold::InputDevices;
namespace Sim = Korvalin::Native::Sim;

// Reaches the poll cycle without starting the pad's worker.
class FuzzPad : public DS3Device {
 public:
  using DS3Device::DS3Device;
  bool Poll() { return PollOnce(); }
};

using Korvalin::Fuzz::Reader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t selector = in.Byte();
  const bool bluetooth = (selector & 0x01) != 0;
  const bool noBattery = (selector & 0x02) != 0;
  const int16_t outputLength = static_cast<int16_t>(in.Byte() % 64);
  const int16_t featureLength = static_cast<int16_t>((selector & 0x04) ? 40 + in.Byte() % 24 : 50 + in.Byte() % 16);

  Sim::ResetHid();
  const Sim::VirtualPadConfig config = Ds3Test::Ds3Config(bluetooth ? Ds3Test::Bus::Bluetooth : Ds3Test::Bus::Usb, "fuzz",
                                                         Ds3Test::Ds3Caps(outputLength, featureLength));
  auto pad = Sim::PlugPad(config);

  auto hid = std::make_shared<HidDevice>(config.path, "", config.parent);
  hid->OpenDevice(false);
  {
    FuzzPad device(hid, "fuzz", noBattery ? VidPidFeatureSet::NoBatteryReading : VidPidFeatureSet::DefaultDS4);
    device.PostInit();

    Brackenfold::DS4State previous;
    int battery = 0;
    int reports = 0;
    while (!in.Done() && reports++ < 16) {
      std::vector<uint8_t> report = in.Take(in.Byte());
      {
        // The pure decode at the report's own length: short ones are refused, not read past.
        Ds3Decoded decoded;
        if (DecodeDs3Input({report, !noBattery, battery, {}, 1.0}, previous, decoded)) {
          previous = decoded.state;
          battery = decoded.batteryPercent;
        }
        std::vector<uint8_t> out(report.size());
        BuildDs3OutputReport(out, {report.empty() ? uint8_t{0} : report[0], report.size() > 1 ? report[1] : uint8_t{0}, 0});
      }
      if (!report.empty() && (report[0] & 0x01)) device.setRumble(report[0], report.size() > 1 ? report[1] : 0);
      report.insert(report.begin(), 0x00);  // the answer to feature report 0
      pad->SetFeatureReport(0x00, report);
      if (!device.Poll()) break;
    }
  }
  hid->CloseDevice();
  Sim::ResetHid();
  return 0;
}
