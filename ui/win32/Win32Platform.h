#pragma once
// The UI kit's platform on Windows: real windows (Win32Window), GDI+ drawing and text, decoded
// pictures, off-screen surfaces and the UI thread's message loop (MessageLoop).
//
// One per process, made on the UI thread before any window: it makes the process DPI aware
// (per monitor where the system allows), starts GDI+ and registers the window class. Windows,
// pictures and surfaces it made keep GDI+ and the class alive, so they may outlive it.
// Every call on the UI thread except RequestWake.
#include <memory>

#include "ui/kit/Platform.h"
#include "ui/win32/GdiPlusContext.h"
#include "ui/win32/MessageLoop.h"
#include "ui/win32/Win32Window.h"

namespace Korvalin::Ui::Win32 {

class Win32Platform final : public Platform {
 public:
  Win32Platform();
  ~Win32Platform() override;

  std::unique_ptr<WindowBackend> CreateWindow(const WindowOptions& options, WindowSink& sink) override;
  TextMeasurer& Text() override { return *text_; }
  std::shared_ptr<const Bitmap> DecodePicture(std::span<const uint8_t> bytes) override;
  std::unique_ptr<OffscreenSurface> CreateOffscreen(PixelRect size, float scale) override;
  PixelRect WorkArea() const override;
  float PrimaryScale() const override;
  PixelPoint CursorPosition() const override;
  bool IsWindows() const override { return true; }

  int RunLoop(const std::function<void()>& runDue) override;
  void QuitLoop(int exitCode) override;
  void RequestWake() override;
  void RequestWakeAt(Native::TimePoint deadline) override;

 private:
  GdiPlusShare gdi_;
  std::shared_ptr<FontCache> fonts_;
  std::unique_ptr<GdiPlusTextMeasurer> text_;
  std::shared_ptr<MessageLoop> loop_;
  std::shared_ptr<WindowClass> class_;
};

}  // namespace Korvalin::Ui::Win32
