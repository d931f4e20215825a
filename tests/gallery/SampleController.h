#pragma once
// A controller that is only a name, a type and a battery level, for pages shown without real
// pads: the gallery's scenes of the controllers page and the page's tests. It never presses a
// button, ignores rumble and stays alive.
//
// Threads: any; nothing in it changes after construction.
#include <cstdint>
#include <string>
#include <utility>

#include "Controllers/IController.h"

namespace Korvalin::Ui {

class SampleController final : public Controllers::IController {
 public:
  SampleController(std::string name, Controllers::GamepadType type, uint8_t battery = 100)
      : name_(std::move(name)), type_(type), battery_(battery) {}
  Controllers::GamepadType Type() const override { return type_; }
  uint8_t BatteryLevel() const override { return battery_; }
  std::string Name() const override { return name_; }
  Controllers::ButtonStateChangedEvent& ButtonStateChanged() override { return event_; }
  int GetAxis(Controllers::GamepadAxis) const override { return 0; }
  const void* UnderlyingController() const override { return this; }
  void SendRumble(uint8_t, uint8_t, int) override {}
  void Stop() override {}
  bool IsAlive() const override { return true; }

 private:
  std::string name_;
  Controllers::GamepadType type_;
  uint8_t battery_;
  Controllers::ButtonStateChangedEvent event_;
};

}  // namespace Korvalin::Ui
