#pragma once
// The program's own title bar: the strip at the top of the main window, the update window and
// the message box, whose client areas cover the system decorations. It shows the icon, the
// title, the settings button and the caption buttons (minimise, maximise/restore, close),
// moves its window when dragged with any pointer button, and follows the window's state
// (the maximise button's symbol and tooltip, the window's padding while maximised).
//
// Hosts dock it at the top of their content dock panel and adapt its named elements after
// construction (hide the icon or the settings button, set the title text). On a system other
// than Windows it is hidden and attaches no handler.
//
// Dragging works in screen pixels with the pointer captured: the window goes to its position
// at the press plus the distance the pointer has moved on the screen since, so it stays under
// the pointer at any display scale.
//
// Threads: the UI thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/kit/Controls.h"
#include "ui/kit/Panels.h"
#include "ui/kit/Platform.h"

namespace Korvalin::Ui {

class Window;

class TitleBar : public UserControl {
 public:
  // The platform of the current dispatcher decides whether the system is Windows; without a
  // dispatcher the bar stays hidden and inert.
  TitleBar();
  explicit TitleBar(Platform& platform);
  ~TitleBar() override;

  // The panel whose background is the title-bar colour; hosts recolour it.
  DockPanel& MainBackground() const { return *background_; }
  // The settings button's action (left-button press); its result is ignored.
  std::function<int()> SettingsButtonPressed;

  // Chooses the normal bar (false) or the seamless variant with the menu bar beside the icon.
  bool IsSeamless() const { return seamless_; }
  void SetIsSeamless(bool seamless);

  // The named elements hosts change.
  Image& WindowIcon() const { return *icon_; }
  TextBlock& SystemChromeTitle() const { return *title_; }
  Image& SettingsButton() const { return *settings_; }
  Button& MinimizeButton() const { return *minimize_; }
  Button& MaximizeButton() const { return *maximize_; }
  PathShape& MaximizeIcon() const { return *maximizeIcon_; }
  Button& CloseButton() const { return *close_; }
  // The maximise button's tooltip text ("Maximize" or "Restore Down").
  const std::string& MaximizeToolTip() const { return maximize_->Tooltip.Get(); }

  bool IsDragging() const { return pressed_; }

  // Handlers (attached on Windows only).
  void BeginListenForDrag(PointerArgs& a);
  void HandlePotentialDrag(PointerArgs& a);
  void HandlePotentialDrop(PointerArgs& a);
  void MinimizeWindow();
  void MaximizeWindow();
  void CloseWindow();
  void Settings_Pressed(PointerArgs& a);

  static constexpr Color kDefaultBackground = Color::FromRgb(0x8A2BE2);
  static constexpr Color kCaptionHover = Color::FromArgb(0x44AAAAAA);
  static constexpr Color kCaptionIdle = Color::FromArgb(0x00FFFFFF);
  static constexpr Color kCloseHover = Color::FromArgb(0xFFFF0000);
  static constexpr Color kCloseGlyphHover = Color::FromArgb(0xFFF5DEB3);
  static constexpr Color kGlyph = Color::FromRgb(0xFFFFFF);
  static constexpr float kMaximizedPadding = 7;
  static constexpr std::string_view kMinimizePath = "M2048 1229v-205h-2048v205h2048z";
  static constexpr std::string_view kMaximizePath =
      "M2048 2048v-2048h-2048v2048h2048zM1843 1843h-1638v-1638h1638v1638z";
  static constexpr std::string_view kRestorePath =
      "M2048 1638h-410v410h-1638v-1638h410v-410h1638v1638zm-614-1024h-1229v1229h1229v-1229zm409-409h-1229v205h1024v1024h205v-1229z";
  static constexpr std::string_view kClosePath =
      "M1169 1024l879 -879l-145 -145l-879 879l-879 -879l-145 145l879 879l-879 879l145 145l879 -879l879 879l145 -145z";

 protected:
  void OnCaptureLost() override;

 private:
  void Build(Platform& platform);
  void Attach();
  void ObserveWindow(Window& window);
  void ApplyWindowState(Window& window);
  void DragTo(const PointerArgs& a);
  void EndDrag();

  bool onWindows_ = false;
  bool seamless_ = false;
  DockPanel* background_ = nullptr;
  DockPanel* bar_ = nullptr;
  Image* icon_ = nullptr;
  Element* seamlessMenu_ = nullptr;
  TextBlock* title_ = nullptr;
  Image* settings_ = nullptr;
  Button* minimize_ = nullptr;
  Button* maximize_ = nullptr;
  PathShape* maximizeIcon_ = nullptr;
  Button* close_ = nullptr;
  Element* defaultMenu_ = nullptr;

  // Drag state: window position and pointer (both screen pixels) at the press.
  bool pressed_ = false;
  PixelPoint windowAtPress_;
  PixelPoint pointerAtPress_;

  Window* observed_ = nullptr;
  // Handlers left on a window's events check it, so a title bar may go before its window.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Korvalin::Ui
