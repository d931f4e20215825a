#pragma once
// XInput family: the published XInput records and one loaded XInput library file whose
// entries are bound once, on first use, thread-safely. On Windows the file is loaded from the
// system folder only, so a DLL of the same name planted beside the program is never used.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Korvalin::Native {

// XINPUT_GAMEPAD.
struct XInputGamepad {
  uint16_t Buttons = 0;
  uint8_t LeftTrigger = 0;
  uint8_t RightTrigger = 0;
  int16_t ThumbLX = 0;
  int16_t ThumbLY = 0;
  int16_t ThumbRX = 0;
  int16_t ThumbRY = 0;
};
// XINPUT_STATE.
struct XInputState {
  uint32_t PacketNumber = 0;
  XInputGamepad Gamepad;
};
// XINPUT_VIBRATION.
struct XInputVibration {
  uint16_t LeftMotorSpeed = 0;
  uint16_t RightMotorSpeed = 0;
};
// XINPUT_BATTERY_INFORMATION.
struct XInputBatteryInformation {
  uint8_t BatteryType = 0;
  uint8_t BatteryLevel = 0;
};
static_assert(sizeof(XInputGamepad) == 12 && sizeof(XInputState) == 16);
static_assert(sizeof(XInputVibration) == 4 && sizeof(XInputBatteryInformation) == 2);

// Loads the named XInput file from the system folder and frees it again; true when it loaded.
bool XInputLibraryExists(const std::string& fileName);

// One XInput library file. The file is loaded, and each entry bound, at the first call of
// that entry; an entry that cannot be bound answers nullopt on every call.
class XInputLibrary {
 public:
  explicit XInputLibrary(std::string fileName);
  ~XInputLibrary();  // frees the file
  XInputLibrary(const XInputLibrary&) = delete;
  XInputLibrary& operator=(const XInputLibrary&) = delete;

  const std::string& FileName() const { return fileName_; }

  std::optional<uint32_t> GetState(uint32_t userIndex, XInputState& state);
  // The entry at ordinal 100: the state with the guide button as bit 0x0400.
  std::optional<uint32_t> GetStateWithGuide(uint32_t userIndex, XInputState& state);
  std::optional<uint32_t> SetState(uint32_t userIndex, XInputVibration& vibration);
  std::optional<uint32_t> GetBatteryInformation(uint32_t userIndex, uint8_t deviceType,
                                                XInputBatteryInformation& battery);

  struct Impl;

 private:
  std::string fileName_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Korvalin::Native
