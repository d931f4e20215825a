#pragma once
// One HID device interface: attributes and capabilities read at construction through a
// query handle without access, then opened shared for reading and writing, input reports read
// through a blocking overlapped read, output reports written through the same handle or as a
// control request, feature reports through the HID class calls, and the pad's MAC text.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "native/Hid.h"

namespace Brackenfold::InputDevices {

struct HidDeviceAttributes {
  int VendorId = 0;
  int ProductId = 0;
  int Version = 0;  // the 16-bit version read as signed: 0x8000 and above are negative
  std::string VendorHexId;   // "0x054C"
  std::string ProductHexId;  // "0x05C4"

  static HidDeviceAttributes From(const Korvalin::Native::HidAttributesRecord& record);
};

// The device's HIDP_CAPS, field by field, as the platform reports them.
using HidDeviceCapabilities = Korvalin::Native::HidCapsRecord;

// Raised by the constructor when querying the device fails ("Error querying HID device '{0}'.")
// and by OpenDevice ("Error opening HID device.").
class HidDeviceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HidDevice {
 public:
  enum class ReadStatus { Success = 0, WaitTimedOut = 1, WaitFail = 2, NoDataRead = 3, ReadError = 4, NotConnected = 5 };

  // Reads attributes and capabilities through a query handle; throws HidDeviceError when
  // querying raises an error. An interface that cannot be opened constructs with zeros.
  HidDevice(std::optional<std::string> devicePath, std::string description, std::string parentPath);
  ~HidDevice();  // CancelIO, then CloseDevice
  HidDevice(const HidDevice&) = delete;
  HidDevice& operator=(const HidDevice&) = delete;

  const std::string& DevicePath() const { return devicePath_; }
  bool HasDevicePath() const { return hasPath_; }
  const std::string& Description() const { return description_; }
  const std::string& ParentPath() const { return parentPath_; }
  const HidDeviceAttributes& Attributes() const { return attributes_; }
  const HidDeviceCapabilities& Capabilities() const { return capabilities_; }
  bool IsOpen() const { return isOpen_.load(); }
  bool IsExclusive() const { return isExclusive_.load(); }
  // "VendorID={0}, ProductID={1}, Version={2}, DevicePath={3}"
  std::string ToString() const;

  void OpenDevice(bool isExclusive);
  void OpenFileStream(int reportSize);
  bool IsFileStreamOpen() const;
  void CancelIO();
  // For whoever stops the input thread: the pending read ends and every read issued until
  // ResumeReads fails at once, so a read started just after the stop cannot block the join.
  void StopReads();
  void ResumeReads();
  void CloseDevice();
  void Dispose();

  ReadStatus ReadWithFileStream(std::span<uint8_t> inputBuffer);
  ReadStatus ReadWithFileStream(std::span<uint8_t> inputBuffer, int timeoutMs);
  // Bounded by `timeoutMs`: a write the pad has not taken by then is cancelled, logged, and
  // fails (LastErrorCode() is then kWriteTimedOutError).
  bool WriteOutputReportViaInterrupt(std::span<const uint8_t> outputBuffer, int timeoutMs);
  static constexpr uint32_t kWriteTimedOutError = 1460;  // ERROR_TIMEOUT
  bool WriteOutputReportViaControl(std::span<const uint8_t> outputBuffer);
  bool WriteFeatureReport(std::span<const uint8_t> data);
  bool readFeatureData(std::span<uint8_t> inputBuffer);
  // HidD_SetNumInputBuffers on the open handle (the input loops ask for 3).
  bool SetNumInputBuffers(uint32_t count);
  // The operating-system error code of the last failed call on this device.
  uint32_t LastErrorCode() const { return lastError_.load(); }

  // MAC text: read from the pad (feature report on USB and the adapter, serial string over
  // Bluetooth), cached; falls back to the path-derived text.
  std::string ReadSerial(uint8_t reportId);
  void resetSerial();
  std::string GenerateFakeHwSerial() const;

 private:
  std::shared_ptr<Korvalin::Native::HidHandle> Handle() const;
  // Keeps the error of a failed call; true when it succeeded.
  bool Remember(Korvalin::Native::HidResult result);

  std::string devicePath_;
  bool hasPath_ = false;
  std::string description_;
  std::string parentPath_;
  HidDeviceAttributes attributes_;
  HidDeviceCapabilities capabilities_;
  std::optional<std::string> serial_;

  mutable std::mutex handleLock_;  // guards handle_ and streamOpen_ (not the calls on it)
  std::shared_ptr<Korvalin::Native::HidHandle> handle_;
  bool streamOpen_ = false;
  std::atomic<bool> isOpen_{false};
  std::atomic<bool> isExclusive_{false};
  std::atomic<uint32_t> lastError_{0};
};

// Text from byte buffers that Windows fills, cut before the first NUL.
struct Extensions {
  static std::string ToUTF8String(std::span<const uint8_t> buffer);
  static std::string ToUTF16String(std::span<const uint8_t> buffer);
};

// The device layer's diagnostics hook; its body is empty, so the messages are dropped.
struct AppLogger {
  static void LogToGui(const std::string& data, bool warning);
};

}  // namespace Brackenfold::InputDevices
