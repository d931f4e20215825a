// The input and window families against the real user32 under Wine, into a window of the
// test's own.
#include <windows.h>

#include <gtest/gtest.h>

#undef PostMessage
#undef MapVirtualKey
#undef GetWindowLong
#undef SetWindowLong

#include <atomic>
#include <memory>
#include <vector>

#include "settings/AppSettings.h"
#include "game/ProcessManager.h"
#include "game/WoWInput.h"
#include "input/Cursor.h"
#include "input/HardwareInput.h"
#include "native/Input.h"
#include "native/Window.h"

namespace Korvalin {
namespace {

struct Message {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
// Shared by all tests and outlives their windows, so a test clears it before it counts. It needs
// no lock: a window procedure runs on the thread that created the window, which is also the one
// that reads the list.
std::vector<Message> g_messages;

// Records only key and left or right button messages. The WM_CHAR that TranslateMessage makes of a
// key press goes to the default procedure, so pressing and releasing W counts as 2 messages, not
// 3. Returning 0 for the WM_SYSKEY messages keeps Alt from opening the window menu.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      g_messages.push_back({msg, wParam, lParam});
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

class TestWindow {
 public:
  TestWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KorvalinInputTestWindow";
    // From the second TestWindow on, the class name is already registered and this call fails; the
    // window is then created from the first registration, which has the same procedure.
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"Korvalin input test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400,
                            300, nullptr, nullptr, wc.hInstance, nullptr);
  }
  ~TestWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HWND hwnd() const { return hwnd_; }
  Native::WindowHandle handle() const { return reinterpret_cast<Native::WindowHandle>(hwnd_); }

  // Pumps this thread's messages until `count` were recorded or the time-out passed.
  bool WaitForMessages(size_t count, DWORD timeoutMs = 5000) {
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    while (g_messages.size() < count && GetTickCount() - start < timeoutMs) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
      Sleep(5);
    }
    return g_messages.size() >= count;
  }
  // Synthesized keys go to whichever window has the focus, so a test calls this before sending
  // any. The list can never hold SIZE_MAX messages, so the wait pumps for its full 200 ms;
  // whatever was recorded meanwhile is dropped.
  void Focus() {
    SetForegroundWindow(hwnd_);
    SetFocus(hwnd_);
    WaitForMessages(SIZE_MAX, 200);  // let activation settle
    g_messages.clear();
  }

 private:
  HWND hwnd_ = nullptr;
};

// A followed game whose main window is the test's own window.
class OwnWindowGame final : public Native::Process {
 public:
  explicit OwnWindowGame(Native::WindowHandle window) : window_(window) {}
  uint32_t Id() const override { return GetCurrentProcessId(); }
  std::string Name() const override { return "Wow"; }
  bool HasExited() override { return false; }
  Native::WindowHandle MainWindowHandle() override { return window_; }
  void Refresh() override {}
  std::filesystem::path MainModuleFileName() override { return {}; }
  uint32_t MainModuleBase() override { return 0; }
  uint32_t MainModuleSize() override { return 0; }

 private:
  Native::WindowHandle window_;
};

TEST(Win32Input, RecordsAre28BytesAndScanCodesComeFromTheSystem) {
  // The size of INPUT in a 32-bit program: 4 bytes of type and 24 for the largest member,
  // MOUSEINPUT. SendInput is told this size and rejects a wrong one; a 64-bit build would have 40.
  EXPECT_EQ(Native::InputRecordSize(), 28);
  EXPECT_EQ(Native::MapVirtualKey(0x41, 0), 0x1Eu);  // A
  EXPECT_EQ(Native::MapVirtualKey(VK_UP, 0), 0x48u);
  const auto records = Input::HardwareInput::SynthKeyPress(Input::Key::Up, true);
  EXPECT_EQ(records[0].ki.wVk, VK_UP);
  EXPECT_EQ(records[0].ki.wScan, MapVirtualKeyW(VK_UP, MAPVK_VK_TO_VSC));
}

TEST(Win32Input, PostedKeysReachTheWindowWithZeroLParam) {
  TestWindow window;
  ASSERT_NE(window.hwnd(), nullptr);
  g_messages.clear();
  auto game = std::make_shared<OwnWindowGame>(window.handle());
  WorldOfWarcraft::ProcessManager::SetGameProcess(game);
  // The return value of the key-down is what the key-up takes, so the pair names the same key.
  const auto sent = WorldOfWarcraft::WoWInput::SendKeyDown(Input::Key::F11, false);
  WorldOfWarcraft::WoWInput::SendKeyUp(sent);
  WorldOfWarcraft::WoWInput::SendKeyDown(Input::Key::LeftAlt, true);
  ASSERT_TRUE(window.WaitForMessages(3));
  // The manager is static, so the game is withdrawn before the window whose handle it reports is
  // destroyed.
  WorldOfWarcraft::ProcessManager::SetGameProcess(nullptr);
  EXPECT_EQ(g_messages[0].msg, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(g_messages[0].wParam, static_cast<WPARAM>(VK_F11));
  EXPECT_EQ(g_messages[0].lParam, 0);
  EXPECT_EQ(g_messages[1].msg, static_cast<UINT>(WM_KEYUP));
  EXPECT_EQ(g_messages[1].wParam, static_cast<WPARAM>(VK_F11));
  EXPECT_EQ(g_messages[1].lParam, 0);
  EXPECT_EQ(g_messages[2].msg, static_cast<UINT>(WM_KEYDOWN));  // not WM_SYSKEYDOWN
  // The left-hand code 0xA4 arrives as posted; a real Alt press would carry the general VK_MENU,
  // 0x12.
  EXPECT_EQ(g_messages[2].wParam, static_cast<WPARAM>(VK_LMENU));
}

TEST(Win32Input, WindowQueries) {
  TestWindow window;
  ASSERT_NE(window.hwnd(), nullptr);
  EXPECT_TRUE(Native::IsWindow(window.handle()));
  Native::Rect outer, client;
  EXPECT_TRUE(Native::GetWindowRect(window.handle(), outer));
  EXPECT_TRUE(Native::GetClientRect(window.handle(), client));
  EXPECT_EQ(client.left, 0);
  EXPECT_GT(client.right, 0);
  EXPECT_GT(outer.right - outer.left, 0);
  const auto style = Native::GetWindowLong(window.handle(), GWL_EXSTYLE);
  Native::SetWindowLong(window.handle(), GWL_EXSTYLE, style | WS_EX_TOOLWINDOW);
  EXPECT_TRUE(Native::GetWindowLong(window.handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  const auto gone = window.handle();
  DestroyWindow(window.hwnd());
  EXPECT_FALSE(Native::IsWindow(gone));
  EXPECT_FALSE(Native::GetWindowRect(gone, outer));
  // The rectangle still held the live window's bounds, so this shows that a failed query resets
  // it.
  EXPECT_EQ(outer, Native::Rect{});
  EXPECT_FALSE(Native::IsWindow(0));
}

TEST(Win32Input, SynthesizedKeysAndClicksArriveInTheForegroundWindow) {
  TestWindow window;
  ASSERT_NE(window.hwnd(), nullptr);
  window.Focus();
  Input::HardwareInput::SendKey(Input::Key::W, true);
  Input::HardwareInput::SendKey(Input::Key::W, false);
  ASSERT_TRUE(window.WaitForMessages(2));
  EXPECT_EQ(g_messages[0].msg, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(g_messages[0].wParam, static_cast<WPARAM>('W'));
  // Bits 16 to 23 of a key message's lParam are the scan code, 0x11 for W on a US keyboard. Posted
  // keys, by contrast, carry 0 there.
  EXPECT_EQ((g_messages[0].lParam >> 16) & 0xFF, static_cast<LPARAM>(MapVirtualKeyW('W', MAPVK_VK_TO_VSC)));
  EXPECT_EQ(g_messages[1].msg, static_cast<UINT>(WM_KEYUP));

  // A click at the middle of the client area.
  RECT client;
  GetClientRect(window.hwnd(), &client);
  POINT middle{(client.right - client.left) / 2, (client.bottom - client.top) / 2};
  ClientToScreen(window.hwnd(), &middle);
  // The fractions must be cut off, not rounded: with a middle of x = 300, 300.9 has to read back
  // as 300.
  AvaloniaImpl::Cursor::SetPosition({middle.x + 0.9, middle.y + 0.2});
  EXPECT_EQ(AvaloniaImpl::Cursor::Position(), (AvaloniaImpl::Point{static_cast<double>(middle.x), static_cast<double>(middle.y)}));
  // Drops the two W messages so that the click starts at index 0.
  g_messages.clear();
  WorldOfWarcraft::WoWInput::SendMouseClick(Input::MouseButton::Right, false);
  ASSERT_TRUE(window.WaitForMessages(2));
  EXPECT_EQ(g_messages[0].msg, static_cast<UINT>(WM_RBUTTONDOWN));
  EXPECT_EQ(g_messages[1].msg, static_cast<UINT>(WM_RBUTTONUP));
}

TEST(Win32Input, RelativeMovesShiftTheCursor) {
  SetCursorPos(400, 400);
  // Pointer speed and acceleration can scale a relative move, so the checks below ask for its
  // direction and not for exactly 425 and 375.
  Input::HardwareInput::MoveMouse(25, -25);
  POINT after{};
  const DWORD start = GetTickCount();
  // Injected input may take effect after the call returns, hence the polling. If the cursor never
  // moves, x is still 400 after 5 seconds and the first check fails.
  do {
    Sleep(5);
    GetCursorPos(&after);
  } while (after.x == 400 && GetTickCount() - start < 5000);
  EXPECT_GT(after.x, 400);
  EXPECT_LT(after.y, 400);
}

}  // namespace
}  // namespace Korvalin
