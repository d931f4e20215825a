// A stand-in XInput library for end-to-end tests: it reports the slots a test writes into a
// shared-memory block and records every vibration request there.
#include <windows.h>

#include <cstring>

#include "XInputStubShared.h"

namespace {

using KorvalinXInputStub::Shared;

constexpr DWORD kNotConnected = ERROR_DEVICE_NOT_CONNECTED;

// The caller passes its own XInput structures, so the order and width of the fields here and in
// the structs below must match the public XInput layout; a changed field would shift every value
// after it.
struct Gamepad {
  WORD buttons;
  BYTE leftTrigger, rightTrigger;
  SHORT thumbLX, thumbLY, thumbRX, thumbRY;
};
struct State {
  DWORD packet;
  Gamepad gamepad;
};
struct Vibration {
  WORD left, right;
};
struct Battery {
  BYTE type, level;
};

// Maps the test's block on the first call and keeps the result for the life of the process,
// including a null one. A mapping created after that first call is therefore not picked up.
Shared* Block() {
  static Shared* block = [] {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, KorvalinXInputStub::kMappingName);
    if (!mapping) return static_cast<Shared*>(nullptr);
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Shared));
    auto* shared = static_cast<Shared*>(view);
    return shared && shared->magic == KorvalinXInputStub::kMagic ? shared : nullptr;
  }();
  return block;
}

DWORD Read(DWORD user, State* state, bool withGuide) {
  Shared* s = Block();
  if (!s || user > 3 || !state) return kNotConnected;
  KorvalinXInputStub::Lock(s);
  // The slot is copied under the lock, so the fields reported below belong to one packet and the
  // lock is not held while they are translated.
  const auto pad = s->pads[user];
  // Polls of an unconnected slot count too, because the connected check comes later; calls refused
  // above do not.
  if (withGuide)
    ++s->guideCalls;
  else
    ++s->getStateCalls;
  KorvalinXInputStub::Unlock(s);
  if (!pad.connected) return kNotConnected;
  state->packet = pad.packet;
  // Bit 0x0400 comes from the guide field alone. With buttons 0x1400 and guide 1, XInputGetState
  // reports 0x1000 and XInputGetStateEx 0x1400.
  state->gamepad.buttons = static_cast<WORD>(pad.buttons & ~0x0400);
  if (withGuide && pad.guide) state->gamepad.buttons |= 0x0400;
  state->gamepad.leftTrigger = pad.leftTrigger;
  state->gamepad.rightTrigger = pad.rightTrigger;
  state->gamepad.thumbLX = pad.thumbLX;
  state->gamepad.thumbLY = pad.thumbLY;
  state->gamepad.thumbRX = pad.thumbRX;
  state->gamepad.thumbRY = pad.thumbRY;
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" {

DWORD WINAPI XInputGetState(DWORD user, State* state) { return Read(user, state, false); }

DWORD WINAPI XInputGetStateEx(DWORD user, State* state) { return Read(user, state, true); }

DWORD WINAPI XInputSetState(DWORD user, Vibration* vibration) {
  Shared* s = Block();
  if (!s || user > 3 || !vibration) return kNotConnected;
  KorvalinXInputStub::Lock(s);
  // Once the array is full the count still rises: a 257th call makes it 257 but stores nothing, so
  // a reader must cap its index at kMaxSetStates.
  if (s->setStateCount < KorvalinXInputStub::kMaxSetStates)
    s->setStates[s->setStateCount] = {user, vibration->left, vibration->right};
  ++s->setStateCount;
  // The request has been recorded by now even if the slot is unconnected; only the return code
  // differs.
  const bool connected = s->pads[user].connected != 0;
  KorvalinXInputStub::Unlock(s);
  return connected ? ERROR_SUCCESS : kNotConnected;
}

DWORD WINAPI XInputGetBatteryInformation(DWORD user, BYTE deviceType, Battery* battery) {
  Shared* s = Block();
  if (!s || user > 3 || !battery || deviceType != 0) return kNotConnected;
  KorvalinXInputStub::Lock(s);
  const auto pad = s->pads[user];
  KorvalinXInputStub::Unlock(s);
  if (!pad.connected) return kNotConnected;
  battery->type = pad.batteryType;
  battery->level = pad.batteryLevel;
  return ERROR_SUCCESS;
}

}  // extern "C"
