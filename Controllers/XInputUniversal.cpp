#include "Controllers/XInputUniversal.h"

#include "settings/AppSettings.h"
#include "settings/Log.h"

namespace Korvalin::Controllers::Xbox {

using namespace Ravelbrook::XInputWrapper;

const std::array<std::string, 3>& XInputUniversal::LibraryFiles() {
  static const std::array<std::string, 3> files{"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"};
  return files;
}

bool XInputUniversal::LibraryExists(const std::string& fileName) {
  return Native::XInputLibraryExists(fileName);
}

XInputUniversal::XInputUniversal() {
  const auto& settings = AppSettings::Default();
  if (settings.XinputOverride()) {
    library_ = settings.XinputDll();
    if (library_ >= 0 && library_ <= 2)
      Log::WriteLine("Forcing Xinput library: " + LibraryFiles()[static_cast<size_t>(library_)]);
  } else {
    Log::WriteLine("Attempting to auto-detect Xinput library...");
    std::array<bool, 3> present{};
    for (size_t i = 0; i < present.size(); ++i) present[i] = LibraryExists(LibraryFiles()[i]);
    for (size_t i = 0; i < present.size(); ++i) {
      if (!present[i]) continue;
      Log::WriteLine("Found " + LibraryFiles()[i] + "!");
      library_ = static_cast<int>(i);
      break;
    }
    if (library_ < 0)
      Log::WriteLine("Unable to find a compatible Xinput library on this system. Xinput will not function.");
  }
  if (library_ >= 0 && library_ <= 2)
    file_ = std::make_unique<Native::XInputLibrary>(LibraryFiles()[static_cast<size_t>(library_)]);
}

int32_t XInputUniversal::GetState(int playerIndex, XInputState& state) {
  if (!InUse()) return -1;
  return Result(file_->GetState(static_cast<uint32_t>(playerIndex), state));
}

int32_t XInputUniversal::GetStateSecret(int playerIndex, XInputStateSecret& state) {
  state = {};
  if (!InUse() || library_ == 2) return -1;
  return Result(file_->GetStateWithGuide(static_cast<uint32_t>(playerIndex), state));
}

int32_t XInputUniversal::SetState(int playerIndex, XInputVibration& vibration) {
  if (!InUse()) return -1;
  return Result(file_->SetState(static_cast<uint32_t>(playerIndex), vibration));
}

int32_t XInputUniversal::GetBatteryInformation(int playerIndex, uint8_t deviceType,
                                               XInputBatteryInformation& battery) {
  if (!InUse() || library_ == 2) return -1;
  return Result(file_->GetBatteryInformation(static_cast<uint32_t>(playerIndex), deviceType, battery));
}

}  // namespace Korvalin::Controllers::Xbox
