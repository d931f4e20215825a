#pragma once
// Test controls of the simulated HID stack: virtual pads that tests plug and unplug at any
// moment, feed with input reports byte for byte, answer feature requests for, and whose
// written output reports they inspect.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/Hid.h"

namespace Korvalin::Native::Sim {

using Bytes = std::vector<uint8_t>;

struct VirtualPadConfig {
  std::string path;         // device interface path; must be unique among plugged pads
  std::string description;  // bus-reported description
  std::string parent;       // parent instance id ("" for none)
  uint16_t vendorId = 0x054C;
  uint16_t productId = 0x05C4;
  uint16_t version = 0x0100;
  HidCapsRecord caps{};
  // HidD_GetSerialNumberString answer: UTF-16LE bytes as the stack returns them
  // (absent: the call fails).
  std::optional<Bytes> serialString;
  bool openable = true;        // false: CreateFileW fails (access denied)
  bool heldElsewhere = false;  // another program holds it: only a query-only open works
  bool queryThrows = false;    // querying the device raises an error (a broken driver stack)
  bool capsReadable = true;    // false: HidD_GetPreparsedData fails
};

// Caps of the common connections of a DualShock 4: 64-byte USB reports, the wireless
// adapter's 22 feature data indices, Bluetooth's 547-byte reports.
HidCapsRecord Ds4UsbCaps();
HidCapsRecord Ds4DongleCaps();
HidCapsRecord Ds4BluetoothCaps();

class VirtualPad {
 public:
  virtual ~VirtualPad() = default;
  virtual const VirtualPadConfig& Config() const = 0;

  // Queues one input report; the next read receives exactly these bytes (cut or zero-padded
  // to the reader's buffer length, as the HID stack delivers a report).
  virtual void FeedInput(Bytes report) = 0;
  // Queues a read that completes with zero bytes.
  virtual void FeedEmptyRead() = 0;
  virtual size_t PendingInputCount() const = 0;
  // True once a read is blocked waiting for input (so the queue is drained).
  virtual bool WaitForBlockedRead(std::chrono::milliseconds timeout) const = 0;
  // Number of reads that completed with a report so far.
  virtual uint64_t ReportsDelivered() const = 0;
  virtual bool WaitForReportsDelivered(uint64_t count, std::chrono::milliseconds timeout) const = 0;

  // Answer of HidD_GetFeature for the report id in byte 0; the answer's byte 0 is that id.
  // Without an answer the call fails. A list of answers is consumed one per call, the last
  // one staying.
  virtual void SetFeatureReport(uint8_t reportId, Bytes answer) = 0;
  virtual void SetFeatureReports(uint8_t reportId, std::vector<Bytes> answers) = 0;
  virtual int FeatureReads(uint8_t reportId) const = 0;
  virtual std::vector<Bytes> FeatureWrites() const = 0;  // HidD_SetFeature calls

  // Output reports written through the interrupt path, in order.
  virtual std::vector<Bytes> OutputReports() const = 0;
  virtual size_t OutputReportCount() const = 0;
  virtual bool WaitForOutputReports(size_t count, std::chrono::milliseconds timeout) const = 0;
  virtual std::vector<Bytes> ControlOutputReports() const = 0;  // HidD_SetOutputReport
  // Forgets the writes recorded so far (feature, output and control reports): a long run keeps
  // the record from growing.
  virtual void ForgetWrites() = 0;
  virtual void FailWrites(bool fail) = 0;  // make every later write fail
  // A pad that stops taking output reports: while stalled, each interrupt write waits (on the
  // timing layer's clock, so fake time ends it too) until its time-out passes, and then fails
  // as timed out; unstalling, an unplug, a cancel or a close ends the wait at once.
  virtual void StallWrites(bool stall) = 0;
  virtual size_t StalledWrites() const = 0;  // writes waiting now
  virtual size_t TimedOutWrites() const = 0;  // writes that timed out so far
  // A pad that answers: each output report written (interrupt or control path) is handed to
  // `responder`, and the reports it returns are queued as input, in order, as FeedInput would.
  // It runs under the pad's lock: it must not call the pad. Empty: no answers (the default).
  using OutputResponder = std::function<std::vector<Bytes>(const Bytes& output)>;
  virtual void SetOutputResponder(OutputResponder responder) = 0;

  virtual int OpenHandles() const = 0;       // handles currently open (not yet closed)
  virtual int ReadWriteOpens() const = 0;    // opens with read/write access so far
  virtual uint32_t NumInputBuffers() const = 0;  // last HidD_SetNumInputBuffers value
  virtual bool Plugged() const = 0;
};

// Plugs a virtual pad: it shows in the next enumeration.
std::shared_ptr<VirtualPad> PlugPad(VirtualPadConfig config);
// Pulls a pad: it leaves the enumeration, pending and later reads fail as for a device that
// is gone (ERROR_DEVICE_NOT_CONNECTED), writes and feature requests fail.
void UnplugPad(const std::shared_ptr<VirtualPad>& pad);
// Unplugs every pad and forgets them; device notifications work again; timed reads wait
// their whole time-out again.
void ResetHid();
// Timed reads run on the real clock. A fuzz target that runs many set-ups whose replies never
// come caps their wait (0: a timed read with nothing queued times out at once) so each input
// takes microseconds, not the drivers' half-second reply time-outs; negative: no cap.
void CapTimedReads(std::chrono::milliseconds cap);

// Device-change notifications. Plugging or unplugging a HID pad, and an XInput slot that
// connects or disconnects, counts as one change: the generation moves and every watch's
// callback runs on the changing thread. SignalDeviceChange makes one by itself (another
// device came or went).
void SignalDeviceChange();
// false: notifications could not be set up; every watch's generation is absent and no
// callback runs (the count still moves underneath).
void SetDeviceNotifications(bool available);
uint64_t DeviceChangeGeneration();
// Walks of the HID interface list so far.
uint64_t HidEnumerations();
int DeviceChangeWatches();  // watches alive now

// The Bluetooth radio calls: by default bthprops.cpl is missing (as under Wine).
void SetBluetoothRadios(bool available, int radioCount);

// Builds the UTF-16LE bytes of a serial-number string, NUL-terminated, padded to `size`.
Bytes Utf16Serial(const std::string& ascii, size_t size = 126);

}  // namespace Korvalin::Native::Sim
