/*
 * Calls a controller DLL through entries looked up at run time, so one program can work with DLLs
 * that lack some of them. An XInputLibrary opens the file it is given and keeps one table of four
 * entries. Each call fetches its entry from that table and forwards its arguments. An empty
 * optional means the entry is absent; a filled one carries the DLL's own result code, which may
 * still be an error.
 */
#include "native/XInput.h"

#include <windows.h>

#include "native/win32/DllEntries.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Native {

namespace {

// XInputGetState and the entry at ordinal 100 share one signature.
using GetStateFn = DWORD(WINAPI*)(DWORD, XInputState*);
KORVALIN_DLL_ENTRY_OF_TYPE(XInputGetState, GetStateFn);
struct GetStateWithGuide_Entry {
  // This is an ordinal packed into a pointer, not text: GetProcAddress accepts it, but reading it
  // as a string would touch an invalid address.
  static const char* Name() { return MAKEINTRESOURCEA(100); }
  using Type = GetStateFn;
};
KORVALIN_DLL_ENTRY_OF_TYPE(XInputSetState, DWORD(WINAPI*)(DWORD, XInputVibration*));
KORVALIN_DLL_ENTRY_OF_TYPE(XInputGetBatteryInformation, DWORD(WINAPI*)(DWORD, BYTE, XInputBatteryInformation*));

}  // namespace

bool XInputLibraryExists(const std::string& fileName) {
  HMODULE module = Win32::LoadFromSystemFolder(Win32::Widen(fileName));
  if (!module) return false;
  // Drops only the reference taken above, so a copy already in use elsewhere stays loaded.
  FreeLibrary(module);
  return true;
}

struct XInputLibrary::Impl {
  explicit Impl(const std::string& fileName) : entries(Win32::Widen(fileName)) {}
  // Frees the file with the library.
  Win32::DllEntries<XInputGetState_Entry, GetStateWithGuide_Entry, XInputSetState_Entry,
                    XInputGetBatteryInformation_Entry>
      entries;
};

XInputLibrary::XInputLibrary(std::string fileName)
    : fileName_(std::move(fileName)), impl_(std::make_unique<Impl>(fileName_)) {}

// Defined here because unique_ptr can delete Impl only where its full type is known.
XInputLibrary::~XInputLibrary() = default;

std::optional<uint32_t> XInputLibrary::GetState(uint32_t userIndex, XInputState& state) {
  auto fn = impl_->entries.Get<XInputGetState_Entry>();
  if (!fn) return std::nullopt;
  return fn(userIndex, &state);
}

std::optional<uint32_t> XInputLibrary::GetStateWithGuide(uint32_t userIndex, XInputState& state) {
  auto fn = impl_->entries.Get<GetStateWithGuide_Entry>();
  if (!fn) return std::nullopt;
  return fn(userIndex, &state);
}

std::optional<uint32_t> XInputLibrary::SetState(uint32_t userIndex, XInputVibration& vibration) {
  auto fn = impl_->entries.Get<XInputSetState_Entry>();
  if (!fn) return std::nullopt;
  return fn(userIndex, &vibration);
}

std::optional<uint32_t> XInputLibrary::GetBatteryInformation(uint32_t userIndex, uint8_t deviceType,
                                                             XInputBatteryInformation& battery) {
  auto fn = impl_->entries.Get<XInputGetBatteryInformation_Entry>();
  if (!fn) return std::nullopt;
  return fn(userIndex, deviceType, &battery);
}

}  // namespace Korvalin::Native
