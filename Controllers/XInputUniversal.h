#pragma once
// Chooses one of the three XInput library files once per run and forwards the poller's XInput
// calls to it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "native/XInput.h"

namespace Ravelbrook::XInputWrapper {

using XInputGamepad = Korvalin::Native::XInputGamepad;
using XInputState = Korvalin::Native::XInputState;
using XInputStateSecret = Korvalin::Native::XInputState;  // same layout; buttons carry 0x0400
using XInputVibration = Korvalin::Native::XInputVibration;
using XInputBatteryInformation = Korvalin::Native::XInputBatteryInformation;

// Every call answers the library's result (0 = success) or -1 when the library in use has no
// such entry.
class IXInput {
 public:
  virtual ~IXInput() = default;
  virtual int32_t GetState(int playerIndex, XInputState& state) = 0;
  virtual int32_t GetStateSecret(int playerIndex, XInputStateSecret& state) = 0;
  virtual int32_t SetState(int playerIndex, XInputVibration& vibration) = 0;
  virtual int32_t GetBatteryInformation(int playerIndex, uint8_t deviceType,
                                        XInputBatteryInformation& battery) = 0;
};

}  // namespace Ravelbrook::XInputWrapper

namespace Korvalin::Controllers::Xbox {

class XInputUniversal final : public Ravelbrook::XInputWrapper::IXInput {
 public:
  // Reads XinputOverride and XinputDll, or probes the three files, and logs the choice.
  XInputUniversal();

  // -1 none, 0 xinput1_4.dll, 1 xinput1_3.dll, 2 xinput9_1_0.dll. A forced value outside 0
  // to 2 is logged and the library is chosen as without the override.
  int Library() const { return library_; }

  static const std::array<std::string, 3>& LibraryFiles();
  static bool LibraryExists(const std::string& fileName);

  int32_t GetState(int playerIndex, Ravelbrook::XInputWrapper::XInputState& state) override;
  int32_t GetStateSecret(int playerIndex, Ravelbrook::XInputWrapper::XInputStateSecret& state) override;
  int32_t SetState(int playerIndex, Ravelbrook::XInputWrapper::XInputVibration& vibration) override;
  int32_t GetBatteryInformation(int playerIndex, uint8_t deviceType,
                                Ravelbrook::XInputWrapper::XInputBatteryInformation& battery) override;

 private:
  static int32_t Result(const std::optional<uint32_t>& result) {
    return result ? static_cast<int32_t>(*result) : -1;
  }
  bool InUse() const { return library_ >= 0 && library_ <= 2 && file_; }

  int library_ = -1;
  std::unique_ptr<Native::XInputLibrary> file_;  // the chosen file, loaded at its first call
};

}  // namespace Korvalin::Controllers::Xbox
