/*
 * Simulates the XInput libraries in memory: the Sim functions choose which library files exist and
 * what the four pads report, and XInputLibrary answers from that. One process-wide state behind a
 * single mutex holds the pads and the counters. A library call first binds its entry point, which
 * loads the library on first use, and then takes the mutex to read the pad. An empty optional
 * means the library or entry point is missing, while a status code means the call was made.
 */
#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "native/XInput.h"
#include "native/sim/SimHid.h"
#include "native/sim/SimXInput.h"

namespace Korvalin::Native {

namespace {

const std::vector<std::string>& AllFiles() {
  static const std::vector<std::string> files{"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"};
  return files;
}

struct SimXInputState {
  std::mutex lock;
  std::vector<std::string> present = AllFiles();
  std::array<Sim::XInputPad, 4> pads{};
  // Bumped on each XInputSetPad for the slot, even if the pad data is unchanged: two identical
  // calls take a slot from 0 to 2.
  std::array<uint32_t, 4> packets{};
  std::vector<Sim::XInputSetStateCall> setStateCalls;
  std::map<std::string, int> loads;
  std::map<std::string, int> binds;
  uint64_t getStateCalls = 0;

  bool Present(const std::string& file) {
    return std::find(present.begin(), present.end(), file) != present.end();
  }
};

SimXInputState& State() {
  // Built on first use, so it does not depend on the initialisation order of statics in other
  // source files.
  static SimXInputState state;
  return state;
}

bool ValidSlot(uint32_t userIndex) { return userIndex < 4; }

}  // namespace

bool XInputLibraryExists(const std::string& fileName) {
  auto& s = State();
  std::lock_guard guard(s.lock);
  if (!s.Present(fileName)) return false;
  // A successful probe counts as a load too, so XInputLoadCount covers these calls as well as the
  // loads made by XInputLibrary objects.
  ++s.loads[fileName];
  return true;
}

struct XInputLibrary::Impl {
  std::string fileName;
  std::once_flag loadOnce;
  bool loaded = false;
  std::once_flag getState, getStateWithGuide, setState, getBattery;
  bool hasGetState = false, hasGetStateWithGuide = false, hasSetState = false, hasGetBattery = false;

  // Presence is sampled once per object. A later XInputSetLibraries or XInputReset does not change
  // the answer of a library that has already tried to load, whether it succeeded or failed.
  bool Load() {
    std::call_once(loadOnce, [this] {
      auto& s = State();
      std::lock_guard guard(s.lock);
      loaded = s.Present(fileName);
      if (loaded) ++s.loads[fileName];
    });
    return loaded;
  }
  // Settles one entry point on its first call and keeps the result, including a failure. Load runs
  // before the export check, so asking the legacy file for a missing entry point counts a load but
  // no bind. Both steps take the state mutex, which is not recursive, so callers must bind before
  // they lock.
  bool Bind(std::once_flag& once, bool& bound, bool exported) {
    std::call_once(once, [&] {
      bound = Load() && exported;
      if (bound) {
        std::lock_guard guard(State().lock);
        ++State().binds[fileName];
      }
    });
    return bound;
  }
  bool IsLegacy() const { return fileName == "xinput9_1_0.dll"; }
};

XInputLibrary::XInputLibrary(std::string fileName)
    : fileName_(std::move(fileName)), impl_(std::make_unique<Impl>()) {
  impl_->fileName = fileName_;
}

XInputLibrary::~XInputLibrary() = default;

std::optional<uint32_t> XInputLibrary::GetState(uint32_t userIndex, XInputState& state) {
  if (!impl_->Bind(impl_->getState, impl_->hasGetState, true)) return std::nullopt;
  auto& s = State();
  std::lock_guard guard(s.lock);
  // Counted once the entry point is bound, so calls for empty or invalid slots count too, but
  // calls on a missing library do not.
  ++s.getStateCalls;
  if (!ValidSlot(userIndex) || !s.pads[userIndex].connected) return Sim::XInputNotConnected;
  state.PacketNumber = s.packets[userIndex];
  state.Gamepad = s.pads[userIndex].gamepad;
  // Clears the bit that GetStateWithGuide sets, so a guide press cannot show here even if the
  // pad's own button mask contains it.
  state.Gamepad.Buttons &= static_cast<uint16_t>(~0x0400);
  return 0u;
}

std::optional<uint32_t> XInputLibrary::GetStateWithGuide(uint32_t userIndex, XInputState& state) {
  if (!impl_->Bind(impl_->getStateWithGuide, impl_->hasGetStateWithGuide, !impl_->IsLegacy()))
    return std::nullopt;
  auto& s = State();
  std::lock_guard guard(s.lock);
  ++s.getStateCalls;
  if (!ValidSlot(userIndex) || !s.pads[userIndex].connected) return Sim::XInputNotConnected;
  state.PacketNumber = s.packets[userIndex];
  state.Gamepad = s.pads[userIndex].gamepad;
  if (s.pads[userIndex].guide) state.Gamepad.Buttons |= 0x0400;
  return 0u;
}

std::optional<uint32_t> XInputLibrary::SetState(uint32_t userIndex, XInputVibration& vibration) {
  if (!impl_->Bind(impl_->setState, impl_->hasSetState, true)) return std::nullopt;
  auto& s = State();
  std::lock_guard guard(s.lock);
  // Logged before the slot check, so a call for a disconnected or out-of-range slot is recorded
  // although it returns XInputNotConnected.
  s.setStateCalls.push_back({fileName_, static_cast<int>(userIndex), vibration.LeftMotorSpeed,
                             vibration.RightMotorSpeed});
  if (!ValidSlot(userIndex) || !s.pads[userIndex].connected) return Sim::XInputNotConnected;
  return 0u;
}

std::optional<uint32_t> XInputLibrary::GetBatteryInformation(uint32_t userIndex, uint8_t deviceType,
                                                             XInputBatteryInformation& battery) {
  if (!impl_->Bind(impl_->getBattery, impl_->hasGetBattery, !impl_->IsLegacy())) return std::nullopt;
  auto& s = State();
  std::lock_guard guard(s.lock);
  // ValidSlot must come first, since it keeps an index of 4 or more from reaching the array. A
  // device type other than 0 gets the same answer as an empty slot.
  if (!ValidSlot(userIndex) || !s.pads[userIndex].connected || deviceType != 0)
    return Sim::XInputNotConnected;
  battery.BatteryType = s.pads[userIndex].batteryType;
  battery.BatteryLevel = s.pads[userIndex].batteryLevel;
  return 0u;
}

namespace Sim {

void XInputSetLibraries(const std::vector<std::string>& fileNames) {
  std::lock_guard guard(State().lock);
  State().present = fileNames;
}

void XInputSetPad(int userIndex, const XInputPad& pad) {
  if (userIndex < 0 || userIndex > 3) return;
  bool connectionChanged = false;
  {
    std::lock_guard guard(State().lock);
    auto& slot = State().pads[static_cast<size_t>(userIndex)];
    // Compared before the slot is overwritten; afterwards the two flags would be equal and no
    // change would be signalled.
    connectionChanged = slot.connected != pad.connected;
    slot = pad;
    ++State().packets[static_cast<size_t>(userIndex)];
  }
  // A pad that comes or goes is a device interface that arrives or leaves.
  if (connectionChanged) SignalDeviceChange();
}

XInputPad XInputGetPad(int userIndex) {
  if (userIndex < 0 || userIndex > 3) return {};
  std::lock_guard guard(State().lock);
  return State().pads[static_cast<size_t>(userIndex)];
}

std::vector<XInputSetStateCall> XInputSetStateCalls() {
  std::lock_guard guard(State().lock);
  return State().setStateCalls;
}

int XInputLoadCount(const std::string& fileName) {
  std::lock_guard guard(State().lock);
  auto it = State().loads.find(fileName);
  return it == State().loads.end() ? 0 : it->second;
}

int XInputBindCount(const std::string& fileName) {
  std::lock_guard guard(State().lock);
  auto it = State().binds.find(fileName);
  return it == State().binds.end() ? 0 : it->second;
}

uint64_t XInputGetStateCount() {
  std::lock_guard guard(State().lock);
  return State().getStateCalls;
}

void XInputReset() {
  auto& s = State();
  std::unique_lock guard(s.lock);
  // Must be read before the pads are cleared, because it decides whether the reset counts as a
  // device leaving.
  const bool anyConnected = std::any_of(s.pads.begin(), s.pads.end(), [](const XInputPad& p) { return p.connected; });
  s.present = AllFiles();
  s.pads = {};
  s.packets = {};
  s.setStateCalls.clear();
  s.loads.clear();
  s.binds.clear();
  s.getStateCalls = 0;
  // Released before signalling, as in XInputSetPad, so that whatever runs in response can query
  // the pads without blocking on this mutex.
  guard.unlock();
  if (anyConnected) SignalDeviceChange();
}

}  // namespace Sim
}  // namespace Korvalin::Native
