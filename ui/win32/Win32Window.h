#pragma once
// One top-level window of the UI kit on Windows, and the display-scale helpers it shares with
// the platform.
//
// Windows without system chrome are popups whose client area covers the whole window (the kit
// draws its own title bar); they keep the minimise box and system menu so the task bar can
// minimise and restore them, and their maximised size is their monitor's work area.
// Opaque windows paint double-buffered on WM_PAINT; transparent windows are layered and
// presented with UpdateLayeredWindow from a premultiplied 32-bit surface, the window's alpha
// as the constant alpha. Both draw with GDI+ (ui/win32/GdiPlusContext.h).
//
// UI thread only. The sink is called from the window procedure; a sink call may destroy the
// window (the procedure touches nothing of it afterwards).
#include "ui/win32/Windows.h"

#include <memory>
#include <vector>

#include "ui/kit/Platform.h"
#include "ui/win32/GdiPlusContext.h"
#include "ui/win32/MessageLoop.h"

namespace Korvalin::Ui::Win32 {

// Per-monitor DPI awareness (v2) when the system has it, else system awareness. Called once,
// before the first window.
void BecomeDpiAware();
float WindowScale(HWND window);  // the window's DPI / 96
float PrimaryMonitorScale();

struct WindowStyles {
  DWORD Style = 0;
  DWORD ExStyle = 0;
  friend bool operator==(const WindowStyles&, const WindowStyles&) = default;
};
WindowStyles StylesFor(const WindowOptions& options);

// The registered window class ("KorvalinWindow"), unregistered after the last window.
class WindowClass {
 public:
  WindowClass();
  ~WindowClass();
  WindowClass(const WindowClass&) = delete;
  WindowClass& operator=(const WindowClass&) = delete;
  bool Registered() const { return registered_; }
  static constexpr const wchar_t* kName = L"KorvalinWindow";

 private:
  bool registered_ = false;
  bool owned_ = false;  // registered by this object, unregistered by it
};

struct WindowResources {
  GdiPlusShare Gdi;
  std::shared_ptr<FontCache> Fonts;
  std::shared_ptr<MessageLoop> Loop;
  std::shared_ptr<WindowClass> Class;
};

// A 32-bpp top-down DIB selected into a memory DC: the back buffer of a window.
class DibSurface {
 public:
  DibSurface() = default;
  ~DibSurface();
  DibSurface(const DibSurface&) = delete;
  DibSurface& operator=(const DibSurface&) = delete;
  bool Ensure(int width, int height);  // false when no buffer of that size can be made
  HDC Dc() const { return dc_; }
  void* Bits() const { return bits_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  void Release();
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

class UniqueIcon {
 public:
  UniqueIcon() = default;
  explicit UniqueIcon(HICON icon) : icon_(icon) {}
  ~UniqueIcon() {
    if (icon_) DestroyIcon(icon_);
  }
  UniqueIcon(const UniqueIcon&) = delete;
  UniqueIcon& operator=(const UniqueIcon&) = delete;
  HICON get() const { return icon_; }
  void reset(HICON icon = nullptr) {
    if (icon_) DestroyIcon(icon_);
    icon_ = icon;
  }

 private:
  HICON icon_ = nullptr;
};

class Win32Window final : public WindowBackend {
 public:
  // A window that could not be created (no display, no class) is inert: a log line says so.
  Win32Window(const WindowOptions& options, WindowSink& sink, WindowResources resources);
  ~Win32Window() override;

  intptr_t NativeHandle() const override { return reinterpret_cast<intptr_t>(hwnd_); }
  void Show(bool activate) override;
  void Hide() override;
  bool IsShown() const override;
  void Activate() override;
  void SetTitle(std::string_view utf8) override;
  void SetBounds(const PixelRect& bounds) override;
  PixelRect Bounds() const override;
  float Scale() const override { return scale_; }
  void SetState(WindowState state) override;
  WindowState State() const override;
  void SetTopmost(bool topmost) override;
  bool Topmost() const override;
  void SetAlpha(uint8_t alpha) override;
  void SetEnabled(bool enabled) override;
  void SetCapture(bool capture) override;
  void Invalidate() override;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool HandlePointer(UINT message, WPARAM wParam, LPARAM lParam);
  void Pointer(PointerEvent::Kind kind, MouseButton button, POINT client, float wheel);
  void ReportSize(bool force);
  // Draws the frame into the surface: all of it, or only `dirty` (surface pixels) when that is
  // given and the surface is not new.
  // `origin`: the surface's top-left corner in client pixels.
  bool Render(int width, int height, const std::vector<RECT>* dirty = nullptr, POINT origin = {0, 0});
  void PaintOpaque();
  void PresentLayered();
  LRESULT HitTest(HWND window, LPARAM lParam) const;

  WindowSink& sink_;
  WindowResources resources_;
  HWND hwnd_ = nullptr;
  bool chrome_;
  bool resizable_;
  bool layered_;
  bool clickThrough_;
  bool noActivate_;
  uint8_t alpha_ = 255;
  float scale_ = 1;
  bool created_ = false;  // the sink hears of the window once its constructor is done
  bool tracking_ = false;  // TrackMouseEvent asked for WM_MOUSELEAVE
  bool releasingCapture_ = false;
  bool redrawPosted_ = false;
  // A layered window hidden or at alpha 0 draws nothing; its next present draws everything.
  bool layeredStale_ = true;
  // A layered window whose kit tracks its changes is only as big as what it shows: `logical_`
  // is the window as the kit sees it (its bounds, its client size), `shown_` the part of it
  // (client pixels) that the native window covers.
  bool shrunk_ = false;
  PixelRect logical_;
  RECT shown_{0, 0, 0, 0};
  Native::TimePoint lastPresent_{};
  bool inModalLoop_ = false;
  WindowState state_ = WindowState::Normal;
  Size reportedSize_{-1, -1};
  float reportedScale_ = 0;
  DibSurface surface_;
  UniqueIcon icon_;
  // Expires with the window: a handler that called the sink checks it before going on.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Korvalin::Ui::Win32
