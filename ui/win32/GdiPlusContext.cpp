#include "ui/win32/GdiPlusContext.h"

#include <algorithm>
#include <cmath>

#include "base/ByteOrder.h"
#include "settings/Log.h"
#include "ui/kit/IconFile.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Ui::Win32 {

using Native::Win32::Widen;

namespace {

// Pictures larger than this are refused rather than allocated: no icon or picture of the
// program comes near it, and a hostile header cannot ask for gigabytes.
constexpr int kMaxPictureSide = 8192;

Gdiplus::RectF ToRectF(const Rect& r) { return Gdiplus::RectF(r.X, r.Y, r.Width, r.Height); }
Gdiplus::PointF ToPointF(Point p) { return Gdiplus::PointF(p.X, p.Y); }

// COM objects are reference counted, so the smart pointer gives up its reference instead of
// deleting the stream.
struct ReleaseStream {
  void operator()(IStream* s) const { s->Release(); }
};
using StreamPtr = std::unique_ptr<IStream, ReleaseStream>;

// A stream over a copy of the bytes; the stream frees its memory.
StreamPtr MemoryStream(std::span<const uint8_t> bytes) {
  // CreateStreamOnHGlobal needs a movable block, which is why the bytes are written through
  // GlobalLock and not straight to the handle.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!memory) return nullptr;
  if (void* target = GlobalLock(memory)) {
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(target));
    GlobalUnlock(memory);
  } else {
    GlobalFree(memory);
    return nullptr;
  }
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, but only when the call succeeds; on failure the block is
  // still ours and has to be freed here.
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream)) || !stream) {
    GlobalFree(memory);
    return nullptr;
  }
  return StreamPtr(stream);
}

// The name of the system's sans-serif face, asked through the flat API: the C++ wrapper keeps
// the family in a global that would outlive this GDI+ session.
std::wstring GenericSansSerifName() {
  Gdiplus::GpFontFamily* family = nullptr;
  if (Gdiplus::DllExports::GdipGetGenericFontFamilySansSerif(&family) != Gdiplus::Ok || !family) return {};
  WCHAR name[LF_FACESIZE] = {};
  const bool named = Gdiplus::DllExports::GdipGetFamilyName(family, name, LANG_NEUTRAL) == Gdiplus::Ok;
  // The name has been copied into the local array by now, so the family can go before the result
  // is looked at, whether or not the name was read.
  Gdiplus::DllExports::GdipDeleteFontFamily(family);
  return named ? std::wstring(name) : std::wstring();
}

// Whether `face` draws a run as wide as it measures it: a run of "m" drawn with the
// backend's settings shows no blank columns between its letters. Some faces draw other
// glyphs than they measure (Wine's Tahoma Bold draws narrow letters at bold advances: a gap
// after every "m"); the font cache passes over them.
bool DrawsAsMeasured(const Gdiplus::Font& face, const Gdiplus::StringFormat& format, float size) {
  const wchar_t* probe = L"mmmm";
  const int width = static_cast<int>(std::ceil(size * 4)) + 8;
  const int height = static_cast<int>(std::ceil(size * 2)) + 4;
  Gdiplus::Bitmap surface(width, height, PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&surface);
  PrepareGraphics(graphics, 1);
  graphics.Clear(Gdiplus::Color(255, 0, 0, 0));
  Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
  if (graphics.DrawString(probe, 4, &face, Gdiplus::PointF(2, 2), &format, &white) != Gdiplus::Ok) return true;
  graphics.Flush(Gdiplus::FlushIntentionSync);
  int first = -1, gap = 0, widestGap = 0;
  for (int x = 0; x < width; ++x) {
    bool inked = false;
    for (int y = 0; y < height && !inked; ++y) {
      Gdiplus::Color c;
      inked = surface.GetPixel(x, y, &c) == Gdiplus::Ok && c.GetR() >= 64;
    }
    if (inked) {
      if (first >= 0) widestGap = std::max(widestGap, gap);
      first = first < 0 ? x : first;
      gap = 0;
    } else {
      ++gap;
    }
  }
  // An "m" stands a pixel or so from the next; a gap of a fifth of the size is a wrong glyph.
  return first < 0 || widestGap <= std::max(2.0f, size * 0.2f);
}

// Searches the installed encoders for an exact MIME type match. `clsid` is written only when the
// result is true.
bool FindEncoder(const wchar_t* mimeType, CLSID& clsid) {
  UINT count = 0;
  UINT bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || count == 0 || bytes == 0) return false;
  // The size in bytes covers the codec records and the strings they point to, so the buffer is
  // sized by `bytes` and not by `count` records. It must stay alive while the MimeType pointers
  // are read.
  std::vector<uint8_t> buffer(bytes);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (encoders[i].MimeType && std::wstring_view(encoders[i].MimeType) == mimeType) {
      clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

// Divides by alpha with rounding to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128 =
// 128. The cap at 255 catches a channel larger than its alpha, which would otherwise wrap in the
// cast. Alpha must not be 0; PixelAt returns before that case.
uint8_t Unpremultiply(uint32_t channel, uint32_t alpha) {
  return static_cast<uint8_t>(std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

}  // namespace

// ---------------------------------------------------------------------------
// Pictures

Win32Picture::Win32Picture(GdiPlusShare gdi, int width, int height, std::vector<uint32_t> pixels)
    : gdi_(std::move(gdi)), width_(width), height_(height), pixels_(std::move(pixels)) {
  // Premultiplied pixels: their channel sums over the alpha sum are the alpha-weighted mean.
  uint64_t r = 0, g = 0, b = 0, a = 0;
  for (uint32_t p : pixels_) {
    a += p >> 24;
    r += (p >> 16) & 0xFF;
    g += (p >> 8) & 0xFF;
    b += p & 0xFF;
  }
  if (a > 0) {
    auto channel = [a](uint64_t sum) { return static_cast<uint8_t>(std::min<uint64_t>(255, sum * 255 / a)); };
    mean_ = Color{0xFF, channel(r), channel(g), channel(b)};
  }
}

// Positions outside the picture and fully transparent pixels both give a default Color, so a
// caller cannot tell them apart.
Color Win32Picture::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  const uint32_t p = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  const uint32_t a = p >> 24;
  if (a == 0) return {};
  return {static_cast<uint8_t>(a), Unpremultiply((p >> 16) & 0xFF, a), Unpremultiply((p >> 8) & 0xFF, a),
          Unpremultiply(p & 0xFF, a)};
}

// The GDI+ bitmap does not copy the pixels, so `pixels_` must never be resized or replaced once
// this has run. `image_` is declared after `pixels_` and `gdi_` and is therefore destroyed before
// both. The first call changes the object despite the const, without a lock.
Gdiplus::Bitmap& Win32Picture::Image() const {
  if (!image_) {
    // GDI+ only reads the buffer through this bitmap: pictures are drawn, never drawn into.
    image_ = std::make_unique<Gdiplus::Bitmap>(width_, height_, width_ * 4, PixelFormat32bppPARGB,
                                               reinterpret_cast<BYTE*>(const_cast<uint32_t*>(pixels_.data())));
  }
  return *image_;
}

std::shared_ptr<const Win32Picture> DecodePictureBytes(const GdiPlusShare& gdi, std::span<const uint8_t> bytes) {
  if (!gdi || !gdi->Started()) return nullptr;
  if (bytes.empty() || bytes.size() > 0x7FFFFFFFu) {
    Log::WriteLine("UI: a picture of {0} bytes cannot be decoded", {std::to_string(bytes.size())});
    return nullptr;
  }
  // An icon file: its largest frame, drawn scaled down to the size shown; GDI+ alone would
  // take the first (smallest) frame and scale it up, blurred.
  std::vector<uint8_t> single;
  if (const auto frame = ChooseIconFrame(bytes)) {
    if (frame->IsPng) {
      bytes = frame->Bytes;
    } else {
      // A bitmap frame: an icon file of that one frame, its directory entry pointing past itself.
      single.assign(bytes.begin(), bytes.begin() + 6);
      single.insert(single.end(), frame->Entry.begin(), frame->Entry.end());
      Le::PutU16(single, 4, 1);
      Le::PutU32(single, 6 + 12, static_cast<uint32_t>(single.size()));
      single.insert(single.end(), frame->Bytes.begin(), frame->Bytes.end());
      bytes = single;
    }
  }
  StreamPtr stream = MemoryStream(bytes);
  if (!stream) {
    Log::WriteLine("UI: no memory for a picture of {0} bytes", {std::to_string(bytes.size())});
    return nullptr;
  }
  Gdiplus::Bitmap decoded(stream.get());
  const int width = decoded.GetLastStatus() == Gdiplus::Ok ? static_cast<int>(decoded.GetWidth()) : 0;
  const int height = decoded.GetLastStatus() == Gdiplus::Ok ? static_cast<int>(decoded.GetHeight()) : 0;
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    Log::WriteLine("UI: a picture of {0} bytes is not a PNG or ICO picture that can be decoded",
                   {std::to_string(bytes.size())});
    return nullptr;
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  // Locked straight into our buffer: the stride is ours, GDI+ converts the format.
  Gdiplus::BitmapData data{};
  data.Width = static_cast<UINT>(width);
  data.Height = static_cast<UINT>(height);
  data.Stride = width * 4;
  data.PixelFormat = PixelFormat32bppPARGB;
  data.Scan0 = pixels.data();
  Gdiplus::Rect all(0, 0, width, height);
  if (decoded.LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf, PixelFormat32bppPARGB,
                       &data) != Gdiplus::Ok) {
    Log::WriteLine("UI: the pixels of a {0}x{1} picture cannot be read", {std::to_string(width), std::to_string(height)});
    return nullptr;
  }
  decoded.UnlockBits(&data);
  return std::make_shared<Win32Picture>(gdi, width, height, std::move(pixels));
}

// ---------------------------------------------------------------------------
// Fonts

FontCache::FontCache(GdiPlusShare gdi) : gdi_(std::move(gdi)) {
  // Without a running session `format_` stays null, which Find takes as its sign to return no
  // font.
  if (!gdi_ || !gdi_->Started()) return;
  // A copy of the typographic format: no padding around the text, so what is measured is
  // what is drawn; trailing spaces count, so a run measured in parts adds up.
  format_ = std::make_unique<Gdiplus::StringFormat>(Gdiplus::StringFormat::GenericTypographic());
  // The flags are added to those of the typographic format, not put in their place. NoWrap keeps
  // each string on one line.
  format_->SetFormatFlags(format_->GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces |
                          Gdiplus::StringFormatFlagsNoWrap);
  // The order here is the order in which Find tries the faces after the requested family.
  fallbackFaces_ = {L"Segoe UI", L"Tahoma"};
  if (std::wstring generic = GenericSansSerifName(); !generic.empty()) fallbackFaces_.push_back(std::move(generic));
}

// Members are destroyed in reverse order of declaration, so the faces and the format are gone
// before the session share is given up.
FontCache::~FontCache() = default;

const FontCache::Entry* FontCache::Find(const Font& font) {
  if (!format_ || !(font.Size > 0) || !std::isfinite(font.Size)) return nullptr;
  auto key = std::make_tuple(font.Family, font.Size, font.Bold);
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    Entry entry;
    std::vector<std::wstring> faces;
    if (!font.Family.empty()) faces.push_back(Widen(font.Family));
    faces.insert(faces.end(), fallbackFaces_.begin(), fallbackFaces_.end());
    // Every face in the asked style first, then (for bold) every face in the regular one; the
    // first that draws as it measures wins, else the first that exists.
    std::vector<INT> styles{font.Bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular};
    if (font.Bold) styles.push_back(Gdiplus::FontStyleRegular);
    Entry first;
    for (const INT wanted : styles) {
      for (const std::wstring& name : faces) {
        Gdiplus::FontFamily family(name.c_str());
        if (family.GetLastStatus() != Gdiplus::Ok) continue;
        const INT style = family.IsStyleAvailable(wanted) ? wanted : Gdiplus::FontStyleRegular;
        auto face = std::make_unique<Gdiplus::Font>(&family, font.Size, style, Gdiplus::UnitPixel);
        if (face->GetLastStatus() != Gdiplus::Ok) continue;
        const UINT16 em = family.GetEmHeight(style);
        const UINT16 spacing = family.GetLineSpacing(style);
        const float lineHeight = em > 0 && spacing > 0 ? font.Size * spacing / em : font.Size * 1.2f;
        const bool agrees = DrawsAsMeasured(*face, *format_, font.Size);
        if (!agrees && !first.Face) {
          first.Face = std::move(face);
          first.LineHeight = lineHeight;
          continue;
        }
        if (!agrees) continue;
        entry.Face = std::move(face);
        entry.LineHeight = lineHeight;
        break;
      }
      if (entry.Face) break;
    }
    if (!entry.Face && first.Face) entry = std::move(first);
    if (!entry.Face) {
      Log::WriteLine("UI: no font face for \"{0}\" (nor Segoe UI, Tahoma or a sans-serif face); its text is not drawn",
                     {font.Family});
    }
    found = entries_.emplace(std::move(key), std::move(entry)).first;
  }
  return found->second.Face ? &found->second : nullptr;
}

// ---------------------------------------------------------------------------
// Drawing

void PrepareGraphics(Gdiplus::Graphics& graphics, float scale) {
  graphics.SetPageUnit(Gdiplus::UnitPixel);
  // Resetting first means a repeated call does not multiply the scale. At scale 1.5, a width of 10
  // DIPs covers 15 pixels.
  graphics.ResetTransform();
  graphics.ScaleTransform(scale, scale);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  // Pixel centres at half coordinates: a rectangle on whole DIPs at scale 1 has crisp edges.
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  // Grey-scale anti-aliasing everywhere: ClearType writes no usable alpha on layered surfaces,
  // and one hint for all surfaces keeps measured and drawn widths equal.
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  graphics.SetCompositingQuality(Gdiplus::CompositingQualityHighQuality);
}

GdiPlusContext::GdiPlusContext(Gdiplus::Graphics& graphics, FontCache& fonts) : graphics_(graphics), fonts_(fonts) {}

GdiPlusContext::~GdiPlusContext() {
  // An unbalanced frame still leaves the Graphics as it found it.
  while (!clips_.empty()) PopClip();
}

Gdiplus::Color GdiPlusContext::Faded(Color c) const {
  const auto alpha = static_cast<BYTE>(std::lround(c.A * opacity_));
  return Gdiplus::Color(alpha, c.R, c.G, c.B);
}

void GdiPlusContext::FillRectangle(const Rect& r, Color c) {
  Gdiplus::SolidBrush brush(Faded(c));
  graphics_.FillRectangle(&brush, ToRectF(r));
}

void GdiPlusContext::FillRoundedRectangle(const Rect& r, float radius, Color c) {
  // The corner diameter is limited to the shorter side, so arcs never overlap: radius 20 in a
  // 100x24 rectangle gives 24, which makes fully round ends.
  const float d = std::min({radius * 2, r.Width, r.Height});
  if (!(d > 0)) return FillRectangle(r, c);
  Gdiplus::GraphicsPath path;
  // The arcs run clockwise from the top left corner. GDI+ joins each one to the next with a
  // straight line, and CloseFigure adds the left edge.
  path.AddArc(r.X, r.Y, d, d, 180, 90);
  path.AddArc(r.Right() - d, r.Y, d, d, 270, 90);
  path.AddArc(r.Right() - d, r.Bottom() - d, d, d, 0, 90);
  path.AddArc(r.X, r.Bottom() - d, d, d, 90, 90);
  path.CloseFigure();
  Gdiplus::SolidBrush brush(Faded(c));
  graphics_.FillPath(&brush, &path);
}

void GdiPlusContext::StrokeRectangle(const Rect& r, float thickness, Color c) {
  if (!(thickness > 0)) return;
  // The stroke lies inside the rectangle, as a border of that thickness.
  Gdiplus::Pen pen(Faded(c), thickness);
  // A pen is centred on its path, so the path moves inwards by half the thickness: 100x20 with
  // thickness 2 is drawn as 98x18, offset by 1. A rectangle thinner than its border gets a path
  // side of 0, not a negative one.
  const float half = thickness / 2;
  graphics_.DrawRectangle(&pen, Gdiplus::RectF(r.X + half, r.Y + half, std::max(0.0f, r.Width - thickness),
                                               std::max(0.0f, r.Height - thickness)));
}

void GdiPlusContext::FillEllipse(const Rect& r, Color c) {
  Gdiplus::SolidBrush brush(Faded(c));
  graphics_.FillEllipse(&brush, ToRectF(r));
}

// Unlike the rectangle's border, the stroke is centred on the line from `a` to `b`.
void GdiPlusContext::DrawLine(Point a, Point b, float thickness, Color c) {
  if (!(thickness > 0)) return;
  Gdiplus::Pen pen(Faded(c), thickness);
  graphics_.DrawLine(&pen, ToPointF(a), ToPointF(b));
}

// All figures go into one path, so the fill rule works between them: under even-odd, a figure
// inside another cuts a hole. Filling them separately would lose that.
void GdiPlusContext::FillPolygons(std::span<const std::vector<Point>> figures, FillRule rule, Color c) {
  Gdiplus::GraphicsPath path(rule == FillRule::EvenOdd ? Gdiplus::FillModeAlternate : Gdiplus::FillModeWinding);
  std::vector<Gdiplus::PointF> points;
  for (const auto& figure : figures) {
    // Fewer than three points enclose no area and do not make a polygon for GDI+.
    if (figure.size() < 3) continue;
    points.clear();
    for (Point p : figure) points.push_back(ToPointF(p));
    path.StartFigure();
    path.AddPolygon(points.data(), static_cast<INT>(points.size()));
    path.CloseFigure();
  }
  Gdiplus::SolidBrush brush(Faded(c));
  graphics_.FillPath(&brush, &path);
}

// `origin` is the upper left corner of the text, not its baseline. A font with no usable face
// draws nothing.
void GdiPlusContext::DrawTextLine(std::string_view utf8, const Font& font, Point origin, Color c) {
  if (utf8.empty()) return;
  const FontCache::Entry* entry = fonts_.Find(font);
  if (!entry) return;
  const std::wstring text = Widen(utf8);
  Gdiplus::SolidBrush brush(Faded(c));
  graphics_.DrawString(text.c_str(), static_cast<INT>(text.size()), entry->Face.get(), ToPointF(origin), fonts_.Format(),
                       &brush);
}

void GdiPlusContext::DrawBitmap(const Bitmap& bitmap, const Rect& source, const Rect& dest) {
  const auto* picture = dynamic_cast<const Win32Picture*>(&bitmap);
  if (!picture) return;  // not decoded by this backend: nothing it could draw
  Gdiplus::ImageAttributes attributes;
  // Mirrored edges: high-quality scaling reads past the border and would fade it otherwise.
  attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  // Faded works on a single colour, so a picture gets its opacity from a colour matrix that scales
  // only the alpha channel. At full opacity the matrix is left out.
  if (opacity_ < 1) {
    Gdiplus::ColorMatrix matrix = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, opacity_, 0}, {0, 0, 0, 0, 1}}};
    attributes.SetColorMatrix(&matrix);
  }
  // `source` is in the picture's own pixels, while `dest` is in DIPs and goes through the Graphics
  // transform.
  graphics_.DrawImage(&picture->Image(), ToRectF(dest), source.X, source.Y, source.Width, source.Height,
                      Gdiplus::UnitPixel, &attributes);
}

// The state is saved before the clip is narrowed, so PopClip brings back the earlier region.
// Intersecting means a nested clip can only shrink the visible area.
void GdiPlusContext::PushClip(const Rect& r) {
  clips_.push_back(graphics_.Save());
  graphics_.IntersectClip(ToRectF(r));
}

void GdiPlusContext::PopClip() {
  if (clips_.empty()) return;
  // Restore brings back the whole saved state, so a transform or quality setting changed since the
  // matching PushClip is undone as well.
  graphics_.Restore(clips_.back());
  clips_.pop_back();
}

void GdiPlusContext::PushOpacity(float opacity) {
  // The earlier product is stored instead of being divided out later, so it comes back exactly,
  // even after an opacity of 0. Nested values multiply: 0.5 inside 0.5 draws at 0.25. A value that
  // is not finite counts as 1.
  opacities_.push_back(opacity_);
  opacity_ *= std::clamp(std::isfinite(opacity) ? opacity : 1.0f, 0.0f, 1.0f);
}

void GdiPlusContext::PopOpacity() {
  if (opacities_.empty()) return;
  opacity_ = opacities_.back();
  opacities_.pop_back();
}

namespace {

// A layer: premultiplied pixels of a part of the surface, where the surface's world transform
// (a scale and a move, no rotation) put them when they were drawn.
class GdiPlusLayer final : public Layer {
 public:
  GdiPlusLayer(GdiPlusShare gdi, int x, int y, int width, int height, const Gdiplus::REAL (&transform)[6])
      : gdi_(std::move(gdi)), X(x), Y(y), Width(width), Height(height),
        Pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0u) {
    std::copy(std::begin(transform), std::end(transform), Transform);
  }
  ~GdiPlusLayer() override {
    image_.reset();
    fadedImage_.reset();
  }

  // The pixels with every channel multiplied by `alpha` (0..255): what a constant alpha puts on
  // the surface. Made again only when the alpha changes.
  Gdiplus::Bitmap& At(uint32_t alpha) const {
    if (alpha >= 255) {
      // Not fading now (a toast that holds): the faded copy goes until the next fade.
      fadedImage_.reset();
      faded_ = {};
      fadedAlpha_ = 256;
      if (!image_) image_ = MakeImage(const_cast<uint32_t*>(Pixels.data()));
      return *image_;
    }
    if (!fadedImage_) {
      faded_.resize(Pixels.size());
      fadedImage_ = MakeImage(faded_.data());
    }
    if (fadedAlpha_ != alpha) {
      fadedAlpha_ = alpha;
      for (size_t i = 0; i < Pixels.size(); ++i) {
        const uint32_t p = Pixels[i];
        if (p == 0) {
          faded_[i] = 0;
          continue;
        }
        auto channel = [alpha](uint32_t c) { return (c * alpha + 127) / 255; };
        faded_[i] = channel(p >> 24) << 24 | channel((p >> 16) & 0xFF) << 16 | channel((p >> 8) & 0xFF) << 8 |
                    channel(p & 0xFF);
      }
    }
    return *fadedImage_;
  }

 private:
  GdiPlusShare gdi_;  // GDI+ outlives the bitmaps

 public:
  const int X, Y, Width, Height;  // device pixels when drawn
  Gdiplus::REAL Transform[6]{};
  std::vector<uint32_t> Pixels;

 private:
  std::unique_ptr<Gdiplus::Bitmap> MakeImage(uint32_t* bits) const {
    return std::make_unique<Gdiplus::Bitmap>(Width, Height, Width * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(bits));
  }
  mutable std::unique_ptr<Gdiplus::Bitmap> image_;
  mutable std::vector<uint32_t> faded_;
  mutable std::unique_ptr<Gdiplus::Bitmap> fadedImage_;
  mutable uint32_t fadedAlpha_ = 256;
};

// The world transform's elements, when it only scales and moves.
bool PlainTransform(Gdiplus::Graphics& graphics, Gdiplus::REAL (&e)[6]) {
  Gdiplus::Matrix m;
  if (graphics.GetTransform(&m) != Gdiplus::Ok || m.GetElements(e) != Gdiplus::Ok) return false;
  return e[1] == 0 && e[2] == 0 && e[0] > 0 && e[3] > 0;
}

}  // namespace

std::unique_ptr<Layer> GdiPlusContext::RecordLayer(const Rect& area, const std::function<void(DrawingContext&)>& draw) {
  Gdiplus::REAL e[6];
  if (!PlainTransform(graphics_, e) || !fonts_.Gdi()) return nullptr;
  // Whole surface pixels around the area, one more on each side for anti-aliased edges.
  const int left = static_cast<int>(std::floor(e[0] * area.X + e[4])) - 1;
  const int top = static_cast<int>(std::floor(e[3] * area.Y + e[5])) - 1;
  const int right = static_cast<int>(std::ceil(e[0] * area.Right() + e[4])) + 1;
  const int bottom = static_cast<int>(std::ceil(e[3] * area.Bottom() + e[5])) + 1;
  const int width = right - left, height = bottom - top;
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return nullptr;
  auto layer = std::make_unique<GdiPlusLayer>(fonts_.Gdi(), left, top, width, height, e);
  {
    Gdiplus::Bitmap target(width, height, width * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(layer->Pixels.data()));
    Gdiplus::Graphics graphics(&target);
    PrepareGraphics(graphics, 1);
    // The surface's transform moved by whole pixels: every part lands on the pixels it would
    // have on the surface.
    Gdiplus::Matrix moved(e[0], 0, 0, e[3], e[4] - static_cast<Gdiplus::REAL>(left), e[5] - static_cast<Gdiplus::REAL>(top));
    graphics.SetTransform(&moved);
    {
      GdiPlusContext inner(graphics, fonts_);
      draw(inner);
    }
    graphics.Flush(Gdiplus::FlushIntentionSync);
  }
  return layer;
}

bool GdiPlusContext::DrawLayer(const Layer& layer, float opacity) {
  const auto* l = dynamic_cast<const GdiPlusLayer*>(&layer);
  Gdiplus::REAL e[6];
  if (!l || !PlainTransform(graphics_, e) || e[0] != l->Transform[0] || e[3] != l->Transform[3]) return false;
  // Moved since (a surface that shows another part of the window): by whole pixels only.
  const float dx = e[4] - l->Transform[4], dy = e[5] - l->Transform[5];
  if (dx != std::round(dx) || dy != std::round(dy)) return false;
  const float a = std::clamp((std::isfinite(opacity) ? opacity : 1.0f) * opacity_, 0.0f, 1.0f);
  const auto alpha = static_cast<uint32_t>(std::lround(a * 255));
  if (alpha == 0) return true;
  Gdiplus::Bitmap& image = l->At(alpha);
  const Gdiplus::GraphicsState state = graphics_.Save();  // the clip is kept: it is in surface pixels
  graphics_.ResetTransform();
  graphics_.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
  graphics_.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  graphics_.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
  graphics_.DrawImage(&image, Gdiplus::Rect(l->X + static_cast<INT>(dx), l->Y + static_cast<INT>(dy), l->Width, l->Height),
                      0, 0, l->Width, l->Height, Gdiplus::UnitPixel, nullptr);
  graphics_.Restore(state);
  return true;
}

// ---------------------------------------------------------------------------
// Text measurement

GdiPlusTextMeasurer::GdiPlusTextMeasurer(FontCache& fonts, float scale)
    : fonts_(fonts), surface_(1, 1, PixelFormat32bppPARGB), graphics_(&surface_) {
  // The 1x1 surface is there only to carry a Graphics with the same settings as the drawing ones.
  PrepareGraphics(graphics_, scale);
}

GdiPlusTextMeasurer::~GdiPlusTextMeasurer() = default;

// The bounds come back in the units of the transformed Graphics, so the width is in DIPs whatever
// the scale. Empty text, a missing face and a failed measurement all give 0.
float GdiPlusTextMeasurer::MeasureWidth(std::string_view utf8, const Font& font) {
  if (utf8.empty()) return 0;
  const FontCache::Entry* entry = fonts_.Find(font);
  if (!entry) return 0;
  const std::wstring text = Widen(utf8);
  Gdiplus::RectF bounds;
  if (graphics_.MeasureString(text.c_str(), static_cast<INT>(text.size()), entry->Face.get(), Gdiplus::PointF(0, 0),
                              fonts_.Format(), &bounds) != Gdiplus::Ok) {
    return 0;
  }
  return bounds.Width;
}

// Comes from the cached family metrics, so it does not depend on the measurer's scale.
float GdiPlusTextMeasurer::LineHeight(const Font& font) {
  const FontCache::Entry* entry = fonts_.Find(font);
  return entry ? entry->LineHeight : 0;
}

// ---------------------------------------------------------------------------
// Off-screen surfaces and PNG files

bool SaveBitmapPng(Gdiplus::Bitmap& bitmap, const std::string& utf8Path) {
  CLSID png;
  if (!FindEncoder(L"image/png", png)) {
    Log::WriteLine("UI: no PNG encoder; \"{0}\" is not written", {utf8Path});
    return false;
  }
  // PNG keeps straight alpha: the premultiplied surface is converted first.
  const auto width = static_cast<INT>(bitmap.GetWidth());
  const auto height = static_cast<INT>(bitmap.GetHeight());
  // Clone returns a new bitmap that is ours to delete; the surface itself keeps its premultiplied
  // format and can be drawn on further.
  std::unique_ptr<Gdiplus::Bitmap> straight(bitmap.Clone(0, 0, width, height, PixelFormat32bppARGB));
  if (!straight || straight->GetLastStatus() != Gdiplus::Ok) {
    Log::WriteLine("UI: a {0}x{1} picture cannot be converted for \"{2}\"",
                   {std::to_string(width), std::to_string(height), utf8Path});
    return false;
  }
  const std::wstring path = Widen(utf8Path);
  const Gdiplus::Status status = straight->Save(path.c_str(), &png, nullptr);
  if (status != Gdiplus::Ok) {
    Log::WriteLine("UI: \"{0}\" cannot be written (GDI+ status {1})", {utf8Path, std::to_string(static_cast<int>(status))});
    return false;
  }
  return true;
}

namespace {

// Keeps a bitmap together with what is needed to draw on it. The order of the members matters: the
// Graphics is built on the bitmap and the context on the Graphics and the fonts. Destruction runs
// backwards, so the context can still restore its clips and the session share goes last.
class GdiPlusOffscreen final : public OffscreenSurface {
 public:
  GdiPlusOffscreen(GdiPlusShare gdi, std::shared_ptr<FontCache> fonts, int width, int height, float scale)
      : gdi_(std::move(gdi)),
        fonts_(std::move(fonts)),
        bitmap_(width, height, PixelFormat32bppPARGB),
        graphics_(&bitmap_),
        context_(graphics_, *fonts_) {
    // The surface starts fully transparent, so areas nobody draws on stay transparent in the PNG.
    graphics_.Clear(Gdiplus::Color(0, 0, 0, 0));
    PrepareGraphics(graphics_, scale);
  }
  DrawingContext& Context() override { return context_; }
  bool SavePng(const std::string& path) override {
    // GDI+ may still hold drawing operations back; the synchronous flush finishes them before the
    // bitmap's pixels are read.
    graphics_.Flush(Gdiplus::FlushIntentionSync);
    return SaveBitmapPng(bitmap_, path);
  }

 private:
  GdiPlusShare gdi_;
  std::shared_ptr<FontCache> fonts_;
  Gdiplus::Bitmap bitmap_;
  Gdiplus::Graphics graphics_;
  GdiPlusContext context_;
};

}  // namespace

// Returns null without a started session or a font cache. Sides are clamped to 1 to 8192, so a
// width of 0 becomes 1 and one of 10000 becomes 8192, without a log line. A scale that is not
// positive and finite becomes 1.
std::unique_ptr<OffscreenSurface> CreateGdiPlusOffscreen(GdiPlusShare gdi, std::shared_ptr<FontCache> fonts,
                                                         PixelRect size, float scale) {
  if (!gdi || !gdi->Started() || !fonts) return nullptr;
  const int width = std::clamp(size.Width, 1, kMaxPictureSide);
  const int height = std::clamp(size.Height, 1, kMaxPictureSide);
  return std::make_unique<GdiPlusOffscreen>(std::move(gdi), std::move(fonts), width, height,
                                            scale > 0 && std::isfinite(scale) ? scale : 1.0f);
}

}  // namespace Korvalin::Ui::Win32
