#pragma once
// Test controls of the simulated XInput: which library files exist, what each of the four
// player slots reports, and a record of every vibration sent.
#include <cstdint>
#include <string>
#include <vector>

#include "native/XInput.h"

namespace Korvalin::Native::Sim {

inline constexpr uint32_t XInputNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED

// The XInput files present on the simulated system (by default all three). "xinput9_1_0.dll"
// has neither the ordinal-100 entry nor XInputGetBatteryInformation, as on Windows.
void XInputSetLibraries(const std::vector<std::string>& fileNames);

struct XInputPad {
  bool connected = false;
  XInputGamepad gamepad;
  bool guide = false;  // reported only through the ordinal-100 entry
  uint8_t batteryType = 0;
  uint8_t batteryLevel = 0;
};
// Sets what one slot (0 to 3) reports from now on; the packet number advances on each change.
void XInputSetPad(int userIndex, const XInputPad& pad);
XInputPad XInputGetPad(int userIndex);

struct XInputSetStateCall {
  std::string fileName;
  int userIndex = 0;
  uint16_t left = 0;
  uint16_t right = 0;
};
std::vector<XInputSetStateCall> XInputSetStateCalls();

// How often a file was loaded (probes included) and how often an entry was bound.
int XInputLoadCount(const std::string& fileName);
int XInputBindCount(const std::string& fileName);
// State reads answered so far (either entry), over all slots and files.
uint64_t XInputGetStateCount();

// Back to three present files, four empty slots and no recorded calls.
void XInputReset();

}  // namespace Korvalin::Native::Sim
