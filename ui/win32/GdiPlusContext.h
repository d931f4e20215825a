#pragma once
// GDI+ drawing for the Win32 backend: the drawing context of windows and off-screen surfaces,
// text measurement with the same fonts and layout, decoded pictures and PNG files.
//
// Coordinates arrive in DIPs; each Graphics carries a world transform of the surface's scale,
// so shapes, pens, clips and fonts are all given in DIPs and come out in physical pixels.
// Text is drawn and measured with one string format (typographic, no padding, trailing
// spaces counted) and one text rendering hint, so a measured width is the drawn width.
// UI thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "ui/kit/Platform.h"
#include "ui/win32/GdiPlus.h"

namespace Korvalin::Ui::Win32 {

// A decoded picture in our own pixel buffer (the stream it came from is gone): premultiplied
// 0xAARRGGBB words, rows top-down.
class Win32Picture final : public Bitmap {
 public:
  Win32Picture(GdiPlusShare gdi, int width, int height, std::vector<uint32_t> pixels);
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  // Straight colour of one pixel (the premultiplication undone).
  Color PixelAt(int x, int y) const;
  std::optional<Color> MeanColor() const override { return mean_; }
  // A GDI+ bitmap over the pixel buffer, made on first use.
  Gdiplus::Bitmap& Image() const;

 private:
  GdiPlusShare gdi_;
  int width_;
  int height_;
  std::vector<uint32_t> pixels_;
  std::optional<Color> mean_;
  mutable std::unique_ptr<Gdiplus::Bitmap> image_;
};

// PNG or ICO bytes; null (and a log line) when they cannot be decoded.
std::shared_ptr<const Win32Picture> DecodePictureBytes(const GdiPlusShare& gdi, std::span<const uint8_t> bytes);

// Fonts by (family, size in DIPs, bold), with the face fallback: the asked family, then
// Segoe UI, Tahoma and the system's sans-serif face. Shared by every surface and the measurer.
class FontCache {
 public:
  struct Entry {
    std::unique_ptr<Gdiplus::Font> Face;
    float LineHeight = 0;  // DIPs: the family's line spacing at the size
  };
  explicit FontCache(GdiPlusShare gdi);
  ~FontCache();
  // Null when no face exists at all: text is then not drawn and measures zero.
  const Entry* Find(const Font& font);
  const Gdiplus::StringFormat* Format() const { return format_.get(); }
  const GdiPlusShare& Gdi() const { return gdi_; }

 private:
  GdiPlusShare gdi_;
  std::unique_ptr<Gdiplus::StringFormat> format_;
  std::vector<std::wstring> fallbackFaces_;
  std::map<std::tuple<std::string, float, bool>, Entry> entries_;
};

// The settings every Graphics of the backend draws and measures with, and the scale.
void PrepareGraphics(Gdiplus::Graphics& graphics, float scale);

class GdiPlusContext final : public DrawingContext {
 public:
  GdiPlusContext(Gdiplus::Graphics& graphics, FontCache& fonts);
  ~GdiPlusContext() override;

  void FillRectangle(const Rect& r, Color c) override;
  void FillRoundedRectangle(const Rect& r, float radius, Color c) override;
  void StrokeRectangle(const Rect& r, float thickness, Color c) override;
  void FillEllipse(const Rect& r, Color c) override;
  void DrawLine(Point a, Point b, float thickness, Color c) override;
  void FillPolygons(std::span<const std::vector<Point>> figures, FillRule rule, Color c) override;
  void DrawTextLine(std::string_view utf8, const Font& font, Point origin, Color c) override;
  void DrawBitmap(const Bitmap& bitmap, const Rect& source, const Rect& dest) override;
  void PushClip(const Rect& r) override;
  void PopClip() override;
  void PushOpacity(float opacity) override;
  void PopOpacity() override;
  // Layers are premultiplied pixels on the surface's own pixel grid, put on it unscaled.
  std::unique_ptr<Layer> RecordLayer(const Rect& area, const std::function<void(DrawingContext&)>& draw) override;
  bool DrawLayer(const Layer& layer, float opacity) override;

 private:
  Gdiplus::Color Faded(Color c) const;

  Gdiplus::Graphics& graphics_;
  FontCache& fonts_;
  std::vector<Gdiplus::GraphicsState> clips_;
  std::vector<float> opacities_;
  float opacity_ = 1;
};

class GdiPlusTextMeasurer final : public TextMeasurer {
 public:
  // `scale`: the display scale text is measured at (the primary screen's), so that hinting
  // rounds the same way as on screen.
  GdiPlusTextMeasurer(FontCache& fonts, float scale);
  ~GdiPlusTextMeasurer() override;
  float MeasureWidth(std::string_view utf8, const Font& font) override;
  float LineHeight(const Font& font) override;

 private:
  FontCache& fonts_;
  Gdiplus::Bitmap surface_;
  Gdiplus::Graphics graphics_;
};

std::unique_ptr<OffscreenSurface> CreateGdiPlusOffscreen(GdiPlusShare gdi, std::shared_ptr<FontCache> fonts,
                                                         PixelRect size, float scale);

// Writes the bitmap as a PNG file; false and a log line on failure.
bool SaveBitmapPng(Gdiplus::Bitmap& bitmap, const std::string& utf8Path);

}  // namespace Korvalin::Ui::Win32
