#include "ui/win32/Win32Window.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "settings/Log.h"
#include "native/win32/DllEntries.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Ui::Win32 {

using Native::Win32::ErrorText;
using Native::Win32::Widen;

namespace {

// Posted to a layered window once per batch of invalidations: it is presented when the
// message comes, after everything that changed in between.
constexpr UINT kRedrawMessage = WM_APP + 1;
// A shrunk layered window (the overlay) presents at most this often: each present costs a copy
// of its toasts and the system's present, and its fades need no more than 20 steps a second.
constexpr auto kShrunkFramePause = std::chrono::milliseconds(50);
constexpr UINT_PTR kPaceTimerId = 0x4B57;
constexpr float kBaseDpi = 96;
constexpr float kResizeBorderDips = 6;

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// Entries newer than Windows 7.
KORVALIN_DLL_ENTRY_OF_TYPE(SetProcessDpiAwarenessContext, BOOL(WINAPI*)(HANDLE));
KORVALIN_DLL_ENTRY_OF_TYPE(GetDpiForWindow, UINT(WINAPI*)(HWND));
struct User32File {
  static constexpr const wchar_t* kFile = L"user32.dll";
};
using User32 = Native::Win32::EntryTable<User32File, SetProcessDpiAwarenessContext_Entry, GetDpiForWindow_Entry>;

// GetDpiForMonitor: Windows 8.1 and later.
KORVALIN_DLL_ENTRY_OF_TYPE(GetDpiForMonitor, HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*));
struct ShCoreFile {
  static constexpr const wchar_t* kFile = L"shcore.dll";
};
using ShCore = Native::Win32::EntryTable<ShCoreFile, GetDpiForMonitor_Entry>;

// Fallback for systems without the per-window or per-monitor calls. 120 DPI gives 1.25; without a
// device context or a usable value the scale is 1, so later divisions by it stay valid.
float ScreenDcScale(HWND window) {
  HDC dc = GetDC(window);
  if (!dc) return 1;
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(window, dc);
  return dpi > 0 ? dpi / kBaseDpi : 1;
}

struct ExStyleFlag {
  bool WindowOptions::*Option;
  DWORD ExStyle;
};
constexpr ExStyleFlag kExStyleFlags[] = {
    {&WindowOptions::Transparent, WS_EX_LAYERED},
    {&WindowOptions::ClickThrough, WS_EX_TRANSPARENT},
    {&WindowOptions::NoActivate, WS_EX_NOACTIVATE},
    {&WindowOptions::Topmost, WS_EX_TOPMOST},
};

struct ModifierKey {
  int VirtualKey;
  uint32_t Modifier;
};
constexpr ModifierKey kModifierKeys[] = {
    {VK_SHIFT, ModShift}, {VK_CONTROL, ModControl}, {VK_MENU, ModAlt}, {VK_LWIN, ModWindows}, {VK_RWIN, ModWindows},
};

uint32_t CurrentModifiers() {
  uint32_t modifiers = ModNone;
  for (const ModifierKey& key : kModifierKeys) {
    // The high bit means the key is down. GetKeyState answers as of the message being handled, not
    // of this instant, so a modifier released since then still counts for its event.
    if (GetKeyState(key.VirtualKey) & 0x8000) modifiers |= key.Modifier;
  }
  return modifiers;
}

struct ButtonMessage {
  UINT Message;
  PointerEvent::Kind Kind;
  MouseButton Button;  // X1 stands for either X button: the message's wParam tells which
};
constexpr ButtonMessage kButtonMessages[] = {
    {WM_LBUTTONDOWN, PointerEvent::Kind::Pressed, MouseButton::Left},
    {WM_LBUTTONUP, PointerEvent::Kind::Released, MouseButton::Left},
    {WM_RBUTTONDOWN, PointerEvent::Kind::Pressed, MouseButton::Right},
    {WM_RBUTTONUP, PointerEvent::Kind::Released, MouseButton::Right},
    {WM_MBUTTONDOWN, PointerEvent::Kind::Pressed, MouseButton::Middle},
    {WM_MBUTTONUP, PointerEvent::Kind::Released, MouseButton::Middle},
    {WM_XBUTTONDOWN, PointerEvent::Kind::Pressed, MouseButton::X1},
    {WM_XBUTTONUP, PointerEvent::Kind::Released, MouseButton::X1},
};

struct StateShow {
  WindowState State;
  int Show;           // ShowWindow command
  int ShowQuietly;    // the same for windows that never activate
};
constexpr StateShow kStateShows[] = {
    {WindowState::Normal, SW_RESTORE, SW_SHOWNOACTIVATE},
    {WindowState::Minimized, SW_MINIMIZE, SW_SHOWMINNOACTIVE},
    {WindowState::Maximized, SW_MAXIMIZE, SW_MAXIMIZE},  // Windows has no quiet maximise
};

// The sizing edges of a resizable window without system chrome, by row and column of the
// point (0: the first border, 1: inside, 2: the second border).
constexpr LRESULT kSizingEdges[3][3] = {
    {HTTOPLEFT, HTTOP, HTTOPRIGHT},
    {HTLEFT, HTCLIENT, HTRIGHT},
    {HTBOTTOMLEFT, HTBOTTOM, HTBOTTOMRIGHT},
};

class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ~ScreenDc() {
    if (dc_) ReleaseDC(nullptr, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Display scale

void BecomeDpiAware() {
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2: Windows 10 1703 and later.
  const auto setContext = User32::Instance().Get<SetProcessDpiAwarenessContext_Entry>();
  if (setContext && setContext(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)))) return;
  SetProcessDPIAware();
}

float WindowScale(HWND window) {
  const auto getDpi = User32::Instance().Get<GetDpiForWindow_Entry>();
  if (getDpi && window) {
    if (const UINT dpi = getDpi(window); dpi > 0) return dpi / kBaseDpi;
  }
  return ScreenDcScale(window);
}

float PrimaryMonitorScale() {
  const auto getDpi = ShCore::Instance().Get<GetDpiForMonitor_Entry>();
  if (getDpi) {
    UINT x = 0;
    UINT y = 0;
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (SUCCEEDED(getDpi(primary, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x > 0) return x / kBaseDpi;
  }
  return ScreenDcScale(nullptr);
}

// ---------------------------------------------------------------------------
// Styles and class

WindowStyles StylesFor(const WindowOptions& options) {
  WindowStyles styles;
  if (options.SystemChrome) {
    styles.Style = WS_OVERLAPPEDWINDOW;
    if (!options.Resizable) styles.Style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  } else {
    // The minimise box and system menu let the task bar minimise and restore the window.
    styles.Style = WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU;
    // The thick frame gives system sizing although WM_NCCALCSIZE leaves no visible frame.
    if (options.Resizable) styles.Style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  }
  for (const ExStyleFlag& flag : kExStyleFlags) {
    if (options.*flag.Option) styles.ExStyle |= flag.ExStyle;
  }
  if (!options.ShowInTaskbar) {
    styles.ExStyle |= WS_EX_TOOLWINDOW;
  } else if (options.Owner) {
    styles.ExStyle |= WS_EX_APPWINDOW;  // owned windows are left off the task bar otherwise
  }
  return styles;
}

WindowClass::WindowClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &Win32Window::WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kName;
  if (RegisterClassExW(&wc)) {
    registered_ = owned_ = true;
  } else if (GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
    // Another platform of this process registered it (tests make one after another): its
    // windows share the class, and the one who registered it unregisters it.
    registered_ = true;
  } else {
    Log::WriteLine("UI: the window class cannot be registered: {0}", {ErrorText(GetLastError())});
  }
}

WindowClass::~WindowClass() {
  if (owned_) UnregisterClassW(kName, GetModuleHandleW(nullptr));
}

// ---------------------------------------------------------------------------
// Back buffer

DibSurface::~DibSurface() { Release(); }

void DibSurface::Release() {
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first. Each test allows for a surface that Ensure only half built.
  if (dc_ && previous_) SelectObject(dc_, previous_);
  if (bitmap_) DeleteObject(bitmap_);
  if (dc_) DeleteDC(dc_);
  dc_ = nullptr;
  bitmap_ = nullptr;
  previous_ = nullptr;
  bits_ = nullptr;
  width_ = 0;
  height_ = 0;
}

bool DibSurface::Ensure(int width, int height) {
  // The same size keeps the surface and its old pixels, so repeated paints allocate nothing. A new
  // size frees the old surface first; if that size is empty or cannot be made, the object ends up
  // empty and the caller gets false.
  if (dc_ && width == width_ && height == height_) return true;
  Release();
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down, as GDI+ lays rows out
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dc_ = CreateCompatibleDC(nullptr);
  if (dc_) bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
  if (!bitmap_ || !bits_) {
    Log::WriteLine("UI: no {0}x{1} drawing surface: {2}",
                   {std::to_string(width), std::to_string(height), ErrorText(GetLastError())});
    Release();
    return false;
  }
  previous_ = SelectObject(dc_, bitmap_);
  width_ = width;
  height_ = height;
  return true;
}

// ---------------------------------------------------------------------------
// The window

Win32Window::Win32Window(const WindowOptions& options, WindowSink& sink, WindowResources resources)
    : sink_(sink),
      resources_(std::move(resources)),
      chrome_(options.SystemChrome),
      resizable_(options.Resizable),
      layered_(options.Transparent),
      clickThrough_(options.ClickThrough),
      noActivate_(options.NoActivate) {
  // On failure the object still exists, with hwnd_ null; the public methods test for that, so the
  // caller can hold it without a window.
  if (!resources_.Class || !resources_.Class->Registered() || !resources_.Fonts || !resources_.Loop) {
    Log::WriteLine("UI: window \"{0}\" cannot be created without its window class", {options.Title});
    return;
  }
  const WindowStyles styles = StylesFor(options);
  HWND owner = options.Owner ? reinterpret_cast<HWND>(options.Owner->NativeHandle()) : nullptr;
  const std::wstring title = Widen(options.Title);
  const PixelRect& b = options.Bounds;
  // WM_NCCREATE stores `this` with the window and sets hwnd_.
  if (!CreateWindowExW(styles.ExStyle, WindowClass::kName, title.c_str(), styles.Style, b.X, b.Y, std::max(0, b.Width),
                       std::max(0, b.Height), owner, nullptr, GetModuleHandleW(nullptr), this)) {
    Log::WriteLine("UI: window \"{0}\" cannot be created: {1}", {options.Title, ErrorText(GetLastError())});
    // WM_NCCREATE may already have set the handle before creation failed further on.
    hwnd_ = nullptr;
    return;
  }
  scale_ = WindowScale(hwnd_);
  // No icon is set when Icon is null or not a Win32Picture. icon_ keeps the handle: WM_SETICON
  // does not take ownership, so the icon must live as long as the window uses it.
  if (const auto* picture = dynamic_cast<const Win32Picture*>(options.Icon)) {
    HICON icon = nullptr;
    if (picture->Image().GetHICON(&icon) == Gdiplus::Ok && icon) {
      icon_.reset(icon);
      SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
      SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    } else {
      Log::WriteLine("UI: the icon of window \"{0}\" cannot be made", {options.Title});
    }
  }
  // While created_ is false, the callbacks in Handle, Pointer and ReportSize are held back, so
  // messages sent during creation do not reach the sink. It must be set before the forced report,
  // which gives the sink its first size and scale.
  created_ = true;
  ReportSize(true);
}

Win32Window::~Win32Window() {
  *alive_ = false;
  if (!hwnd_) return;
  HWND window = hwnd_;
  // The sink hears nothing of the destruction.
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  // Cleared first, so nothing run by the calls below can use the dying window through this object.
  hwnd_ = nullptr;
  if (inModalLoop_) resources_.Loop->LeaveModal(window);
  DestroyWindow(window);
}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // CreateWindowExW's last argument arrives here. Messages sent before WM_NCCREATE, such as
    // WM_GETMINMAXINFO, find no object and get the default handling.
    auto* created = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    created->hwnd_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // Destroyed by the system (its owner went first): the object stays, inert.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (self->inModalLoop_) self->resources_.Loop->LeaveModal(window);
    self->inModalLoop_ = false;
    self->hwnd_ = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->Handle(window, message, wParam, lParam);
}

LRESULT Win32Window::Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const std::weak_ptr<bool> alive = alive_;
  switch (message) {
    case WM_NCCALCSIZE:
      if (!chrome_ && wParam) return 0;  // the client area is the whole window
      break;
    case WM_NCHITTEST:
      return HitTest(window, lParam);
    case WM_MOUSEACTIVATE:
      if (noActivate_) return MA_NOACTIVATE;
      break;
    case WM_ERASEBKGND:
      return 1;  // the back buffer covers everything
    case WM_QUERYENDSESSION:
      return TRUE;  // nothing here holds the session; the exit steps run when it ends
    case WM_ENDSESSION:
      // The session really ends: once this returns the process may be ended at any time.
      if (wParam) resources_.Loop->SessionEnding();
      return 0;
    case WM_PAINT:
      if (layered_) {
        ValidateRect(window, nullptr);
      } else {
        PaintOpaque();
      }
      return 0;
    case kRedrawMessage:
      redrawPosted_ = false;
      if (layered_) PresentLayered();
      return 0;
    case WM_SIZE: {
      if (wParam != SIZE_MINIMIZED && wParam != SIZE_MAXIMIZED && wParam != SIZE_RESTORED) return 0;
      const WindowState state = wParam == SIZE_MINIMIZED   ? WindowState::Minimized
                                : wParam == SIZE_MAXIMIZED ? WindowState::Maximized
                                                           : WindowState::Normal;
      if (state != state_) {
        state_ = state;
        if (created_) sink_.OnStateChanged(state);
        if (alive.expired()) return 0;
      }
      if (state != WindowState::Minimized) ReportSize(false);
      if (alive.expired()) return 0;
      if (layered_) Invalidate();
      return 0;
    }
    case WM_DPICHANGED: {
      scale_ = LOWORD(wParam) > 0 ? LOWORD(wParam) / kBaseDpi : scale_;
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      if (suggested) {
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      if (alive.expired()) return 0;
      ReportSize(false);
      if (alive.expired()) return 0;
      Invalidate();
      return 0;
    }
    case WM_GETMINMAXINFO:
      if (!chrome_) {
        // Maximised, a window without a frame fills its monitor's work area and leaves the
        // task bar uncovered (the position is relative to the monitor).
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
          auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
          info->ptMaxPosition = {monitor.rcWork.left - monitor.rcMonitor.left, monitor.rcWork.top - monitor.rcMonitor.top};
          info->ptMaxSize = {monitor.rcWork.right - monitor.rcWork.left, monitor.rcWork.bottom - monitor.rcWork.top};
          return 0;
        }
      }
      break;
    case WM_ACTIVATE:
      if (created_) sink_.OnActivated(LOWORD(wParam) != WA_INACTIVE);
      if (alive.expired()) return 0;
      break;
    case WM_CLOSE:
      // The kit decides; the system's default would destroy the window under it.
      if (created_) sink_.OnCloseRequested();
      return 0;
    case WM_CAPTURECHANGED:
      if (created_ && !releasingCapture_ && reinterpret_cast<HWND>(lParam) != window) sink_.OnCaptureLost();
      return 0;
    case WM_ENTERSIZEMOVE:
    case WM_ENTERMENULOOP:
      if (!inModalLoop_) {
        inModalLoop_ = true;
        resources_.Loop->EnterModal(window);
      }
      break;
    case WM_EXITSIZEMOVE:
    case WM_EXITMENULOOP:
      if (inModalLoop_) {
        inModalLoop_ = false;
        resources_.Loop->LeaveModal(window);
      }
      break;
    case WM_TIMER:
      if (wParam == MessageLoop::kModalTimerId) {
        resources_.Loop->OnModalTimer();
        return 0;
      }
      if (wParam == kPaceTimerId) {
        KillTimer(window, kPaceTimerId);
        redrawPosted_ = false;
        if (layered_) PresentLayered();
        return 0;
      }
      break;
    case WM_SYSCOMMAND:
      // Alt or F10 alone would enter the (absent) menu bar and swallow the next keys.
      if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      KeyEvent key;
      key.Down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
      key.VirtualKey = static_cast<int>(wParam);
      key.ScanCode = static_cast<int>((lParam >> 16) & 0xFF);
      key.Extended = ((lParam >> 24) & 1) != 0;
      key.System = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
      key.Repeat = key.Down && ((lParam >> 30) & 1) != 0;
      key.Modifiers = CurrentModifiers();
      if (created_) sink_.OnKey(key);
      if (alive.expired()) return 0;
      // The sink has Alt and F10; the system's default turns them into a menu loop. Other
      // system keys go on to it, so Alt+F4 still asks to close.
      if (key.System && (wParam == VK_MENU || wParam == VK_F10)) return 0;
      break;
    }
    default:
      if (HandlePointer(message, wParam, lParam)) {
        return message == WM_XBUTTONDOWN || message == WM_XBUTTONUP ? TRUE : 0;
      }
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::HitTest(HWND window, LPARAM lParam) const {
  if (clickThrough_) return HTTRANSPARENT;
  if (chrome_) return DefWindowProcW(window, WM_NCHITTEST, 0, lParam);
  if (!resizable_ || IsZoomed(window)) return HTCLIENT;
  RECT r;
  if (!GetWindowRect(window, &r)) return HTCLIENT;
  const int x = GET_X_LPARAM(lParam);
  const int y = GET_Y_LPARAM(lParam);
  // At scale 1.25 the border is 7.5 pixels, rounded to 8; it does not fall below 1 at small
  // scales.
  const int border = std::max(1, static_cast<int>(std::lround(kResizeBorderDips * scale_)));
  const auto band = [border](int v, int low, int high) { return v < low + border ? 0 : v >= high - border ? 2 : 1; };
  // With a border of 6 and a window from x = 100 to 500, x = 103 gives column 0, 300 gives 1 and
  // 494 gives 2; in the middle row, 103 is thus HTLEFT. In a window narrower than two borders the
  // first edge wins.
  return kSizingEdges[band(y, r.top, r.bottom)][band(x, r.left, r.right)];
}

bool Win32Window::HandlePointer(UINT message, WPARAM wParam, LPARAM lParam) {
  // Read as signed values: with the mouse captured or a monitor left of the primary one,
  // coordinates can be negative.
  POINT client{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (message) {
    case WM_MOUSEMOVE:
      // One request yields one WM_MOUSELEAVE, so tracking is asked for again on the first move
      // after the mouse left; a failed request is tried again on the next move.
      if (!tracking_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd_, 0};
        tracking_ = TrackMouseEvent(&track) != FALSE;
      }
      Pointer(PointerEvent::Kind::Moved, MouseButton::None, client, 0);
      return true;
    case WM_MOUSELEAVE: {
      tracking_ = false;
      POINT cursor{};
      GetCursorPos(&cursor);
      ScreenToClient(hwnd_, &cursor);
      Pointer(PointerEvent::Kind::Left, MouseButton::None, cursor, 0);
      return true;
    }
    case WM_MOUSEWHEEL:
      ScreenToClient(hwnd_, &client);  // the wheel's point is on the screen
      // One notch is 120: a delta of -60 from a fine wheel becomes -0.5.
      Pointer(PointerEvent::Kind::Wheel, MouseButton::None, client,
              static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA);
      return true;
    default:
      break;
  }
  for (const ButtonMessage& entry : kButtonMessages) {
    if (entry.Message != message) continue;
    MouseButton button = entry.Button;
    if (button == MouseButton::X1 && GET_XBUTTON_WPARAM(wParam) == XBUTTON2) button = MouseButton::X2;
    Pointer(entry.Kind, button, client, 0);
    return true;
  }
  return false;
}

void Win32Window::Pointer(PointerEvent::Kind kind, MouseButton button, POINT client, float wheel) {
  PointerEvent e;
  e.Type = kind;
  // Position is in scaled units and ScreenPosition in pixels: client x = 300 at scale 1.5 gives
  // 200.
  e.Position = {client.x / scale_, client.y / scale_};
  POINT screen = client;
  ClientToScreen(hwnd_, &screen);
  e.ScreenPosition = {screen.x, screen.y};
  e.Button = button;
  e.WheelDelta = wheel;
  e.Modifiers = CurrentModifiers();
  if (created_) sink_.OnPointer(e);
}

void Win32Window::ReportSize(bool force) {
  if (!hwnd_ || !created_) return;
  RECT client{};
  if (shrunk_)
    client = {0, 0, logical_.Width, logical_.Height};
  else
    GetClientRect(hwnd_, &client);
  const Size size{(client.right - client.left) / scale_, (client.bottom - client.top) / scale_};
  if (!force && size == reportedSize_ && scale_ == reportedScale_) return;
  reportedSize_ = size;
  reportedScale_ = scale_;
  sink_.OnResized(size, scale_);
}

bool Win32Window::Render(int width, int height, const std::vector<RECT>* dirty, POINT origin) {
  const bool fresh = surface_.Width() != width || surface_.Height() != height;
  if (!surface_.Ensure(width, height)) return false;
  GdiFlush();  // GDI is done with the bits before GDI+ writes them
  Gdiplus::Bitmap target(width, height, width * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(surface_.Bits()));
  Gdiplus::Graphics graphics(&target);
  if (dirty && !fresh) {
    // Only the changed parts: cleared and drawn through a clip, the rest of the surface kept.
    Gdiplus::Region region;
    region.MakeEmpty();
    for (const RECT& r : *dirty) region.Union(Gdiplus::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    graphics.SetClip(&region);
  }
  // Layered: what the kit leaves undrawn is see-through. Opaque: black until drawn.
  graphics.Clear(layered_ ? Gdiplus::Color(0, 0, 0, 0) : Gdiplus::Color(255, 0, 0, 0));
  PrepareGraphics(graphics, scale_);
  if (origin.x != 0 || origin.y != 0)
    graphics.TranslateTransform(static_cast<float>(-origin.x), static_cast<float>(-origin.y), Gdiplus::MatrixOrderAppend);
  {
    GdiPlusContext context(graphics, *resources_.Fonts);
    sink_.OnPaint(context);
  }
  graphics.Flush(Gdiplus::FlushIntentionSync);
  return true;
}

void Win32Window::PaintOpaque() {
  PAINTSTRUCT paint;
  // BeginPaint and EndPaint run even when nothing can be drawn: they mark the area as painted,
  // without which WM_PAINT would come again at once.
  HDC dc = BeginPaint(hwnd_, &paint);
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  if (dc && created_ && Render(width, height)) BitBlt(dc, 0, 0, width, height, surface_.Dc(), 0, 0, SRCCOPY);
  EndPaint(hwnd_, &paint);
}

namespace {
// `d` (DIPs) in whole pixels around it, within `limit`, moved by -(dx, dy).
RECT PixelsAround(const Rect& d, float scale, const RECT& limit, LONG dx = 0, LONG dy = 0) {
  RECT p{static_cast<LONG>(std::floor(d.X * scale)), static_cast<LONG>(std::floor(d.Y * scale)),
         static_cast<LONG>(std::ceil(d.Right() * scale)), static_cast<LONG>(std::ceil(d.Bottom() * scale))};
  p.left = std::max(p.left, limit.left) - dx;
  p.top = std::max(p.top, limit.top) - dy;
  p.right = std::min(p.right, limit.right) - dx;
  p.bottom = std::min(p.bottom, limit.bottom) - dy;
  return p;
}
}  // namespace

void Win32Window::PresentLayered() {
  if (!hwnd_ || !created_) return;
  RECT r{};
  GetWindowRect(hwnd_, &r);
  // What changed; everything after the window was hidden, faded out or resized, or when the
  // kit does not track its changes.
  const FrameRegion region = sink_.PrepareFrame();
  if (region.Covered && !shrunk_) {
    // From now on the native window covers only what the content covers (under Wine a present
    // costs as much as the native window is big, whatever changed).
    shrunk_ = true;
    logical_ = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    shown_ = {0, 0, 0, 0};
  }
  RECT part{0, 0, r.right - r.left, r.bottom - r.top};  // client pixels the surface holds
  POINT at{r.left, r.top};
  if (shrunk_) {
    const RECT all{0, 0, logical_.Width, logical_.Height};
    part = PixelsAround(*region.Covered, scale_, all);
    // Never empty: a layered window of no size cannot be presented.
    if (part.right <= part.left || part.bottom <= part.top) part = {0, 0, 1, 1};
    at = {logical_.X + part.left, logical_.Y + part.top};
    if (!EqualRect(&part, &shown_)) layeredStale_ = true;
  }
  const int width = part.right - part.left;
  const int height = part.bottom - part.top;
  if (width <= 0 || height <= 0) return;
  const bool whole = region.Whole || layeredStale_ || surface_.Width() != width || surface_.Height() != height;
  std::vector<RECT> dirty;
  if (!whole) {
    for (const Rect& d : region.Rects) {
      const RECT p = PixelsAround(d, scale_, part, part.left, part.top);
      if (p.right > p.left && p.bottom > p.top) dirty.push_back(p);
    }
    if (dirty.empty()) return;  // nothing changed
  }
  if (!Render(width, height, whole ? nullptr : &dirty, {part.left, part.top})) return;
  lastPresent_ = Native::MonotonicClock::now();
  layeredStale_ = false;
  shown_ = part;
  ScreenDc screen;
  POINT destination = at;
  SIZE size{width, height};
  POINT source{0, 0};
  // Per-pixel alpha from the surface, the window's alpha as the constant alpha on top. This
  // window never uses SetLayeredWindowAttributes: the two cannot be mixed.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha_, AC_SRC_ALPHA};
  auto present = [&](const RECT* part) {
    UPDATELAYEREDWINDOWINFO info{};
    info.cbSize = sizeof info;
    // A part only: the window keeps its place and size, so none is given (giving them makes
    // the system move and size the window again on every frame).
    info.hdcDst = part ? nullptr : screen.get();
    info.pptDst = part ? nullptr : &destination;
    info.psize = part ? nullptr : &size;
    info.hdcSrc = surface_.Dc();
    info.pptSrc = &source;
    info.pblend = &blend;
    info.dwFlags = ULW_ALPHA;
    info.prcDirty = part;  // only that part of the surface is copied to the screen
    if (!UpdateLayeredWindowIndirect(hwnd_, &info)) {
      static bool logged = false;
      if (!logged) Log::WriteLine("UI: a layered window cannot be presented: {0}", {ErrorText(GetLastError())});
      logged = true;
    }
  };
  if (whole) {
    present(nullptr);
  } else {
    for (const RECT& part : dirty) present(&part);
  }
}

void Win32Window::Show(bool activate) {
  if (!hwnd_) return;
  if (layered_) {
    // A layered window shows nothing until it was presented; all of it, after a hidden time.
    if (!IsWindowVisible(hwnd_)) layeredStale_ = true;
    PresentLayered();
  }
  if (activate && !noActivate_) {
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    return;
  }
  ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  SetWindowPos(hwnd_, Topmost() ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32Window::Hide() {
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

bool Win32Window::IsShown() const { return hwnd_ && IsWindowVisible(hwnd_); }

void Win32Window::Activate() {
  if (!hwnd_ || noActivate_) return;
  // A minimised window must be restored first; bringing it to the front alone leaves it minimised.
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  SetForegroundWindow(hwnd_);
}

void Win32Window::SetTitle(std::string_view utf8) {
  if (hwnd_) SetWindowTextW(hwnd_, Widen(utf8).c_str());
}

void Win32Window::SetBounds(const PixelRect& bounds) {
  if (!hwnd_) return;
  if (shrunk_) {
    // The kit's window moves or resizes; the native one follows at the next present.
    logical_ = bounds;
    layeredStale_ = true;
    ReportSize(false);
    Invalidate();
    return;
  }
  SetWindowPos(hwnd_, nullptr, bounds.X, bounds.Y, std::max(0, bounds.Width), std::max(0, bounds.Height),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

PixelRect Win32Window::Bounds() const {
  if (shrunk_) return logical_;
  RECT r{};
  if (!hwnd_ || !GetWindowRect(hwnd_, &r)) return {};
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void Win32Window::SetState(WindowState state) {
  if (!hwnd_) return;
  for (const StateShow& entry : kStateShows) {
    // For a window that never activates, Minimized uses SW_SHOWMINNOACTIVE instead of SW_MINIMIZE.
    // state_ is not set here: it follows from the WM_SIZE that the change causes.
    if (entry.State == state) ShowWindow(hwnd_, noActivate_ ? entry.ShowQuietly : entry.Show);
  }
}

WindowState Win32Window::State() const {
  // Without a window the last state seen by WM_SIZE is given; otherwise the window itself is
  // asked.
  if (!hwnd_) return state_;
  if (IsIconic(hwnd_)) return WindowState::Minimized;
  if (IsZoomed(hwnd_)) return WindowState::Maximized;
  return WindowState::Normal;
}

void Win32Window::SetTopmost(bool topmost) {
  if (!hwnd_) return;
  SetWindowPos(hwnd_, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool Win32Window::Topmost() const {
  return hwnd_ && (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

void Win32Window::SetAlpha(uint8_t alpha) {
  if (alpha == alpha_) return;
  const bool wasClear = alpha_ == 0;
  alpha_ = alpha;
  // Opaque windows have no constant alpha: only layered windows fade. The new constant alpha
  // goes out with a whole present; fading out to 0 is the last one until it comes back.
  if (!layered_) return;
  layeredStale_ = true;
  if (hwnd_ && IsWindowVisible(hwnd_) && (alpha_ != 0 || !wasClear)) {
    redrawPosted_ = false;
    PresentLayered();
  }
}

void Win32Window::SetEnabled(bool enabled) {
  if (hwnd_) EnableWindow(hwnd_, enabled ? TRUE : FALSE);
}

void Win32Window::SetCapture(bool capture) {
  if (!hwnd_) return;
  if (capture) {
    ::SetCapture(hwnd_);
  } else if (GetCapture() == hwnd_) {
    // Released by the kit itself: not a capture lost.
    releasingCapture_ = true;
    // Sends WM_CAPTURECHANGED before it returns, so the flag is still set when Handle sees the
    // message.
    ReleaseCapture();
    releasingCapture_ = false;
  }
}

void Win32Window::Invalidate() {
  if (!hwnd_) return;
  if (!layered_) {
    InvalidateRect(hwnd_, nullptr, FALSE);
  } else if (!IsWindowVisible(hwnd_) || alpha_ == 0) {
    // Nothing of it is seen: nothing is drawn until it shows again, then all of it.
    layeredStale_ = true;
  } else if (!redrawPosted_) {
    const auto since = Native::MonotonicClock::now() - lastPresent_;
    if (shrunk_ && since < kShrunkFramePause) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kShrunkFramePause - since);
      redrawPosted_ = SetTimer(hwnd_, kPaceTimerId, static_cast<UINT>(std::max<int64_t>(1, wait.count())), nullptr) != 0;
    } else {
      redrawPosted_ = PostMessageW(hwnd_, kRedrawMessage, 0, 0) != FALSE;
    }
  }
}

}  // namespace Korvalin::Ui::Win32
