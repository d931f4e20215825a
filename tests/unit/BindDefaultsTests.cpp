#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "bindings/Defaults.h"

namespace Korvalin {
namespace {
using Controllers::GamepadButton;
using Input::Key;
using Keybindings::Defaults;
using Keybindings::Keybind;
using B = GamepadButton;

const std::vector<Keybind> kCommon = {
    {B::RFaceUp, Key::F9},          {B::RFaceRight, Key::F10},    {B::RFaceDown, Key::F11},
    {B::RFaceLeft, Key::F12},       {B::LFaceUp, Key::F1},        {B::LFaceRight, Key::F2},
    {B::LFaceDown, Key::F3},        {B::LFaceLeft, Key::F4},      {B::CenterLeft, Key::F5},
    {B::CenterRight, Key::F6},      {B::CenterMiddle, Key::Multiply}, {B::LeftStickUp, Key::W},
    {B::LeftStickLeft, Key::A},     {B::LeftStickDown, Key::S},   {B::LeftStickRight, Key::D},
};

TEST(BindDefaults, EachStyleListsItsFourButtonsThenTheCommonFifteen) {
  const std::vector<Keybind> styles[4] = {
      {{B::ShoulderLeft, Key::LeftShift}, {B::ShoulderRight, Key::F7}, {B::TriggerLeft, Key::LeftCtrl}, {B::TriggerRight, Key::F8}},
      {{B::ShoulderLeft, Key::F7}, {B::ShoulderRight, Key::F8}, {B::TriggerLeft, Key::LeftShift}, {B::TriggerRight, Key::LeftCtrl}},
      {{B::ShoulderLeft, Key::F7}, {B::TriggerLeft, Key::F8}, {B::ShoulderRight, Key::LeftShift}, {B::TriggerRight, Key::LeftCtrl}},
      {{B::TriggerLeft, Key::F7}, {B::TriggerRight, Key::F8}, {B::ShoulderLeft, Key::LeftShift}, {B::ShoulderRight, Key::LeftCtrl}},
  };
  for (int style = 0; style < 4; ++style) {
    auto expected = styles[style];
    expected.insert(expected.end(), kCommon.begin(), kCommon.end());
    EXPECT_EQ(Defaults::KeybindStyles::GetDefault(style), expected) << "style " << style;
  }
  EXPECT_EQ(static_cast<int32_t>(Defaults::KeybindStyles::GetDefault(0)[0].Key), 116);
  EXPECT_EQ(static_cast<int32_t>(Defaults::KeybindStyles::GetDefault(0)[18].Key), 47);
}

TEST(BindDefaults, OtherStylesGetOnlyTheCommonBindings) {
  for (int style : {4, -1, 100, INT32_MIN}) EXPECT_EQ(Defaults::KeybindStyles::GetDefault(style), kCommon) << style;
  EXPECT_EQ(Defaults::KeybindStyles::CommonBindings(), kCommon);
}

TEST(BindDefaults, ModifiersSitOnTheStylesNamedButtons) {
  // Style names and the buttons sending LeftShift and LeftCtrl, as the key-bindings page shows.
  struct Style {
    const char* name;
    GamepadButton shift;
    GamepadButton ctrl;
  };
  const Style styles[4] = {{"Default (L1+L2)", B::ShoulderLeft, B::TriggerLeft},
                           {"Triggers (L2+R2)", B::TriggerLeft, B::TriggerRight},
                           {"Reversed (R1+R2)", B::ShoulderRight, B::TriggerRight},
                           {"Shoulders (L1+R1)", B::ShoulderLeft, B::ShoulderRight}};
  for (int style = 0; style < 4; ++style) {
    EXPECT_EQ(Defaults::KeybindStyles::StyleNames[static_cast<size_t>(style)], styles[style].name);
    std::map<Key, std::vector<GamepadButton>> byKey;
    std::map<GamepadButton, int> perButton;
    for (const auto& bind : Defaults::KeybindStyles::GetDefault(style)) {
      byKey[bind.Key].push_back(bind.BindType);
      ++perButton[bind.BindType];
    }
    EXPECT_EQ(byKey[Key::LeftShift], std::vector<GamepadButton>{styles[style].shift}) << style;
    EXPECT_EQ(byKey[Key::LeftCtrl], std::vector<GamepadButton>{styles[style].ctrl}) << style;
    const auto modifiers = Defaults::KeybindStyles::ModifierButtons(style);
    std::vector<GamepadButton> sorted(modifiers.begin(), modifiers.end());
    std::vector<GamepadButton> expected{styles[style].shift, styles[style].ctrl};
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected) << style;
    EXPECT_EQ(byKey[Key::F7].size(), 1u);
    EXPECT_EQ(byKey[Key::F8].size(), 1u);
    EXPECT_EQ(perButton.size(), 19u);  // one binding per button
    for (auto unbound : {B::LeftStick, B::RightStick, B::TriggerLeft2, B::TriggerRight2, B::TouchpadClick})
      EXPECT_EQ(perButton.count(unbound), 0u);
  }
}

TEST(BindDefaults, EveryCallReturnsBindingsOfItsOwn) {
  auto first = Defaults::KeybindStyles::GetDefault(2);
  for (auto& bind : first) bind.Key = Key::Z;
  EXPECT_EQ(Defaults::KeybindStyles::GetDefault(2)[4], (Keybind{B::RFaceUp, Key::F9}));
  EXPECT_EQ(Defaults::KeybindStyles::GetDefault(2)[0], (Keybind{B::ShoulderLeft, Key::F7}));
  EXPECT_EQ(Keybind{}, (Keybind{B::LFaceUp, Key::None}));
}

TEST(BindDefaults, FirstUseFromManyThreadsAtOnceSeesOneTable) {
  std::vector<std::thread> threads;
  std::vector<std::vector<Keybind>> results(8);
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&results, i] { results[i] = Defaults::KeybindStyles::GetDefault(static_cast<int>(i % 4)); });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].size(), 19u);
}

}  // namespace
}  // namespace Korvalin
