#include "ui/overlay/OverlayWindow.h"

#include <exception>
#include <optional>
#include <string>

#include "settings/AppSettings.h"
#include "settings/Log.h"
#include "native/Window.h"

namespace Korvalin::Overlay {

using WorldOfWarcraft::ProcessManager;

namespace {

// [game in front][topmost now]
constexpr FollowStep kFollowSteps[2][2] = {
    {FollowStep::None, FollowStep::Hide},
    {FollowStep::Show, FollowStep::None},
};

struct ShownState {
  bool Topmost;
  bool Visible;
  std::optional<uint8_t> Alpha;  // none: left as it is
};

// The shown and hidden states. The overlay is never activated or focused: the game keeps
// the keyboard.
constexpr ShownState kShown{true, true, uint8_t{255}};
constexpr ShownState kHidden{false, false, uint8_t{0}};
constexpr ShownState kNoGame{false, false, std::nullopt};

constexpr Ui::Color kTransparent = Ui::Color::FromArgb(0x00FFFFFF);

}  // namespace

FollowStep DecideFollowStep(bool gameInFront, bool topmost) { return kFollowSteps[gameInFront][topmost]; }

Ui::Point CrosshairPosition(int x, int y, const ClientRectangle& client, float scale, Ui::Size image) {
  // The screen point less the client origin is physical pixels; the canvas lays out in DIPs.
  if (!(scale > 0)) scale = 1;
  return {static_cast<float>(x - client.X) / scale - image.Width * 0.5f,
          static_cast<float>(y - client.Y) / scale - image.Height * 0.5f};
}

std::shared_ptr<OverlayWindow> OverlayWindow::Create(Ui::Dispatcher& dispatcher) {
  std::shared_ptr<OverlayWindow> overlay(new OverlayWindow(dispatcher));
  overlay->Build();
  return overlay;
}

OverlayWindow::OverlayWindow(Ui::Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

OverlayWindow::~OverlayWindow() { CloseOverlay(); }

std::unique_ptr<Ui::Element> OverlayWindow::BuildLayout(const OverlayPictures& pictures, Ui::StackPanel** stack,
                                                        Ui::Image** crosshair) {
  auto root = std::make_unique<Ui::Grid>();
  auto& toasts = root->Emplace<Ui::StackPanel>();
  toasts.Name = "StackNotifications";
  toasts.Width.Set(kStackWidth);
  toasts.Margin.Set({0, 20, 0, 20});
  toasts.HorizontalAlignment.Set(Ui::HorizontalAlignment::Right);
  toasts.VerticalAlignment.Set(Ui::VerticalAlignment::Bottom);
  toasts.IsHitTestVisible.Set(false);

  auto& canvas = root->Emplace<Ui::Canvas>();
  canvas.Name = "CanvasCrosshair";
  canvas.IsHitTestVisible.Set(false);
  auto& image = canvas.Emplace<Ui::Image>();
  image.Name = "ImageCrosshair";
  image.Width.Set(kCrosshairSize);
  image.Height.Set(kCrosshairSize);
  image.IsHitTestVisible.Set(false);
  image.IsVisible.Set(false);
  image.Source.Set(pictures.Crosshair);

  if (stack) *stack = &toasts;
  if (crosshair) *crosshair = &image;
  return root;
}

void OverlayWindow::Build() {
  pictures_ = OverlayPictures::Load(dispatcher_.GetPlatform());
  window_ = std::make_unique<Ui::Window>(dispatcher_.GetPlatform());
  Ui::Window& w = *window_;
  w.Title.Set("Tallyrig Overlay");
  w.Width.Set(640);
  w.Height.Set(480);
  w.Background.Set(kTransparent);
  w.Transparent = true;
  w.ClickThrough = true;
  w.NoActivate = true;
  w.ShowInTaskbar = false;
  w.SystemChrome = false;
  w.Resizable = false;
  // A game-sized surface that shows a few toasts: only what changed is drawn and presented.
  w.TracksChanges = true;

  w.SetContent(BuildLayout(pictures_, &stack_, &crosshair_));

  // Created visible, fully transparent and not topmost; the follow loop shows it when the
  // game is in front. The platform window is layered and click-through from its creation.
  w.Alpha.Set(0);
  w.Topmost.Set(false);
  w.Show();
  shown_.store(true, std::memory_order_release);

  PeriodicWorker::Options options;
  options.name = "Overlay";
  options.period = kFollowPause;
  options.onFailure = [](const std::string& what) {
    Log::WriteLine("Exception occured during overlay update: {0}", Log::Args{what});
  };
  follow_ = std::make_unique<PeriodicWorker>(options, PeriodicWorker::Pass([this]() -> PeriodicWorker::Next {
    try {
      FollowPass();
    } catch (const std::exception& e) {
      Log::WriteLine("Exception occured during overlay update: {0}", Log::Args{e.what()});
    }
    return PeriodicWorker::Next::After(kFollowPause);
  }));
  follow_->Start();
}

void OverlayWindow::CloseOverlay() {
  if (closed_.exchange(true, std::memory_order_acq_rel)) return;
  if (follow_) follow_->Stop();  // a pass under way finishes; its posted steps find us closed
  follow_.reset();
  if (window_) window_->Close();
  // The toasts, their timers and animations go with the tree.
  window_.reset();
  stack_ = nullptr;
  crosshair_ = nullptr;
  pictures_ = {};
  topmost_.store(false, std::memory_order_release);
  shown_.store(false, std::memory_order_release);
  crosshairVisible_.store(false, std::memory_order_release);
}

template <typename Step>
void OverlayWindow::PostStep(Step step) {
  if (IsClosed()) return;
  dispatcher_.Post([weak = weak_from_this(), step = std::move(step)]() mutable {
    const auto self = weak.lock();
    if (!self || self->IsClosed() || !self->window_) return;
    step(*self);
  });
}

// ---------------------------------------------------------------------------------------
// Follow loop

void OverlayWindow::FollowPass() {
  const auto game = ProcessManager::GameProcess();
  const Native::WindowHandle main = game ? game->MainWindowHandle() : 0;
  if (main == 0) {
    // Only when there is something to hide: an idle overlay does not wake the UI thread.
    if (topmost_.load(std::memory_order_acquire) || shown_.load(std::memory_order_acquire))
      PostStep([](OverlayWindow& o) { o.HideForNoGame(); });
    return;
  }
  const Native::WindowHandle foreground = Native::GetForegroundWindow();
  const ClientRectangle r = ProcessManager::GetClientRectangle();
  const bool topmost = topmost_.load(std::memory_order_acquire);
  if (r != last_) {
    PostStep([r](OverlayWindow& o) { o.Reposition(r); });
    last_ = r;  // at once: a second pass before the step ran does not post it again
  }
  const FollowStep step = DecideFollowStep(foreground == main, topmost);
  if (step != FollowStep::None) PostStep([step](OverlayWindow& o) { o.ApplyShown(step); });
}

void OverlayWindow::Reposition(const ClientRectangle& r) {
  Ui::Window& w = *window_;
  w.SetPosition({r.X, r.Y});
  // The scale of the monitor the window is on now.
  const float scale = w.Scale() > 0 ? w.Scale() : 1.0f;
  w.Width.Set(static_cast<float>(r.Width) / scale);
  w.Height.Set(static_cast<float>(r.Height) / scale);
  // Pixel for pixel, whatever the rounding of the DIP size gave.
  const Ui::PixelRect wanted{r.X, r.Y, r.Width, r.Height};
  if (auto* backend = w.Backend(); backend && backend->Bounds() != wanted) backend->SetBounds(wanted);
}

namespace {
void Apply(Ui::Window& w, const ShownState& s) {
  w.Topmost.Set(s.Topmost);
  if (s.Visible)
    w.Show();  // a no-activate window: shown without taking the foreground or the focus
  else
    w.Hide();
  if (s.Alpha) w.Alpha.Set(*s.Alpha);
}
}  // namespace

void OverlayWindow::ApplyShown(FollowStep step) {
  const ShownState& s = step == FollowStep::Show ? kShown : kHidden;
  Apply(*window_, s);
  topmost_.store(s.Topmost, std::memory_order_release);
  shown_.store(s.Visible, std::memory_order_release);
}

void OverlayWindow::HideForNoGame() {
  Apply(*window_, kNoGame);
  topmost_.store(false, std::memory_order_release);
  shown_.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------
// Crosshair and alignment

void OverlayWindow::SetCrosshairState(bool visible, int x, int y) {
  crosshairVisible_.store(visible, std::memory_order_release);
  try {
    PostStep([visible, x, y](OverlayWindow& o) { o.ApplyCrosshair(visible, x, y); });
  } catch (const std::exception&) {
    // A request that cannot be posted is dropped; the next one carries the state.
  }
}

void OverlayWindow::ApplyCrosshair(bool visible, int x, int y) {
  // Without a game there is no client area to place it on: only the visibility applies.
  if (const auto game = ProcessManager::GameProcess(); game && game->MainWindowHandle() != 0) {
    try {
      const ClientRectangle r = ProcessManager::GetClientRectangle();
      const Ui::Point p = CrosshairPosition(x, y, r, window_->Scale(),
                                            {crosshair_->Width.Get(), crosshair_->Height.Get()});
      Ui::Canvas::SetPosition(*crosshair_, p.X, p.Y);
    } catch (const std::exception&) {
      // The game went between the two reads: keep the position.
    }
  }
  crosshair_->IsVisible.Set(visible);
}

void OverlayWindow::SetAlignment(HorizontalAlignment horizontal, VerticalAlignment vertical) {
  if (IsClosed() || !stack_) return;
  stack_->HorizontalAlignment.Set(static_cast<Ui::HorizontalAlignment>(horizontal));
  stack_->VerticalAlignment.Set(static_cast<Ui::VerticalAlignment>(vertical));
}

// ---------------------------------------------------------------------------------------
// Toasts

void OverlayWindow::PopupNotification(const OverlayNotification& notification) {
  if (!AppSettings::Default().EnableOverlay()) return;
  try {
    PostStep([notification](OverlayWindow& o) { o.AddToast(notification); });
  } catch (const std::exception& e) {
    Log::WriteLine("Exception occured during popup creation: {0}", Log::Args{e.what()});
  }
}

void OverlayWindow::AddToast(const OverlayNotification& notification) {
  // Compared when the step runs; toasts still fading out count, they are in the stack.
  if (!notification.UniqueID.empty()) {
    for (size_t i = 0; i < stack_->Count(); ++i) {
      const auto* toast = dynamic_cast<const OverlayToast*>(stack_->At(i));
      if (toast && toast->BaseNotification().UniqueID == notification.UniqueID) return;
    }
  }
  // A small stack: the oldest leave at once for the newest, so a flood of toasts costs a few
  // on screen, never a pile that runs off the top of the game.
  while (stack_->Count() >= kMaxToasts) stack_->Remove(*stack_->At(0));
  const uint64_t id = nextToastId_++;
  auto& toast = stack_->Add(std::make_unique<OverlayToast>(notification, pictures_, id));
  // Removed by a step of its own: the toast is not destroyed inside its own animation's
  // completion.
  toast.NotificationCompleted.Add([this, id](OverlayToast&) {
    PostStep([id](OverlayWindow& o) { o.RemoveToast(id); });
  });
  toast.Begin(dispatcher_);
}

void OverlayWindow::RemoveToast(uint64_t id) {
  for (size_t i = 0; i < stack_->Count(); ++i) {
    auto* toast = dynamic_cast<OverlayToast*>(stack_->At(i));
    if (toast && toast->Id() == id) {
      stack_->Remove(*toast);
      return;
    }
  }
}

std::function<std::shared_ptr<OverlayView>()> OverlayWindowFactory(Ui::Dispatcher& dispatcher) {
  return [&dispatcher]() -> std::shared_ptr<OverlayView> { return OverlayWindow::Create(dispatcher); };
}

}  // namespace Korvalin::Overlay
