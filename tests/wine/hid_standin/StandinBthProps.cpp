// A stand-in bthprops.cpl for end-to-end tests: the machine has no Bluetooth radio, so the
// drivers' wireless disconnect finds none (as on a machine whose pads all pair through a
// radio the system does not expose), whatever Wine's own library would answer.
#include <windows.h>

extern "C" {

HANDLE WINAPI Standin_FindFirstRadio(const void*, HANDLE* radio) {
  if (radio) *radio = nullptr;
  SetLastError(ERROR_NO_MORE_ITEMS);
  return nullptr;
}

BOOL WINAPI Standin_FindNextRadio(HANDLE, HANDLE* radio) {
  if (radio) *radio = nullptr;
  SetLastError(ERROR_NO_MORE_ITEMS);
  return FALSE;
}

BOOL WINAPI Standin_FindRadioClose(HANDLE) {
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

}  // extern "C"
