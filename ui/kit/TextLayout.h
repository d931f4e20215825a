#pragma once
// Line breaking of UI text: splits a UTF-8 string into lines that fit a width, measured by the
// backend's TextMeasurer, so the Win32 and the headless backends wrap the same way. Pure; called
// on the UI thread by the elements that show text (labels, buttons, message boxes, toasts).
//
// Rules:
// - '\n' and "\r\n" (and a lone '\r') always end a line.
// - With `wrap`, a line breaks after the last space that still fits; the spaces at the end of a
//   line stay in its Text but do not count toward its Width (nor toward the Extent).
// - A word wider than the line on its own is broken after the last separator that still fits
//   ('/', '-', '.', '?', '&', '=', '_', '#', '\\': an address breaks between its parts), else
//   between code points (never inside one; a byte that is not valid UTF-8 counts as one
//   unit), at least one unit per line.
// - `maxWidth` may be +infinity (no limit) or 0 (every word on its own line, broken to single
//   code points); negative and NaN widths count as 0.
// - Empty text gives one empty line: an empty text block is still one line high.
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/Platform.h"

namespace Korvalin::Ui {

struct TextLine {
  std::string Text;  // the bytes of the line, without its line break
  float Width = 0;   // DIPs, without trailing spaces
};

struct TextLayoutResult {
  std::vector<TextLine> Lines;  // never empty
  Size Extent;                  // widest line x (lines x LineHeight)
  float LineHeight = 0;
};

TextLayoutResult LayoutText(TextMeasurer& measurer, std::string_view utf8, const Font& font, float maxWidth,
                            bool wrap);

}  // namespace Korvalin::Ui
