#include "ui/win32/Win32Platform.h"

#include "settings/Log.h"

namespace Korvalin::Ui::Win32 {

namespace {

// Called first: awareness must be set before the process has any window.
GdiPlusShare StartUi() {
  BecomeDpiAware();
  auto gdi = std::make_shared<GdiPlusSession>();
  if (!gdi->Started()) Log::WriteLine("UI: GDI+ cannot be started; nothing is drawn");
  return gdi;
}

}  // namespace

Win32Platform::Win32Platform()
    : gdi_(StartUi()),
      fonts_(std::make_shared<FontCache>(gdi_)),
      text_(std::make_unique<GdiPlusTextMeasurer>(*fonts_, PrimaryMonitorScale())),
      loop_(std::make_shared<MessageLoop>()),
      class_(std::make_shared<WindowClass>()) {
  loop_->SetSessionEnding([this] { SessionEnding(); });
}

// Windows may outlive the platform: their loop no longer calls it.
Win32Platform::~Win32Platform() { loop_->SetSessionEnding({}); }

std::unique_ptr<WindowBackend> Win32Platform::CreateWindow(const WindowOptions& options, WindowSink& sink) {
  return std::make_unique<Win32Window>(options, sink, WindowResources{gdi_, fonts_, loop_, class_});
}

std::shared_ptr<const Bitmap> Win32Platform::DecodePicture(std::span<const uint8_t> bytes) {
  return DecodePictureBytes(gdi_, bytes);
}

std::unique_ptr<OffscreenSurface> Win32Platform::CreateOffscreen(PixelRect size, float scale) {
  return CreateGdiPlusOffscreen(gdi_, fonts_, size, scale);
}

PixelRect Win32Platform::WorkArea() const {
  RECT work{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // A second way to the work area; if this fails too, the caller gets a default rectangle.
    if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor)) return {};
    work = monitor.rcWork;
  }
  return {work.left, work.top, work.right - work.left, work.bottom - work.top};
}

float Win32Platform::PrimaryScale() const { return PrimaryMonitorScale(); }

PixelPoint Win32Platform::CursorPosition() const {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

int Win32Platform::RunLoop(const std::function<void()>& runDue) { return loop_->Run(runDue); }
void Win32Platform::QuitLoop(int exitCode) { loop_->Quit(exitCode); }
void Win32Platform::RequestWake() { loop_->RequestWake(); }
void Win32Platform::RequestWakeAt(Native::TimePoint deadline) { loop_->RequestWakeAt(deadline); }

}  // namespace Korvalin::Ui::Win32
