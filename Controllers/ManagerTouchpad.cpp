/*
 * Turns finger movement on the attached pad's touchpad into cursor movement, and its click into a
 * held mouse button or key. Attach subscribes the handlers and then marks that touchpad as
 * current; Detach clears the mark, unsubscribes and releases what is held. Movement relies on the
 * atomic mark alone, while press and release also share the held-input record under one lock.
 */
#include "Controllers/ManagerTouchpad.h"

#include <atomic>
#include <exception>
#include <mutex>

#include "Controllers/DS4Controller.h"
#include "settings/AppSettings.h"
#include "settings/Log.h"
#include "bindings/BindManager.h"
#include "devices/DS4Touchpad.h"
#include "game/WoWInput.h"
#include "game/WoWReader.h"
#include "input/Cursor.h"

namespace Korvalin::Controllers {

namespace {

using Brackenfold::DS4Touchpad;
using Brackenfold::TouchpadEventArgs;
using Brackenfold::InputDevices::DS4Device;
using Input::MouseButton;
using WorldOfWarcraft::SentKey;
using WorldOfWarcraft::WoWInput;
using WoWInfoReader::WoWReader;

struct TouchState {
  std::mutex lock;  // guards the subscription and what the touchpad holds down
  std::shared_ptr<DS4Device> device;
  DS4Touchpad::TouchHandler::Token moved = 0, down = 0, up = 0;
  // The device whose events count; checked by every handler, since an event being raised
  // while the subscription is removed still reaches the handler once.
  std::atomic<const void*> current{nullptr};
  // What the last touch click sent down, released on the click's end whatever its position.
  MouseButton heldMouse = MouseButton::None;
  SentKey heldKey;
};

TouchState& State() {
  static TouchState state;
  return state;
}

// The sender is compared by address with the touchpad Attach stored. Under the cursor-only
// setting, events are dropped only while the reader is attached and both game state and mouselook
// read yes; any other reading lets them through.
bool Ignored(const void* sender) {
  if (sender != State().current.load()) return true;
  const auto& settings = AppSettings::Default();
  if (!settings.EnableTouchpad()) return true;
  return settings.MemoryTouchpadCursorOnly() && WoWReader::IsAttached() && IsYes(WoWReader::GameState()) &&
         IsYes(WoWReader::MouselookState());
}

const Brackenfold::Touch* CountingTouch(const TouchpadEventArgs& args) {
  return args.Touches.empty() ? nullptr : args.Touches.back();
}

// The caller holds the lock. Each record is cleared before its release is sent, so a send that
// throws is not repeated by the next call.
void ReleaseHeldLocked(TouchState& s) {
  if (s.heldMouse != MouseButton::None) WoWInput::SendMouseUp(std::exchange(s.heldMouse, MouseButton::None), false);
  if (s.heldKey.Sent()) WoWInput::SendKeyUp(std::exchange(s.heldKey, SentKey{}));
}

template <typename Body>
void Guarded(const char* what, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    Log::WriteLine("Touchpad {0} failed: {1}", Log::Args{what, e.what()});
  } catch (...) {
    Log::WriteLine("Touchpad {0} failed.", Log::Args{what});
  }
}

}  // namespace

void ManagerTouchpad::Attach(IController& controller) {
  auto* ds4 = dynamic_cast<DS4::DS4Controller*>(&controller);
  if (!ds4) return;
  auto& s = State();
  std::lock_guard guard(s.lock);
  s.device = ds4->Device();
  auto& touchpad = s.device->Touchpad();
  s.moved = touchpad.TouchesMoved.Add([](DS4Touchpad* sender, const TouchpadEventArgs& args) {
    DS4TouchpadMoved(sender, args);
  });
  s.down = touchpad.TouchButtonDown.Add([](DS4Touchpad* sender, const TouchpadEventArgs& args) {
    DS4TouchpadButtonDown(sender, args);
  });
  s.up = touchpad.TouchButtonUp.Add([](DS4Touchpad* sender, const TouchpadEventArgs& args) {
    DS4TouchpadButtonUp(sender, args);
  });
  // Stored last: events raised during the subscription above are still ignored.
  s.current.store(&touchpad);
}

void ManagerTouchpad::Detach(IController& controller) {
  auto& s = State();
  std::lock_guard guard(s.lock);
  if (!s.device || s.device.get() != controller.UnderlyingController()) return;
  // Cleared first, so a press handler waiting for this lock fails its second check and cannot
  // press anything after the release below.
  s.current.store(nullptr);
  auto& touchpad = s.device->Touchpad();
  touchpad.TouchesMoved.Remove(s.moved);
  touchpad.TouchButtonDown.Remove(s.down);
  touchpad.TouchButtonUp.Remove(s.up);
  s.device.reset();
  Guarded("release", [&] { ReleaseHeldLocked(s); });
}

void ManagerTouchpad::DS4TouchpadMoved(const void* sender, const TouchpadEventArgs& args) {
  Guarded("move", [&] {
    if (Ignored(sender)) return;
    const auto* touch = CountingTouch(args);
    if (!touch) return;
    auto position = AvaloniaImpl::Cursor::TryPosition();
    if (!position) return;  // the cursor cannot be read now: this movement is dropped
    AvaloniaImpl::Cursor::SetPosition({position->X + touch->DeltaX, position->Y + touch->DeltaY});
  });
}

void ManagerTouchpad::DS4TouchpadButtonDown(const void* sender, const TouchpadEventArgs& args) {
  Guarded("click", [&] {
    if (Ignored(sender)) return;
    const auto* touch = CountingTouch(args);
    if (!touch) return;  // a click without a contact has no side
    // An X of 959 counts as left, 960 as right.
    const bool right = touch->X >= 960;
    auto& s = State();
    std::lock_guard guard(s.lock);
    // Detach may have run between the first check and taking the lock; a press sent now would have
    // no release to end it.
    if (sender != s.current.load()) return;
    // A second press without a release in between first lets go of the old input, whose record
    // would otherwise be overwritten.
    ReleaseHeldLocked(s);
    switch (AppSettings::Default().TouchpadMode()) {
      case 0: {
        const MouseButton button = right ? MouseButton::Right : MouseButton::Left;
        WoWInput::SendMouseDown(button, false);
        s.heldMouse = button;
        break;
      }
      case 1: {
        const auto key = Keybindings::BindManager::GetKey(right ? GamepadButton::CenterRight : GamepadButton::CenterLeft);
        // The send's result is kept, so the release does not look up the binding again and a
        // rebinding during the hold cannot change what is let go.
        s.heldKey = WoWInput::SendKeyDown(key, false);
        break;
      }
      default: break;
    }
  });
}

void ManagerTouchpad::DS4TouchpadButtonUp(const void* sender, const TouchpadEventArgs&) {
  Guarded("click", [&] {
    // A click held down is let go even when the touchpad was switched off meanwhile.
    auto& s = State();
    std::lock_guard guard(s.lock);
    if (sender != s.current.load()) return;
    ReleaseHeldLocked(s);
  });
}

}  // namespace Korvalin::Controllers
