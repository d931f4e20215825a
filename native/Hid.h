#pragma once
// HID family: the HID class calls of hid.dll, the device-setup walk of setupapi.dll that lists
// the HID interfaces of the machine, overlapped reads and writes on a device handle with
// CancelIoEx, and the Bluetooth radio calls of bthprops.cpl. Each DLL's entry points are bound
// by name at first use, once, so a missing DLL or entry fails only the call that needs it.
//
// One error channel: every call returns a result that carries the operating-system error code
// of its failure (0 on success; a failure always has a code). No call leaves its error
// anywhere else to be fetched later.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Korvalin::Native {

// HIDD_ATTRIBUTES without its size field.
struct HidAttributesRecord {
  uint16_t VendorID = 0;
  uint16_t ProductID = 0;
  uint16_t VersionNumber = 0;
};

// HIDP_CAPS, field by field in its order.
struct HidCapsRecord {
  uint16_t Usage = 0;
  uint16_t UsagePage = 0;
  int16_t InputReportByteLength = 0;
  int16_t OutputReportByteLength = 0;
  int16_t FeatureReportByteLength = 0;
  int16_t Reserved[17] = {};
  int16_t NumberLinkCollectionNodes = 0;
  int16_t NumberInputButtonCaps = 0;
  int16_t NumberInputValueCaps = 0;
  int16_t NumberInputDataIndices = 0;
  int16_t NumberOutputButtonCaps = 0;
  int16_t NumberOutputValueCaps = 0;
  int16_t NumberOutputDataIndices = 0;
  int16_t NumberFeatureButtonCaps = 0;
  int16_t NumberFeatureValueCaps = 0;
  int16_t NumberFeatureDataIndices = 0;
};

// One present HID device interface as the device-setup walk reports it.
struct HidInterfaceInfo {
  std::optional<std::string> path;  // UTF-8; absent when the interface detail could not be read
  std::string description;          // bus-reported description, else the registry description
  std::string parent;               // instance id of the parent device; "" when none
};

// The result of a call that returns nothing else.
struct HidResult {
  uint32_t error = 0;
  bool Ok() const { return error == 0; }
  explicit operator bool() const { return Ok(); }
};

struct HidInterfacesResult {
  std::vector<HidInterfaceInfo> interfaces;
  uint32_t error = 0;  // the device-setup walk could not run (the list is then empty)
};

// Every present HID interface, in enumeration order.
HidInterfacesResult EnumerateHidInterfaces();

// Device changes: a generation count that moves whenever a HID or XInput device interface
// arrives or is removed, so a discovery walk runs only when something may have changed.
// While at least one watch lives, one notification thread listens for the system's
// device-interface notifications (on Windows a message-only window registered with
// RegisterDeviceNotificationW, sleeping in GetMessage); the last watch to go stops and joins
// it. Starting the thread counts as a change: nobody watched before.
class DeviceChangeWatch {
 public:
  virtual ~DeviceChangeWatch() = default;
  // The generation now; absent when notifications could not be set up ("unknown": anything
  // may have changed at any time, so every walk must run).
  virtual std::optional<uint64_t> Generation() const = 0;
};

// Starts watching. `onChange`, when given, is called after every change (after the
// generation moved), on the notification thread or on the thread that made the change on
// the simulated platform; it must be short and must not block (set an event, wake a loop)
// and must not make or destroy a watch. Once the watch is destroyed, its callback is not
// running and is never called again.
std::unique_ptr<DeviceChangeWatch> WatchDeviceChanges(std::function<void()> onChange = {});

enum class HidIoStatus {
  Ok,        // completed; `bytes` holds the count (may be 0)
  TimedOut,  // a timed read or a write did not complete in time; it was cancelled and has finished
  Failed,    // error, cancellation, closed handle, or the request could not be started
};

struct HidIoResult {
  HidIoStatus status = HidIoStatus::Failed;
  uint32_t bytes = 0;
  uint32_t error = 0;  // the operating-system error code of a failure
};

// One open handle on a HID interface (CreateFileW with FILE_FLAG_OVERLAPPED). Shared-owned:
// every caller keeps its own reference for the duration of a call, so the system handle is
// closed only after the last call in flight has returned. Close() cancels pending I/O and
// makes every later call fail; the system handle itself goes with the last reference.
// All calls may come from any thread; one read and one write may be pending at once (a
// second read or write waits for the one in flight). Each direction has one request record
// and one event of its own, made with the handle and reused by every transfer, so a report
// costs no object creation.
class HidHandle {
 public:
  virtual ~HidHandle() = default;
  virtual HidResult GetAttributes(HidAttributesRecord& out) = 0;
  // HidD_GetPreparsedData + HidP_GetCaps + HidD_FreePreparsedData.
  virtual HidResult GetCaps(HidCapsRecord& out) = 0;
  // One overlapped read of buffer.size() bytes; blocks until it completes or is cancelled.
  virtual HidIoResult Read(std::span<uint8_t> buffer) = 0;
  // The same, bounded in time. On time-out the read is cancelled and waited for before the
  // call returns, so the system never writes into `buffer` afterwards.
  virtual HidIoResult ReadTimed(std::span<uint8_t> buffer, uint32_t timeoutMs) = 0;
  // One overlapped write of the whole buffer (the interrupt path), bounded in time: a write
  // that has not completed after `timeoutMs` is cancelled and waited for, then reported as
  // TimedOut (the device stopped taking reports; nothing reads the buffer afterwards).
  virtual HidIoResult Write(std::span<const uint8_t> buffer, uint32_t timeoutMs) = 0;
  virtual HidResult GetFeature(std::span<uint8_t> buffer) = 0;              // HidD_GetFeature
  virtual HidResult SetFeature(std::span<const uint8_t> buffer) = 0;        // HidD_SetFeature
  virtual HidResult SetOutputReport(std::span<const uint8_t> buffer) = 0;   // HidD_SetOutputReport
  virtual HidResult GetSerialNumberString(std::span<uint8_t> buffer) = 0;   // HidD_GetSerialNumberString
  virtual HidResult SetNumInputBuffers(uint32_t count) = 0;                 // HidD_SetNumInputBuffers
  // CancelIoEx without an OVERLAPPED: cancels every pending read and write of any thread.
  virtual void CancelIo() = 0;
  // Stopping a reader: StopReads cancels the pending read and makes every read issued until
  // ResumeReads fail at once (as cancelled), so a read its thread issues just after the stop
  // cannot block; writes are untouched. Whoever stops a reader calls StopReads, joins the
  // reader, then ResumeReads when the handle is to be read again.
  virtual void StopReads() = 0;
  virtual void ResumeReads() = 0;
  virtual void Close() = 0;
  virtual bool IsClosed() const = 0;
};

struct HidOpenResult {
  std::shared_ptr<HidHandle> handle;  // null when the interface could not be opened
  uint32_t error = 0;
};

// CreateFileW on a device path. queryOnly asks for no access (attributes and capabilities
// only); otherwise read and write. exclusive asks for no sharing, else shared read/write.
HidOpenResult OpenHidHandle(const std::string& path, bool exclusive, bool queryOnly);

// Windows major version number (5 or less: no bus-reported descriptions).
uint32_t WindowsMajorVersion();

// Bluetooth radios (bthprops.cpl BluetoothFindFirstRadio/NextRadio/FindRadioClose) and
// DeviceIoControl on a radio handle, for the drivers that disconnect wireless pads.
class BluetoothRadio {
 public:
  virtual ~BluetoothRadio() = default;
  // `bytes` of the result: the bytes returned in `out`.
  virtual HidIoResult DeviceIoControl(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) = 0;
};

struct BluetoothRadiosResult {
  bool available = false;  // bthprops.cpl and its entries could be bound (else `error` says why)
  std::vector<std::unique_ptr<BluetoothRadio>> radios;
  uint32_t error = 0;
};
BluetoothRadiosResult FindBluetoothRadios();

}  // namespace Korvalin::Native
