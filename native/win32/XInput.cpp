/*
 * Calls an XInput DLL that is picked by file name and bound at run time. Constructing the object
 * loads nothing: the first query loads the library and looks up its function, and both outcomes
 * are kept, failures included. An empty result means the function could not be reached; otherwise
 * the value is the function's own return code, so an unconnected controller still gives a value.
 */
#include "native/XInput.h"

#include <windows.h>

#include <mutex>

#include "native/win32/SystemLibrary.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Native {

namespace {

HMODULE LoadFromSystemFolder(const std::string& fileName) {
  return Win32::LoadFromSystemFolder(Win32::Widen(fileName));
}

// Nothing checks the cast: Fn must match the export's parameters and calling convention.
template <typename Fn>
Fn AsFunction(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

using GetStateFn = DWORD(WINAPI*)(DWORD, XInputState*);
using SetStateFn = DWORD(WINAPI*)(DWORD, XInputVibration*);
using GetBatteryFn = DWORD(WINAPI*)(DWORD, BYTE, XInputBatteryInformation*);

}  // namespace

// Tests by really loading, so a DLL built for another architecture counts as absent. FreeLibrary
// drops just this reference.
bool XInputLibraryExists(const std::string& fileName) {
  HMODULE module = LoadFromSystemFolder(fileName);
  if (!module) return false;
  FreeLibrary(module);
  return true;
}

struct XInputLibrary::Impl {
  std::string fileName;
  std::once_flag loadOnce;
  HMODULE module = nullptr;

  template <typename Fn>
  struct Entry {
    std::once_flag once;
    Fn fn = nullptr;
  };
  Entry<GetStateFn> getState;
  Entry<GetStateFn> getStateWithGuide;
  Entry<SetStateFn> setState;
  Entry<GetBatteryFn> getBattery;

  HMODULE Module() {
    std::call_once(loadOnce, [this] { module = LoadFromSystemFolder(fileName); });
    return module;
  }
  // Each function has its own flag, so a library lacking the battery export still answers
  // GetState. The entry's flag is taken before loadOnce, and Module does not call back into Bind,
  // so the nested calls cannot deadlock.
  template <typename Fn>
  Fn Bind(Entry<Fn>& entry, LPCSTR name) {
    std::call_once(entry.once, [&] {
      if (HMODULE m = Module()) entry.fn = AsFunction<Fn>(GetProcAddress(m, name));
    });
    return entry.fn;
  }
};

XInputLibrary::XInputLibrary(std::string fileName)
    : fileName_(std::move(fileName)), impl_(std::make_unique<Impl>()) {
  // Must be set before the first Bind, because the deferred load reads this copy.
  impl_->fileName = fileName_;
}

// The bound pointers die with the library, so no query may still be running here.
XInputLibrary::~XInputLibrary() {
  if (impl_->module) FreeLibrary(impl_->module);
}

std::optional<uint32_t> XInputLibrary::GetState(uint32_t userIndex, XInputState& state) {
  auto fn = impl_->Bind(impl_->getState, "XInputGetState");
  if (!fn) return std::nullopt;
  return fn(userIndex, &state);
}

std::optional<uint32_t> XInputLibrary::GetStateWithGuide(uint32_t userIndex, XInputState& state) {
  // Looked up by ordinal 100 instead of by name.
  auto fn = impl_->Bind(impl_->getStateWithGuide, MAKEINTRESOURCEA(100));
  if (!fn) return std::nullopt;
  return fn(userIndex, &state);
}

std::optional<uint32_t> XInputLibrary::SetState(uint32_t userIndex, XInputVibration& vibration) {
  auto fn = impl_->Bind(impl_->setState, "XInputSetState");
  if (!fn) return std::nullopt;
  return fn(userIndex, &vibration);
}

std::optional<uint32_t> XInputLibrary::GetBatteryInformation(uint32_t userIndex, uint8_t deviceType,
                                                             XInputBatteryInformation& battery) {
  auto fn = impl_->Bind(impl_->getBattery, "XInputGetBatteryInformation");
  if (!fn) return std::nullopt;
  return fn(userIndex, deviceType, &battery);
}

}  // namespace Korvalin::Native
