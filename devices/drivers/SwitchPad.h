#pragma once
// What the drivers of Nintendo's Switch pads (Joy-Con halves and the Pro controller) share on
// top of the protocol (devices/drivers/SwitchProtocol.h): the bounded write of a report, the
// subcommand and the wait for its own reply (a flash read's reply must repeat the address and
// length asked for), the reader loop with its rate limit and its count of reports of another
// kind, the bookkeeping of the snapshot of each report 0x30, the silence watch over
// Bluetooth, detaching, and the Bluetooth and dongle disconnects. A driver adds its set-up,
// the fields it decodes from a report and its rumble.
//
// Threads: set-up runs on the discovery thread. The reader thread runs the cycle, writes
// rumble and raises BatteryChanged and Removal; over Bluetooth the time-out thread raises
// TimedOut for each silence. Detach and the disconnects stop the reader first, so the
// replies they wait for are read by the thread that waits.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/DS4Device.h"
#include "devices/drivers/SwitchProtocol.h"

namespace Brackenfold::InputDevices {

class SwitchPad : public DS4Device {
 public:
  // What tells the drivers apart in the shared part.
  struct Traits {
    const char* logName;        // "Joy-Con", "Switch Pro": the log lines' first word
    const char* readerThread;   // the reader thread's name
    const char* timeoutThread;  // the time-out thread's name, before the MAC
  };
  static constexpr int WriteTimeoutMs = 3000;
  static constexpr int ReplyTimeoutMs = 500;  // each read of a reply wait
  static constexpr int ReplyMaxReads = 100;   // reports that may pass before the reply
  static constexpr int BadReportLimit = 10;   // the 11th report of another kind in a row removes the pad

  void StopOutputUpdate() override {}
  bool IsAlive() const override { return operational_.load() && !IsDisconnecting(); }
  bool DisconnectWireless(bool callRemoval = false) override { return DisconnectBT(callRemoval); }
  // Detaches and asks the first radio that takes it to drop the pad; true only when one did
  // (the pad then leaves through Removal when `callRemoval`). With no radio or no usable
  // address nothing is touched; a radio that refuses leaves the pad registered, detached.
  bool DisconnectBT(bool callRemoval = false) override;
  bool DisconnectDongle(bool callRemoval = false) override;

  bool Operational() const { return operational_.load(); }
  std::array<int16_t, 3> GyroOrigin() const { return gyroOrigin_; }

  // Stops the reader (its replies would be taken by it), then motion, vibration and pairing
  // off, each reply awaited off the reader's own thread; then not operational. Nothing is
  // sent before set-up finished.
  void Detach();

 protected:
  SwitchPad(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string displayName, VidPidFeatureSet featureSet,
            Traits traits);

  // Writes one report, bounded in time; a write the pad did not take in time is remembered
  // (WriteTimedOut): set-up, which holds the registry, then gives up.
  bool Write(std::span<const uint8_t> report);
  bool WriteTimedOut() const { return writeTimedOut_.load(); }
  // Writes report 0x01; with `wait`, answers the matching reply, or nothing when none came.
  std::optional<std::vector<uint8_t>> Subcommand(uint8_t id, std::span<const uint8_t> payload, bool wait = true);
  // The data of a flash read, sent up to `attempts` times until its reply came.
  std::optional<std::vector<uint8_t>> ReadFlash(uint32_t address, uint8_t length, int attempts = 1);
  // Starts the reader (and over Bluetooth the time-out thread); the caller holds
  // threadControlLock.
  void StartReader();
  void StopReader();
  void Log(const std::string& text) const;

  // A report of another id than 0x30 came: true when the pad must be removed. By default the
  // 11th such report in a row removes it.
  virtual bool EndsOnOtherReport(std::span<const uint8_t> report);
  // The driver's own fields of a report 0x30 (buttons, sticks, motion) into `cs`.
  virtual void DecodeFields(std::span<const uint8_t> report, const Switch::Input& in, double elapsedSeconds,
                            DS4State& cs) = 0;
  // Fills the snapshot's motion sample from `m` (already prepared for continuous calibration)
  // and raises the motion event.
  void PublishMotion(const Switch::MotionRaw& m, double elapsedSeconds, DS4State& cs);
  virtual void WriteRumble() = 0;
  virtual void AfterDetach() {}
  virtual void OnRemoved() { operational_ = false; }

  std::atomic<bool> operational_{false};
  Switch::PacketCounter counter_;
  std::vector<uint8_t> inputBuffer_;  // the reader's; set-up's before it starts
  std::array<int16_t, 3> gyroOrigin_{};

 private:
  void ReadInput();
  void ProcessReport(std::span<const uint8_t> report, double elapsedSeconds);
  void RemoveFromReader();

  Traits traits_;
  Switch::ReportRateLimit rateLimit_;  // the reader's
  std::atomic<bool> writeTimedOut_{false};
};

}  // namespace Brackenfold::InputDevices
