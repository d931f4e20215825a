#include "input/HardwareInput.h"

#include "input/Cursor.h"
#include "input/KeyInterop.h"

namespace Korvalin::Input {

InputRecords HardwareInput::SynthKeyPress(Key key, bool press) {
  InputRecords records{};
  auto& record = records[0];
  record.type = Native::InputType::Keyboard;
  const auto virtualKey = static_cast<uint32_t>(Native::KeyInterop::VirtualKeyFromKey(key));
  record.ki.wVk = static_cast<uint16_t>(virtualKey & 0xFFFF);
  record.ki.wScan = static_cast<uint16_t>(MapVirtualKey(virtualKey, Native::MapVkToVsc) & 0xFFFF);
  record.ki.dwFlags = press ? 0 : Native::KeyEventKeyUp;
  return records;
}

InputRecords HardwareInput::SynthMouseClick(MouseButton button, bool down) {
  InputRecords records{};
  auto& record = records[0];
  record.type = Native::InputType::Mouse;
  // The system ignores dx and dy of a button event (no move or absolute flag); a press still
  // reads them first and fails when the position cannot be read. A release never fails, so a
  // button once down can always be let go.
  AvaloniaImpl::Point at{};
  if (down) {
    at = AvaloniaImpl::Cursor::Position();
  } else if (auto position = AvaloniaImpl::Cursor::TryPosition()) {
    at = *position;
  }
  record.mi.dx = static_cast<int32_t>(at.X);
  record.mi.dy = static_cast<int32_t>(at.Y);
  if (button == MouseButton::Right)
    record.mi.dwFlags = down ? Native::MouseEventRightDown : Native::MouseEventRightUp;
  else
    record.mi.dwFlags = down ? Native::MouseEventLeftDown : Native::MouseEventLeftUp;
  return records;
}

InputRecords HardwareInput::SynthMouseMove(int dx, int dy) {
  InputRecords records{};
  auto& record = records[0];
  record.type = Native::InputType::Mouse;
  record.mi.dx = dx;
  record.mi.dy = dy;
  record.mi.dwFlags = Native::MouseEventMove;
  return records;
}

void HardwareInput::SendKey(Key key, bool press) { SendInput(SynthKeyPress(key, press)); }

void HardwareInput::SendClick(MouseButton button, bool down) { SendInput(SynthMouseClick(button, down)); }

void HardwareInput::MoveMouse(int dx, int dy) { SendInput(SynthMouseMove(dx, dy)); }

uint32_t HardwareInput::MapVirtualKey(uint32_t code, uint32_t mapType) { return Native::MapVirtualKey(code, mapType); }

uint32_t HardwareInput::SendInput(const InputRecords& records) { return Native::SendInput(records); }

}  // namespace Korvalin::Input
