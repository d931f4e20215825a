#pragma once
// The key codes of the UI kit's key enumeration. Bindings store these numbers in
// "keybinds.json", so the numbering is part of the file format. Values above 10000 exist in
// the UI kit for keys this program never sends; they map to no virtual key.
#include <cstdint>
#include <string_view>

namespace Korvalin::Input {

// X(name, value): every key value 0 to 172 under its first name.
#define KORVALIN_KEYS(X)                                                                          \
  X(None, 0) X(Cancel, 1) X(Back, 2) X(Tab, 3) X(LineFeed, 4) X(Clear, 5) X(Return, 6)            \
  X(Pause, 7) X(CapsLock, 8) X(HangulMode, 9) X(JunjaMode, 10) X(FinalMode, 11) X(KanjiMode, 12)  \
  X(Escape, 13) X(ImeConvert, 14) X(ImeNonConvert, 15) X(ImeAccept, 16) X(ImeModeChange, 17)     \
  X(Space, 18) X(PageUp, 19) X(PageDown, 20) X(End, 21) X(Home, 22) X(Left, 23) X(Up, 24)         \
  X(Right, 25) X(Down, 26) X(Select, 27) X(Print, 28) X(Execute, 29) X(Snapshot, 30)              \
  X(Insert, 31) X(Delete, 32) X(Help, 33) X(D0, 34) X(D1, 35) X(D2, 36) X(D3, 37) X(D4, 38)       \
  X(D5, 39) X(D6, 40) X(D7, 41) X(D8, 42) X(D9, 43) X(A, 44) X(B, 45) X(C, 46) X(D, 47)           \
  X(E, 48) X(F, 49) X(G, 50) X(H, 51) X(I, 52) X(J, 53) X(K, 54) X(L, 55) X(M, 56) X(N, 57)        \
  X(O, 58) X(P, 59) X(Q, 60) X(R, 61) X(S, 62) X(T, 63) X(U, 64) X(V, 65) X(W, 66) X(X, 67)        \
  X(Y, 68) X(Z, 69) X(LWin, 70) X(RWin, 71) X(Apps, 72) X(Sleep, 73) X(NumPad0, 74)               \
  X(NumPad1, 75) X(NumPad2, 76) X(NumPad3, 77) X(NumPad4, 78) X(NumPad5, 79) X(NumPad6, 80)       \
  X(NumPad7, 81) X(NumPad8, 82) X(NumPad9, 83) X(Multiply, 84) X(Add, 85) X(Separator, 86)        \
  X(Subtract, 87) X(Decimal, 88) X(Divide, 89) X(F1, 90) X(F2, 91) X(F3, 92) X(F4, 93) X(F5, 94)  \
  X(F6, 95) X(F7, 96) X(F8, 97) X(F9, 98) X(F10, 99) X(F11, 100) X(F12, 101) X(F13, 102)          \
  X(F14, 103) X(F15, 104) X(F16, 105) X(F17, 106) X(F18, 107) X(F19, 108) X(F20, 109)             \
  X(F21, 110) X(F22, 111) X(F23, 112) X(F24, 113) X(NumLock, 114) X(Scroll, 115)                  \
  X(LeftShift, 116) X(RightShift, 117) X(LeftCtrl, 118) X(RightCtrl, 119) X(LeftAlt, 120)         \
  X(RightAlt, 121) X(BrowserBack, 122) X(BrowserForward, 123) X(BrowserRefresh, 124)              \
  X(BrowserStop, 125) X(BrowserSearch, 126) X(BrowserFavorites, 127) X(BrowserHome, 128)          \
  X(VolumeMute, 129) X(VolumeDown, 130) X(VolumeUp, 131) X(MediaNextTrack, 132)                   \
  X(MediaPreviousTrack, 133) X(MediaStop, 134) X(MediaPlayPause, 135) X(LaunchMail, 136)          \
  X(SelectMedia, 137) X(LaunchApplication1, 138) X(LaunchApplication2, 139)                       \
  X(OemSemicolon, 140) X(OemPlus, 141) X(OemComma, 142) X(OemMinus, 143) X(OemPeriod, 144)        \
  X(OemQuestion, 145) X(OemTilde, 146) X(AbntC1, 147) X(AbntC2, 148) X(OemOpenBrackets, 149)      \
  X(OemPipe, 150) X(OemCloseBrackets, 151) X(OemQuotes, 152) X(Oem8, 153) X(OemBackslash, 154)    \
  X(ImeProcessed, 155) X(System, 156) X(OemAttn, 157) X(OemFinish, 158) X(DbeHiragana, 159)       \
  X(DbeSbcsChar, 160) X(DbeDbcsChar, 161) X(OemBackTab, 162) X(DbeNoRoman, 163) X(CrSel, 164)     \
  X(ExSel, 165) X(EraseEof, 166) X(Play, 167) X(DbeNoCodeInput, 168) X(NoName, 169)               \
  X(DbeEnterDialogConversionMode, 170) X(OemClear, 171) X(DeadCharProcessed, 172)

// X(alias, value): the second names of values that have two.
#define KORVALIN_KEY_ALIASES(X)                                                                   \
  X(Enter, 6) X(Capital, 8) X(KanaMode, 9) X(HanjaMode, 12) X(Prior, 19) X(Next, 20)              \
  X(PrintScreen, 30) X(Oem1, 140) X(Oem2, 145) X(Oem3, 146) X(Oem4, 149) X(Oem5, 150)             \
  X(Oem6, 151) X(Oem7, 152) X(Oem102, 154) X(DbeAlphanumeric, 157) X(DbeKatakana, 158)            \
  X(OemCopy, 159) X(OemAuto, 160) X(OemEnlw, 161) X(DbeRoman, 162) X(Attn, 163)                   \
  X(DbeEnterWordRegisterMode, 164) X(DbeEnterImeConfigureMode, 165) X(DbeFlushString, 166)        \
  X(DbeCodeInput, 167) X(Zoom, 168) X(DbeDetermineString, 169) X(Pa1, 170)

enum class Key : int32_t {
#define KORVALIN_KEY_ENUMERATOR(name, value) name = value,
  KORVALIN_KEYS(KORVALIN_KEY_ENUMERATOR) KORVALIN_KEY_ALIASES(KORVALIN_KEY_ENUMERATOR)
#undef KORVALIN_KEY_ENUMERATOR
};

inline constexpr int KeyTableSize = 173;  // key values 0 to 172

// The first name of a key value ("Return" for 6), or empty for a value outside 0 to 172.
std::string_view KeyName(Key key);

// The UI kit's mouse buttons; the program sends Left and Right.
enum class MouseButton : int32_t { None = 0, Left = 1, Right = 2, Middle = 3, XButton1 = 4, XButton2 = 5 };

}  // namespace Korvalin::Input
