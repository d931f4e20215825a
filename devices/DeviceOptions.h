#pragma once
// Per-family option records of the pad drivers, and the registry's process-wide record for
// the Joy-Con pairing. Nothing changes an option after it is created.
#include <cstdint>

#include "base/Event.h"
#include "devices/DeviceTable.h"

namespace Brackenfold::InputDevices {

class ControllerOptionsStore {
 public:
  explicit ControllerOptionsStore(InputDeviceType deviceType) : deviceType_(deviceType) {}
  // Virtual, so a family record can be destroyed through a pointer to this base.
  virtual ~ControllerOptionsStore() = default;
  InputDeviceType DeviceType() const { return deviceType_; }

 private:
  InputDeviceType deviceType_;
};

class DS4ControllerOptions : public ControllerOptionsStore {
 public:
  using ControllerOptionsStore::ControllerOptionsStore;
  bool IsCopyCat() const { return isCopyCat_; }
  Korvalin::Event<> IsCopyCatChanged;

 private:
  bool isCopyCat_ = false;
};

class DualSenseControllerOptions : public ControllerOptionsStore {
 public:
  enum class LEDBarMode : uint16_t { Off = 0, Unchanged = 1, BatteryLevel = 2, PlayerSlot = 3 };
  enum class MuteLEDMode : uint16_t { Off = 0, On = 1, Pulse = 2 };
  using ControllerOptionsStore::ControllerOptionsStore;
  LEDBarMode LedMode() const { return ledMode_; }
  MuteLEDMode MuteLedMode() const { return muteLedMode_; }
  Korvalin::Event<> LedModeChanged;
  Korvalin::Event<> MuteLedModeChanged;

 private:
  // A fresh record reports Unchanged (1), not the zero value Off, so zero-filling this field would
  // select a different mode.
  LEDBarMode ledMode_ = LEDBarMode::Unchanged;
  MuteLEDMode muteLedMode_ = MuteLEDMode::Off;
};

class SwitchProControllerOptions : public ControllerOptionsStore {
 public:
  using ControllerOptionsStore::ControllerOptionsStore;
};

class JoyConControllerOptions : public ControllerOptionsStore {
 public:
  using ControllerOptionsStore::ControllerOptionsStore;
};

class JoyConDeviceOptions {
 public:
  enum class LinkMode : uint16_t { Separate = 0, Joined = 1 };
  enum class JoinedGyroProvider : uint16_t { LeftJoyCon = 0, RightJoyCon = 1 };
  LinkMode LinkedMode() const { return linkedMode_; }
  JoinedGyroProvider JoinGyroProv() const { return joinGyroProv_; }

 private:
  // By default the two halves count as Joined, with RightJoyCon named as the gyro provider; both
  // defaults have the value 1, not 0.
  LinkMode linkedMode_ = LinkMode::Joined;
  JoinedGyroProvider joinGyroProv_ = JoinedGyroProvider::RightJoyCon;
};

struct DeviceOptions {
  JoyConDeviceOptions JoyConDeviceOpts;
};

// Gyro-mouse sensitivities every driver creates; nothing reads them.
struct GyroMouseSens {
  double MouseCoefficient = 0.2;
  double MouseOffset = 0.012;
  double MouseSmoothingOffset = 0.2;
};

}  // namespace Brackenfold::InputDevices
