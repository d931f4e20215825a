#include "ui/TitleBar.h"

#include <utility>

#include "base/Resources.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Window.h"

namespace Korvalin::Ui {

namespace {

constexpr float kCaptionWidth = 46;
constexpr float kCaptionHeight = 30;
constexpr float kGlyphWidth = 10;
constexpr float kIdleSettingsOpacity = 0.7f;

std::shared_ptr<const Bitmap> Picture(Platform& platform, std::string_view path) {
  return platform.DecodePicture(Resources::Find(path));
}

// A caption button: square corners, no border, a flat background that lights up under the
// pointer, and a white glyph 10 wide.
Button& AddCaptionButton(StackPanel& panel, std::string name, std::string tooltip,
                         std::string_view path, Color hover) {
  Button& b = panel.Emplace<Button>();
  b.Name = std::move(name);
  b.Width.Set(kCaptionWidth);
  b.BorderThickness.Set({});
  b.CornerRadius.Set(0);
  b.Classes = {"Flat", "with", "Accent"};
  b.Look.Set({TitleBar::kCaptionIdle, hover, hover, {}});
  b.Tooltip.Set(std::move(tooltip));
  auto glyph = std::make_unique<PathShape>();
  glyph->Margin.Set({0, 2, 0, 0});
  glyph->Width.Set(kGlyphWidth);
  glyph->Stretch.Set(Stretch::Uniform);
  glyph->Fill.Set(TitleBar::kGlyph);
  glyph->Data.Set(std::string(path));
  glyph->HorizontalAlignment.Set(HorizontalAlignment::Center);
  glyph->VerticalAlignment.Set(VerticalAlignment::Center);
  // Lets the pointer through to the button, so hovering and clicking work over the glyph too.
  glyph->IsHitTestVisible.Set(false);
  b.SetContent(std::move(glyph));
  return b;
}

}  // namespace

TitleBar::TitleBar() {
  Dispatcher* d = Dispatcher::Current();
  if (d) {
    // Without a current dispatcher there is no platform to decode the pictures with, so the
    // element pointers stay unset.
    Build(d->GetPlatform());
    onWindows_ = d->GetPlatform().IsWindows();
  }
  Attach();
}

TitleBar::TitleBar(Platform& platform) {
  Build(platform);
  onWindows_ = platform.IsWindows();
  Attach();
}

TitleBar::~TitleBar() { *alive_ = false; }

void TitleBar::Build(Platform& platform) {
  Name = "TitleBar";
  DockPanel::SetDock(*this, Dock::Top);

  auto& content = SetContent(std::make_unique<StackPanel>());
  auto& grid = content.Emplace<Grid>();

  // This panel and the bar below share one grid cell: this one carries the colour, the bar the
  // controls. It ignores the pointer so that it does not take presses meant for the strip.
  background_ = &grid.Emplace<DockPanel>();
  background_->Name = "TitleBarBackground";
  background_->Background.Set(kDefaultBackground);
  background_->IsHitTestVisible.Set(false);

  bar_ = &grid.Emplace<DockPanel>();
  bar_->Name = "titleBar";

  auto& left = bar_->Emplace<StackPanel>();
  left.Orientation.Set(Orientation::Horizontal);
  DockPanel::SetDock(left, Dock::Left);

  icon_ = &left.Emplace<Image>();
  icon_->Name = "WindowIcon";
  icon_->Source.Set(Picture(platform, "/Resources/tallyrig.ico"));
  icon_->Width.Set(20);
  icon_->Height.Set(20);
  icon_->VerticalAlignment.Set(VerticalAlignment::Center);
  icon_->Margin.Set({5, 0, 3, 0});

  // The window's native menu would show here; no host gives its window one.
  seamlessMenu_ = &left.Emplace<Element>();
  seamlessMenu_->Name = "SeamlessMenuBar";
  seamlessMenu_->Width.Set(100);
  seamlessMenu_->HorizontalAlignment.Set(HorizontalAlignment::Left);
  seamlessMenu_->IsVisible.Set(false);

  title_ = &left.Emplace<TextBlock>("KORVALIN");
  title_->Name = "SystemChromeTitle";
  title_->FontSize.Set(13);
  title_->Foreground.Set(Color::FromRgb(0xFFFFFF));
  title_->VerticalAlignment.Set(VerticalAlignment::Center);
  // Presses on the title text fall through to the strip, so the window can be dragged by its
  // title.
  title_->IsHitTestVisible.Set(false);

  auto& right = bar_->Emplace<StackPanel>();
  right.Orientation.Set(Orientation::Horizontal);
  right.HorizontalAlignment.Set(HorizontalAlignment::Right);

  settings_ = &right.Emplace<Image>();
  settings_->Name = "SettingsButton";
  settings_->Source.Set(Picture(platform, "/Resources/settings.png"));
  settings_->Width.Set(16);
  settings_->Height.Set(20);
  settings_->Margin.Set({0, 0, 5, 0});
  settings_->Opacity.Set(kIdleSettingsOpacity);

  auto& divider = right.Emplace<RectangleShape>();
  divider.Width.Set(1);
  divider.Height.Set(15);
  divider.Margin.Set({5, 6, 5, 6});
  divider.Opacity.Set(0.7f);
  divider.Stroke.Set(Color::FromRgb(0x000000));
  divider.Fill.Set(Color::FromRgb(0xFFFFFF));

  minimize_ = &AddCaptionButton(right, "MinimizeButton", "Minimize", kMinimizePath, kCaptionHover);
  minimize_->Height.Set(kCaptionHeight);
  maximize_ = &AddCaptionButton(right, "MaximizeButton", "Maximize", kMaximizePath, kCaptionHover);
  maximize_->IsVisible.Set(false);  // no host offers maximising
  // The cast holds because AddCaptionButton gives its button a PathShape as content; the hover
  // handler of the close button relies on the same.
  maximizeIcon_ = static_cast<PathShape*>(maximize_->Content());
  maximizeIcon_->Name = "MaximizeIcon";
  close_ = &AddCaptionButton(right, "CloseButton", "Close", kClosePath, kCloseHover);

  defaultMenu_ = &content.Emplace<Element>();
  defaultMenu_->Name = "DefaultMenuBar";
  defaultMenu_->HorizontalAlignment.Set(HorizontalAlignment::Left);

  // Has to follow the creation of the background, title and both menus, because SetIsSeamless
  // changes no visibility while one of them is missing.
  SetIsSeamless(false);
}

void TitleBar::Attach() {
  // On other platforms the bar is hidden and none of the handlers below are connected.
  if (!onWindows_) {
    IsVisible.Set(false);
    return;
  }
  // Transparent but hit-testable: the whole strip takes the presses that start a drag.
  Background.Set(Color::FromArgb(0x00FFFFFF));
  minimize_->Click.Add([this] { MinimizeWindow(); });
  maximize_->Click.Add([this] { MaximizeWindow(); });
  close_->Click.Add([this] { CloseWindow(); });
  PointerPressed.Add([this](PointerArgs& a) { BeginListenForDrag(a); });
  PointerMoved.Add([this](PointerArgs& a) { HandlePotentialDrag(a); });
  PointerReleased.Add([this](PointerArgs& a) { HandlePotentialDrop(a); });
  settings_->PointerPressed.Add([this](PointerArgs& a) { Settings_Pressed(a); });
  settings_->IsPointerOver.Changed.Add(
      [this](const bool& over) { settings_->Opacity.Set(over ? 1.0f : kIdleSettingsOpacity); });
  // The close button swaps its glyph colour as well as its background, and gets the idle colour
  // back when the pointer leaves.
  close_->IsPointerOver.Changed.Add([this](const bool& over) {
    static_cast<PathShape*>(close_->Content())->Fill.Set(over ? kCloseGlyphHover : kGlyph);
  });
  // The window-state observer starts when the bar joins a window's tree (at once when it is
  // already in one), so it never has to look for its window.
  AttachedToWindow.Add([this](Window& w) { ObserveWindow(w); });
  // Covers a bar that is already in a window. Should both paths report the same window,
  // ObserveWindow ignores the second call.
  if (Window* w = GetWindow()) ObserveWindow(*w);
}

void TitleBar::ObserveWindow(Window& window) {
  // A repeat call for the window already observed must not add a second handler.
  if (observed_ == &window) return;
  observed_ = &window;
  std::weak_ptr<bool> alive = alive_;
  // The handler can outlive the bar inside the window's event. The weak pointer expires with the
  // bar and is tested first, because observed_ is itself a member of the bar. The second test
  // silences the handler of a window the bar has since left for another.
  window.State.Changed.Add([this, alive, &window](const WindowState&) {
    if (alive.lock() && observed_ == &window) ApplyWindowState(window);
  });
  // Applied once by hand, as the handler runs only on later changes and the window may already be
  // maximised.
  ApplyWindowState(window);
}

void TitleBar::ApplyWindowState(Window& window) {
  const bool maximized = window.State.Get() == WindowState::Maximized;
  maximizeIcon_->Data.Set(std::string(maximized ? kRestorePath : kMaximizePath));
  // Overwrites the window's padding on every state change, so a window that holds this bar cannot
  // keep a padding of its own: any state but maximised sets it to 0.
  window.Padding.Set(Thickness(maximized ? kMaximizedPadding : 0));
  maximize_->Tooltip.Set(maximized ? "Restore Down" : "Maximize");
}

void TitleBar::SetIsSeamless(bool seamless) {
  // Stored even when the parts do not exist yet. Once they do, the background, title and default
  // menu show together, and the seamless menu shows in their place.
  seamless_ = seamless;
  if (!background_ || !title_ || !seamlessMenu_ || !defaultMenu_) return;
  background_->IsVisible.Set(!seamless);
  title_->IsVisible.Set(!seamless);
  defaultMenu_->IsVisible.Set(!seamless);
  seamlessMenu_->IsVisible.Set(seamless);
}

// ---------------------------------------------------------------------------------------
// Dragging

void TitleBar::BeginListenForDrag(PointerArgs& a) {
  Window* w = GetWindow();
  if (!w) return;
  // Both positions are taken once, at the press, and stay fixed for the whole drag.
  windowAtPress_ = w->Position();
  pointerAtPress_ = a.Event.ScreenPosition;
  pressed_ = true;
  // Capture keeps the moves coming to the bar when the pointer runs ahead of the window and leaves
  // the strip.
  CapturePointer();
}

void TitleBar::DragTo(const PointerArgs& a) {
  Window* w = GetWindow();
  if (!w) return;
  const PixelPoint now = a.Event.ScreenPosition;
  // Computed from the press, not from the previous move, so a skipped move leaves no lasting
  // offset. With the window at (100, 50) and a press at (150, 60), a pointer at (170, 55) puts the
  // window at (120, 45).
  w->SetPosition({windowAtPress_.X + (now.X - pointerAtPress_.X),
                  windowAtPress_.Y + (now.Y - pointerAtPress_.Y)});
}

void TitleBar::HandlePotentialDrag(PointerArgs& a) {
  // Moves without a press are plain hovering and must not move the window.
  if (pressed_) DragTo(a);
}

void TitleBar::HandlePotentialDrop(PointerArgs& a) {
  if (!pressed_) return;
  // The release position is applied before the drag ends, so the window lands where the pointer
  // was let go even if no move reported that point.
  DragTo(a);
  EndDrag();
}

void TitleBar::EndDrag() {
  // Cleared before the capture is released, so a move or a capture-lost call arriving from the
  // release finds the drag already over.
  pressed_ = false;
  ReleasePointerCapture();
}

// Ends a drag that was cut short without a release. The window stays where the last move put it,
// and there is no capture left to release.
void TitleBar::OnCaptureLost() { pressed_ = false; }

// ---------------------------------------------------------------------------------------
// Caption buttons

void TitleBar::MinimizeWindow() {
  if (Window* w = GetWindow()) w->State.Set(WindowState::Minimized);
}

// Toggles between normal and maximised. Any state other than Normal, Minimized included, goes to
// Normal.
void TitleBar::MaximizeWindow() {
  if (Window* w = GetWindow())
    w->State.Set(w->State.Get() == WindowState::Normal ? WindowState::Maximized : WindowState::Normal);
}

// The bar only asks. What closing means is left to the window; the main window, for one, can hide
// instead.
void TitleBar::CloseWindow() {
  if (Window* w = GetWindow()) w->RequestClose();
}

// Only the left button runs the callback, and an unset callback is skipped.
void TitleBar::Settings_Pressed(PointerArgs& a) {
  // Not marked handled: the press goes on to the bar and starts a drag.
  if (a.Event.Button == MouseButton::Left && SettingsButtonPressed) SettingsButtonPressed();
}

}  // namespace Korvalin::Ui
