/*
 * Settles on one XInput library at construction, by a forced index or by the first file found, and
 * passes the calls on to it. The index in library_ picks the file and also decides which entries
 * are tried; while it is -1, every call answers -1.
 */
#include "Controllers/XInputUniversal.h"

#include "settings/AppSettings.h"
#include "settings/Log.h"

namespace Korvalin::Controllers::Xbox {

using namespace Ravelbrook::XInputWrapper;

// The order is both the search preference and the meaning of the XinputDll setting. The checks for
// index 2 depend on it too, so reordering changes all three.
const std::array<std::string, 3>& XInputUniversal::LibraryFiles() {
  static const std::array<std::string, 3> files{"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"};
  return files;
}

bool XInputUniversal::LibraryExists(const std::string& fileName) {
  return Native::XInputLibraryExists(fileName);
}

XInputUniversal::XInputUniversal() {
  const auto& settings = AppSettings::Default();
  const int forced = settings.XinputDll();
  const bool forcedKnown = forced >= 0 && forced < static_cast<int>(LibraryFiles().size());
  if (settings.XinputOverride() && forcedKnown) {
    library_ = forced;
    Log::WriteLine("Forcing Xinput library: " + LibraryFiles()[static_cast<size_t>(library_)]);
  } else {
    // A forced choice the settings file cannot mean (a hand edit) gets the automatic choice.
    if (settings.XinputOverride())
      Log::WriteLine("Forced Xinput library {0} is not one of the known libraries; choosing one automatically.",
                     {std::to_string(forced)});
    Log::WriteLine("Attempting to auto-detect Xinput library...");
    std::array<bool, 3> present{};
    for (size_t i = 0; i < present.size(); ++i) present[i] = LibraryExists(LibraryFiles()[i]);
    // The lowest index found wins: with only the second and third files present, library_ becomes
    // 1.
    for (size_t i = 0; i < present.size(); ++i) {
      if (!present[i]) continue;
      Log::WriteLine("Found " + LibraryFiles()[i] + "!");
      library_ = static_cast<int>(i);
      break;
    }
    if (library_ < 0)
      Log::WriteLine("Unable to find a compatible Xinput library on this system. Xinput will not function.");
  }
  if (library_ >= 0) file_ = std::make_unique<Native::XInputLibrary>(LibraryFiles()[static_cast<size_t>(library_)]);
}

int32_t XInputUniversal::GetState(int playerIndex, XInputState& state) {
  if (!InUse()) return -1;
  return Result(file_->GetState(static_cast<uint32_t>(playerIndex), state));
}

// The state is zeroed before the check, so an answer of -1 leaves no old data in it. Index 2 is
// not asked; the poller takes -1 as its cue to call GetState.
int32_t XInputUniversal::GetStateSecret(int playerIndex, XInputStateSecret& state) {
  state = {};
  if (!InUse() || library_ == 2) return -1;
  return Result(file_->GetStateWithGuide(static_cast<uint32_t>(playerIndex), state));
}

int32_t XInputUniversal::SetState(int playerIndex, XInputVibration& vibration) {
  if (!InUse()) return -1;
  return Result(file_->SetState(static_cast<uint32_t>(playerIndex), vibration));
}

// For index 2 the record stays as the caller passed it; the poller passes a zeroed one, so its
// battery level reads 0.
int32_t XInputUniversal::GetBatteryInformation(int playerIndex, uint8_t deviceType,
                                               XInputBatteryInformation& battery) {
  if (!InUse() || library_ == 2) return -1;
  return Result(file_->GetBatteryInformation(static_cast<uint32_t>(playerIndex), deviceType, battery));
}

}  // namespace Korvalin::Controllers::Xbox
