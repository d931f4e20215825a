#include "game/WoWInput.h"

#include "settings/AppSettings.h"
#include "game/ProcessManager.h"
#include "input/HardwareInput.h"
#include "input/KeyInterop.h"

namespace Korvalin::WorldOfWarcraft {

Native::WindowHandle WoWInput::GameWindow(Native::Process& process) {
  Native::WindowHandle window = process.MainWindowHandle();
  if (window != 0 && Native::IsWindow(window)) return window;
  process.Refresh();
  window = process.MainWindowHandle();
  return window != 0 && Native::IsWindow(window) ? window : 0;
}

namespace {

SentKey SendKey(Input::Key key, bool press, bool direct) {
  // The watcher may clear the followed process at any moment: take it once.
  const auto process = ProcessManager::GameProcess();
  if (direct || (process && AppSettings::Default().InputDirectKeyboard())) {
    const auto window = process ? WoWInput::GameWindow(*process) : 0;
    if (window != 0) {
      WoWInput::PostMessage(window, press ? Native::WmKeyDown : Native::WmKeyUp,
                            static_cast<uintptr_t>(Native::KeyInterop::VirtualKeyFromKey(key)), 0);
      return {key, KeyRoute::Posted, window};
    }
    // No game window to post to. A key meant for the game window alone is dropped rather
    // than typed into whatever window is in front; any other key goes the way it would
    // without a game.
    if (direct) return {key, KeyRoute::None, 0};
  }
  Input::HardwareInput::SendKey(key, press);
  return {key, KeyRoute::Synthesized, 0};
}
}  // namespace

SentKey WoWInput::SendKeyDown(Input::Key key, bool direct) { return SendKey(key, true, direct); }

void WoWInput::SendKeyUp(Input::Key key, bool direct) { SendKey(key, false, direct); }

void WoWInput::SendKeyUp(const SentKey& sent) {
  switch (sent.route) {
    case KeyRoute::Posted:
      PostMessage(sent.window, Native::WmKeyUp, static_cast<uintptr_t>(Native::KeyInterop::VirtualKeyFromKey(sent.key)), 0);
      break;
    case KeyRoute::Synthesized:
      Input::HardwareInput::SendKey(sent.key, false);
      break;
    case KeyRoute::None:
      break;
  }
}

void WoWInput::SendMouseDown(Input::MouseButton button, bool) { Input::HardwareInput::SendClick(button, true); }

void WoWInput::SendMouseUp(Input::MouseButton button, bool) { Input::HardwareInput::SendClick(button, false); }

void WoWInput::SendMouseClick(Input::MouseButton button, bool direct) {
  SendMouseDown(button, direct);
  SendMouseUp(button, direct);
}

bool WoWInput::PostMessage(Native::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Window 0 would put the message in this thread's own queue, where it is lost.
  if (window == 0) return false;
  return Native::PostMessage(window, message, wParam, lParam);
}

}  // namespace Korvalin::WorldOfWarcraft
