// The HID family on Windows: hid.dll, setupapi.dll and bthprops.cpl through one lazily bound
// entry table each, overlapped I/O on the device handle through kernel32.
#include <windows.h>

#include <setupapi.h>
// The SDK's declarations give every entry its type; the DLLs are still bound at run time.
// hidsdi.h first: it brings the types hidpi.h needs.
#include <hidsdi.h>
#include <hidpi.h>
#include <bluetoothapis.h>

#include <cstddef>
#include <mutex>

#include "native/Hid.h"
#include "native/win32/DllEntries.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Native {

namespace {

using Win32::Narrow;
using Win32::UniqueHandle;
using Win32::Widen;

// DEVPKEY_Device_BusReportedDeviceDesc and DEVPKEY_Device_Parent.
const DEVPROPKEY kBusReportedDeviceDesc = {{0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};
const DEVPROPKEY kDeviceParent = {{0x4340a6c5, 0x93fa, 0x4706, {0x97, 0x2c, 0x7b, 0x64, 0x80, 0x08, 0xa5, 0xa7}}, 8};

// The error code of a failed call: the thread's last error, read at once; a call that failed
// without setting one still reports a failure.
uint32_t FailureCode() {
  const DWORD error = GetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

using Win32::EntryTable;

KORVALIN_DLL_ENTRY(HidD_GetHidGuid);
KORVALIN_DLL_ENTRY(HidD_GetAttributes);
KORVALIN_DLL_ENTRY(HidD_GetPreparsedData);
KORVALIN_DLL_ENTRY(HidD_FreePreparsedData);
KORVALIN_DLL_ENTRY(HidP_GetCaps);
KORVALIN_DLL_ENTRY(HidD_GetFeature);
KORVALIN_DLL_ENTRY(HidD_SetFeature);
KORVALIN_DLL_ENTRY(HidD_SetOutputReport);
KORVALIN_DLL_ENTRY(HidD_GetSerialNumberString);
KORVALIN_DLL_ENTRY(HidD_SetNumInputBuffers);
struct HidLibrary {
  static constexpr const wchar_t* kFile = L"hid.dll";
};
using HidDll = EntryTable<HidLibrary, HidD_GetHidGuid_Entry, HidD_GetAttributes_Entry, HidD_GetPreparsedData_Entry,
                          HidD_FreePreparsedData_Entry, HidP_GetCaps_Entry, HidD_GetFeature_Entry, HidD_SetFeature_Entry,
                          HidD_SetOutputReport_Entry, HidD_GetSerialNumberString_Entry, HidD_SetNumInputBuffers_Entry>;

KORVALIN_DLL_ENTRY(SetupDiGetClassDevsW);
KORVALIN_DLL_ENTRY(SetupDiEnumDeviceInfo);
KORVALIN_DLL_ENTRY(SetupDiEnumDeviceInterfaces);
KORVALIN_DLL_ENTRY(SetupDiGetDeviceInterfaceDetailW);
KORVALIN_DLL_ENTRY(SetupDiGetDeviceRegistryPropertyW);
KORVALIN_DLL_ENTRY(SetupDiGetDevicePropertyW);
KORVALIN_DLL_ENTRY(SetupDiDestroyDeviceInfoList);
struct SetupApiLibrary {
  static constexpr const wchar_t* kFile = L"setupapi.dll";
};
using SetupApiDll = EntryTable<SetupApiLibrary, SetupDiGetClassDevsW_Entry, SetupDiEnumDeviceInfo_Entry,
                               SetupDiEnumDeviceInterfaces_Entry, SetupDiGetDeviceInterfaceDetailW_Entry,
                               SetupDiGetDeviceRegistryPropertyW_Entry, SetupDiGetDevicePropertyW_Entry,
                               SetupDiDestroyDeviceInfoList_Entry>;

KORVALIN_DLL_ENTRY(BluetoothFindFirstRadio);
KORVALIN_DLL_ENTRY(BluetoothFindNextRadio);
KORVALIN_DLL_ENTRY(BluetoothFindRadioClose);
struct BthPropsLibrary {
  static constexpr const wchar_t* kFile = L"bthprops.cpl";
};
using BthPropsDll =
    EntryTable<BthPropsLibrary, BluetoothFindFirstRadio_Entry, BluetoothFindNextRadio_Entry, BluetoothFindRadioClose_Entry>;

// RTL_OSVERSIONINFOW; RtlGetVersion is not in the user-mode headers.
struct OsVersion {
  ULONG size, major, minor, build, platform;
  WCHAR csd[128];
};
KORVALIN_DLL_ENTRY_OF_TYPE(RtlGetVersion, LONG(WINAPI*)(OsVersion*));
using NtDll = EntryTable<Win32::NtDllFile, RtlGetVersion_Entry>;

// Reads the buffer as UTF-16 up to the first NUL, or to its end if there is none. A zero-filled
// buffer of 1024 bytes is 512 characters with a NUL at index 0, so it gives an empty string.
std::string Utf16BufferText(const std::vector<BYTE>& buffer) {
  std::wstring text(reinterpret_cast<const wchar_t*>(buffer.data()), buffer.size() / sizeof(wchar_t));
  const auto nul = text.find(L'\0');
  if (nul != std::wstring::npos) text.resize(nul);
  return Narrow(text);
}

// The HID class GUID, asked once.
HidResult HidGuid(GUID& guid) {
  const auto getGuid = HidDll::Instance().Get<HidD_GetHidGuid_Entry>();
  if (!getGuid) return {HidDll::Instance().MissingError()};
  // Initialized only after the null check above, so a missing entry returns its error and leaves
  // no zero GUID in the cache.
  static const GUID cached = [&] {
    GUID g{};
    getGuid(&g);
    return g;
  }();
  guid = cached;
  return {};
}

class Win32HidHandle final : public HidHandle {
 public:
  explicit Win32HidHandle(HANDLE h) : handle_(h) {}
  ~Win32HidHandle() override = default;  // UniqueHandle closes the system handle and events

  HidResult GetAttributes(HidAttributesRecord& out) override {
    const auto getAttributes = HidDll::Instance().Get<HidD_GetAttributes_Entry>();
    if (!getAttributes) return {HidDll::Instance().MissingError()};
    // A snapshot only: the lock is released before the device call, so a Close may come in
    // between. The call then still runs on an open handle, since Close does not release it.
    if (IsClosed()) return {ERROR_INVALID_HANDLE};
    HIDD_ATTRIBUTES a{};
    // The structure's size has to be filled in before the call; out is written only after success.
    a.Size = sizeof a;
    if (!getAttributes(handle_.get(), &a)) return {FailureCode()};
    out = {a.VendorID, a.ProductID, a.VersionNumber};
    return {};
  }

  HidResult GetCaps(HidCapsRecord& out) override {
    auto& hid = HidDll::Instance();
    const auto getPreparsed = hid.Get<HidD_GetPreparsedData_Entry>();
    const auto freePreparsed = hid.Get<HidD_FreePreparsedData_Entry>();
    const auto getCaps = hid.Get<HidP_GetCaps_Entry>();
    // All three entries are checked before the first call, so preparsed data is not obtained
    // without the means to free it.
    if (!getPreparsed || !freePreparsed || !getCaps) return {hid.MissingError()};
    if (IsClosed()) return {ERROR_INVALID_HANDLE};
    PHIDP_PREPARSED_DATA data = nullptr;
    if (!getPreparsed(handle_.get(), &data)) return {FailureCode()};
    HIDP_CAPS c{};
    const NTSTATUS status = getCaps(data, &c);
    // Freed before the status is looked at, so the failure path releases it too. The numbers in c
    // are a copy and do not depend on it.
    freePreparsed(data);
    // HidP_GetCaps reports through its NTSTATUS and not through the thread's last error, so a
    // general failure code is returned here.
    if (status != HIDP_STATUS_SUCCESS) return {ERROR_GEN_FAILURE};
    out.Usage = c.Usage;
    out.UsagePage = c.UsagePage;
    out.InputReportByteLength = static_cast<int16_t>(c.InputReportByteLength);
    out.OutputReportByteLength = static_cast<int16_t>(c.OutputReportByteLength);
    out.FeatureReportByteLength = static_cast<int16_t>(c.FeatureReportByteLength);
    // HIDP_CAPS declares exactly 17 reserved values; the loop bound follows that array.
    for (int i = 0; i < 17; ++i) out.Reserved[i] = static_cast<int16_t>(c.Reserved[i]);
    out.NumberLinkCollectionNodes = static_cast<int16_t>(c.NumberLinkCollectionNodes);
    out.NumberInputButtonCaps = static_cast<int16_t>(c.NumberInputButtonCaps);
    out.NumberInputValueCaps = static_cast<int16_t>(c.NumberInputValueCaps);
    out.NumberInputDataIndices = static_cast<int16_t>(c.NumberInputDataIndices);
    out.NumberOutputButtonCaps = static_cast<int16_t>(c.NumberOutputButtonCaps);
    out.NumberOutputValueCaps = static_cast<int16_t>(c.NumberOutputValueCaps);
    out.NumberOutputDataIndices = static_cast<int16_t>(c.NumberOutputDataIndices);
    out.NumberFeatureButtonCaps = static_cast<int16_t>(c.NumberFeatureButtonCaps);
    out.NumberFeatureValueCaps = static_cast<int16_t>(c.NumberFeatureValueCaps);
    out.NumberFeatureDataIndices = static_cast<int16_t>(c.NumberFeatureDataIndices);
    return {};
  }

  HidIoResult Read(std::span<uint8_t> buffer) override { return Transfer(reads_, buffer.data(), buffer.size(), INFINITE); }
  HidIoResult ReadTimed(std::span<uint8_t> buffer, uint32_t timeoutMs) override {
    return Transfer(reads_, buffer.data(), buffer.size(), Bounded(timeoutMs));
  }
  HidIoResult Write(std::span<const uint8_t> buffer, uint32_t timeoutMs) override {
    return Transfer(writes_, const_cast<uint8_t*>(buffer.data()), buffer.size(), Bounded(timeoutMs));
  }

  HidResult GetFeature(std::span<uint8_t> buffer) override {
    return BufferCall<HidD_GetFeature_Entry>(buffer.data(), buffer.size());
  }
  HidResult SetFeature(std::span<const uint8_t> buffer) override {
    return BufferCall<HidD_SetFeature_Entry>(const_cast<uint8_t*>(buffer.data()), buffer.size());
  }
  HidResult SetOutputReport(std::span<const uint8_t> buffer) override {
    return BufferCall<HidD_SetOutputReport_Entry>(const_cast<uint8_t*>(buffer.data()), buffer.size());
  }
  // The text arrives as the raw UTF-16 bytes the system wrote, and converting it is left to the
  // caller.
  HidResult GetSerialNumberString(std::span<uint8_t> buffer) override {
    return BufferCall<HidD_GetSerialNumberString_Entry>(buffer.data(), buffer.size());
  }
  HidResult SetNumInputBuffers(uint32_t count) override {
    const auto setBuffers = HidDll::Instance().Get<HidD_SetNumInputBuffers_Entry>();
    if (!setBuffers) return {HidDll::Instance().MissingError()};
    if (IsClosed()) return {ERROR_INVALID_HANDLE};
    if (!setBuffers(handle_.get(), count)) return {FailureCode()};
    return {};
  }

  void CancelIo() override {
    std::lock_guard guard(issueLock_);
    if (!closed_) CancelIoEx(handle_.get(), nullptr);
  }
  void StopReads() override {
    std::lock_guard guard(issueLock_);
    readsStopped_ = true;
    // Only the read's request: a write in flight goes on.
    if (!closed_) CancelIoEx(handle_.get(), &reads_.ov);
  }
  void ResumeReads() override {
    std::lock_guard guard(issueLock_);
    readsStopped_ = false;
  }
  void Close() override {
    std::lock_guard guard(issueLock_);
    if (closed_) return;
    closed_ = true;
    CancelIoEx(handle_.get(), nullptr);
  }
  bool IsClosed() const override {
    std::lock_guard guard(issueLock_);
    return closed_;
  }

 private:
  // The four calls that pass a buffer and its length.
  template <typename Entry>
  HidResult BufferCall(void* data, size_t size) {
    // A missing entry is reported ahead of a closed handle, the same order as in the other device
    // calls of this class.
    const auto call = HidDll::Instance().Get<Entry>();
    if (!call) return {HidDll::Instance().MissingError()};
    if (IsClosed()) return {ERROR_INVALID_HANDLE};
    if (!call(handle_.get(), data, static_cast<ULONG>(size))) return {FailureCode()};
    return {};
  }

  // One direction of transfer: its request record and its manual-reset event, made once with
  // the handle and reused by every transfer (each transfer would otherwise create and close
  // an event: a server round trip under Wine, a thousand a second for a 1 kHz pad). The lock
  // keeps one transfer of the direction in flight, so the record is never shared.
  struct Direction {
    explicit Direction(bool write) : write(write), event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
      if (!event) eventError = FailureCode();
    }
    const bool write;
    std::mutex lock;
    UniqueHandle event;
    uint32_t eventError = 0;
    OVERLAPPED ov{};  // guarded by lock; its address is what StopReads cancels
  };

  // INFINITE is the untimed read's alone; a time-out never means "forever".
  static DWORD Bounded(uint32_t timeoutMs) { return timeoutMs == INFINITE ? INFINITE - 1 : timeoutMs; }

  HidIoResult Transfer(Direction& d, uint8_t* data, size_t size, DWORD timeoutMs) {
    std::lock_guard transfer(d.lock);
    if (!d.event) return {HidIoStatus::Failed, 0, d.eventError};
    d.ov = OVERLAPPED{};
    d.ov.hEvent = d.event.get();  // ReadFile and WriteFile reset it as the request starts
    {
      // Issue under the lock so that a Close() (or StopReads) either comes first (and we
      // fail) or cancels the request we issued.
      std::lock_guard guard(issueLock_);
      if (closed_) return {HidIoStatus::Failed, 0, ERROR_INVALID_HANDLE};
      if (!d.write && readsStopped_) return {HidIoStatus::Failed, 0, ERROR_OPERATION_ABORTED};
      const BOOL started = d.write ? WriteFile(handle_.get(), data, static_cast<DWORD>(size), nullptr, &d.ov)
                                   : ReadFile(handle_.get(), data, static_cast<DWORD>(size), nullptr, &d.ov);
      if (!started) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) return {HidIoStatus::Failed, 0, error != 0 ? error : ERROR_GEN_FAILURE};
      }
    }
    bool timedOut = false;
    if (timeoutMs != INFINITE && WaitForSingleObject(d.event.get(), timeoutMs) == WAIT_TIMEOUT) {
      // Cancel the request and wait for it to finish, so nothing touches the caller's buffer
      // after we return.
      CancelIoEx(handle_.get(), &d.ov);
      timedOut = true;
    }
    DWORD transferred = 0;
    if (GetOverlappedResult(handle_.get(), &d.ov, &transferred, TRUE)) return {HidIoStatus::Ok, transferred, 0};
    const uint32_t error = FailureCode();
    if (timedOut && error == ERROR_OPERATION_ABORTED) return {HidIoStatus::TimedOut, 0, 0};
    return {HidIoStatus::Failed, 0, error};
  }

  UniqueHandle handle_;
  Direction reads_{false};
  Direction writes_{true};
  mutable std::mutex issueLock_;
  bool closed_ = false;        // issueLock_
  bool readsStopped_ = false;  // issueLock_
};

// Owns one radio handle and sends control codes to it synchronously: with no OVERLAPPED, the call
// returns when the driver is done.
class Win32Radio final : public BluetoothRadio {
 public:
  explicit Win32Radio(HANDLE h) : handle_(h) {}
  HidIoResult DeviceIoControl(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override {
    DWORD n = 0;
    // The leading :: selects the Windows function; without it the name would mean this method. n
    // receives the number of bytes written to out, which may be less than its size.
    if (!::DeviceIoControl(handle_.get(), code, const_cast<uint8_t*>(in.data()), static_cast<DWORD>(in.size()), out.data(),
                           static_cast<DWORD>(out.size()), &n, nullptr))
      return {HidIoStatus::Failed, 0, FailureCode()};
    return {HidIoStatus::Ok, n, 0};
  }

 private:
  UniqueHandle handle_;
};

}  // namespace

// Walks the present devices of the HID class and, for each, its HID interfaces, adding one record
// per interface. Only a missing GUID, entry or device set fails the whole call; a path,
// description or parent that cannot be read stays empty in a record that is still added.
HidInterfacesResult EnumerateHidInterfaces() {
  HidInterfacesResult result;
  GUID guid{};
  if (const auto guidResult = HidGuid(guid); !guidResult) {
    result.error = guidResult.error;
    return result;
  }
  auto& setup = SetupApiDll::Instance();
  const auto getClassDevs = setup.Get<SetupDiGetClassDevsW_Entry>();
  const auto enumDeviceInfo = setup.Get<SetupDiEnumDeviceInfo_Entry>();
  const auto enumInterfaces = setup.Get<SetupDiEnumDeviceInterfaces_Entry>();
  const auto getInterfaceDetail = setup.Get<SetupDiGetDeviceInterfaceDetailW_Entry>();
  const auto getRegistryProperty = setup.Get<SetupDiGetDeviceRegistryPropertyW_Entry>();
  const auto getDeviceProperty = setup.Get<SetupDiGetDevicePropertyW_Entry>();
  const auto destroyList = setup.Get<SetupDiDestroyDeviceInfoList_Entry>();
  // The two property entries are left out of this test because they only supply descriptions and
  // parents. Where one is missing, the code below skips its queries and the interfaces are still
  // listed.
  if (!getClassDevs || !enumDeviceInfo || !enumInterfaces || !getInterfaceDetail || !destroyList) {
    result.error = setup.MissingError();
    return result;
  }

  HDEVINFO set = getClassDevs(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) {
    result.error = FailureCode();
    return result;
  }
  // On version 5 the bus-reported description is not asked for, and the registry's device
  // description is used instead.
  const bool busDescriptions = WindowsMajorVersion() > 5;

  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; enumDeviceInfo(set, i, &device); ++i) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    // Passing the device limits the enumeration to its own interfaces; a device with two HID
    // interfaces gives two records with the same description and parent.
    for (DWORD j = 0; enumInterfaces(set, &device, &guid, j, &iface); ++j) {
      HidInterfaceInfo info;
      // The detail record is fetched into a buffer of the size the system reports, so paths
      // of any length come through whole.
      DWORD needed = 0;
      // This call is expected to fail, having no buffer; only the size it leaves in needed
      // matters.
      getInterfaceDetail(set, &iface, nullptr, 0, &needed, nullptr);
      if (needed >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        // DWORD elements give the record its alignment, and the count is rounded up with one to
        // spare: needed = 170 gives 173 / 4 + 1 = 44 elements, or 176 bytes.
        std::vector<DWORD> storage((needed + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        // cbSize is the size of the fixed structure, not of the buffer; the system rejects another
        // value.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (getInterfaceDetail(set, &iface, detail, needed, &needed, nullptr)) {
          // Bounds the search for the NUL to the record: with needed = 170 and DevicePath at
          // offset 4, at most 83 characters are read.
          const size_t maxChars = (needed - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
          const std::wstring path(detail->DevicePath, wcsnlen(detail->DevicePath, maxChars));
          info.path = Narrow(path);
        }
      }

      // The optional separates a failed query from a successful one with empty text: only a
      // failure falls back to the registry's description.
      std::optional<std::string> busDescription;
      if (busDescriptions && getDeviceProperty) {
        std::vector<BYTE> buffer(1024, 0);
        DEVPROPTYPE type = 0;
        DWORD size = 0;
        if (getDeviceProperty(set, &device, &kBusReportedDeviceDesc, &type, buffer.data(), 1024, &size, 0))
          busDescription = Utf16BufferText(buffer);
      }
      if (busDescription) {
        info.description = *busDescription;
      } else if (getRegistryProperty) {
        std::vector<BYTE> buffer(1024, 0);
        DWORD type = 0, size = 0;
        // The result needs no test: if nothing is written, the zeroed buffer reads as an empty
        // description.
        getRegistryProperty(set, &device, SPDRP_DEVICEDESC, &type, buffer.data(), 1024, &size);
        info.description = Utf16BufferText(buffer);
      }

      if (getDeviceProperty) {
        DEVPROPTYPE type = 0;
        DWORD size = 0;
        getDeviceProperty(set, &device, &kDeviceParent, &type, nullptr, 0, &size, 0);
        if (size > 0) {
          // The extra zeroed character ends the text even if the property's data comes without a
          // terminator.
          std::vector<BYTE> buffer(size + sizeof(wchar_t), 0);
          if (getDeviceProperty(set, &device, &kDeviceParent, &type, buffer.data(), size, &size, 0))
            info.parent = Utf16BufferText(buffer);  // the text ends at its terminating NUL
        }
      }
      result.interfaces.push_back(std::move(info));
    }
  }
  // The set exists only after getClassDevs succeeded, and every path from there leads here, so it
  // is destroyed exactly once.
  destroyList(set);
  return result;
}

HidOpenResult OpenHidHandle(const std::string& path, bool exclusive, bool queryOnly) {
  // Access 0 opens the device for queries such as its attributes, without the right to read or
  // write reports. Share mode 0 asks for sole use, so the open fails while another handle
  // conflicts with it.
  const DWORD access = queryOnly ? 0 : (GENERIC_READ | GENERIC_WRITE);
  const DWORD share = exclusive ? 0 : (FILE_SHARE_READ | FILE_SHARE_WRITE);
  // Transfer depends on FILE_FLAG_OVERLAPPED: without it ReadFile would block while holding
  // issueLock_, and Close could not get in to cancel it.
  const DWORD flags = FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING | FILE_ATTRIBUTE_TEMPORARY;
  HANDLE h = CreateFileW(Widen(path).c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null, so a plain null test would
  // miss it.
  if (h == INVALID_HANDLE_VALUE) return {nullptr, FailureCode()};
  return {std::make_shared<Win32HidHandle>(h), 0};
}

uint32_t WindowsMajorVersion() {
  static const uint32_t major = [] {
    auto get = NtDll::Instance().Get<RtlGetVersion_Entry>();
    OsVersion v{};
    v.size = sizeof v;
    return get && get(&v) == 0 ? static_cast<uint32_t>(v.major) : 6u;
  }();
  return major;
}

BluetoothRadiosResult FindBluetoothRadios() {
  BluetoothRadiosResult result;
  auto& bth = BthPropsDll::Instance();
  const auto findFirst = bth.Get<BluetoothFindFirstRadio_Entry>();
  const auto findNext = bth.Get<BluetoothFindNextRadio_Entry>();
  const auto findClose = bth.Get<BluetoothFindRadioClose_Entry>();
  if (!findFirst || !findNext || !findClose) {
    result.error = bth.MissingError();
    return result;
  }
  // Set as soon as the entries are bound, so a caller can tell a system without the Bluetooth
  // functions from one where the search found no radio: the latter has available true and an error
  // code.
  result.available = true;
  BLUETOOTH_FIND_RADIO_PARAMS params{sizeof(BLUETOOTH_FIND_RADIO_PARAMS)};
  HANDLE radio = nullptr;
  HBLUETOOTH_RADIO_FIND find = findFirst(&params, &radio);
  if (!find) {
    result.error = FailureCode();
    return result;
  }
  // The first radio already came with findFirst, so the body runs before findNext. Each handle
  // passes to a Win32Radio, which closes it.
  do {
    result.radios.push_back(std::make_unique<Win32Radio>(radio));
  } while (findNext(find, &radio));
  // Ends only the search; the radio handles stay open in the result.
  findClose(find);
  return result;
}

}  // namespace Korvalin::Native
