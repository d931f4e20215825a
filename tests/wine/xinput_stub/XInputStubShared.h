#pragma once
// The shared-memory block through which a test drives the stand-in XInput library: the four
// slots it reports and a record of every XInputSetState call. The test creates the mapping
// before it starts the program that loads the library.
#include <windows.h>

#include <cstdint>

namespace KorvalinXInputStub {

inline constexpr wchar_t kMappingName[] = L"Local\\KorvalinXInputStub";
inline constexpr uint32_t kMagic = 0x4B584953;  // "KXIS"
inline constexpr uint32_t kMaxSetStates = 256;

struct Pad {
  uint32_t connected;
  uint32_t guide;  // reported only through the ordinal-100 entry
  uint16_t buttons;
  uint8_t leftTrigger, rightTrigger;
  int16_t thumbLX, thumbLY, thumbRX, thumbRY;
  uint8_t batteryType, batteryLevel;
  uint16_t reserved;
  uint32_t packet;
};

struct SetStateCall {
  uint32_t userIndex;
  uint16_t left, right;
};

struct Shared {
  uint32_t magic;
  volatile LONG lock;  // a spin lock around every read and write of the fields below
  Pad pads[4];
  uint32_t getStateCalls;
  uint32_t guideCalls;
  uint32_t setStateCount;
  SetStateCall setStates[kMaxSetStates];
};

inline void Lock(Shared* s) {
  while (InterlockedCompareExchange(&s->lock, 1, 0) != 0) Sleep(0);
}
inline void Unlock(Shared* s) { InterlockedExchange(&s->lock, 0); }

}  // namespace KorvalinXInputStub
