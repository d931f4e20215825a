#pragma once
// The controller backend and the mapper playing the stand-in game with virtual HID pads: a
// fixture that starts from an empty HID stack, default bindings and a logged-in game, and
// leaves everything stopped; and the keys the input sink got, as "down 26" / "up 26" lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Controllers/ControllerManager.h"
#include "Controllers/InputMapper.h"
#include "WoWReaderFixture.h"
#include "native/ProcessList.h"
#include "native/sim/SimHid.h"
#include "native/sim/SimInput.h"
#include "native/sim/SimXInput.h"
#include "settings/AppSettings.h"

namespace Korvalin::Testing {

// The keyboard events of the journal so far.
inline std::vector<std::string> KeyLines() {
  std::vector<std::string> out;
  char text[48];
  for (const auto& e : Native::Sim::Journal()) {
    if (e.kind != Native::Sim::SinkEvent::Kind::Input || e.input.type != Native::InputType::Keyboard) continue;
    std::snprintf(text, sizeof text, "%s %02X", (e.input.ki.dwFlags & Native::KeyEventKeyUp) ? "up" : "down", e.input.ki.wVk);
    out.emplace_back(text);
  }
  return out;
}

inline bool KeySent(const std::string& line) {
  const auto lines = KeyLines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

template <typename Base = ::testing::Test>
class PadGameFixture : public Base {
 protected:
  void SetUp() override {
    ResetGameWorld();
    Native::Sim::ResetInput();
    Native::Sim::ResetHid();
    Native::Sim::XInputReset();
    auto& s = AppSettings::Default();
    s.SetCustomBindings(false);
    s.SetModifierStyle(0);
    s.SetMemoryOverrideMenu(true);
    Controllers::InputMapper::Initialize();
    Controllers::InputMapper::ReleaseAll();
    game = std::make_unique<GameImage>();
    game->SetLogged(1);
    WoWInfoReader::WoWReader::Open(Native::OpenProcessById(game->pid));
    ASSERT_TRUE(WoWInfoReader::WoWReader::IsAttached());
  }
  void TearDown() override {
    Controllers::ControllerManager::Stop();
    Controllers::ControllerManager::SetController(nullptr);
    Native::Sim::ResetHid();
    Native::Sim::XInputReset();
    Controllers::ControllerManager::WatcherPass();
    Controllers::InputMapper::Stop();
    Controllers::InputMapper::ReleaseAll();
    WoWInfoReader::WoWReader::Close();
  }

  std::unique_ptr<GameImage> game;
};

}  // namespace Korvalin::Testing
