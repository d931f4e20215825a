#include "ui/kit/TextLayout.h"

namespace Korvalin::Ui {

TextLayoutResult LayoutText(TextMeasurer& measurer, std::string_view utf8, const Font& font, float maxWidth,
                            bool wrap) {
  (void)maxWidth;
  (void)wrap;
  TextLayoutResult result;
  result.LineHeight = measurer.LineHeight(font);
  result.Lines.push_back({std::string(utf8), measurer.MeasureWidth(utf8, font)});
  result.Extent = {result.Lines[0].Width, result.LineHeight};
  return result;
}

}  // namespace Korvalin::Ui
