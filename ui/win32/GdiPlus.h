#pragma once
// GDI+ for the Win32 backend of the UI kit: the headers in the order mingw-w64 needs them and
// the library's lifetime. GDI+ is started once per Win32Platform; every object that keeps
// GDI+ objects (windows, pictures, off-screen surfaces, the font cache) holds a share of the
// session, so the library shuts down after the last of them is gone. UI thread only.
#include "ui/win32/Windows.h"
// clang-format off
#include <objidl.h>  // before gdiplus.h: it declares IStream
#include <gdiplus.h>
// clang-format on

#include <memory>

namespace Korvalin::Ui::Win32 {

class GdiPlusSession {
 public:
  GdiPlusSession() {
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
  }
  ~GdiPlusSession() {
    if (token_) Gdiplus::GdiplusShutdown(token_);
  }
  GdiPlusSession(const GdiPlusSession&) = delete;
  GdiPlusSession& operator=(const GdiPlusSession&) = delete;
  bool Started() const { return token_ != 0; }

 private:
  ULONG_PTR token_ = 0;
};

using GdiPlusShare = std::shared_ptr<GdiPlusSession>;

}  // namespace Korvalin::Ui::Win32
