#include "ui/overlay/OverlayToast.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "base/Resources.h"

namespace Korvalin::Overlay {

using namespace Ui;

namespace {

std::shared_ptr<const Bitmap> Picture(Platform& platform, std::string_view name) {
  return platform.DecodePicture(Resources::Find(name));
}

constexpr Color kBodyColour = Color::FromArgb(0xFFD3D3D3);
constexpr Color kHeaderColour = Color::FromArgb(0xFFFFFFFF);
constexpr float kBodyFont = 15;
constexpr float kHeaderFont = 16;

}  // namespace

OverlayPictures OverlayPictures::Load(Platform& platform) {
  OverlayPictures p;
  p.Crosshair = Picture(platform, "/Overlay/Images/Crosshair.png");
  p.Background = Picture(platform, "/Overlay/Images/Background.png");
  p.BackgroundBottom = Picture(platform, "/Overlay/Images/BackgroundBottom.png");
  p.BackgroundIcon = Picture(platform, "/Overlay/Images/BackgroundIcon.png");
  p.Header = Picture(platform, "/Overlay/Images/Header.png");
  p.Icons[0] = Picture(platform, "/Overlay/Images/ToastIcon1.png");
  p.Icons[1] = Picture(platform, "/Overlay/Images/ToastIcon2.png");
  return p;
}

int OverlayIcons::Draw() {
  static std::mutex lock;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard guard(lock);
  return std::uniform_int_distribution<int>(0, 1)(generator);
}

std::shared_ptr<const Bitmap> OverlayIcons::Random(const OverlayPictures& pictures) {
  return pictures.Icons[Draw()];
}

// The toast's grid. The background grows with the body text: before the children are
// measured, the background's height and the bottom strip's top margin are set from the body's
// height for the width it gets, so the sizes are final within one layout pass.
class OverlayToast::Layout : public Grid {
 public:
  Image* background = nullptr;
  Image* bottom = nullptr;
  StackPanel* content = nullptr;
  TextBlock* text = nullptr;

 protected:
  Size MeasureOverride(Size available) override {
    content->Measure(available);
    const float textHeight = std::max(0.0f, text->DesiredSize().Height - text->Margin.Get().Vertical());
    const float h = textHeight + kTextTop + kBelowText;
    background->Height.Set(h);
    Thickness m = bottom->Margin.Get();
    m.Top = h;
    bottom->Margin.Set(m);
    return Grid::MeasureOverride(available);
  }
};

OverlayToast::OverlayToast(OverlayNotification notification, const OverlayPictures& pictures, uint64_t id)
    : notification_(std::move(notification)), id_(id) {
  fadeIn_ = OpacityAnimation({{1.0, 1.0}}, std::chrono::milliseconds(std::max(0, notification_.FadeIn)));
  fadeOut_ = OpacityAnimation({{1.0, 0.0}}, std::chrono::milliseconds(std::max(0, notification_.FadeOut)));
  Width.Set(kWidth);
  // Drawn once and faded as one picture: a fade frame copies the toast, it does not draw its
  // pictures and text again.
  CachesDrawing = true;

  auto grid = std::make_unique<Layout>();
  Layout& g = *grid;

  auto& bottom = g.Emplace<Image>();
  bottom.Name = "ImageBackgroundBottom";
  bottom.Source.Set(pictures.BackgroundBottom);
  bottom.VerticalAlignment.Set(Ui::VerticalAlignment::Top);

  auto& background = g.Emplace<Image>();
  background.Name = "ImageBackground";
  background.Source.Set(pictures.Background);
  background.Height.Set(kInitialBackground);
  background.VerticalAlignment.Set(Ui::VerticalAlignment::Top);
  background.Stretch.Set(Stretch::UniformToFill);
  // While the box is shorter than the picture, its top shows: the rounded corners under the
  // header, not a middle part with square dark corners.
  background.PictureAlignment.Set(Ui::VerticalAlignment::Top);
  background.ClipToBounds.Set(true);

  auto& content = g.Emplace<StackPanel>();
  content.Name = "PanelContent";
  content.VerticalAlignment.Set(Ui::VerticalAlignment::Top);
  auto& text = content.Emplace<TextBlock>();
  text.Name = "NotificationText";
  text.Margin.Set({60, kTextTop, 60, 0});
  text.VerticalAlignment.Set(Ui::VerticalAlignment::Top);
  text.FontSize.Set(kBodyFont);
  text.Foreground.Set(kBodyColour);
  text.Wrap.Set(true);
  text.Text.Set(notification_.Content);

  auto& iconStrip = g.Emplace<Image>();
  iconStrip.Source.Set(pictures.BackgroundIcon);
  iconStrip.Width.Set(kWidth);
  iconStrip.Margin.Set({0, 12, 0, 12});
  iconStrip.VerticalAlignment.Set(Ui::VerticalAlignment::Top);

  auto& icon = g.Emplace<Image>();
  icon.Name = "ImageIcon";
  icon.Width.Set(42);
  icon.Height.Set(42);
  icon.Margin.Set({50, 12, 50, 12});
  icon.HorizontalAlignment.Set(Ui::HorizontalAlignment::Left);
  icon.VerticalAlignment.Set(Ui::VerticalAlignment::Top);
  // Senders give no picture of their own: every toast shows a default icon.
  icon.Source.Set(OverlayIcons::Random(pictures));

  auto& header = g.Emplace<Image>();
  header.Source.Set(pictures.Header);
  header.Width.Set(kWidth);
  header.VerticalAlignment.Set(Ui::VerticalAlignment::Top);

  auto& headerText = g.Emplace<TextBlock>();
  headerText.Name = "NotificationHeader";
  headerText.Margin.Set({105, 21, 105, 21});
  headerText.HorizontalAlignment.Set(Ui::HorizontalAlignment::Left);
  headerText.VerticalAlignment.Set(Ui::VerticalAlignment::Top);
  headerText.FontSize.Set(kHeaderFont);
  headerText.Foreground.Set(kHeaderColour);
  headerText.Text.Set(notification_.Header);

  g.background = &background;
  g.bottom = &bottom;
  g.content = &content;
  g.text = &text;
  SetContent(std::move(grid));
  Opacity.Set(0);
}

OverlayToast::~OverlayToast() { hold_.Cancel(); }

void OverlayToast::Begin(Dispatcher& dispatcher) {
  FadeIn();
  hold_ = dispatcher.StartTimer(std::chrono::milliseconds(std::max(0, notification_.Duration)),
                                [this] { FadeOut(); }, false);
}

void OverlayToast::FadeIn() {
  fadeIn_.Run(*this, [this] { Opacity.Set(1.0f); });
}

void OverlayToast::FadeOut() {
  fadeOut_.Run(*this, [this] {
    Opacity.Set(0.0f);
    IsVisible.Set(false);
    if (completed_) return;
    completed_ = true;
    NotificationCompleted.Raise(*this);
  });
}

}  // namespace Korvalin::Overlay
