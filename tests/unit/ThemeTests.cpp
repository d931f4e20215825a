#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/kit/Theme.h"

namespace Korvalin::Ui {
namespace {

TEST(Theme, AccentsAreTheMaterial500ShadesInListOrder) {
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"Red", 0xF44336},    {"Pink", 0xE91E63},       {"Purple", 0x9C27B0}, {"DeepPurple", 0x673AB7},
      {"Indigo", 0x3F51B5}, {"Blue", 0x2196F3},       {"LightBlue", 0x03A9F4}, {"Cyan", 0x00BCD4},
      {"Teal", 0x009688},   {"Green", 0x4CAF50},      {"LightGreen", 0x8BC34A}, {"Lime", 0xCDDC39},
      {"Yellow", 0xFFEB3B}, {"Amber", 0xFFC107},      {"Orange", 0xFF9800}, {"DeepOrange", 0xFF5722},
      {"Brown", 0x795548},  {"Grey", 0x9E9E9E},       {"BlueGrey", 0x607D8B},
  };
  std::vector<std::pair<std::string, uint32_t>> actual;
  // The mask drops the alpha byte, as the expected values are plain RGB; the lookup below compares
  // whole colours, alpha included.
  for (const auto& accent : Accents()) actual.emplace_back(std::string(accent.Name), accent.Value.ToArgb() & 0xFFFFFF);
  EXPECT_EQ(actual, expected);
  for (const auto& [name, rgb] : expected) {
    const auto colour = AccentColor(name);
    // Has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(colour.has_value()) << name;
    EXPECT_EQ(*colour, Color::FromRgb(rgb)) << name;
  }
}

// Lookup neither folds case nor trims or ignores spaces, and has no alternative spellings: "Gray"
// does not find "Grey".
TEST(Theme, AccentNamesMatchExactly) {
  for (const char* name : {"deeppurple", "DEEPPURPLE", "Deep Purple", " Red", "Red ", "", "Gray", "BlueGray"})
    EXPECT_FALSE(AccentColor(name).has_value()) << name;
}

// Names outside the light group come back unchanged, even ones that are no accent. "lime" is such
// a name because case counts, so it is not turned into "Orange".
TEST(Theme, TitleBarTakesOrangeForTheLightAccents) {
  const std::pair<const char*, const char*> cases[] = {
      {"Lime", "Orange"}, {"Amber", "Orange"},   {"Yellow", "Orange"}, {"Orange", "Orange"},
      {"Teal", "Teal"},   {"DeepPurple", "DeepPurple"}, {"lime", "lime"}, {"Unknown", "Unknown"},
  };
  for (const auto& [accent, title] : cases) EXPECT_EQ(TitleAccentName(accent), title) << accent;
}

TEST(Theme, BaseThemesByName) {
  EXPECT_EQ(BaseThemeFromName("Dark"), BaseTheme::Dark);
  EXPECT_EQ(BaseThemeFromName("Light"), BaseTheme::Light);
  for (const char* name : {"dark", "light", "DARK", "", "Dark "}) EXPECT_FALSE(BaseThemeFromName(name)) << name;
  // The names given out must be accepted again, so a theme survives being turned into its name and
  // back.
  for (const auto theme : {BaseTheme::Dark, BaseTheme::Light})
    EXPECT_EQ(BaseThemeFromName(BaseThemeName(theme)), theme);
}

TEST(Theme, BaseThemeColours) {
  const auto& dark = ThemeColorsOf(BaseTheme::Dark);
  const auto& light = ThemeColorsOf(BaseTheme::Light);
  // Values are ARGB with alpha in the top byte. Both themes use the same alphas for body text,
  // light body text and dividers (0xDD, 0x89, 0x1F), over white ink in the dark theme and black in
  // the light one.
  const std::pair<Color, uint32_t> cases[] = {
      {dark.Background, 0xFF303030},  {dark.Paper, 0xFF424242},     {dark.Body, 0xDDFFFFFF},
      {dark.BodyLight, 0x89FFFFFF},   {dark.Divider, 0x1FFFFFFF},   {light.Background, 0xFFFAFAFA},
      {light.Paper, 0xFFFFFFFF},      {light.Body, 0xDD000000},     {light.BodyLight, 0x89000000},
      {light.Divider, 0x1F000000},    {dark.ToolTipBackground, 0xFFEEEEEE}, {light.ToolTipBackground, 0xFF757575},
  };
  for (const auto& [colour, argb] : cases) EXPECT_EQ(colour.ToArgb(), argb) << std::hex << argb;
}

TEST(Theme, AccentForegroundReadsOnTheAccent) {
  const Color white = Color::FromRgb(0xFFFFFF);
  const Color dark = ThemeColorsOf(BaseTheme::Light).Body;
  const std::pair<const char*, Color> cases[] = {
      {"Red", white},   {"Pink", white},      {"Purple", white},     {"DeepPurple", white}, {"Indigo", white},
      {"Blue", white},  {"LightBlue", dark},  {"Teal", white},       {"Brown", white},      {"BlueGrey", white},
      {"Cyan", dark},   {"Green", dark},      {"LightGreen", dark},  {"Lime", dark},        {"Yellow", dark},
      {"Amber", dark},  {"Orange", dark},     {"DeepOrange", dark},  {"Grey", dark},
  };
  for (const auto& [name, foreground] : cases) EXPECT_EQ(AccentForeground(*AccentColor(name)), foreground) << name;
}

// What each state of a control shows reads at 3:1 or better on what it is drawn over, in
// every base theme and accent: the tick on a checked box, the text on an accent fill, the
// outline of an unchecked box, the keyboard focus outline.
TEST(Theme, EveryStateReadsAtThreeToOne) {
  for (const auto theme : {BaseTheme::Dark, BaseTheme::Light})
    for (const Accent& accent : Accents()) {
      SCOPED_TRACE(std::string(BaseThemeName(theme)) + " " + std::string(accent.Name));
      const ThemeColors& base = ThemeColorsOf(theme);
      const ControlColors c = ControlColorsOf(theme, accent.Value);
      struct State {
        const char* What;
        Color Mark;
        Color Under;
      };
      const State states[] = {
          {"tick on a checked box", c.CheckBoxCheckMark, c.CheckBoxOn},
          {"tick on a disabled checked box (before it fades)", c.CheckBoxDisabledCheckMark, c.CheckBoxDisabled},
          {"text on an accent button", c.AccentForeground, c.Accent},
          {"unchecked box", c.CheckBoxOff, base.Background},
          {"unchecked box on paper", c.CheckBoxOff, base.Paper},
          {"keyboard focus outline", c.FocusOutline, base.Background},
          {"selected tab's header", AccentOn(accent.Value, base.Background), base.Background},
          {"text on a selected item", base.Body, Over(base.Selection, base.Background)},
      };
      for (const State& s : states)
        EXPECT_GE(ContrastRatio(Over(s.Mark, s.Under), Over(s.Under, base.Background)), 3.0f) << s.What;
    }
}

TEST(Theme, ContrastRatioOfKnownPairs) {
  EXPECT_NEAR(ContrastRatio(Color::FromRgb(0xFFFFFF), Color::FromRgb(0x000000)), 21.0f, 0.01f);
  EXPECT_NEAR(ContrastRatio(Color::FromRgb(0x777777), Color::FromRgb(0xFFFFFF)), 4.48f, 0.02f);
  EXPECT_NEAR(ContrastRatio(Color::FromRgb(0x424242), Color::FromRgb(0x673AB7)), 1.37f, 0.02f);  // a grey tick
  EXPECT_EQ(Over(Color{0x80, 255, 255, 255}, Color::FromRgb(0)), (Color{0xFF, 128, 128, 128}));
}

// Amounts are held to 0 to 1, with NaN taken as 0, and alpha is kept. Lightening by half moves
// each channel halfway to 255: 100 gives 177.5, which rounds to 178, and 150 gives 202.5, which
// rounds to 203. Darkening by half gives 50, 75 and 100.
TEST(Theme, ColourArithmetic) {
  const Color c{0x80, 100, 150, 200};
  const std::pair<Color, Color> cases[] = {
      {Lighten(c, 0), c},
      {Lighten(c, 1), Color{0x80, 255, 255, 255}},
      {Lighten(c, 0.5f), Color{0x80, 178, 203, 228}},
      {Lighten(c, 7), Color{0x80, 255, 255, 255}},
      {Darken(c, 0), c},
      {Darken(c, 1), Color{0x80, 0, 0, 0}},
      {Darken(c, 0.5f), Color{0x80, 50, 75, 100}},
      {Darken(c, -1), c},
      {Darken(c, NAN), c},
      {WithAlpha(c, 0x33), Color{0x33, 100, 150, 200}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << i;
}

// One accent is tried under both themes, which separates the colours that follow the accent from
// those that follow the theme, such as the unchecked box.
TEST(Theme, ControlColoursFollowThemeAndAccent) {
  const Color teal = *AccentColor("Teal");
  for (const auto theme : {BaseTheme::Dark, BaseTheme::Light}) {
    const auto c = ControlColorsOf(theme, teal);
    EXPECT_EQ(c.Accent, teal);
    EXPECT_EQ(c.CheckBoxOn, teal);
    EXPECT_EQ(c.SliderTrackOn, teal);
    EXPECT_EQ(c.AccentForeground, AccentForeground(teal));
    EXPECT_EQ(c.CheckBoxOff, ThemeColorsOf(theme).CheckBoxOff);
    // Strictly between the ends, so a disabled control is visible but differs from an enabled one.
    EXPECT_GT(c.DisabledOpacity, 0);
    EXPECT_LT(c.DisabledOpacity, 1);
    // Overlays are translucent, in the theme's ink: light on dark, dark on light.
    EXPECT_LT(c.HoverOverlay.A, c.PressedOverlay.A);
    // Red alone is enough to tell white ink (255) from black (0).
    EXPECT_EQ(c.HoverOverlay.R, theme == BaseTheme::Dark ? 255 : 0);
    EXPECT_LT(c.SliderTrackOff.A, 255);
  }
}

}  // namespace
}  // namespace Korvalin::Ui
