// A stand-in setupapi.dll for end-to-end tests: the device-setup walk over the HID class
// lists the virtual pads of the pads file, one device with one interface each, with their
// device paths, descriptions and parents. Any other class lists nothing.
#include <windows.h>

#include <devpropdef.h>
#include <setupapi.h>

#include <cstring>
#include <map>
#include <mutex>

#include "HidStandin.h"

namespace {

namespace S = KorvalinHidStandin;

// Has to equal the GUID that Standin_GetHidGuid hands out, or a caller passing that one on would
// get an empty list.
const GUID kHidClass = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
const DEVPROPKEY kBusReportedDeviceDesc = {{0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};
const DEVPROPKEY kDeviceParent = {{0x4340a6c5, 0x93fa, 0x4706, {0x97, 0x2c, 0x7b, 0x64, 0x80, 0x08, 0xa5, 0xa7}}, 8};

// The lists handed out, by handle: the pads as the file listed them when the list was made.
struct Lists {
  std::mutex lock;
  std::map<uintptr_t, std::vector<S::Pad>> byHandle;
  uintptr_t next = 0x4B500000;
};
Lists& L() {
  static Lists lists;
  return lists;
}

// Copies the pad out under the lock, so callers can go on using it after the list is destroyed.
// The two errors differ on purpose: ERROR_NO_MORE_ITEMS is how an enumeration loop learns that it
// has reached the end. An index made from a zero DevInst wraps to a huge number and ends there
// too.
bool Lookup(HDEVINFO set, size_t index, S::Pad& pad) {
  std::lock_guard guard(L().lock);
  const auto it = L().byHandle.find(reinterpret_cast<uintptr_t>(set));
  if (it == L().byHandle.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (index >= it->second.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return false;
  }
  pad = it->second[index];
  return true;
}

// Copies a text with its NUL into a caller's buffer, as the property calls do.
BOOL PutText(const std::wstring& text, BYTE* buffer, DWORD size, DWORD* required) {
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  // Set before the size check, so a first call without a buffer learns the size: "Pad" needs (3 +
  // 1) * 2 = 8 bytes.
  if (required) *required = bytes;
  if (!buffer || size < bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, text.c_str(), bytes);
  return TRUE;
}

bool SameKey(const DEVPROPKEY& a, const DEVPROPKEY& b) { return a.pid == b.pid && IsEqualGUID(a.fmtid, b.fmtid); }

}  // namespace

extern "C" {

// Enumerator, window and flags are ignored. Another class, or none, still gets a valid handle, to
// an empty list whose enumeration ends at once. The caller releases it with
// Standin_DestroyDeviceInfoList.
HDEVINFO WINAPI Standin_GetClassDevsW(const GUID* classGuid, PCWSTR, HWND, DWORD) {
  std::vector<S::Pad> pads;
  if (classGuid && IsEqualGUID(*classGuid, kHidClass)) pads = S::ReadPads();
  // Taken after the pads are read, so other calls don't wait for that.
  std::lock_guard guard(L().lock);
  const uintptr_t handle = L().next++;
  L().byHandle[handle] = std::move(pads);
  return reinterpret_cast<HDEVINFO>(handle);
}

BOOL WINAPI Standin_EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device) {
  S::Pad pad;
  // Looked up before the structure is checked, so an index past the end reports
  // ERROR_NO_MORE_ITEMS whatever the caller passed.
  if (!Lookup(set, index, pad)) return FALSE;
  if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  device->ClassGuid = kHidClass;
  // One more than the index, so that 0 stands for no device. The calls that take a device subtract
  // the 1 again.
  device->DevInst = index + 1;
  device->Reserved = index + 1;
  return TRUE;
}

BOOL WINAPI Standin_EnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* device, const GUID* interfaceGuid, DWORD member,
                                         SP_DEVICE_INTERFACE_DATA* data) {
  // Without a device the members are the pads themselves; with one, its only interface.
  const size_t index = device ? device->DevInst - 1 + member : member;
  // Without this check, member 1 of a device would land on the next pad: DevInst 3 with member 0
  // is index 2, with member 1 index 3.
  if (device && member > 0) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  S::Pad pad;
  if (!interfaceGuid || !IsEqualGUID(*interfaceGuid, kHidClass)) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  if (!Lookup(set, index, pad)) return FALSE;
  if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  data->InterfaceClassGuid = kHidClass;
  data->Flags = SPINT_ACTIVE;
  // Ties the interface to its pad; Standin_GetDeviceInterfaceDetailW finds the path through it.
  data->Reserved = index + 1;
  return TRUE;
}

BOOL WINAPI Standin_GetDeviceInterfaceDetailW(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                              SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD* required,
                                              SP_DEVINFO_DATA* device) {
  S::Pad pad;
  if (!data || !Lookup(set, data->Reserved - 1, pad)) return FALSE;
  const std::wstring path = pad.DevicePath();
  // The fixed part before the path, then the path with its NUL: 4 bytes and a path of 60
  // characters make 4 + 61 * 2 = 126.
  const DWORD bytes =
      static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * sizeof(wchar_t));
  if (required) *required = bytes;
  if (!detail || size < bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // cbSize holds the size of the fixed structure, not of the whole buffer. It is checked after the
  // buffer size because a call that only asks for the size passes no structure.
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  // The device is optional, and one with a wrong cbSize is skipped without failing the call. Its
  // DevInst is the number Standin_EnumDeviceInfo gives the same pad, so the property calls accept
  // it.
  if (device && device->cbSize == sizeof(SP_DEVINFO_DATA)) {
    device->ClassGuid = kHidClass;
    device->DevInst = static_cast<DWORD>(data->Reserved);
  }
  return TRUE;
}

BOOL WINAPI Standin_GetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, DWORD* type,
                                               BYTE* buffer, DWORD size, DWORD* required) {
  S::Pad pad;
  if (!device || !Lookup(set, device->DevInst - 1, pad)) return FALSE;
  // The description is the one registry property on offer; the type is reported even when the
  // buffer proves too small.
  if (property != SPDRP_DEVICEDESC) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (type) *type = REG_SZ;
  return PutText(S::Widen(pad.description), buffer, size, required);
}

BOOL WINAPI Standin_GetDevicePropertyW(HDEVINFO set, SP_DEVINFO_DATA* device, const DEVPROPKEY* key, DEVPROPTYPE* type,
                                       BYTE* buffer, DWORD size, DWORD* required, DWORD) {
  S::Pad pad;
  if (!device || !key || !Lookup(set, device->DevInst - 1, pad)) return FALSE;
  std::string value;
  if (SameKey(*key, kBusReportedDeviceDesc))
    value = pad.description;
  else if (SameKey(*key, kDeviceParent))
    value = pad.parent;
  // Covers both a key other than these two and a pad whose text for the key is empty.
  if (value.empty()) {
    if (required) *required = 0;
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  if (type) *type = DEVPROP_TYPE_STRING;
  return PutText(S::Widen(value), buffer, size, required);
}

BOOL WINAPI Standin_DestroyDeviceInfoList(HDEVINFO set) {
  std::lock_guard guard(L().lock);
  // erase returns how many entries it removed, so destroying a list twice fails with
  // ERROR_INVALID_HANDLE the second time.
  if (L().byHandle.erase(reinterpret_cast<uintptr_t>(set)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
