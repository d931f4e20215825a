// The UI kit's Windows backend with real windows, real input and real GDI+ under Wine in a
// headless X server: what the windows report and change, where clicks and keys arrive, when
// the loop runs the kit's work, and what the drawing puts into pixels.
#include "ui/win32/Win32Platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Resources.h"
#include "native/Timer.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Ui::Win32 {
namespace {

using namespace std::chrono_literals;
using Native::MonotonicClock;
using Native::Win32::Narrow;
using Native::Win32::Widen;

constexpr Color kRed = Color::FromRgb(0xFF0000);
constexpr Color kGreen = Color::FromRgb(0x00FF00);
constexpr Color kBlue = Color::FromRgb(0x0000FF);
constexpr Color kBlack = Color::FromRgb(0x000000);
constexpr Color kWhite = Color::FromRgb(0xFFFFFF);

// Handles the window messages that arrive within `time` (tests only: a real sleep).
void Pump(std::chrono::milliseconds time) {
  // The body runs before the clock is tested, so messages already queued are dispatched even for a
  // time of zero. TranslateMessage is not called, so a key press reaches a window as its key
  // message without a WM_CHAR after it.
  const auto end = MonotonicClock::now() + time;
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(1);
  } while (MonotonicClock::now() < end);
}

template <typename Predicate>
bool PumpUntil(Predicate done, std::chrono::milliseconds limit = 2000ms) {
  // The condition is tested before the clock, so one that already holds succeeds without pumping.
  // The limit is looked at between pumps of 5 ms, so a failing wait ends slightly after it.
  const auto end = MonotonicClock::now() + limit;
  while (!done()) {
    if (MonotonicClock::now() >= end) return false;
    Pump(5ms);
  }
  return true;
}

// Keeps what a window tells it, in order of arrival, for the test to read after pumping. Windows
// delivers a window's messages on the thread that created it, here the test's own, so the lists
// need no lock. The tests declare a sink before its window, so the window is destroyed first and
// can still report to the sink while it goes.
class RecordingSink : public WindowSink {
 public:
  Color Fill = kBlack;
  std::vector<PointerEvent> Pointers;
  std::vector<KeyEvent> Keys;
  std::vector<std::pair<Size, float>> Resizes;
  std::vector<WindowState> States;
  std::vector<bool> Activations;
  int Paints = 0;
  int CloseRequests = 0;
  int CaptureLosses = 0;

  void OnPaint(DrawingContext& context) override {
    ++Paints;
    // The rectangle is far larger than any window made here, so the whole client area takes Fill
    // at whatever scale. A test changes the colour by setting Fill and invalidating the window.
    context.FillRectangle({0, 0, 10000, 10000}, Fill);
  }
  void OnPointer(const PointerEvent& e) override { Pointers.push_back(e); }
  void OnKey(const KeyEvent& e) override { Keys.push_back(e); }
  void OnCloseRequested() override { ++CloseRequests; }
  void OnResized(Size size, float scale) override { Resizes.emplace_back(size, scale); }
  void OnStateChanged(WindowState state) override { States.push_back(state); }
  void OnActivated(bool active) override { Activations.push_back(active); }
  void OnCaptureLost() override { ++CaptureLosses; }

  // Searches the whole history, not just the last event, because the release has often arrived by
  // the time a test asks. A press stays found until Pointers is cleared.
  bool Pressed(MouseButton button) const {
    for (const PointerEvent& e : Pointers) {
      if (e.Type == PointerEvent::Kind::Pressed && e.Button == button) return true;
    }
    return false;
  }
};

HWND Hwnd(const WindowBackend& window) { return reinterpret_cast<HWND>(window.NativeHandle()); }

std::string TempPath(const std::string& name) {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW ends its result with a backslash, so the name can be appended as it is.
  return Narrow(temp) + name;
}

std::vector<uint8_t> ReadFileBytes(const std::string& utf8Path) {
  Native::Win32::UniqueHandle file(CreateFileW(Widen(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
  std::vector<uint8_t> bytes;
  if (!file) return bytes;
  bytes.resize(GetFileSize(file.get(), nullptr));
  DWORD read = 0;
  if (!bytes.empty()) ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  // Cuts the buffer to what ReadFile reported, so a short read does not pass trailing zeros on as
  // file content and a failed one gives an empty vector.
  bytes.resize(read);
  return bytes;
}

// Renders a surface to a PNG file, reads it back and decodes it with the backend.
std::shared_ptr<const Win32Picture> RoundTrip(Platform& platform, OffscreenSurface& surface, const std::string& name) {
  const std::string path = TempPath(name);
  if (!surface.SavePng(path)) return nullptr;
  const auto bytes = ReadFileBytes(path);
  // The bytes are in memory by now, so the file can go before decoding, and a decode that fails
  // leaves nothing behind in the temp folder.
  DeleteFileW(Widen(path).c_str());
  // The probes read single pixels through Win32Picture. The result is null when the bytes do not
  // decode or the picture is of another type, so callers assert on it before they probe.
  return std::dynamic_pointer_cast<const Win32Picture>(platform.DecodePicture(bytes));
}

std::vector<uint8_t> SolidPng(Platform& platform, int width, int height, Color color) {
  // At scale 1 a unit is a pixel, so the PNG comes out at exactly width x height.
  auto surface = platform.CreateOffscreen({0, 0, width, height}, 1);
  surface->Context().FillRectangle({0, 0, float(width), float(height)}, color);
  const std::string path = TempPath("korvalin-solid.png");
  if (!surface->SavePng(path)) return {};
  auto bytes = ReadFileBytes(path);
  DeleteFileW(Widen(path).c_str());
  return bytes;
}

// A 16x16 32-bpp icon of one colour, as an icon file stores it.
std::vector<uint8_t> SolidIco(Color color) {
  constexpr int kSide = 16;
  std::vector<uint8_t> ico;
  // Icon files store numbers low byte first. Writing them by shifts gives that order without
  // depending on how the machine lays out an integer, and put32 builds on put16, low half first.
  auto put16 = [&](uint16_t v) { ico.push_back(uint8_t(v)), ico.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(uint16_t(v)), put16(uint16_t(v >> 16)); };
  // A 40-byte bitmap header, 16 * 16 * 4 = 1024 bytes of colour and 16 * 4 = 64 bytes of mask make
  // 1128. A mask row needs only 16 bits, but bitmap rows are padded to four bytes.
  const uint32_t imageBytes = 40 + kSide * kSide * 4 + kSide * 4;
  put16(0), put16(1), put16(1);  // icon directory: one image
  ico.push_back(kSide), ico.push_back(kSide), ico.push_back(0), ico.push_back(0);
  // The picture starts at byte 22, right after the 6-byte directory and this one 16-byte entry.
  // Adding a second entry would move it.
  put16(1), put16(32), put32(imageBytes), put32(22);
  put32(40), put32(kSide), put32(kSide * 2), put16(1), put16(32);  // colour and mask rows
  // Six zero fields of four bytes complete the header: the 16 bytes above plus 24 make the 40 it
  // declares. The first of them, the compression, means plain uncompressed pixels when zero.
  for (int i = 0; i < 6; ++i) put32(0);
  // Bitmap pixels are stored blue first, and rows run from the bottom up. The row order does not
  // show here because every pixel has the same colour.
  for (int i = 0; i < kSide * kSide; ++i) {
    ico.push_back(color.B), ico.push_back(color.G), ico.push_back(color.R), ico.push_back(color.A);
  }
  for (int i = 0; i < kSide * 4; ++i) ico.push_back(0);  // the mask: every pixel shown
  return ico;
}

// Alpha is compared like the colour channels, so a pixel that should have stayed untouched fails
// if something was drawn there. A tolerance of 0 asks for an exact match.
void ExpectColorNear(Color actual, Color expected, int tolerance, const std::string& where) {
  EXPECT_NEAR(actual.A, expected.A, tolerance) << where;
  EXPECT_NEAR(actual.R, expected.R, tolerance) << where;
  EXPECT_NEAR(actual.G, expected.G, tolerance) << where;
  EXPECT_NEAR(actual.B, expected.B, tolerance) << where;
}

// Injected keys go to whichever window has the keyboard focus, so a test first waits until its own
// window is in the foreground. The extended flag is what tells the right Ctrl from the left, as
// both send scan code 0x1D.
void SendKey(WORD vk, WORD scan, bool extended, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = scan;
  input.ki.dwFlags = (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
  SendInput(1, &input, sizeof input);
}

void ClickAt(int x, int y) {
  // The button events carry no position and act where the cursor is, so the cursor is moved first
  // and the move is pumped through before the press.
  SetCursorPos(x, y);
  Pump(20ms);
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  // Press and release go in with one call, so no other input can come between them. The click is
  // only queued on return; the caller pumps until it arrives.
  SendInput(2, inputs, sizeof inputs[0]);
}

WindowOptions PlainWindow(PixelRect bounds) {
  WindowOptions options;
  options.Title = "Korvalin test";
  options.Bounds = bounds;
  return options;
}

// ---------------------------------------------------------------------------
// Windows

TEST(UiBackendStyles, OptionsBecomeWindowStyles) {
  // Starts from default options, so a case spells out just what it changes, and a changed default
  // shows up in the cases that rely on it.
  const auto with = [](auto change) {
    WindowOptions o;
    change(o);
    return o;
  };
  struct Case {
    const char* name;
    WindowOptions options;
    // Bits that must be present and bits that must be absent, for the style and the extended
    // style. A mask of 0 leaves that side unchecked, and bits named in neither mask are free.
    DWORD styleSet, styleClear, exSet, exClear;
  };
  const Case cases[] = {
      {"own chrome", with([](WindowOptions&) {}), WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU, WS_CAPTION | WS_THICKFRAME, 0,
       WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_TRANSPARENT},
      {"own chrome, resizable", with([](WindowOptions& o) { o.Resizable = true; }),
       WS_POPUP | WS_THICKFRAME | WS_MAXIMIZEBOX, WS_CAPTION, 0, 0},
      {"system chrome", with([](WindowOptions& o) { o.SystemChrome = true; }), WS_CAPTION | WS_SYSMENU,
       WS_POPUP | WS_THICKFRAME | WS_MAXIMIZEBOX, 0, 0},
      {"system chrome, resizable", with([](WindowOptions& o) { o.SystemChrome = o.Resizable = true; }),
       WS_OVERLAPPEDWINDOW, WS_POPUP, 0, 0},
      {"overlay", with([](WindowOptions& o) {
         o.Transparent = o.ClickThrough = o.NoActivate = o.Topmost = true;
         o.ShowInTaskbar = false;
       }),
       WS_POPUP, 0, WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, 0},
  };
  for (const Case& c : cases) {
    const WindowStyles styles = StylesFor(c.options);
    // Compared with the whole mask rather than tested for non-zero, since one matching bit would
    // satisfy the latter. WS_CAPTION alone is two bits, WS_BORDER and WS_DLGFRAME, so where it
    // must be clear neither may be set.
    EXPECT_EQ(styles.Style & c.styleSet, c.styleSet) << c.name;
    EXPECT_EQ(styles.Style & c.styleClear, 0u) << c.name;
    EXPECT_EQ(styles.ExStyle & c.exSet, c.exSet) << c.name;
    EXPECT_EQ(styles.ExStyle & c.exClear, 0u) << c.name;
  }
}

TEST(UiBackendWindow, ReportsItsBoundsWhenShownMovedAndResized) {
  Win32Platform platform;
  for (const bool chrome : {false, true}) {
    SCOPED_TRACE(chrome ? "system chrome" : "own chrome");
    RecordingSink sink;
    WindowOptions options = PlainWindow({100, 120, 320, 200});
    options.SystemChrome = chrome;
    options.Title = "Korvalin – тест";
    auto window = platform.CreateWindow(options, sink);
    ASSERT_NE(window->NativeHandle(), 0);
    const float scale = window->Scale();
    EXPECT_GT(scale, 0);
    ASSERT_EQ(sink.Resizes.size(), 1u) << "told its size once after creation";
    EXPECT_EQ(sink.Resizes[0].second, scale);
    if (!chrome) {
      // Bounds are in pixels, while the sink is told the client size divided by the scale: at
      // 1.25, 320 x 200 pixels would be 256 x 160. With system chrome the frame takes part of the
      // window, so this sum holds only without it.
      EXPECT_EQ(sink.Resizes[0].first, (Size{320 / scale, 200 / scale}));
    }

    EXPECT_FALSE(window->IsShown());
    window->Show(true);
    Pump(50ms);
    EXPECT_TRUE(window->IsShown());
    EXPECT_EQ(window->Bounds(), (PixelRect{100, 120, 320, 200}));
    EXPECT_GT(sink.Paints, 0);

    window->SetBounds({150, 160, 400, 300});
    Pump(50ms);
    EXPECT_EQ(window->Bounds(), (PixelRect{150, 160, 400, 300}));
    // A client rectangle starts at 0,0, so its right and bottom are the width and height. That
    // makes this comparison valid with and without system chrome.
    RECT client;
    GetClientRect(Hwnd(*window), &client);
    EXPECT_EQ(sink.Resizes.back().first, (Size{client.right / scale, client.bottom / scale}));
    if (!chrome) {
      EXPECT_EQ(sink.Resizes.back().first, (Size{400 / scale, 300 / scale}));
    }

    wchar_t title[64] = {};
    GetWindowTextW(Hwnd(*window), title, 64);
    // The title goes in as UTF-8 and is read back from the window as UTF-16, so Cyrillic letters
    // and the dash would come back damaged if either conversion went through an ANSI code page.
    EXPECT_EQ(Narrow(title), "Korvalin – тест");
    window->SetTitle("Ключ");
    GetWindowTextW(Hwnd(*window), title, 64);
    EXPECT_EQ(Narrow(title), "Ключ");

    window->Hide();
    Pump(20ms);
    EXPECT_FALSE(window->IsShown());
  }
}

TEST(UiBackendWindow, CloseRequestsGoToTheSinkAndKeepTheWindow) {
  Win32Platform platform;
  RecordingSink sink;
  auto window = platform.CreateWindow(PlainWindow({50, 50, 200, 100}), sink);
  window->Show(true);
  Pump(20ms);
  // SendMessageW returns after the window has handled the message, so the sink can be checked
  // without pumping. Left to its default handling, WM_CLOSE would destroy the window.
  SendMessageW(Hwnd(*window), WM_CLOSE, 0, 0);
  EXPECT_EQ(sink.CloseRequests, 1);
  EXPECT_TRUE(IsWindow(Hwnd(*window)));
}

TEST(UiBackendWindow, TellsTheSinkOfActivationAndLostCapture) {
  Win32Platform platform;
  RecordingSink sink;
  auto window = platform.CreateWindow(PlainWindow({50, 50, 200, 100}), sink);
  RecordingSink otherSink;
  auto other = platform.CreateWindow(PlainWindow({300, 50, 200, 100}), otherSink);
  window->Show(true);
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == Hwnd(*window); }));
  ASSERT_FALSE(sink.Activations.empty());
  EXPECT_TRUE(sink.Activations.back());

  // Windows sends WM_CAPTURECHANGED both when a window releases the capture itself and when
  // another one takes it, so the backend has to tell the two apart. The message is sent, not
  // posted, which is why nothing is pumped before the counts are read.
  window->SetCapture(true);
  window->SetCapture(false);
  EXPECT_EQ(sink.CaptureLosses, 0) << "released by the kit itself";
  window->SetCapture(true);
  other->SetCapture(true);
  EXPECT_EQ(sink.CaptureLosses, 1) << "taken by another window";
  other->SetCapture(false);

  other->Show(true);
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == Hwnd(*other); }));
  EXPECT_FALSE(sink.Activations.back());
}

TEST(UiBackendWindow, OpaqueWindowPaintsWhatTheSinkDraws) {
  Win32Platform platform;
  RecordingSink sink;
  sink.Fill = kRed;
  auto window = platform.CreateWindow(PlainWindow({400, 400, 120, 80}), sink);
  window->Show(true);
  ASSERT_TRUE(PumpUntil([&] { return sink.Paints > 0; }));
  // Paints goes up inside OnPaint, before the finished picture need have reached the screen, so
  // the paint gets a little more time before a pixel is read back.
  Pump(30ms);
  HDC screen = GetDC(nullptr);
  // The middle of the window: 400 + 120 / 2 and 400 + 80 / 2. It is read from the screen, not from
  // the window, so it shows what a user would see.
  const COLORREF pixel = GetPixel(screen, 460, 440);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(pixel, RGB(255, 0, 0));
  sink.Fill = kBlue;
  // Taken before the invalidation, so that the wait below is met by a new paint and not by the
  // earlier ones.
  const int paints = sink.Paints;
  window->Invalidate();
  ASSERT_TRUE(PumpUntil([&] { return sink.Paints > paints; }));
  Pump(30ms);
  screen = GetDC(nullptr);
  EXPECT_EQ(GetPixel(screen, 460, 440), RGB(0, 0, 255));
  ReleaseDC(nullptr, screen);
}

TEST(UiBackendWindow, CarriesTheIconItWasGiven) {
  Win32Platform platform;
  const auto icon = platform.DecodePicture(SolidPng(platform, 32, 32, kBlue));
  ASSERT_NE(icon, nullptr);
  RecordingSink sink;
  WindowOptions options = PlainWindow({50, 50, 200, 100});
  options.Icon = icon.get();
  auto window = platform.CreateWindow(options, sink);
  // A window holds the two icons separately: the small one serves title bars, the large one the
  // task switcher. Both have to come from the one 32 x 32 picture.
  EXPECT_NE(SendMessageW(Hwnd(*window), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(Hwnd(*window), WM_GETICON, ICON_SMALL, 0), 0);
}

TEST(UiBackendWindow, MaximisedWithoutChromeFillsTheWorkArea) {
  Win32Platform platform;
  RecordingSink sink;
  WindowOptions options = PlainWindow({60, 70, 300, 200});
  options.Resizable = true;
  auto window = platform.CreateWindow(options, sink);
  window->Show(true);
  Pump(20ms);
  window->SetState(WindowState::Maximized);
  Pump(50ms);
  EXPECT_EQ(window->State(), WindowState::Maximized);
  // Exact equality matters: by default Windows lets the sizing frame of a maximised window hang
  // past the screen's edges, which would give bounds larger than the work area.
  EXPECT_EQ(window->Bounds(), platform.WorkArea());
  ASSERT_FALSE(sink.States.empty());
  EXPECT_EQ(sink.States.back(), WindowState::Maximized);

  window->SetState(WindowState::Normal);
  Pump(50ms);
  EXPECT_EQ(window->State(), WindowState::Normal);
  // The normal bounds have to survive the trip, so maximising must not overwrite the rectangle the
  // window returns to.
  EXPECT_EQ(window->Bounds(), (PixelRect{60, 70, 300, 200}));
  EXPECT_EQ(sink.States.back(), WindowState::Normal);
}

TEST(UiBackendWindow, NoActivateTopmostWindowNeverTakesTheForeground) {
  Win32Platform platform;
  RecordingSink frontSink;
  auto front = platform.CreateWindow(PlainWindow({100, 100, 300, 200}), frontSink);
  front->Show(true);
  // Another window must hold the foreground first; otherwise the later checks could not tell a
  // refusal to activate from an empty desktop.
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == Hwnd(*front); }));

  RecordingSink overlaySink;
  WindowOptions options = PlainWindow({150, 150, 120, 80});
  options.NoActivate = true;
  options.Topmost = true;
  options.ShowInTaskbar = false;
  auto overlay = platform.CreateWindow(options, overlaySink);
  overlay->Show(true);  // asked to activate: a no-activate window still does not
  Pump(50ms);
  EXPECT_TRUE(overlay->IsShown());
  EXPECT_TRUE(overlay->Topmost());
  EXPECT_EQ(GetForegroundWindow(), Hwnd(*front));

  overlay->Activate();
  // The point lies inside both windows, as the overlay spans 150 to 270 by 150 to 230 and the
  // front window 100 to 400 by 100 to 300. The overlay gets the click because it is on top.
  ClickAt(200, 190);  // a click on it does not activate it either
  // Waiting for the press proves that the click arrived, so the foreground check after it cannot
  // pass merely because nothing happened. The short pump that follows gives a late activation time
  // to show.
  ASSERT_TRUE(PumpUntil([&] { return overlaySink.Pressed(MouseButton::Left); }));
  Pump(30ms);
  EXPECT_EQ(GetForegroundWindow(), Hwnd(*front));
  EXPECT_NE(GetFocus(), Hwnd(*overlay));

  overlay->SetTopmost(false);
  EXPECT_FALSE(overlay->Topmost());
  overlay->SetTopmost(true);
  EXPECT_TRUE(overlay->Topmost());
  Pump(20ms);
  EXPECT_EQ(GetForegroundWindow(), Hwnd(*front));
}

TEST(UiBackendWindow, ClickThroughLayeredWindowLetsClicksReachTheWindowBelow) {
  Win32Platform platform;
  RecordingSink belowSink;
  auto below = platform.CreateWindow(PlainWindow({300, 300, 200, 150}), belowSink);
  below->Show(true);
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == Hwnd(*below); }));

  RecordingSink overlaySink;
  overlaySink.Fill = kRed;
  WindowOptions options = PlainWindow({300, 300, 200, 150});
  options.Transparent = options.ClickThrough = options.NoActivate = options.Topmost = true;
  options.ShowInTaskbar = false;
  auto overlay = platform.CreateWindow(options, overlaySink);
  overlay->Show(false);
  overlay->SetAlpha(200);
  overlay->Invalidate();
  overlay->Invalidate();  // coalesced with the one before
  Pump(50ms);
  EXPECT_TRUE(overlay->IsShown());
  // A lower bound of two asks for a repaint after the first paint. Show, SetAlpha and the two
  // invalidations are four calls that could each cause a paint, so at most three means that some
  // were merged.
  EXPECT_GE(overlaySink.Paints, 2);
  EXPECT_LE(overlaySink.Paints, 3);
  // WindowFromPoint passes over a layered window with the transparent style, so at the centre of
  // the shared rectangle it finds the window below although the overlay is in front.
  EXPECT_EQ(WindowFromPoint(POINT{400, 375}), Hwnd(*below));

  ClickAt(420, 380);
  ASSERT_TRUE(PumpUntil([&] { return belowSink.Pressed(MouseButton::Left); }));
  EXPECT_TRUE(overlaySink.Pointers.empty());
  // The wait ends as soon as the press is recorded, and the release may or may not have come with
  // it. If the last event is a release, the press is the one before it.
  const PointerEvent& press = belowSink.Pointers.back().Type == PointerEvent::Kind::Released
                                  ? belowSink.Pointers[belowSink.Pointers.size() - 2]
                                  : belowSink.Pointers.back();
  const float scale = below->Scale();
  EXPECT_EQ(press.ScreenPosition, (PixelPoint{420, 380}));
  // The window starts at 300,300, so a click at 420,380 lies 120 and 80 pixels into it. Position
  // is in scaled units: at 1.25 it would be 96 and 64.
  EXPECT_FLOAT_EQ(press.Position.X, 120 / scale);
  EXPECT_FLOAT_EQ(press.Position.Y, 80 / scale);
  EXPECT_EQ(GetForegroundWindow(), Hwnd(*below));
}

// ---------------------------------------------------------------------------
// Keys

struct KeyCase {
  const char* name;
  // The side-specific code that is injected. Windows reports Shift, Ctrl and Alt in key messages
  // by their general code, hence the separate expectedVk; the side shows in the scan code (0x2A or
  // 0x36 for Shift) or in the extended bit.
  WORD sentVk;
  WORD scan;
  bool extended;
  int expectedVk;
  // Whether the press comes as a system key, which is how Windows delivers Alt and keys pressed
  // while Alt is down.
  bool system;
};

TEST(UiBackendKeys, ModifiersArriveWithTheirScanCodeAndExtendedBit) {
  Win32Platform platform;
  RecordingSink sink;
  auto window = platform.CreateWindow(PlainWindow({200, 200, 200, 100}), sink);
  window->Show(true);
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == Hwnd(*window); }));
  const KeyCase cases[] = {
      {"left shift", VK_LSHIFT, 0x2A, false, VK_SHIFT, false},
      {"right shift", VK_RSHIFT, 0x36, false, VK_SHIFT, false},
      {"left ctrl", VK_LCONTROL, 0x1D, false, VK_CONTROL, false},
      {"right ctrl", VK_RCONTROL, 0x1D, true, VK_CONTROL, false},
      {"left alt", VK_LMENU, 0x38, false, VK_MENU, true},
      {"A", 'A', 0x1E, false, 'A', false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    sink.Keys.clear();
    SendKey(c.sentVk, c.scan, c.extended, false);
    SendKey(c.sentVk, c.scan, c.extended, true);
    // The assertion ends the test if the events do not come, so Keys[0] and Keys[1] exist below.
    // The list was cleared for this case, which makes them its own press and release.
    ASSERT_TRUE(PumpUntil([&] { return sink.Keys.size() >= 2; }));
    const KeyEvent& down = sink.Keys[0];
    const KeyEvent& up = sink.Keys[1];
    EXPECT_TRUE(down.Down);
    EXPECT_FALSE(up.Down);
    for (const KeyEvent* key : {&down, &up}) {
      EXPECT_EQ(key->VirtualKey, c.expectedVk);
      EXPECT_EQ(key->ScanCode, c.scan);
      EXPECT_EQ(key->Extended, c.extended);
      // Holds for the release too. A key-up message always has its previous-state bit set, the bit
      // that marks a repeat on a key-down, so it cannot be taken over for both.
      EXPECT_FALSE(key->Repeat);
    }
    EXPECT_EQ(down.System, c.system);
  }
  // Alt alone did not leave the window in a menu loop: the next key still arrives.
  sink.Keys.clear();
  SendKey('B', 0x30, false, false);
  SendKey('B', 0x30, false, true);
  ASSERT_TRUE(PumpUntil([&] { return sink.Keys.size() >= 2; }));
  EXPECT_EQ(sink.Keys[0].VirtualKey, 'B');
  EXPECT_FALSE(sink.Keys[0].System);
}

TEST(UiBackendKeys, AltF4AsksToClose) {
  Win32Platform platform;
  RecordingSink sink;
  auto window = platform.CreateWindow(PlainWindow({200, 200, 200, 100}), sink);
  window->Show(true);
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == Hwnd(*window); }));
  SendKey(VK_LMENU, 0x38, false, false);
  SendKey(VK_F4, 0x3E, false, false);
  SendKey(VK_F4, 0x3E, false, true);
  // Alt is released last, so F4 goes down and up as a system key, and no key is left held for the
  // tests that run after this one.
  SendKey(VK_LMENU, 0x38, false, true);
  ASSERT_TRUE(PumpUntil([&] { return sink.CloseRequests > 0; }));
  EXPECT_EQ(sink.CloseRequests, 1);
  EXPECT_TRUE(IsWindow(Hwnd(*window)));
  // The close request must not swallow the key: the sink also has to get the F4 press itself,
  // marked as a system key and with Alt among its modifiers.
  bool sawF4 = false;
  for (const KeyEvent& key : sink.Keys) {
    if (key.VirtualKey == VK_F4 && key.Down) {
      sawF4 = true;
      EXPECT_TRUE(key.System);
      EXPECT_TRUE(key.Modifiers & ModAlt);
    }
  }
  EXPECT_TRUE(sawF4);
}

// ---------------------------------------------------------------------------
// The loop

TEST(UiBackendLoop, WakeFromAnotherThreadRunsTheWorkOnTheUiThread) {
  Win32Platform platform;
  const DWORD uiThread = GetCurrentThreadId();
  std::vector<DWORD> ranOn;
  std::thread other([&] {
    Sleep(50);  // the loop is asleep by then
    platform.RequestWake();
  });
  // RunLoop blocks until the work calls QuitLoop and then returns the code given there. The work
  // is what writes ranOn, on the loop's thread, so the vector is not shared with the other thread.
  const int code = platform.RunLoop([&] {
    ranOn.push_back(GetCurrentThreadId());
    platform.QuitLoop(7);
  });
  other.join();
  EXPECT_EQ(code, 7);
  ASSERT_EQ(ranOn.size(), 1u);
  EXPECT_EQ(ranOn[0], uiThread);
}

TEST(UiBackendLoop, WindowMessagesAreHandledWhileTheLoopRuns) {
  Win32Platform platform;
  RecordingSink sink;
  auto window = platform.CreateWindow(PlainWindow({50, 50, 200, 100}), sink);
  // Posted before the loop starts, so it waits in the queue. The work is not due for 100 ms, which
  // leaves the loop time to handle the message first.
  PostMessageW(Hwnd(*window), WM_CLOSE, 0, 0);
  platform.RequestWakeAt(Native::DeadlineAfter(100ms));
  // The number of close requests becomes the exit code, so 1 means that the message was handled
  // exactly once before the work ran.
  const int code = platform.RunLoop([&] { platform.QuitLoop(sink.CloseRequests); });
  EXPECT_EQ(code, 1);
}

TEST(UiBackendLoop, DeadlineRunsTheWorkAtItsTimeAndNotBefore) {
  Win32Platform platform;
  struct Case {
    const char* name;
    std::chrono::milliseconds first;  // replaced by `then` before the loop runs
    std::chrono::milliseconds then;
  };
  // The wrong deadline would show in either direction. Keeping 2000 ms where 30 ms was asked
  // overruns the 500 ms backstop, and keeping 10 ms where 60 ms was asked runs the work too early.
  const Case cases[] = {{"one deadline", 40ms, 40ms}, {"moved earlier", 2000ms, 30ms}, {"moved later", 10ms, 60ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform.RequestWakeAt(Native::DeadlineAfter(c.first));
    const Native::TimePoint deadline = Native::DeadlineAfter(c.then);
    // The second request replaces the first instead of adding to it, so a single run is expected.
    // The same platform serves all three cases, so its loop also has to start again after a quit.
    platform.RequestWakeAt(deadline);
    std::vector<Native::TimePoint> runs;
    platform.RunLoop([&] {
      runs.push_back(MonotonicClock::now());
      platform.QuitLoop(0);
    });
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GE(runs[0], deadline);
    EXPECT_LT(runs[0], deadline + 500ms);  // a backstop against a lost deadline, not a speed goal
  }
}

TEST(UiBackendLoop, ClearedDeadlineNeverRunsTheWork) {
  Win32Platform platform;
  platform.RequestWakeAt(Native::DeadlineAfter(20ms));
  platform.RequestWakeAt(Native::kNoDeadline);
  const auto start = MonotonicClock::now();
  // With the deadline cleared nothing else would end the loop, so this thread wakes it after 200
  // ms.
  std::thread other([&] {
    Sleep(200);
    platform.RequestWake();
  });
  std::vector<Native::TimePoint> runs;
  platform.RunLoop([&] {
    runs.push_back(MonotonicClock::now());
    platform.QuitLoop(0);
  });
  other.join();
  ASSERT_EQ(runs.size(), 1u);
  // A deadline that survived would run the work at about 20 ms. The limit lies 10 ms below the
  // sleep because Sleep may end slightly early by the finer clock.
  EXPECT_GE(runs[0] - start, 190ms) << "the work ran for the wake only";
}

// ---------------------------------------------------------------------------
// Drawing, text and pictures

TEST(UiBackendDrawing, OffscreenRenderSavesWhatWasDrawn) {
  Win32Platform platform;
  const auto pictureBytes = SolidPng(platform, 4, 4, Color::FromRgb(0xFF00FF));
  const auto picture = platform.DecodePicture(pictureBytes);
  ASSERT_NE(picture, nullptr);

  auto surface = platform.CreateOffscreen({0, 0, 80, 60}, 1);
  ASSERT_NE(surface, nullptr);
  DrawingContext& g = surface->Context();
  // Only the top half gets a background. The rows from 30 down stay empty, so the probes there can
  // read the alpha a drawing left behind rather than a colour mixed with black.
  g.FillRectangle({0, 0, 80, 30}, kBlack);
  g.FillRectangle({10, 10, 10, 10}, kRed);
  // The circle has its centre at 35,15 and a radius of 10. The probe at 26,6 lies within its box
  // but about 12.7 from the centre, so it catches an ellipse drawn as a rectangle.
  g.FillEllipse({25, 5, 20, 20}, kGreen);
  g.DrawBitmap(*picture, {0, 0, 4, 4}, {50, 5, 8, 8});
  g.PushOpacity(0.5f);
  g.FillRectangle({0, 30, 10, 10}, kWhite);
  // Opacities multiply: 0.5 * 0.5 is 0.25, so white lands here with an alpha of 64, against 128
  // under one push. After the first pop the picture is drawn at a half again, which over black
  // halves its red and blue to 128.
  g.PushOpacity(0.5f);
  g.FillRectangle({10, 30, 10, 10}, kWhite);
  g.PopOpacity();
  g.DrawBitmap(*picture, {0, 0, 4, 4}, {60, 5, 8, 8});
  g.PopOpacity();
  g.PushClip({30, 40, 10, 10});
  // Reaches from 20,30 to 60,60, but the clip lets through just 30,40 to 40,50. That is why the
  // probe at 35,45 is blue and those at 25,45 and 45,55 are empty.
  g.FillRectangle({20, 30, 40, 30}, kBlue);
  g.PopClip();
  const std::vector<std::vector<Point>> squares = {{{50, 35}, {75, 35}, {75, 58}, {50, 58}},
                                                   {{56, 41}, {69, 41}, {69, 52}, {56, 52}}};
  // A point in the inner square lies within two outlines, an even number, and is left out; a point
  // in the ring lies within one and is filled.
  g.FillPolygons(squares, FillRule::EvenOdd, kRed);
  g.FillPolygons(std::span(squares).subspan(1), FillRule::NonZero, kGreen);  // refills the hole
  g.FillPolygons(squares, FillRule::EvenOdd, kBlue);  // leaves the hole green

  const auto saved = RoundTrip(platform, *surface, "korvalin-render-тест.png");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->Width(), 80);
  EXPECT_EQ(saved->Height(), 60);
  struct Probe {
    int x, y;
    Color expected;
    const char* what;
  };
  const Probe probes[] = {
      {5, 5, kBlack, "background"},
      {15, 15, kRed, "rectangle"},
      {10, 10, kRed, "rectangle's first pixel"},
      {9, 15, kBlack, "left of the rectangle"},
      {20, 15, kBlack, "right of the rectangle"},
      {35, 15, kGreen, "ellipse centre"},
      {26, 6, kBlack, "outside the ellipse's curve"},
      {54, 9, Color::FromRgb(0xFF00FF), "picture"},
      {64, 9, {255, 128, 0, 128}, "picture at half opacity, over black"},
      {5, 35, {128, 255, 255, 255}, "half opacity"},
      {15, 35, {64, 255, 255, 255}, "nested opacity"},
      {35, 45, kBlue, "inside the clip"},
      {25, 45, {}, "outside the clip"},
      {45, 55, {}, "outside the clip, after it was popped"},
      {52, 37, kBlue, "even-odd ring"},
      {62, 46, kGreen, "even-odd hole"},
  };
  for (const Probe& p : probes) ExpectColorNear(saved->PixelAt(p.x, p.y), p.expected, 3, p.what);
}

// A layer holds the same pixels as drawing directly (text, pictures, translucent and
// anti-aliased shapes at a fractional scale and position); put on at an opacity it matches the faded drawing of one
// shape, goes through the clip in effect, and can be put on again, faded otherwise.
TEST(UiBackendDrawing, ALayerPutsOnTheSurfaceWhatDrawingDirectlyWould) {
  Win32Platform platform;
  const auto picture = platform.DecodePicture(SolidPng(platform, 4, 4, Color::FromRgb(0xFF00FF)));
  ASSERT_NE(picture, nullptr);
  const auto scene = [&](DrawingContext& g) {
    g.FillRectangle({10.3f, 5.6f, 70, 30}, Color::FromArgb(0xC0204060));
    g.FillEllipse({20.5f, 12.25f, 25, 17}, kGreen);
    g.DrawBitmap(*picture, {0, 0, 4, 4}, {50.5f, 10.5f, 13, 9});
    g.DrawTextLine("Korvalin", Font{15, false, ""}, {12.7f, 36.2f}, kWhite);
  };
  constexpr float kScale = 1.25f;
  // At a scale of 1.25 the left edge falls on pixel 12.875, so a layer that rounded its origin
  // without allowing for it would shift the anti-aliased edges and fail the comparison.
  const Rect area{10.3f, 5.6f, 80, 55};
  auto direct = platform.CreateOffscreen({0, 0, 140, 90}, kScale);
  auto layered = platform.CreateOffscreen({0, 0, 140, 90}, kScale);
  // 112 x 72 units are the whole surface: 140 / 1.25 and 90 / 1.25.
  direct->Context().FillRectangle({0, 0, 112, 72}, kBlack);
  scene(direct->Context());
  direct->Context().FillRectangle({95, 0, 15, 15}, kBlack);
  direct->Context().PushOpacity(0.5f);
  direct->Context().FillEllipse({95, 0, 15, 15}, kRed);
  direct->Context().PopOpacity();

  DrawingContext& g = layered->Context();
  g.FillRectangle({0, 0, 112, 72}, kBlack);
  const auto layer = g.RecordLayer(area, scene);
  ASSERT_NE(layer, nullptr);
  ASSERT_TRUE(g.DrawLayer(*layer, 1));
  g.FillRectangle({95, 0, 15, 15}, kBlack);
  const auto dot = g.RecordLayer({95, 0, 15, 15}, [](DrawingContext& d) { d.FillEllipse({95, 0, 15, 15}, kRed); });
  ASSERT_NE(dot, nullptr);
  g.PushOpacity(0.5f);
  // Drawn at a strength of 1 inside a pushed half, so the opacity in effect has to apply to the
  // layer just as it does to the ellipse drawn directly.
  ASSERT_TRUE(g.DrawLayer(*dot, 1));
  g.PopOpacity();
  // Four units are five pixels at this scale, so the second drawing changes rows 0 to 4 and the
  // comparison can start at row 5.
  g.PushClip({0, 0, 112, 4});
  ASSERT_TRUE(g.DrawLayer(*dot, 0.25f)) << "a layer is put on again";
  g.PopClip();

  const auto a = RoundTrip(platform, *direct, "korvalin-direct.png");
  const auto b = RoundTrip(platform, *layered, "korvalin-layered.png");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  int differ = 0, lit = 0;
  std::string where;
  for (int y = 5; y < 90; ++y) {  // below the band the clipped second fade reached
    for (int x = 0; x < 140; ++x) {
      const Color p = a->PixelAt(x, y), q = b->PixelAt(x, y);
      // Counts pixels that are clearly not background, since two blank surfaces would also agree
      // with each other.
      if (p.G > 64 || p.R > 64) ++lit;
      const auto apart = [](uint8_t u, uint8_t v) { return std::abs(int{u} - int{v}) > 2; };
      if (apart(p.A, q.A) || apart(p.R, q.R) || apart(p.G, q.G) || apart(p.B, q.B)) {
        // Every differing pixel is counted, but only the first eight are described, which keeps
        // the failure message readable.
        if (++differ <= 8)
          where += " (" + std::to_string(x) + "," + std::to_string(y) + "): " + std::to_string(p.ToArgb()) + " vs " +
                   std::to_string(q.ToArgb());
      }
    }
  }
  EXPECT_GT(lit, 1000) << "the scene was drawn";
  EXPECT_EQ(differ, 0) << "pixels that differ by more than rounding:" << where;
  // Both probes lie inside the red dot, on rows 2 and 6. In the clip the half-strength red of
  // about 128 gains a quarter of the way to 255, about 160; below it the value is unchanged.
  EXPECT_GT(b->PixelAt(127, 2).R, a->PixelAt(127, 2).R) << "the second fade went on inside the clip";
  EXPECT_EQ(b->PixelAt(127, 6).R, a->PixelAt(127, 6).R) << "and not outside it";
}

TEST(UiBackendDrawing, ScaleTurnsDipsIntoPixels) {
  Win32Platform platform;
  auto surface = platform.CreateOffscreen({0, 0, 40, 40}, 2);
  surface->Context().FillRectangle({0, 0, 10, 10}, kRed);
  const auto saved = RoundTrip(platform, *surface, "korvalin-scale.png");
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(saved->Width(), 40);
  // Ten units at a scale of 2 are 20 pixels, so 19 is the last pixel covered and 20 the first left
  // empty.
  ExpectColorNear(saved->PixelAt(19, 19), kRed, 3, "inside, at twice the size");
  ExpectColorNear(saved->PixelAt(20, 20), {}, 3, "outside");
}

TEST(UiBackendDrawing, TextIsDrawnWithinItsMeasuredWidth) {
  Win32Platform platform;
  const Font font{20, false, ""};
  const float width = platform.Text().MeasureWidth("Korvalin", font);
  const float height = platform.Text().LineHeight(font);
  ASSERT_GT(width, 0);
  auto surface = platform.CreateOffscreen({0, 0, 200, 40}, 1);
  surface->Context().FillRectangle({0, 0, 200, 40}, kBlack);
  surface->Context().DrawTextLine("Korvalin", font, {10, 5}, kWhite);
  const auto saved = RoundTrip(platform, *surface, "korvalin-text.png");
  ASSERT_NE(saved, nullptr);
  int lit = 0;
  int outside = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 200; ++x) {
      // Fainter pixels are the soft fringe of anti-aliasing and count neither as ink nor as
      // overflow.
      if (saved->PixelAt(x, y).R < 64) continue;
      ++lit;
      // The text starts at 10,5. One pixel of slack on each side allows for smoothing that spills
      // over the edge of a glyph.
      if (x < 9 || x > 10 + width + 1 || y < 4 || y > 5 + height + 1) ++outside;
    }
  }
  EXPECT_GT(lit, 40);
  EXPECT_EQ(outside, 0);
}

// What is drawn is as wide as what was measured, in every face the fallback list may pick
// (Tahoma under Wine drew each "m" wider than it measured: gaps after every "m"). The ink of a
// run without spaces has no blank columns inside it, and ends where the measure says.
TEST(UiBackendText, DrawnTextIsAsWideAsMeasuredInEveryFace) {
  Win32Platform platform;
  for (const char* family : {"Tahoma", "Segoe UI", "Liberation Sans", "DejaVu Sans", ""})
    for (float size : {12.0f, 13.0f, 14.0f, 16.0f})
      for (bool bold : {false, true}) {
        const Font font{size, bold, family};
        // Many wide letters in a row add up a small error per letter until it shows in the total,
        // and without spaces a wide blank can only be a fault in the spacing.
        const std::string run = "environmentsomemmmmwm";
        const float width = platform.Text().MeasureWidth(run, font);
        SCOPED_TRACE(std::string(family) + " " + std::to_string(size) + (bold ? " bold" : "") + " measured " +
                     std::to_string(width));
        ASSERT_GT(width, 0);
        auto surface = platform.CreateOffscreen({0, 0, 400, 40}, 1);
        surface->Context().FillRectangle({0, 0, 400, 40}, kBlack);
        surface->Context().DrawTextLine(run, font, {10, 5}, kWhite);
        const auto saved = RoundTrip(platform, *surface, "korvalin-text-width.png");
        ASSERT_NE(saved, nullptr);
        int first = -1, last = -1, widestGap = 0, gap = 0;
        for (int x = 0; x < 400; ++x) {
          bool inked = false;
          for (int y = 0; y < 40 && !inked; ++y) inked = saved->PixelAt(x, y).R >= 64;
          if (inked) {
            if (first < 0) first = x;
            // The gap is judged when ink follows it, so blank columns after the last letter do not
            // count; those before the first are not counted at all. Ink at 10 and 13 with 11 and
            // 12 blank gives a gap of 2.
            if (last >= 0) widestGap = std::max(widestGap, gap);
            last = x;
            gap = 0;
          } else if (first >= 0) {
            ++gap;
          }
        }
        ASSERT_GE(first, 0);
        // Letters stand a pixel or two apart; a gap of a fifth of the size is a wrong glyph.
        EXPECT_LE(widestGap, std::max(2.0f, size * 0.2f)) << "blank columns inside a word";
        EXPECT_LE(last, 10 + width + 1) << "drawn wider than measured";
        // The ink may stop short of the measure because a letter has some empty space of its own
        // at the right. A quarter of the size allows 3 pixels at size 12.
        EXPECT_GE(last, 10 + width - size * 0.25f) << "drawn narrower than measured";
      }
}

TEST(UiBackendText, MeasurementGrowsWithTheTextAndIsStable) {
  Win32Platform platform;
  TextMeasurer& text = platform.Text();
  const Font regular{14, false, ""};
  const Font bold{14, true, ""};
  float previous = 0;
  // Each run begins with the one before it, so its width must be strictly larger.
  for (const char* run : {"K", "Ko", "Kor", "Korvalin", "Korvalin maps pads"}) {
    const float width = text.MeasureWidth(run, regular);
    EXPECT_GT(width, previous) << run;
    // Compared exactly, not within a tolerance: layout that measures the same text twice must get
    // the same answer.
    EXPECT_EQ(text.MeasureWidth(run, regular), width) << run << " measured again";
    previous = width;
  }
  EXPECT_EQ(text.MeasureWidth("", regular), 0);
  EXPECT_GT(text.MeasureWidth("a ", regular), text.MeasureWidth("a", regular)) << "trailing spaces count";
  // Measuring in pieces may differ slightly from measuring the whole, through rounding or pairs of
  // letters, so the sum has to agree only within one unit.
  EXPECT_NEAR(text.MeasureWidth("abcdef", regular), text.MeasureWidth("abc", regular) + text.MeasureWidth("def", regular),
              1.0f);
  EXPECT_GE(text.MeasureWidth("Korvalin", bold), text.MeasureWidth("Korvalin", regular));
  EXPECT_GT(text.MeasureWidth("Korvalin", {28, false, ""}), text.MeasureWidth("Korvalin", regular));
  EXPECT_GT(text.MeasureWidth("Ключ", regular), 0) << "non-ASCII text";
  EXPECT_GT(text.MeasureWidth("Korvalin", {14, false, "No Such Face"}), 0) << "an unknown face falls back";
  EXPECT_EQ(text.MeasureWidth("Korvalin", {0, false, ""}), 0) << "no size, no text";
  EXPECT_GT(text.LineHeight(regular), 14);
  EXPECT_LT(text.LineHeight(regular), 14 * 2);
}

TEST(UiBackendPictures, DecodesPngAndIcoAndRejectsGarbage) {
  Win32Platform platform;
  const auto png = SolidPng(platform, 6, 5, kGreen);
  const auto decodedPng = std::dynamic_pointer_cast<const Win32Picture>(platform.DecodePicture(png));
  ASSERT_NE(decodedPng, nullptr);
  EXPECT_EQ(decodedPng->Width(), 6);
  EXPECT_EQ(decodedPng->Height(), 5);
  // PNG keeps pixels without loss, so no tolerance is given; the same goes for the uncompressed
  // icon below.
  ExpectColorNear(decodedPng->PixelAt(3, 2), kGreen, 0, "png pixel");

  const auto decodedIco = std::dynamic_pointer_cast<const Win32Picture>(platform.DecodePicture(SolidIco(kBlue)));
  ASSERT_NE(decodedIco, nullptr);
  EXPECT_EQ(decodedIco->Width(), 16);
  EXPECT_EQ(decodedIco->Height(), 16);
  ExpectColorNear(decodedIco->PixelAt(8, 8), kBlue, 0, "ico pixel");

  const std::string text = "not a picture at all";
  std::vector<uint8_t> noise(1000);
  // A fixed formula, so each run tests the same bytes. They begin 0, 221, which is the start of
  // neither a PNG nor an icon.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
  // The eight bytes are the whole PNG signature, so this input is recognised as a PNG and then has
  // no content. Since png decoded above, it is long enough for the cut.
  const std::vector<uint8_t> signatureOnly(png.begin(), png.begin() + 8);
  const std::vector<uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> garbage = {
      {"empty", {}},
      {"text", std::vector<uint8_t>(text.begin(), text.end())},
      {"noise", noise},
      {"signature only", signatureOnly},
      {"truncated", truncated},
  };
  for (const auto& [name, bytes] : garbage) EXPECT_EQ(platform.DecodePicture(bytes), nullptr) << name;
}

// The program icon holds frames from 16 to 256 pixels: the largest is decoded, so the
// drawer's 120-DIP header icon is drawn scaled down, sharp, not a 16-pixel frame scaled up.
TEST(UiBackendPictures, AnIconDecodesItsLargestFrame) {
  Win32Platform platform;
  const auto icon =
      std::dynamic_pointer_cast<const Win32Picture>(platform.DecodePicture(Resources::Find("/Resources/tallyrig.ico")));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Width(), 256);
  EXPECT_EQ(icon->Height(), 256);
  EXPECT_GT(icon->PixelAt(128, 128).A, 0) << "the frame's pixels, not an empty picture";
}

TEST(UiBackendPictures, EveryBuiltInPictureDecodes) {
  Win32Platform platform;
  // Counted so that the test cannot pass on a table in which no path ends in .png or .ico.
  int pictures = 0;
  for (const Resources::ResourceEntry& entry : Resources::All()) {
    const std::string_view path = entry.Path;
    if (!path.ends_with(".png") && !path.ends_with(".ico")) continue;
    ++pictures;
    const auto picture = platform.DecodePicture(entry.Bytes);
    ASSERT_NE(picture, nullptr) << path;
    EXPECT_GT(picture->Width(), 0) << path;
    EXPECT_GT(picture->Height(), 0) << path;
  }
  EXPECT_GT(pictures, 0);
}

}  // namespace
}  // namespace Korvalin::Ui::Win32
