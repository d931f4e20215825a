#pragma once
// Test controls of the simulated input sink and windows. Everything the program sends is
// recorded in one journal, in order: synthesized input records, posted messages and cursor
// sets. Virtual windows exist until destroyed; one of them may be in front.
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "native/Input.h"
#include "native/Window.h"

namespace Korvalin::Native::Sim {

struct PostedMessage {
  WindowHandle window = 0;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  bool delivered = false;  // false when the window did not exist
};

struct SinkEvent {
  enum class Kind { Input, Post, CursorSet };
  Kind kind = Kind::Input;
  InputRecord input;     // Kind::Input
  int recordSize = 0;    // Kind::Input: the size passed with the record
  PostedMessage post;    // Kind::Post
  CursorPoint cursor;    // Kind::CursorSet
};

std::vector<SinkEvent> Journal();
std::vector<InputRecord> SentInputs();
std::vector<PostedMessage> PostedMessages();
void ClearJournal();
// Waits until the journal holds at least `count` events; false on time-out.
bool WaitForJournal(size_t count, std::chrono::milliseconds timeout);
// Called (on the sending thread, outside the sink's lock) after each recorded event.
void SetSinkObserver(std::function<void(const SinkEvent&)> observer);

// The cursor; SetCursorPos clamps to nothing (the virtual screen is unbounded).
void SetCursorPosition(int32_t x, int32_t y);
CursorPoint CursorPosition();
void FailGetCursorPos(bool fail);
// Scan codes that MapVirtualKey answers; by default a set-1 table of the common keys.
void SetScanCode(uint32_t virtualKey, uint32_t scanCode);

// Virtual windows. Only these exist for IsWindow, PostMessage and the rectangle queries, so a
// virtual game's main window must be one of them for keys to be posted to it.
WindowHandle CreateWindow(Rect windowRect = {}, Rect clientRect = {});
void DestroyWindow(WindowHandle window);
void SetForegroundWindow(WindowHandle window);
void SetWindowRects(WindowHandle window, Rect windowRect, Rect clientRect);

// Back to an empty journal, no windows, cursor at (0, 0), default scan codes, no observer.
void ResetInput();

}  // namespace Korvalin::Native::Sim
