#pragma once
// The one door through which the engine sends keys and mouse buttons towards the game.
// Keys are posted to the game's main window (WM_KEYDOWN/WM_KEYUP, wParam the virtual key,
// lParam 0) when the game is followed and either InputDirectKeyboard is on or the caller asks
// for the window (`direct`); otherwise they are synthesized. A direct key is only ever posted:
// without a game window it is dropped. Nothing is posted to window 0. Mouse buttons are always
// synthesized. Stateless: callable from any thread at once.
#include <cstdint>

#include "input/Key.h"
#include "native/Process.h"
#include "native/Window.h"

namespace Korvalin::WorldOfWarcraft {

// How a key press went out, so that its release can take the same road.
enum class KeyRoute : uint8_t {
  None,         // nothing was sent (a direct key while no game window exists)
  Posted,       // posted to `window`
  Synthesized,  // through the system input queue
};

struct SentKey {
  Input::Key key = Input::Key::None;
  KeyRoute route = KeyRoute::None;
  Native::WindowHandle window = 0;
  bool Sent() const { return route != KeyRoute::None; }
};

class WoWInput {
 public:
  // A key press; returns how it went out. Keep it and release with SendKeyUp(SentKey), so the
  // release reaches the window (or the input queue) that got the press.
  static SentKey SendKeyDown(Input::Key key, bool direct);
  // A key release, routed afresh.
  static void SendKeyUp(Input::Key key, bool direct);
  // Releases a press the way it went out; does nothing for a press that was not sent.
  static void SendKeyUp(const SentKey& sent);

  // Mouse buttons (Left = 1, Right = 2) go through HardwareInput::SendClick; the bool is
  // ignored. A press throws when the cursor position cannot be read (nothing is sent then).
  static void SendMouseDown(Input::MouseButton button, bool direct);
  static void SendMouseUp(Input::MouseButton button, bool direct);
  // Down then up, back to back.
  static void SendMouseClick(Input::MouseButton button, bool direct);

  // The game's main window, or 0. A kept handle whose window has gone (the game re-created
  // it) is looked up afresh once.
  static Native::WindowHandle GameWindow(Native::Process& process);

  // user32 PostMessageW; true when the post succeeded. Never posts to window 0.
  static bool PostMessage(Native::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
};

}  // namespace Korvalin::WorldOfWarcraft
