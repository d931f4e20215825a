#pragma once
// The analog inputs page of the settings drawer: the trigger thresholds, the dead zone, speed
// and curve of the stick's cursor, the touchpad switch and its buttons, and the simulated
// hardware mouse. Layout and bindings only: every control is bound both ways to its setting,
// so it shows the stored value at all times (also after a reset elsewhere) and a change takes
// effect wherever the engine next reads it.
//
// The sliders move continuously; their settings hold whole numbers. The binding stores the
// nearest whole number, and only when it changes, so a drag saves once per step; the value
// beside a slider shows that whole number. A stored value outside a slider's range shows at
// the nearer end and is not written back.
//
// Threads: the UI thread only.
#include "SettingsPanels/SettingsPages.h"
#include "ui/kit/Inputs.h"
#include "ui/kit/Lists.h"
#include "ui/kit/SettingBinding.h"

namespace Korvalin::Ui {

class SettingsAnalog : public UserControl {
 public:
  explicit SettingsAnalog(SettingsPageContext& context);
  ~SettingsAnalog() override;

  // One slider row of the page, in page order.
  struct SliderRow {
    const char* Section;
    const char* Label;
    const char* Name;     // the slider's element name
    double Minimum;
    double Maximum;
    const char* Setting;  // the bound property
    const char* Tooltip;
  };
  static std::span<const SliderRow> SliderRows();

  Slider& SliderLeftTrigger() const { return *sliders_[0]; }
  Slider& SliderRightTrigger() const { return *sliders_[1]; }
  Slider& SliderDeadzone() const { return *sliders_[2]; }
  Slider& SliderSpeed() const { return *sliders_[3]; }
  Slider& SliderCurve() const { return *sliders_[4]; }
  Slider& SliderAt(size_t i) const { return *sliders_[i]; }
  // The value text beside slider i.
  TextBlock& ValueText(size_t i) const { return *values_[i]; }
  CheckBox& TouchpadCheck() const { return *touchpad_; }
  ComboBox& TouchpadModeCombo() const { return *touchpadMode_; }
  CheckBox& HardwareMouseCheck() const { return *hardwareMouse_; }

  static constexpr size_t kSliderCount = 5;

 private:
  Slider* sliders_[kSliderCount] = {};
  TextBlock* values_[kSliderCount] = {};
  CheckBox* touchpad_ = nullptr;
  ComboBox* touchpadMode_ = nullptr;
  CheckBox* hardwareMouse_ = nullptr;
  // Declared last: ended before the controls they bind.
  SettingBindings bindings_;
};

}  // namespace Korvalin::Ui
