#pragma once
// Synthesized keyboard and mouse input, one record per call, through the system input queue.
// Stateless: callable from any thread at once.
#include <array>
#include <cstdint>

#include "input/Key.h"
#include "native/Input.h"

namespace Korvalin::Input {

using InputRecords = std::array<Native::InputRecord, 1>;

class HardwareInput {
 public:
  // Key press (true) or release (false): virtual key and its scan code, no other flag.
  static void SendKey(Key key, bool press);
  // Right selects the right button, every other value the left one. A press reads the cursor
  // position first and throws AvaloniaImpl::InvalidOperationError, sending nothing, when that
  // fails; a release is always sent, so a button pressed down can always be let go.
  static void SendClick(MouseButton button, bool down);
  // A relative cursor move.
  static void MoveMouse(int dx, int dy);

  static InputRecords SynthKeyPress(Key key, bool press);
  static InputRecords SynthMouseClick(MouseButton button, bool down);
  static InputRecords SynthMouseMove(int dx, int dy);

  static uint32_t MapVirtualKey(uint32_t code, uint32_t mapType);
  static uint32_t SendInput(const InputRecords& records);
};

}  // namespace Korvalin::Input
