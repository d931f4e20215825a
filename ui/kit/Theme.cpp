#include "ui/kit/Theme.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Korvalin::Ui {

namespace {
constexpr Color Argb(uint32_t argb) { return Color::FromArgb(argb); }

// The Material Design base themes' palette.
constexpr ThemeColors kDark{
    .Background = Argb(0xFF303030),
    .Paper = Argb(0xFF424242),
    .ToolBarBackground = Argb(0xFF212121),
    .Body = Argb(0xDDFFFFFF),
    .BodyLight = Argb(0x89FFFFFF),
    .ColumnHeader = Argb(0xBCFFFFFF),
    .CheckBoxOff = Argb(0x89FFFFFF),
    .CheckBoxDisabled = Argb(0xFF647076),
    .Divider = Argb(0x1FFFFFFF),
    .Selection = Argb(0xFF757575),
    .ValidationError = Argb(0xFFF44336),
    .FlatButtonClick = Argb(0x19757575),
    .FlatButtonRipple = Argb(0xFFB6B6B6),
    .ToolTipBackground = Argb(0xFFEEEEEE),
    .ChipBackground = Argb(0xFF2E3C43),
    .SnackbarBackground = Argb(0xFFCDCDCD),
    .TextBoxBorder = Argb(0x89FFFFFF),
    .TextFieldBoxBackground = Argb(0x1AFFFFFF),
    .TextFieldBoxHoverBackground = Argb(0x1FFFFFFF),
};

constexpr ThemeColors kLight{
    .Background = Argb(0xFFFAFAFA),
    .Paper = Argb(0xFFFFFFFF),
    .ToolBarBackground = Argb(0xFFF5F5F5),
    .Body = Argb(0xDD000000),
    .BodyLight = Argb(0x89000000),
    .ColumnHeader = Argb(0xBC000000),
    .CheckBoxOff = Argb(0x89000000),
    .CheckBoxDisabled = Argb(0xFFBDBDBD),
    .Divider = Argb(0x1F000000),
    .Selection = Argb(0xFFDEDEDE),
    .ValidationError = Argb(0xFFF44336),
    .FlatButtonClick = Argb(0xFFDEDEDE),
    .FlatButtonRipple = Argb(0xFFB6B6B6),
    .ToolTipBackground = Argb(0xFF757575),
    .ChipBackground = Argb(0x12000000),
    .SnackbarBackground = Argb(0xFF757575),
    .TextBoxBorder = Argb(0x89000000),
    .TextFieldBoxBackground = Argb(0x0F000000),
    .TextFieldBoxHoverBackground = Argb(0x1F000000),
};

// One table serves both directions, BaseThemeFromName and BaseThemeName, so a name that is written
// out can be read back to the same theme.
struct NamedTheme {
  std::string_view Name;
  BaseTheme Theme;
};
constexpr NamedTheme kThemeNames[] = {{"Dark", BaseTheme::Dark}, {"Light", BaseTheme::Light}};

// The Material palette's 500 shades, in the accent list's order.
constexpr std::array<Accent, 19> kAccents{{
    {"Red", Color::FromRgb(0xF44336)},
    {"Pink", Color::FromRgb(0xE91E63)},
    {"Purple", Color::FromRgb(0x9C27B0)},
    {"DeepPurple", Color::FromRgb(0x673AB7)},
    {"Indigo", Color::FromRgb(0x3F51B5)},
    {"Blue", Color::FromRgb(0x2196F3)},
    {"LightBlue", Color::FromRgb(0x03A9F4)},
    {"Cyan", Color::FromRgb(0x00BCD4)},
    {"Teal", Color::FromRgb(0x009688)},
    {"Green", Color::FromRgb(0x4CAF50)},
    {"LightGreen", Color::FromRgb(0x8BC34A)},
    {"Lime", Color::FromRgb(0xCDDC39)},
    {"Yellow", Color::FromRgb(0xFFEB3B)},
    {"Amber", Color::FromRgb(0xFFC107)},
    {"Orange", Color::FromRgb(0xFF9800)},
    {"DeepOrange", Color::FromRgb(0xFF5722)},
    {"Brown", Color::FromRgb(0x795548)},
    {"Grey", Color::FromRgb(0x9E9E9E)},
    {"BlueGrey", Color::FromRgb(0x607D8B)},
}};

// Accents too light for white title text; the title bar takes Orange instead.
constexpr std::string_view kOrangeTitleAccents[] = {"Lime", "Amber", "Yellow"};

// Overlay alphas of the Material state layers and the disabled opacity.
constexpr uint8_t kHoverAlpha = 0x14;     // 8 %
constexpr uint8_t kPressedAlpha = 0x29;   // 16 %
constexpr uint8_t kFocusAlpha = 0x75;     // 46 %: 3:1 on either base theme's background
constexpr uint8_t kTrackOffAlpha = 0x3D;  // 24 % of the accent
// 128 of 255, about half of the accent.
constexpr uint8_t kSwitchTrackAlpha = 0x80;
constexpr float kDisabledOpacity = 0.38f;

// The difference is computed as int, so it may be negative when mixing towards black. With
// `amount` in 0..1 the result lies between `from` and `to` and fits the byte; callers clamp first.
uint8_t Mix(uint8_t from, uint8_t to, float amount) {
  return static_cast<uint8_t>(std::lround(from + (to - from) * amount));
}

// NaN needs its own test: std::clamp would hand it through, and std::lround has no defined result
// for it.
float ClampAmount(float amount) { return std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f); }
}  // namespace

// The reference is to a constant of static lifetime, so callers may keep it. A value other than
// Light gets the dark palette.
const ThemeColors& ThemeColorsOf(BaseTheme theme) { return theme == BaseTheme::Light ? kLight : kDark; }

std::optional<BaseTheme> BaseThemeFromName(std::string_view name) {
  for (const auto& entry : kThemeNames)
    if (entry.Name == name) return entry.Theme;
  return std::nullopt;
}

std::string_view BaseThemeName(BaseTheme theme) {
  for (const auto& entry : kThemeNames)
    if (entry.Theme == theme) return entry.Name;
  return {};
}

// The span views the static table, so it stays valid for the whole run.
std::span<const Accent> Accents() { return kAccents; }

std::optional<Color> AccentColor(std::string_view name) {
  for (const auto& accent : kAccents)
    if (accent.Name == name) return accent.Value;
  return std::nullopt;
}

// The least contrast a mark or a text keeps on what it is drawn over (WCAG, non-text).
constexpr float kMinContrast = 3;

Color Over(Color top, Color below) {
  const float a = top.A / 255.0f;
  auto mix = [a](uint8_t t, uint8_t b) { return static_cast<uint8_t>(std::lround(t * a + b * (1 - a))); };
  return {0xFF, mix(top.R, below.R), mix(top.G, below.G), mix(top.B, below.B)};
}

float ContrastRatio(Color a, Color b) {
  auto channel = [](uint8_t v) {
    const float c = v / 255.0f;
    return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
  };
  auto luminance = [&](Color c) { return 0.2126f * channel(c.R) + 0.7152f * channel(c.G) + 0.0722f * channel(c.B); };
  const float la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color AccentOn(Color accent, Color background) {
  const bool darkBackground = ContrastRatio(background, Color::FromRgb(0xFFFFFF)) > ContrastRatio(background, Color::FromRgb(0));
  Color c = WithAlpha(accent, 0xFF);
  for (int step = 1; step <= 20 && ContrastRatio(c, background) < kMinContrast; ++step) {
    const float amount = step * 0.05f;
    c = darkBackground ? Lighten(WithAlpha(accent, 0xFF), amount) : Darken(WithAlpha(accent, 0xFF), amount);
  }
  return c;
}

Color AccentForeground(Color accent) {
  // W3C colour brightness, 0..255; from half way up dark text reads better than white. A
  // choice that would not reach 3:1 (white on Light Blue) takes the other colour.
  const Color white = Color::FromRgb(0xFFFFFF);
  const int brightness = (accent.R * 299 + accent.G * 587 + accent.B * 114) / 1000;
  const Color chosen = brightness >= 128 ? kLight.Body : white;
  const Color other = brightness >= 128 ? white : kLight.Body;
  return ContrastRatio(Over(chosen, accent), accent) >= kMinContrast ? chosen : other;
}

// Blue 0x2196F3 lightened by 0.12: red 33 + 222 * 0.12 = 59.64, rounded to 60; green becomes 163
// and blue 244.
Color Lighten(Color color, float amount) {
  const float a = ClampAmount(amount);
  return {color.A, Mix(color.R, 255, a), Mix(color.G, 255, a), Mix(color.B, 255, a)};
}

Color Darken(Color color, float amount) {
  const float a = ClampAmount(amount);
  return {color.A, Mix(color.R, 0, a), Mix(color.G, 0, a), Mix(color.B, 0, a)};
}

// Replaces the alpha instead of scaling it, so a translucent colour loses the alpha it had.
Color WithAlpha(Color color, uint8_t alpha) {
  color.A = alpha;
  return color;
}

// The result is either a literal or a view of the argument's own characters, so the caller's
// string has to outlive it.
std::string_view TitleAccentName(std::string_view accent) {
  for (const auto name : kOrangeTitleAccents)
    if (name == accent) return "Orange";
  return accent;
}

ControlColors ControlColorsOf(BaseTheme theme, Color accent) {
  const bool dark = theme == BaseTheme::Dark;
  const ThemeColors& base = ThemeColorsOf(theme);
  const Color ink = dark ? Color::FromRgb(0xFFFFFF) : Color::FromRgb(0x000000);
  ControlColors c;
  c.Accent = accent;
  c.AccentForeground = AccentForeground(accent);
  c.AccentHover = Lighten(accent, 0.12f);
  c.AccentPressed = Darken(accent, 0.12f);
  c.HoverOverlay = WithAlpha(ink, kHoverAlpha);
  c.PressedOverlay = WithAlpha(ink, kPressedAlpha);
  c.DisabledOpacity = kDisabledOpacity;
  c.CheckBoxOn = accent;
  c.CheckBoxCheckMark = AccentForeground(accent);  // the tick stands out from the box's fill
  c.CheckBoxOff = base.CheckBoxOff;
  c.CheckBoxDisabled = base.CheckBoxDisabled;
  c.CheckBoxDisabledCheckMark = AccentForeground(base.CheckBoxDisabled);
  c.SliderTrackOn = accent;
  c.SliderTrackOff = WithAlpha(accent, kTrackOffAlpha);
  c.SliderThumb = accent;
  c.SwitchTrackOn = WithAlpha(accent, kSwitchTrackAlpha);
  c.SwitchTrackOff = dark ? Argb(0x4DFFFFFF) : Argb(0x61000000);
  c.SwitchThumbOn = accent;
  c.SwitchThumbOff = dark ? Color::FromRgb(0xBDBDBD) : Color::FromRgb(0xFAFAFA);
  c.TextBoxUnderline = base.TextBoxBorder;
  c.FocusOutline = WithAlpha(ink, kFocusAlpha);
  return c;
}

}  // namespace Korvalin::Ui
