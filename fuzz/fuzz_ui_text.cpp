// Any bytes as the UI's texts: path data of an icon, and text laid out in lines. Parsing never
// crashes and keeps every point within the bounds it reports; fitting the shape into a box
// stays finite; the laid-out lines put back together are the text without its line breaks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/kit/PathData.h"
#include "ui/kit/TextLayout.h"

namespace {
using namespace Korvalin::Ui;

// Widths from the bytes themselves, so runs of different bytes measure differently.
class StubMeasurer : public TextMeasurer {
 public:
  float MeasureWidth(std::string_view utf8, const Font&) override {
    float width = 0;
    for (const char c : utf8) width += static_cast<float>(static_cast<uint8_t>(c) % 7);
    return width;
  }
  float LineHeight(const Font&) override { return 12; }
};

void CheckPath(std::string_view data, uint8_t selector) {
  const auto geometry = ParsePathData(data);
  if (!geometry) return;
  const Rect& b = geometry->Bounds;
  // Right and bottom are sums of floats: allow them the rounding of their terms.
  const float slackX = (std::abs(b.X) + b.Width) * 1e-6f + 1e-6f;
  const float slackY = (std::abs(b.Y) + b.Height) * 1e-6f + 1e-6f;
  for (const auto& figure : geometry->Figures)
    for (const auto& p : figure)
      if (!(p.X >= b.X && p.Y >= b.Y && p.X <= b.Right() + slackX && p.Y <= b.Bottom() + slackY)) std::abort();
  const Rect box{1, 2, static_cast<float>(selector % 50), static_cast<float>(selector / 5)};
  const auto stretch = static_cast<Stretch>(selector % 4);
  for (const auto& figure : FitPath(*geometry, box, stretch).Figures)
    for (const auto& p : figure)
      if (!std::isfinite(p.X) || !std::isfinite(p.Y)) std::abort();
  Rect crop;
  const Rect dest = FitRect({b.Width, b.Height}, box, stretch, &crop);
  if (dest.Width > box.Width + 0.01f || dest.Height > box.Height + 0.01f) std::abort();
}

void CheckLayout(std::string_view text, uint8_t selector) {
  StubMeasurer measurer;
  const float widths[] = {0, 1, 5, 30, 200, INFINITY, -3, NAN};
  const auto result = LayoutText(measurer, text, Font{}, widths[selector % 8], (selector & 8) != 0);
  if (result.Lines.empty()) std::abort();
  std::string joined;
  for (const auto& line : result.Lines) joined += line.Text;
  std::string expected;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\n' && text[i] != '\r') expected += text[i];
  if (joined != expected) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckPath(text, data[0]);
  CheckLayout(text, data[0]);
  return 0;
}
