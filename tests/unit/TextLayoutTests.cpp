#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/kit/TextLayout.h"

namespace Korvalin::Ui {
namespace {

// Fixed metrics: every byte that starts a character is 10 wide (continuation bytes 0), lines
// are 20 high. Counts what it was asked to measure.
class FixedMeasurer : public TextMeasurer {
 public:
  // A stray lead byte or 0xFF counts as 10 but a stray continuation byte as 0, which is why the
  // truncated "\xE2\x82" in the table is 10 wide and stays on one line at width 10.
  float MeasureWidth(std::string_view utf8, const Font&) override {
    measuredBytes += utf8.size();
    float width = 0;
    for (const char c : utf8)
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) width += 10;
    return width;
  }
  float LineHeight(const Font&) override { return 20; }
  size_t measuredBytes = 0;
};

// One row of the table; lines and widths run in parallel, one entry for each expected line.
struct LayoutCase {
  const char* name;
  std::string text;
  float maxWidth;
  bool wrap;
  std::vector<std::string> lines;
  std::vector<float> widths;
};

const float kNoLimit = INFINITY;

const LayoutCase kLayoutCases[] = {
    {"empty text is one empty line", "", kNoLimit, true, {""}, {0}},
    {"fits", "hello world", kNoLimit, true, {"hello world"}, {110}},
    {"fits exactly", "hello world", 110, true, {"hello world"}, {110}},
    {"wraps at the space", "hello world", 109, true, {"hello ", "world"}, {50, 50}},
    {"trailing spaces kept but not measured", "ab  cd", 20, true, {"ab  ", "cd"}, {20, 20}},
    {"several words a line", "a b c d", 30, true, {"a b ", "c d"}, {30, 30}},
    {"spaces only", "   ", 100, true, {"   "}, {0}},
    {"leading spaces indent", "  ab cd", 50, true, {"  ab ", "cd"}, {40, 20}},
    {"line breaks of every kind", "one\ntwo\r\nthree\rfour", kNoLimit, false,
     {"one", "two", "three", "four"}, {30, 30, 50, 40}},
    {"a break at the end gives an empty line", "a\n", kNoLimit, true, {"a", ""}, {10, 0}},
    {"empty lines between breaks", "a\n\nb", kNoLimit, true, {"a", "", "b"}, {10, 0, 10}},
    {"no wrap ignores the width", "hello world", 10, false, {"hello world"}, {110}},
    {"long word broken", "abcdefghij", 35, true, {"abc", "def", "ghi", "j"}, {30, 30, 30, 10}},
    {"long word after a short one", "ab cdefgh", 40, true, {"ab ", "cdef", "gh"}, {20, 40, 20}},
    {"an address breaks after a slash", "github.com/korvalin/issues", 200, true,
     {"github.com/korvalin/", "issues"}, {200, 60}},
    {"a compound breaks after its hyphen", "left-right", 80, true, {"left-", "right"}, {50, 50}},
    {"after an early separator, then inside the word", "a/bcdefghij", 50, true, {"a/", "bcdef", "ghij"},
     {20, 50, 40}},
    {"zero width: a character a line", "ab c", 0, true, {"a", "b ", "c"}, {10, 10, 10}},
    {"negative width counts as zero", "ab", -5, true, {"a", "b"}, {10, 10}},
    {"not a number counts as zero", "ab", NAN, true, {"a", "b"}, {10, 10}},
    {"never inside a code point", "\xC3\xA4\xC3\xB6\xC3\xBC", 25, true, {"\xC3\xA4\xC3\xB6", "\xC3\xBC"}, {20, 10}},
    {"three-byte code points", "\xE2\x82\xAC\xE2\x82\xAC", 15, true, {"\xE2\x82\xAC", "\xE2\x82\xAC"}, {10, 10}},
    {"four-byte code points", "\xF0\x9F\x98\x80x", 10, true, {"\xF0\x9F\x98\x80", "x"}, {10, 10}},
    {"invalid bytes are single units", "\xFF" "ab", 10, true, {"\xFF", "a", "b"}, {10, 10, 10}},
    {"a truncated sequence is single units", "\xE2\x82x", 10, true, {"\xE2\x82", "x"}, {10, 10}},
    {"an overlong sequence is single units", "\xE0\x80\x80y", 10, true, {"\xE0\x80\x80", "y"}, {10, 10}},
};

TEST(TextLayout, BreaksLinesByTheRules) {
  for (const auto& c : kLayoutCases) {
    FixedMeasurer measurer;
    const auto result = LayoutText(measurer, c.text, Font{}, c.maxWidth, c.wrap);
    std::vector<std::string> lines;
    std::vector<float> widths;
    float widest = 0;
    for (const auto& line : result.Lines) {
      lines.push_back(line.Text);
      widths.push_back(line.Width);
      widest = std::max(widest, line.Width);
    }
    EXPECT_EQ(lines, c.lines) << c.name;
    // Exact comparison of floats works here because the widths are small multiples of 10, which a
    // float holds without rounding.
    EXPECT_EQ(widths, c.widths) << c.name;
    EXPECT_EQ(result.LineHeight, 20) << c.name;
    // The extent is the widest line by 20 for each line, empty ones included: "a\n" gives 10 by
    // 40, and empty text 0 by 20.
    EXPECT_EQ(result.Extent, (Size{widest, 20.0f * static_cast<float>(c.lines.size())})) << c.name;
  }
}

TEST(TextLayout, KeepsEveryByteOfTheText) {
  // Wrapped lines put back together (with the breaks between paragraphs) are the text.
  const std::string text = "The quick  brown fox\njumps over\xFF the lazy dog's \xE2\x82\xAC\xE2\x82\xAC back   ";
  for (const float width : {0.0f, 15.0f, 45.0f, 80.0f, 1000.0f}) {
    FixedMeasurer measurer;
    const auto result = LayoutText(measurer, text, Font{}, width, true);
    std::string joined;
    for (const auto& line : result.Lines) joined += line.Text;
    std::string expected = text;
    // The text holds a single line break, and breaks are not part of any line's text, so it has to
    // go before comparing.
    expected.erase(expected.find('\n'), 1);
    EXPECT_EQ(joined, expected) << width;
    for (const auto& line : result.Lines) {
      // Below 10 not even one character fits, yet each line must still take one to make progress,
      // so the limit can only be checked from 10 up.
      if (width >= 10) {
        EXPECT_LE(line.Width, width) << line.Text;
      }
    }
  }
}

// The limit is 12 times the text, so 36000 bytes for the long word. Measuring every prefix of each
// 100-character line at width 1000 would take 5050 bytes a line, about 151500 over 30 lines, and
// fail.
TEST(TextLayout, MeasuresInLinearWork) {
  // Words and long runs are measured piecewise, not prefix by prefix: the bytes measured stay
  // within a small multiple of the text, however it breaks.
  const std::string words = [] {
    std::string s;
    for (int i = 0; i < 500; ++i) s += "word ";
    return s;
  }();
  const std::string longWord(3000, 'x');
  for (const auto* text : {&words, &longWord}) {
    for (const float width : {0.0f, 100.0f, 1000.0f}) {
      FixedMeasurer measurer;
      LayoutText(measurer, *text, Font{}, width, true);
      EXPECT_LT(measurer.measuredBytes, 12 * text->size()) << width;
    }
  }
}

}  // namespace
}  // namespace Korvalin::Ui
