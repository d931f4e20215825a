#pragma once
// The colours of the UI: the two Material Design base themes (Dark and Light), the 19 accent
// colours (the Material palette's 500 shades) and the colours the controls derive from a base
// theme and an accent. Pure data and colour arithmetic; read on the UI thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ui/kit/Platform.h"

namespace Korvalin::Ui {

enum class BaseTheme { Dark, Light };

// The base theme's named colours (the Material Design base-theme palette).
struct ThemeColors {
  Color Background;        // window background
  Color Paper;             // raised surfaces: cards, menus, dialogs
  Color ToolBarBackground;
  Color Body;              // text
  Color BodyLight;         // secondary text, icons
  Color ColumnHeader;
  Color CheckBoxOff;       // an unchecked box's outline
  Color CheckBoxDisabled;
  Color Divider;
  Color Selection;         // a selected list item
  Color ValidationError;
  Color FlatButtonClick;
  Color FlatButtonRipple;
  Color ToolTipBackground;
  Color ChipBackground;
  Color SnackbarBackground;
  Color TextBoxBorder;
  Color TextFieldBoxBackground;
  Color TextFieldBoxHoverBackground;
};

const ThemeColors& ThemeColorsOf(BaseTheme theme);

// "Dark" or "Light", exact case; nullopt otherwise.
std::optional<BaseTheme> BaseThemeFromName(std::string_view name);
std::string_view BaseThemeName(BaseTheme theme);

struct Accent {
  std::string_view Name;  // the settings' accent name, e.g. "DeepPurple"
  Color Value;
};

// The 19 accents in the order the accent list shows them (Red first, BlueGrey last).
std::span<const Accent> Accents();

// The colour of an accent name, exact case; nullopt for any other name.
std::optional<Color> AccentColor(std::string_view name);

// The text colour on an accent-coloured surface: opaque white or the theme's black body text,
// whichever the accent's perceived brightness (the W3C colour-brightness formula) calls for,
// unless that one reads at less than 3:1 on it.
Color AccentForeground(Color accent);

// The accent as a text or a mark on `background` (opaque): the accent itself where it reads
// at 3:1 or better, else mixed towards white (on a dark background) or black (on a light one)
// just far enough.
Color AccentOn(Color accent, Color background);

// `top` drawn over the opaque `below` (straight alpha); the result is opaque.
Color Over(Color top, Color below);
// The WCAG contrast ratio of two opaque colours, 1 to 21.
float ContrastRatio(Color a, Color b);

// Mixed towards white (Lighten) or black (Darken) by `amount` (0 keeps the colour, 1 gives
// white or black; clamped); alpha unchanged.
Color Lighten(Color color, float amount);
Color Darken(Color color, float amount);
Color WithAlpha(Color color, uint8_t alpha);

// The accent name the title bar takes its colour from: "Orange" for "Lime", "Amber" and
// "Yellow" (white title text would not read on them), the name itself otherwise.
std::string_view TitleAccentName(std::string_view accent);

// The controls' colours for a base theme and an accent.
struct ControlColors {
  Color Accent;
  Color AccentForeground;
  Color AccentHover;           // an accent-filled button under the pointer
  Color AccentPressed;
  Color HoverOverlay;          // laid over a flat control under the pointer
  Color PressedOverlay;        // laid over a flat control while pressed
  float DisabledOpacity = 1;   // opacity of a disabled control
  Color CheckBoxOn;            // a checked box's fill
  Color CheckBoxCheckMark;     // the tick on it
  Color CheckBoxOff;           // an unchecked box's outline
  Color CheckBoxDisabled;
  Color CheckBoxDisabledCheckMark;  // the tick on a disabled checked box
  Color SliderTrackOn;         // the part of a slider's track below the thumb
  Color SliderTrackOff;        // the rest
  Color SliderThumb;
  Color SwitchTrackOn;         // toggle switch
  Color SwitchTrackOff;
  Color SwitchThumbOn;
  Color SwitchThumbOff;
  Color TextBoxUnderline;      // a text field's line; focused, it is the accent
  Color FocusOutline;          // keyboard focus
};

ControlColors ControlColorsOf(BaseTheme theme, Color accent);

}  // namespace Korvalin::Ui
