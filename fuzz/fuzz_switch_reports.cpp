// Arbitrary bytes as the Switch family's replies and input reports. Each report goes straight
// through the pure paths (input report 0x30, both Joy-Con halves' buttons, the reply match,
// flash data and calibration, the grip's USB exchange, the rumble report); then a Joy-Con
// (Bluetooth or grip) or a Switch Pro (Bluetooth or USB) is set up on a pad whose replies
// carry the fuzzed bytes, each behind a fuzzed report, and its reader runs the reports.
// The clock is fake, moved between reports, so none is dropped as too close to the last.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/drivers/JoyConDevice.h"
#include "devices/drivers/JoyConReport.h"
#include "devices/drivers/SwitchProDevice.h"
#include "devices/drivers/SwitchProtocol.h"
#include "fuzz/FuzzInput.h"
#include "native/sim/SimHid.h"
#include "native/sim/SimTime.h"

namespace {

using namespace Brackenfold::InputDevices;
namespace Sim = Korvalin::Native::Sim;
using Korvalin::Fuzz::Reader;
using Bytes = std::vector<uint8_t>;

void PureDecodes(const Bytes& report, uint8_t selector) {
  std::array<int16_t, 3> origin{};
  if (report.size() >= 24) origin = Switch::GyroOrigin(std::span<const uint8_t, 24>(report.data(), 24));
  Switch::Input input;
  Switch::DecodeInput(report, origin, input);
  Brackenfold::DS4State state;
  DecodeJoyConButtons(JoyConSide::Left, report, state);
  DecodeJoyConButtons(JoyConSide::Right, report, state);
  IsJoyConDetachedReport(report);
  if (report.size() > 14) Switch::IsReplyTo(report, report[14]);
  if (report.size() > 1) Switch::IsUsbReplyTo(report, report[1]);
  if (auto data = Switch::FlashData(report, selector % 40)) Switch::HasUserCalibration(*data);
  if (report.size() >= 9) {
    const std::span<const uint8_t, 9> block(report.data(), 9);
    for (auto side : {Switch::StickSide::Left, Switch::StickSide::Right}) {
      const auto calibration = Switch::UnpackStickCalibration(block, side);
      for (const auto& range : {Switch::UserStickRange(calibration),
                                Switch::FactoryStickRange(calibration, Switch::JoyConFactoryYMinFactor),
                                Switch::FactoryStickRange(calibration, Switch::ProFactoryYMinFactor)}) {
        Switch::ScaleStickX(input.LeftStick.X, range);
        Switch::ScaleStickY(input.RightStick.Y, range);
      }
    }
  }
  std::vector<uint8_t> rumble(report.size() < Switch::Layout::Rumble::MinLength ? Switch::Layout::Rumble::MinLength : report.size());
  const double strength = (report.empty() ? 0 : report[0]) / 200.0;  // past 1 as well
  Switch::FillRumbleReport(rumble, selector, strength, 1.0 - strength, (selector & 1) ? Switch::JoyConRumbleScale : Switch::ProRumbleScale);

  // The grip's exchange with this report as every answer.
  JoyConGripExchange exchange((selector & 2) ? JoyConGripExchange::Purpose::Setup : JoyConGripExchange::Purpose::Serial,
                              Korvalin::Native::MonotonicClock::now());
  for (int step = 0; step < 64 && exchange.Outcome() == JoyConGripExchange::Result::Running; ++step) {
    if (exchange.CommandToWrite())
      exchange.Written(true, Korvalin::Native::MonotonicClock::now());
    else
      exchange.Read(JoyConGripExchange::ReadOutcome::Report, report, Korvalin::Native::MonotonicClock::now());
  }
  exchange.MacText();
}

struct Kind {
  uint16_t productId;
  bool bluetoothPath;
  uint16_t inputLength;
};

// The replies the pad gives: each answer is a fuzzed report followed by a well-formed reply
// to what was written, its data bytes taken from the fuzz input, so no wait runs into its
// time-out. The status reply names the left half (a right one pauses after its set-up).
class Answers {
 public:
  explicit Answers(std::vector<Bytes> pool) : pool_(std::move(pool)) {}
  std::vector<Bytes> operator()(const Bytes& out) {
    std::lock_guard guard(lock_);
    std::vector<Bytes> replies;
    if (out.size() < 2) return replies;
    if (out[0] == 0x80 && out[1] >= 0x04) return replies;  // commands without an answer
    if (out[0] != 0x80 && out[0] != 0x01) return replies;  // rumble
    Bytes data = Next();
    replies.push_back(data);
    Bytes reply(64, 0);
    for (size_t i = 0; i < data.size() && i < reply.size(); ++i) reply[i] = data[i];
    if (out[0] == 0x80) {
      reply[0] = 0x81;
      reply[1] = out[1];
      reply[3] = 1;
    } else if (out.size() > 10) {
      reply[0] = 0x21;
      reply[14] = out[10];
    }
    replies.push_back(reply);
    return replies;
  }

 private:
  Bytes Next() { return pool_.empty() ? Bytes{} : pool_[next_++ % pool_.size()]; }
  std::mutex lock_;
  std::vector<Bytes> pool_;
  size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t selector = in.Byte();
  const Kind kinds[] = {
      {0x2006, true, 362},   // Joy-Con (L) over Bluetooth
      {0x200E, false, 64},   // a half in the charging grip
      {0x2009, true, 362},   // Switch Pro over Bluetooth
      {0x2009, false, 362},  // Switch Pro over USB
  };
  const Kind& kind = kinds[selector % 4];

  std::vector<Bytes> replies;
  for (int n = in.Byte() % 24; n > 0 && !in.Done(); --n) replies.push_back(in.Take(in.Byte()));
  std::vector<Bytes> reports;
  while (!in.Done() && reports.size() < 24) {
    Bytes report = in.Take(in.Byte());
    // Most reports are input reports, so the cycle past the filter is reached.
    if (!report.empty() && (report[0] & 0x80) == 0) report[0] = 0x30;
    reports.push_back(std::move(report));
  }
  for (const auto& r : replies) PureDecodes(r, selector);
  for (const auto& r : reports) PureDecodes(r, selector);

  Sim::UseFakeTime();
  Sim::ResetHid();
  // A reply the input does not hold never comes: its wait ends at once instead of after the
  // drivers' real-time reply time-out. Replies the responder gives are queued before the read.
  Sim::CapTimedReads(std::chrono::milliseconds(0));
  Sim::VirtualPadConfig config;
  config.vendorId = 0x057E;
  config.productId = kind.productId;
  config.path = kind.bluetoothPath ? "\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_fuzz" : "\\\\?\\hid#vid_057e_fuzz";
  config.caps.InputReportByteLength = kind.inputLength;
  config.caps.OutputReportByteLength = kind.inputLength == 64 ? 64 : 49;
  config.caps.UsagePage = 1;
  config.caps.Usage = 5;
  config.serialString = Sim::Utf16Serial("0123456789ab");
  auto pad = Sim::PlugPad(config);
  auto answers = std::make_shared<Answers>(replies);
  pad->SetOutputResponder([answers](const Bytes& out) { return (*answers)(out); });

  auto hid = std::make_shared<HidDevice>(config.path, "", "");
  hid->OpenDevice(false);
  std::shared_ptr<DS4Device> device;
  if (kind.productId == 0x2009)
    device = std::make_shared<SwitchProDevice>(hid, "Switch Pro", VidPidFeatureSet::DefaultDS4);
  else
    device = std::make_shared<JoyConDevice>(hid, "JoyCon", VidPidFeatureSet::DefaultDS4);
  device->PostInit();
  if (!device->ExitOutputThread()) {
    device->StartUpdate();
    for (const auto& report : reports) {
      if (device->IsDisconnecting()) break;
      Sim::AdvanceTime(std::chrono::milliseconds(8));
      const uint64_t before = pad->ReportsDelivered();
      pad->FeedInput(report);
      // The report was read and its cycle ended (the reader waits again), or it removed the pad.
      pad->WaitForReportsDelivered(before + 1, std::chrono::seconds(5));
      while (!pad->WaitForBlockedRead(std::chrono::milliseconds(1)) && !device->IsDisconnecting()) {
      }
    }
    device->StopUpdate();
  }
  hid->CloseDevice();
  device.reset();
  Sim::ResetHid();
  Sim::UseRealTime();
  return 0;
}
