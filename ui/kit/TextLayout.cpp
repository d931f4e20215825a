#include "ui/kit/TextLayout.h"

#include <cmath>
#include <cstdint>

namespace Korvalin::Ui {

namespace {

// The length of the code point starting at `at`: 1 to 4 for well-formed UTF-8, 1 for any byte
// that does not start one (a stray continuation byte, an overlong or truncated sequence).
size_t UnitLength(std::string_view s, size_t at) {
  const auto lead = static_cast<uint8_t>(s[at]);
  size_t length = 1;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 1;
  }
  if (at + length > s.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(s[at + i]);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 1;
  }
  return length;
}

size_t SkipSpaces(std::string_view s, size_t at) {
  while (at < s.size() && s[at] == ' ') ++at;
  return at;
}

size_t SkipWord(std::string_view s, size_t at) {
  while (at < s.size() && s[at] != ' ') ++at;
  return at;
}

// Characters after which a run too wide for its line breaks before it breaks inside a word.
bool IsBreakAfter(char c) {
  for (char separator : {'/', '-', '.', '?', '&', '=', '_', '#', '\\'})
    if (c == separator) return true;
  return false;
}

size_t TrimSpaces(std::string_view s, size_t start, size_t end) {
  while (end > start && s[end - 1] == ' ') --end;
  return end;
}

// Lays out the lines of one paragraph (text without line breaks).
class ParagraphBreaker {
 public:
  ParagraphBreaker(TextMeasurer& measurer, const Font& font, float maxWidth, std::vector<TextLine>& lines)
      : measurer_(measurer), font_(font), maxWidth_(maxWidth), lines_(lines) {}

  void Run(std::string_view text) {
    text_ = text;
    if (!std::isfinite(maxWidth_)) {
      Emit(0, text.size());
      return;
    }
    // The line so far runs from lineStart_; its content (without trailing spaces) ends at
    // contentEnd_ and is estimated lineWidth_ wide. Words and the gaps between them are measured
    // once each and their widths added; each finished line is measured once more exactly.
    lineStart_ = 0;
    bool hasContent = false;
    float lineWidth = 0;
    size_t gapStart = 0;
    size_t at = SkipSpaces(text, 0);
    float gapWidth = at > 0 ? Measure(0, at) : 0;  // leading spaces indent the first line
    while (at < text.size()) {
      const size_t wordEnd = SkipWord(text, at);
      const float wordWidth = Measure(at, wordEnd);
      if (hasContent && lineWidth + gapWidth + wordWidth > maxWidth_) {
        Emit(lineStart_, at);  // the gap stays at the end of the finished line
        lineStart_ = at;
        hasContent = false;
        gapWidth = 0;
      }
      lineWidth = (hasContent ? lineWidth : 0) + gapWidth + wordWidth;
      if (!hasContent && lineWidth > maxWidth_) lineWidth = BreakLongRun(wordEnd);
      hasContent = true;
      gapStart = wordEnd;
      at = SkipSpaces(text, wordEnd);
      gapWidth = at < text.size() && at > gapStart ? Measure(gapStart, at) : 0;
    }
    Emit(lineStart_, text.size());
  }

 private:
  float Measure(size_t start, size_t end) {
    return end > start ? measurer_.MeasureWidth(text_.substr(start, end - start), font_) : 0;
  }

  // A line from lineStart_ to `end` that does not fit even alone: emits lines of as many code
  // points as fit (at least one each) until the rest fits; returns the rest's width. Each piece
  // doubles its number of units until it is too wide, then halves back: a piece of m units
  // costs about 2 log m measurements of at most 2m units.
  float BreakLongRun(size_t end) {
    bounds_.clear();
    for (size_t at = lineStart_; at < end;) {
      at += UnitLength(text_, at);
      bounds_.push_back(at);
    }
    const auto fits = [&](size_t index) { return Measure(lineStart_, bounds_[index]) <= maxWidth_; };
    size_t first = 0;  // index in bounds_ of the end of the piece's first unit
    for (;;) {
      size_t good = first;  // the first unit goes on the line even when it alone is too wide
      size_t bad = bounds_.size();
      for (size_t step = 1; first + step < bad; step *= 2) {
        if (!fits(first + step)) {
          bad = first + step;
          break;
        }
        good = first + step;
      }
      while (bad - good > 1) {
        const size_t mid = good + (bad - good) / 2;
        (fits(mid) ? good : bad) = mid;
      }
      if (good + 1 == bounds_.size()) return Measure(lineStart_, end);
      // Rather after a separator of an address or a compound ("/", "-", ...) than inside a word.
      for (size_t k = good; k > first; --k)
        if (IsBreakAfter(text_[bounds_[k] - 1])) {
          good = k;
          break;
        }
      Emit(lineStart_, bounds_[good]);
      lineStart_ = bounds_[good];
      first = good + 1;
    }
  }

  void Emit(size_t start, size_t end) {
    const size_t contentEnd = TrimSpaces(text_, start, end);
    lines_.push_back({std::string(text_.substr(start, end - start)), Measure(start, contentEnd)});
  }

  TextMeasurer& measurer_;
  const Font& font_;
  float maxWidth_;
  std::vector<TextLine>& lines_;
  std::string_view text_;
  size_t lineStart_ = 0;
  std::vector<size_t> bounds_;
};

}  // namespace

TextLayoutResult LayoutText(TextMeasurer& measurer, std::string_view utf8, const Font& font, float maxWidth,
                            bool wrap) {
  TextLayoutResult result;
  result.LineHeight = measurer.LineHeight(font);
  if (std::isnan(maxWidth) || maxWidth < 0) maxWidth = 0;
  ParagraphBreaker breaker(measurer, font, wrap ? maxWidth : INFINITY, result.Lines);
  size_t start = 0;
  for (;;) {
    const size_t lineBreak = utf8.find_first_of("\r\n", start);
    const size_t end = lineBreak == std::string_view::npos ? utf8.size() : lineBreak;
    breaker.Run(utf8.substr(start, end - start));
    if (lineBreak == std::string_view::npos) break;
    start = lineBreak + 1;
    if (utf8[lineBreak] == '\r' && start < utf8.size() && utf8[start] == '\n') ++start;
  }
  float widest = 0;
  for (const auto& line : result.Lines)
    if (line.Width > widest) widest = line.Width;
  result.Extent = {widest, result.LineHeight * static_cast<float>(result.Lines.size())};
  return result;
}

}  // namespace Korvalin::Ui
