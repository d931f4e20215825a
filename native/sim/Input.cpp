// The simulated input sink and windows: everything sent is recorded in one journal.
#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>

#include "native/sim/SimInput.h"

namespace Korvalin::Native {

namespace {
// Set-1 scan codes of the common keys, as MapVirtualKeyW answers them on a US layout.
const std::map<uint32_t, uint32_t>& DefaultScanCodes() {
  // Built once and left unchanged. The sink works on a copy, so SetScanCode can alter that and
  // ResetInput can restore it from here.
  static const std::map<uint32_t, uint32_t> codes = [] {
    std::map<uint32_t, uint32_t> m{
        {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x10, 0x2A}, {0x11, 0x1D}, {0x12, 0x38}, {0x13, 0x45},
        {0x14, 0x3A}, {0x1B, 0x01}, {0x20, 0x39}, {0x21, 0x49}, {0x22, 0x51}, {0x23, 0x4F}, {0x24, 0x47},
        {0x25, 0x4B}, {0x26, 0x48}, {0x27, 0x4D}, {0x28, 0x50}, {0x2D, 0x52}, {0x2E, 0x53}, {0x30, 0x0B},
        {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D},
        {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E}, {0x6D, 0x4A}, {0x6E, 0x53},
        {0x6F, 0x35}, {0x90, 0x45}, {0x91, 0x46}, {0xA0, 0x2A}, {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x1D},
        {0xA4, 0x38}, {0xA5, 0x38}, {0xBA, 0x27}, {0xBB, 0x0D}, {0xBC, 0x33}, {0xBD, 0x0C}, {0xBE, 0x34},
        {0xBF, 0x35}, {0xC0, 0x29}, {0xDB, 0x1A}, {0xDC, 0x2B}, {0xDD, 0x1B}, {0xDE, 0x28}, {0xE2, 0x56},
    };
    // 0x31 gets 0x02 and 0x39 gets 0x0A. 0x30 is in the list above because its code, 0x0B, follows
    // 0x39's instead of preceding 0x31's.
    for (uint32_t d = 1; d <= 9; ++d) m[0x30 + d] = 0x01 + d;  // 1..9
    // Indexed by letter from 0x41, since the codes follow the keyboard's rows and not the
    // alphabet: 0x41 gets 0x1E, 0x5A gets 0x2C.
    const uint32_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                  0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (uint32_t i = 0; i < 26; ++i) m[0x41 + i] = letters[i];
    const uint32_t functions[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};
    for (uint32_t i = 0; i < 12; ++i) m[0x70 + i] = functions[i];
    // These twelve run on without gaps, from 0x7C as 0x64 to 0x87 as 0x6F.
    for (uint32_t i = 12; i < 24; ++i) m[0x70 + i] = 0x64 + (i - 12);  // F13..F24
    return m;
  }();
  return codes;
}

struct SimWindow {
  Rect window;
  Rect client;
  std::map<int, int32_t> longs;
};

// The whole simulated desktop, guarded by `lock`. The platform functions and the Sim helpers both
// work on this one object, which is how a test sets up what the code under test reads and sees
// what it sent.
struct Sink {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Sim::SinkEvent> journal;
  std::function<void(const Sim::SinkEvent&)> observer;
  CursorPoint cursor;
  bool failCursor = false;
  std::map<uint32_t, uint32_t> scanCodes = DefaultScanCodes();
  std::map<WindowHandle, SimWindow> windows;
  // ResetInput leaves this counter alone, so a handle kept from before a reset does not match a
  // window created after it.
  WindowHandle nextWindow = 0x10010;
  WindowHandle foreground = 0;
};
Sink& TheSink() {
  static Sink sink;
  return sink;
}

// Takes over the caller's held lock and returns with it released. The observer is copied under the
// lock but called outside it, so it can itself call Journal or SendInput without blocking on the
// mutex. The event is in the journal before the observer runs.
void Record(std::unique_lock<std::mutex>& lock, const Sim::SinkEvent& event) {
  auto& sink = TheSink();
  sink.journal.push_back(event);
  auto observer = sink.observer;
  lock.unlock();
  sink.changed.notify_all();
  if (observer) observer(event);
}
}  // namespace

// Takes the lock anew for each record, so events from other threads can land between two records
// of one call. No record is refused, and the result equals the number passed in.
uint32_t SendInput(std::span<const InputRecord> records) {
  uint32_t sent = 0;
  for (const auto& record : records) {
    Sim::SinkEvent event;
    event.kind = Sim::SinkEvent::Kind::Input;
    event.input = record;
    event.recordSize = InputRecordSize();
    std::unique_lock lock(TheSink().lock);
    // The cursor moves before the event is recorded, so an observer that asks for the position
    // gets the new one. The sum is made in 64 bits: 2147483640 plus 100 stops at 2147483647
    // instead of overflowing.
    if (record.type == InputType::Mouse && (record.mi.dwFlags & MouseEventMove)) {
      // Like the system, the simulated cursor stops at the edge of the coordinate range.
      TheSink().cursor.x = static_cast<int32_t>(std::clamp<int64_t>(int64_t{TheSink().cursor.x} + record.mi.dx, INT32_MIN, INT32_MAX));
      TheSink().cursor.y = static_cast<int32_t>(std::clamp<int64_t>(int64_t{TheSink().cursor.y} + record.mi.dy, INT32_MIN, INT32_MAX));
    }
    Record(lock, event);
    ++sent;
  }
  return sent;
}

// The size of the 32-bit Windows record, which the simulated platform reports as it is.
int InputRecordSize() { return 28; }

// 0 stands both for a key without a scan code and for any mapping other than virtual key to scan
// code.
uint32_t MapVirtualKey(uint32_t code, uint32_t mapType) {
  if (mapType != MapVkToVsc) return 0;
  std::lock_guard lock(TheSink().lock);
  auto it = TheSink().scanCodes.find(code);
  return it == TheSink().scanCodes.end() ? 0 : it->second;
}

std::optional<CursorPoint> GetCursorPos() {
  std::lock_guard lock(TheSink().lock);
  if (TheSink().failCursor) return std::nullopt;
  return TheSink().cursor;
}

// Journals the move, unlike Sim::SetCursorPosition, which places the cursor silently for a test's
// setup.
bool SetCursorPos(int32_t x, int32_t y) {
  Sim::SinkEvent event;
  event.kind = Sim::SinkEvent::Kind::CursorSet;
  event.cursor = {x, y};
  std::unique_lock lock(TheSink().lock);
  TheSink().cursor = {x, y};
  Record(lock, event);
  return true;
}

bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Sim::SinkEvent event;
  event.kind = Sim::SinkEvent::Kind::Post;
  event.post = {window, message, wParam, lParam, false};
  std::unique_lock lock(TheSink().lock);
  // As on Windows, window 0 posts into the calling thread's own queue and succeeds.
  event.post.delivered = window != 0 && TheSink().windows.count(window) != 0;
  // The result and `delivered` differ for window 0: the call succeeds but the event says
  // undelivered. A post to an unknown window fails, yet it is journaled all the same.
  const bool ok = window == 0 || event.post.delivered;
  Record(lock, event);
  return ok;
}

bool IsWindow(WindowHandle window) {
  std::lock_guard lock(TheSink().lock);
  return window != 0 && TheSink().windows.count(window) != 0;
}

WindowHandle GetForegroundWindow() {
  std::lock_guard lock(TheSink().lock);
  return TheSink().foreground;
}

bool GetWindowRect(WindowHandle window, Rect& rect) {
  // Cleared first, so a failed call leaves an empty rectangle and not the caller's old values.
  rect = {};
  std::lock_guard lock(TheSink().lock);
  auto it = TheSink().windows.find(window);
  if (it == TheSink().windows.end()) return false;
  rect = it->second.window;
  return true;
}

bool GetClientRect(WindowHandle window, Rect& rect) {
  rect = {};
  std::lock_guard lock(TheSink().lock);
  auto it = TheSink().windows.find(window);
  if (it == TheSink().windows.end()) return false;
  rect = it->second.client;
  return true;
}

// An unknown window and an index that was not set both read as 0, so the result alone cannot tell
// them apart.
int32_t GetWindowLong(WindowHandle window, int index) {
  std::lock_guard lock(TheSink().lock);
  auto it = TheSink().windows.find(window);
  if (it == TheSink().windows.end()) return 0;
  auto value = it->second.longs.find(index);
  return value == it->second.longs.end() ? 0 : value->second;
}

int32_t SetWindowLong(WindowHandle window, int index, int32_t value) {
  std::lock_guard lock(TheSink().lock);
  auto it = TheSink().windows.find(window);
  if (it == TheSink().windows.end()) return 0;
  // The lookup creates a missing slot as 0, so the first write to an index returns 0 as its
  // previous value.
  int32_t& slot = it->second.longs[index];
  const int32_t previous = slot;
  slot = value;
  return previous;
}

namespace Sim {

// Returns a copy, so a caller can walk through it while other threads go on recording.
std::vector<SinkEvent> Journal() {
  std::lock_guard lock(TheSink().lock);
  return TheSink().journal;
}

std::vector<InputRecord> SentInputs() {
  std::vector<InputRecord> inputs;
  for (const auto& event : Journal())
    if (event.kind == SinkEvent::Kind::Input) inputs.push_back(event.input);
  return inputs;
}

std::vector<PostedMessage> PostedMessages() {
  std::vector<PostedMessage> posts;
  for (const auto& event : Journal())
    if (event.kind == SinkEvent::Kind::Post) posts.push_back(event.post);
  return posts;
}

void ClearJournal() {
  std::lock_guard lock(TheSink().lock);
  TheSink().journal.clear();
}

// `count` is the journal's total length since it was last cleared, not the number of new events.
// With 3 events recorded, waiting for 3 returns at once and waiting for 4 needs one more. A
// time-out gives false.
bool WaitForJournal(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(TheSink().lock);
  return TheSink().changed.wait_for(lock, timeout, [&] { return TheSink().journal.size() >= count; });
}

// An event being recorded on another thread may already have copied the old observer, which can
// then still run after this returns.
void SetSinkObserver(std::function<void(const SinkEvent&)> observer) {
  std::lock_guard lock(TheSink().lock);
  TheSink().observer = std::move(observer);
}

void SetCursorPosition(int32_t x, int32_t y) {
  std::lock_guard lock(TheSink().lock);
  TheSink().cursor = {x, y};
}

CursorPoint CursorPosition() {
  std::lock_guard lock(TheSink().lock);
  return TheSink().cursor;
}

// Affects only GetCursorPos; CursorPosition keeps answering, so a test can still check where the
// cursor is.
void FailGetCursorPos(bool fail) {
  std::lock_guard lock(TheSink().lock);
  TheSink().failCursor = fail;
}

// Setting 0 makes a key look unmapped, because MapVirtualKey answers 0 for a missing key as well.
void SetScanCode(uint32_t virtualKey, uint32_t scanCode) {
  std::lock_guard lock(TheSink().lock);
  TheSink().scanCodes[virtualKey] = scanCode;
}

WindowHandle CreateWindow(Rect windowRect, Rect clientRect) {
  std::lock_guard lock(TheSink().lock);
  const WindowHandle handle = TheSink().nextWindow;
  TheSink().nextWindow += 0x10;
  TheSink().windows[handle] = {windowRect, clientRect, {}};
  return handle;
}

void DestroyWindow(WindowHandle window) {
  std::lock_guard lock(TheSink().lock);
  TheSink().windows.erase(window);
  // Keeps GetForegroundWindow from naming a window that IsWindow no longer accepts.
  if (TheSink().foreground == window) TheSink().foreground = 0;
}

// The handle is not checked against the known windows, and nothing is journaled.
void SetForegroundWindow(WindowHandle window) {
  std::lock_guard lock(TheSink().lock);
  TheSink().foreground = window;
}

void SetWindowRects(WindowHandle window, Rect windowRect, Rect clientRect) {
  std::lock_guard lock(TheSink().lock);
  auto it = TheSink().windows.find(window);
  if (it == TheSink().windows.end()) return;
  it->second.window = windowRect;
  it->second.client = clientRect;
}

// Restores everything a test can change, including the default scan codes, so that tests do not
// depend on their order. Only the handle counter runs on.
void ResetInput() {
  std::lock_guard lock(TheSink().lock);
  auto& sink = TheSink();
  sink.journal.clear();
  sink.observer = nullptr;
  sink.cursor = {};
  sink.failCursor = false;
  sink.scanCodes = DefaultScanCodes();
  sink.windows.clear();
  sink.foreground = 0;
}

}  // namespace Sim

}  // namespace Korvalin::Native
