// The HID family on Windows: hid.dll, setupapi.dll and bthprops.cpl bound at first use,
// overlapped I/O on the device handle through kernel32.
#include <windows.h>

#include <setupapi.h>

#include <cstddef>
#include <mutex>

#include "native/Hid.h"
#include "native/win32/SystemLibrary.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Native {

namespace {

using Win32::Narrow;
using Win32::UniqueHandle;
using Win32::Widen;

// The HID class records, as hidsdi.h and hidpi.h define them.
struct HIDD_ATTRIBUTES_ {
  ULONG Size;
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
};
struct HIDP_CAPS_ {
  USHORT Usage;
  USHORT UsagePage;
  USHORT InputReportByteLength;
  USHORT OutputReportByteLength;
  USHORT FeatureReportByteLength;
  USHORT Reserved[17];
  USHORT NumberLinkCollectionNodes;
  USHORT NumberInputButtonCaps;
  USHORT NumberInputValueCaps;
  USHORT NumberInputDataIndices;
  USHORT NumberOutputButtonCaps;
  USHORT NumberOutputValueCaps;
  USHORT NumberOutputDataIndices;
  USHORT NumberFeatureButtonCaps;
  USHORT NumberFeatureValueCaps;
  USHORT NumberFeatureDataIndices;
};
using PreparsedData = void*;
constexpr LONG HIDP_STATUS_SUCCESS_ = 0x00110000;

struct BLUETOOTH_FIND_RADIO_PARAMS_ {
  DWORD dwSize;
};

// DEVPKEY_Device_BusReportedDeviceDesc and DEVPKEY_Device_Parent.
const DEVPROPKEY kBusReportedDeviceDesc = {{0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};
const DEVPROPKEY kDeviceParent = {{0x4340a6c5, 0x93fa, 0x4706, {0x97, 0x2c, 0x7b, 0x64, 0x80, 0x08, 0xa5, 0xa7}}, 8};

// One system DLL, loaded from the system folder at first use.
class LazyLibrary {
 public:
  explicit LazyLibrary(const wchar_t* name) : name_(name) {}
  HMODULE Module() {
    std::call_once(once_, [&] { module_ = Win32::LoadFromSystemFolder(name_); });
    return module_;
  }
  template <typename F>
  F Proc(const char* entry) {
    HMODULE m = Module();
    if (!m) return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, entry)));
  }

 private:
  const wchar_t* name_;
  std::once_flag once_;
  HMODULE module_ = nullptr;
};

LazyLibrary& HidDll() {
  static LazyLibrary lib(L"hid.dll");
  return lib;
}
LazyLibrary& SetupApiDll() {
  static LazyLibrary lib(L"setupapi.dll");
  return lib;
}
LazyLibrary& BthPropsDll() {
  static LazyLibrary lib(L"bthprops.cpl");
  return lib;
}

// An entry point bound at its first call; null (and the call fails) when the DLL or the entry
// is missing.
template <typename F>
F Bind(LazyLibrary& lib, const char* entry) {
  return lib.Proc<F>(entry);
}

#define KORVALIN_ENTRY(lib, type, name)                 \
  static const auto name##_ = Bind<type>(lib(), #name); \
  if (!name##_) {                                       \
    SetLastError(ERROR_PROC_NOT_FOUND);                 \
  }

using HidD_GetHidGuid_t = void(__stdcall*)(GUID*);
using HidD_GetAttributes_t = BOOLEAN(__stdcall*)(HANDLE, HIDD_ATTRIBUTES_*);
using HidD_GetPreparsedData_t = BOOLEAN(__stdcall*)(HANDLE, PreparsedData*);
using HidD_FreePreparsedData_t = BOOLEAN(__stdcall*)(PreparsedData);
using HidP_GetCaps_t = LONG(__stdcall*)(PreparsedData, HIDP_CAPS_*);
using HidD_Buffer_t = BOOLEAN(__stdcall*)(HANDLE, PVOID, ULONG);
using HidD_SetNumInputBuffers_t = BOOLEAN(__stdcall*)(HANDLE, ULONG);

using SetupDiGetClassDevsW_t = HDEVINFO(WINAPI*)(const GUID*, PCWSTR, HWND, DWORD);
using SetupDiEnumDeviceInfo_t = BOOL(WINAPI*)(HDEVINFO, DWORD, PSP_DEVINFO_DATA);
using SetupDiEnumDeviceInterfaces_t = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
                                                    PSP_DEVICE_INTERFACE_DATA);
using SetupDiGetDeviceInterfaceDetailW_t = BOOL(WINAPI*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                                                         PSP_DEVICE_INTERFACE_DETAIL_DATA_W, DWORD, PDWORD,
                                                         PSP_DEVINFO_DATA);
using SetupDiGetDeviceRegistryPropertyW_t = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE, DWORD, PDWORD);
using SetupDiGetDevicePropertyW_t = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*, DEVPROPTYPE*, PBYTE,
                                                  DWORD, PDWORD, DWORD);
using SetupDiDestroyDeviceInfoList_t = BOOL(WINAPI*)(HDEVINFO);

using BluetoothFindFirstRadio_t = HANDLE(WINAPI*)(const BLUETOOTH_FIND_RADIO_PARAMS_*, HANDLE*);
using BluetoothFindNextRadio_t = BOOL(WINAPI*)(HANDLE, HANDLE*);
using BluetoothFindRadioClose_t = BOOL(WINAPI*)(HANDLE);

std::string Utf16BufferText(const std::vector<BYTE>& buffer) {
  std::wstring text(reinterpret_cast<const wchar_t*>(buffer.data()), buffer.size() / sizeof(wchar_t));
  const auto nul = text.find(L'\0');
  if (nul != std::wstring::npos) text.resize(nul);
  return Narrow(text);
}

bool HidGuid(GUID& guid) {
  KORVALIN_ENTRY(HidDll, HidD_GetHidGuid_t, HidD_GetHidGuid);
  if (!HidD_GetHidGuid_) return false;
  static GUID cached = [] {
    GUID g{};
    HidD_GetHidGuid_(&g);
    return g;
  }();
  guid = cached;
  return true;
}

class Win32HidHandle final : public HidHandle {
 public:
  explicit Win32HidHandle(HANDLE h) : handle_(h) {}
  ~Win32HidHandle() override = default;  // UniqueHandle closes the system handle

  bool GetAttributes(HidAttributesRecord& out) override {
    KORVALIN_ENTRY(HidDll, HidD_GetAttributes_t, HidD_GetAttributes);
    if (!HidD_GetAttributes_ || IsClosed()) return false;
    HIDD_ATTRIBUTES_ a{};
    a.Size = sizeof a;
    if (!HidD_GetAttributes_(handle_.get(), &a)) return false;
    out = {a.VendorID, a.ProductID, a.VersionNumber};
    return true;
  }

  bool GetCaps(HidCapsRecord& out) override {
    KORVALIN_ENTRY(HidDll, HidD_GetPreparsedData_t, HidD_GetPreparsedData);
    KORVALIN_ENTRY(HidDll, HidD_FreePreparsedData_t, HidD_FreePreparsedData);
    KORVALIN_ENTRY(HidDll, HidP_GetCaps_t, HidP_GetCaps);
    if (!HidD_GetPreparsedData_ || !HidD_FreePreparsedData_ || !HidP_GetCaps_ || IsClosed()) return false;
    PreparsedData data = nullptr;
    if (!HidD_GetPreparsedData_(handle_.get(), &data)) return false;
    HIDP_CAPS_ c{};
    const LONG status = HidP_GetCaps_(data, &c);
    HidD_FreePreparsedData_(data);
    if (status != HIDP_STATUS_SUCCESS_) return false;
    out.Usage = c.Usage;
    out.UsagePage = c.UsagePage;
    out.InputReportByteLength = static_cast<int16_t>(c.InputReportByteLength);
    out.OutputReportByteLength = static_cast<int16_t>(c.OutputReportByteLength);
    out.FeatureReportByteLength = static_cast<int16_t>(c.FeatureReportByteLength);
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
    return true;
  }

  HidIoResult Read(std::span<uint8_t> buffer) override { return Transfer(buffer.data(), buffer.size(), false, INFINITE); }
  HidIoResult ReadTimed(std::span<uint8_t> buffer, uint32_t timeoutMs) override {
    return Transfer(buffer.data(), buffer.size(), false, timeoutMs);
  }
  HidIoResult Write(std::span<const uint8_t> buffer) override {
    return Transfer(const_cast<uint8_t*>(buffer.data()), buffer.size(), true, INFINITE);
  }

  bool GetFeature(std::span<uint8_t> buffer) override { return BufferCall("HidD_GetFeature", buffer.data(), buffer.size()); }
  bool SetFeature(std::span<const uint8_t> buffer) override {
    return BufferCall("HidD_SetFeature", const_cast<uint8_t*>(buffer.data()), buffer.size());
  }
  bool SetOutputReport(std::span<const uint8_t> buffer) override {
    return BufferCall("HidD_SetOutputReport", const_cast<uint8_t*>(buffer.data()), buffer.size());
  }
  bool GetSerialNumberString(std::span<uint8_t> buffer) override {
    return BufferCall("HidD_GetSerialNumberString", buffer.data(), buffer.size());
  }
  bool SetNumInputBuffers(uint32_t count) override {
    KORVALIN_ENTRY(HidDll, HidD_SetNumInputBuffers_t, HidD_SetNumInputBuffers);
    if (!HidD_SetNumInputBuffers_ || IsClosed()) return false;
    return HidD_SetNumInputBuffers_(handle_.get(), count) != 0;
  }

  void CancelIo() override {
    std::lock_guard guard(issueLock_);
    if (!closed_) CancelIoEx(handle_.get(), nullptr);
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
  bool BufferCall(const char* entry, void* data, size_t size) {
    // Each entry is bound once; the four share one signature.
    static const auto getFeature = Bind<HidD_Buffer_t>(HidDll(), "HidD_GetFeature");
    static const auto setFeature = Bind<HidD_Buffer_t>(HidDll(), "HidD_SetFeature");
    static const auto setOutput = Bind<HidD_Buffer_t>(HidDll(), "HidD_SetOutputReport");
    static const auto serial = Bind<HidD_Buffer_t>(HidDll(), "HidD_GetSerialNumberString");
    const std::string_view name(entry);
    HidD_Buffer_t call = name == "HidD_GetFeature"        ? getFeature
                         : name == "HidD_SetFeature"      ? setFeature
                         : name == "HidD_SetOutputReport" ? setOutput
                                                          : serial;
    if (!call) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return false;
    }
    if (IsClosed()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    return call(handle_.get(), data, static_cast<ULONG>(size)) != 0;
  }

  HidIoResult Transfer(uint8_t* data, size_t size, bool write, DWORD timeoutMs) {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return {HidIoStatus::Failed, 0, GetLastError()};
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    {
      // Issue under the lock so that a Close() either comes first (and we fail) or cancels
      // the request we issued.
      std::lock_guard guard(issueLock_);
      if (closed_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return {HidIoStatus::Failed, 0, ERROR_INVALID_HANDLE};
      }
      const BOOL started = write ? WriteFile(handle_.get(), data, static_cast<DWORD>(size), nullptr, &ov)
                                 : ReadFile(handle_.get(), data, static_cast<DWORD>(size), nullptr, &ov);
      if (!started && GetLastError() != ERROR_IO_PENDING) {
        const DWORD error = GetLastError();
        return {HidIoStatus::Failed, 0, error};
      }
    }
    bool timedOut = false;
    if (timeoutMs != INFINITE && WaitForSingleObject(event.get(), timeoutMs) == WAIT_TIMEOUT) {
      // Cancel the request and wait for it to finish, so nothing writes into the caller's
      // buffer after we return.
      CancelIoEx(handle_.get(), &ov);
      timedOut = true;
    }
    DWORD transferred = 0;
    if (GetOverlappedResult(handle_.get(), &ov, &transferred, TRUE)) return {HidIoStatus::Ok, transferred, 0};
    const DWORD error = GetLastError();
    if (timedOut && error == ERROR_OPERATION_ABORTED) return {HidIoStatus::TimedOut, 0, 0};
    return {HidIoStatus::Failed, 0, error};
  }

  UniqueHandle handle_;
  mutable std::mutex issueLock_;
  bool closed_ = false;
};

class Win32Radio final : public BluetoothRadio {
 public:
  explicit Win32Radio(HANDLE h) : handle_(h) {}
  bool DeviceIoControl(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t& returned) override {
    DWORD n = 0;
    const BOOL ok = ::DeviceIoControl(handle_.get(), code, const_cast<uint8_t*>(in.data()), static_cast<DWORD>(in.size()),
                                      out.data(), static_cast<DWORD>(out.size()), &n, nullptr);
    returned = n;
    return ok != 0;
  }

 private:
  UniqueHandle handle_;
};

}  // namespace

std::vector<HidInterfaceInfo> EnumerateHidInterfaces() {
  std::vector<HidInterfaceInfo> result;
  GUID guid{};
  if (!HidGuid(guid)) return result;
  KORVALIN_ENTRY(SetupApiDll, SetupDiGetClassDevsW_t, SetupDiGetClassDevsW);
  KORVALIN_ENTRY(SetupApiDll, SetupDiEnumDeviceInfo_t, SetupDiEnumDeviceInfo);
  KORVALIN_ENTRY(SetupApiDll, SetupDiEnumDeviceInterfaces_t, SetupDiEnumDeviceInterfaces);
  KORVALIN_ENTRY(SetupApiDll, SetupDiGetDeviceInterfaceDetailW_t, SetupDiGetDeviceInterfaceDetailW);
  KORVALIN_ENTRY(SetupApiDll, SetupDiGetDeviceRegistryPropertyW_t, SetupDiGetDeviceRegistryPropertyW);
  KORVALIN_ENTRY(SetupApiDll, SetupDiGetDevicePropertyW_t, SetupDiGetDevicePropertyW);
  KORVALIN_ENTRY(SetupApiDll, SetupDiDestroyDeviceInfoList_t, SetupDiDestroyDeviceInfoList);
  if (!SetupDiGetClassDevsW_ || !SetupDiEnumDeviceInfo_ || !SetupDiEnumDeviceInterfaces_ ||
      !SetupDiGetDeviceInterfaceDetailW_ || !SetupDiDestroyDeviceInfoList_)
    return result;

  HDEVINFO set = SetupDiGetClassDevsW_(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return result;
  const bool busDescriptions = WindowsMajorVersion() > 5;

  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo_(set, i, &device); ++i) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    for (DWORD j = 0; SetupDiEnumDeviceInterfaces_(set, &device, &guid, j, &iface); ++j) {
      HidInterfaceInfo info;
      // The detail record is fetched into a buffer of the size the system reports, so paths
      // of any length come through whole.
      DWORD needed = 0;
      SetupDiGetDeviceInterfaceDetailW_(set, &iface, nullptr, 0, &needed, nullptr);
      if (needed >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        std::vector<DWORD> storage((needed + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW_(set, &iface, detail, needed, &needed, nullptr)) {
          const size_t maxChars = (needed - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
          const std::wstring path(detail->DevicePath, wcsnlen(detail->DevicePath, maxChars));
          info.path = Narrow(path);
        }
      }

      std::optional<std::string> busDescription;
      if (busDescriptions && SetupDiGetDevicePropertyW_) {
        std::vector<BYTE> buffer(1024, 0);
        DEVPROPTYPE type = 0;
        DWORD size = 0;
        if (SetupDiGetDevicePropertyW_(set, &device, &kBusReportedDeviceDesc, &type, buffer.data(), 1024, &size, 0))
          busDescription = Utf16BufferText(buffer);
      }
      if (busDescription) {
        info.description = *busDescription;
      } else if (SetupDiGetDeviceRegistryPropertyW_) {
        std::vector<BYTE> buffer(1024, 0);
        DWORD type = 0, size = 0;
        SetupDiGetDeviceRegistryPropertyW_(set, &device, SPDRP_DEVICEDESC, &type, buffer.data(), 1024, &size);
        info.description = Utf16BufferText(buffer);
      }

      if (SetupDiGetDevicePropertyW_) {
        DEVPROPTYPE type = 0;
        DWORD size = 0;
        SetupDiGetDevicePropertyW_(set, &device, &kDeviceParent, &type, nullptr, 0, &size, 0);
        if (size > 0) {
          std::vector<BYTE> buffer(size + sizeof(wchar_t), 0);
          if (SetupDiGetDevicePropertyW_(set, &device, &kDeviceParent, &type, buffer.data(), size, &size, 0))
            info.parent = Utf16BufferText(buffer);  // the text ends at its terminating NUL
        }
      }
      result.push_back(std::move(info));
    }
  }
  SetupDiDestroyDeviceInfoList_(set);
  return result;
}

HidOpenResult OpenHidHandle(const std::string& path, bool exclusive, bool queryOnly) {
  const DWORD access = queryOnly ? 0 : (GENERIC_READ | GENERIC_WRITE);
  const DWORD share = exclusive ? 0 : (FILE_SHARE_READ | FILE_SHARE_WRITE);
  const DWORD flags = FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING | FILE_ATTRIBUTE_TEMPORARY;
  HANDLE h = CreateFileW(Widen(path).c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {nullptr, GetLastError()};
  return {std::make_shared<Win32HidHandle>(h), 0};
}

uint32_t LastErrorCode() { return GetLastError(); }

uint32_t WindowsMajorVersion() {
  struct OsVersion {
    ULONG size, major, minor, build, platform;
    WCHAR csd[128];
  };
  using RtlGetVersion_t = LONG(WINAPI*)(OsVersion*);
  static const uint32_t major = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto get = ntdll ? reinterpret_cast<RtlGetVersion_t>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                     : nullptr;
    OsVersion v{};
    v.size = sizeof v;
    return get && get(&v) == 0 ? static_cast<uint32_t>(v.major) : 6u;
  }();
  return major;
}

BluetoothRadiosResult FindBluetoothRadios() {
  BluetoothRadiosResult result;
  static const auto findFirst = Bind<BluetoothFindFirstRadio_t>(BthPropsDll(), "BluetoothFindFirstRadio");
  static const auto findNext = Bind<BluetoothFindNextRadio_t>(BthPropsDll(), "BluetoothFindNextRadio");
  static const auto findClose = Bind<BluetoothFindRadioClose_t>(BthPropsDll(), "BluetoothFindRadioClose");
  if (!findFirst || !findNext || !findClose) {
    result.error = BthPropsDll().Module() ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND;
    return result;
  }
  result.available = true;
  BLUETOOTH_FIND_RADIO_PARAMS_ params{sizeof(BLUETOOTH_FIND_RADIO_PARAMS_)};
  HANDLE radio = nullptr;
  HANDLE find = findFirst(&params, &radio);
  if (!find) {
    result.error = GetLastError();
    return result;
  }
  do {
    result.radios.push_back(std::make_unique<Win32Radio>(radio));
  } while (findNext(find, &radio));
  findClose(find);
  return result;
}

}  // namespace Korvalin::Native
