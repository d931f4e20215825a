#include "ui/UpdateWindow.h"

#include <system_error>
#include <utility>

#include "settings/AppSettings.h"
#include "ui/App.h"
#include "ui/MessageBox.h"
#include "ui/OwnWindow.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {

UpdateWindow::UpdateWindow(Platform& platform, Update::UpdateRelease release, Options options)
    : Window(platform), release_(std::move(release)), options_(std::move(options)) {
  if (options_.InstallFolder.empty()) options_.InstallFolder = Update::InstallFolder();
  if (options_.UseBuildKey && !options_.PublicKey) options_.PublicKey = Update::DecodePublicKey(Update::Endpoints().publicKey);
  Build();
}

UpdateWindow::~UpdateWindow() {
  // Expires first, so reports already queued on the dispatcher find no window and are dropped.
  alive_.reset();
  // Stops a download still under way and joins its thread (the program's exit comes here).
  download_.reset();
}

void UpdateWindow::Build() {
  auto [wrapper, titleBar] = BuildOwnWindowFrame(*this, "UPDATE", kWidth, kHeight);
  icon_ = ShowProgramIcon(*this);
  wrapper_ = &wrapper;
  titleBar_ = &titleBar;

  auto& grid = wrapper.Emplace<Grid>();
  grid.SetRows({GridLength::Pixels(30), GridLength::Star(), GridLength::Pixels(40)});

  title_ = &grid.Emplace<TextBlock>("Release Title Here");
  title_->Name = "TextReleaseTitle";
  title_->Margin.Set({10, 5, 10, 5});
  title_->VerticalAlignment.Set(VerticalAlignment::Center);
  title_->FontSize.Set(16);

  auto& scroll = grid.Emplace<ScrollViewer>();
  Grid::SetRow(scroll, 1);
  scroll.Margin.Set({5, 0, 5, 0});
  scroll.VerticalScrollBarVisibility.Set(ScrollBarVisibility::Auto);
  notes_ = &scroll.SetContent(std::make_unique<ReadOnlyTextBox>());
  notes_->Name = "TextReleaseNotes";

  // This panel and GridProgress share grid row 2; one is shown at a time, so the swap leaves the
  // layout unchanged.
  panelButton_ = &grid.Emplace<DockPanel>();
  panelButton_->Name = "PanelButton";
  Grid::SetRow(*panelButton_, 2);
  downloadButton_ = &panelButton_->Emplace<Button>("Download Now");
  downloadButton_->Name = "ButtonDownload";
  downloadButton_->Margin.Set(Thickness(5));
  downloadButton_->Click.Add([this] { ButtonDownload_Click(); });

  gridProgress_ = &grid.Emplace<Grid>();
  gridProgress_->Name = "GridProgress";
  Grid::SetRow(*gridProgress_, 2);
  gridProgress_->IsVisible.Set(false);
  gridProgress_->SetColumns({GridLength::Star(), GridLength::Pixels(100)});
  auto& stack = gridProgress_->Emplace<StackPanel>();
  stack.Margin.Set({5, 0, 0, 0});
  stack.VerticalAlignment.Set(VerticalAlignment::Center);
  progressText_ = &stack.Emplace<TextBlock>("Download in progress...");
  progressText_->Margin.Set({0, 0, 0, 2});
  progress_ = &stack.Emplace<ProgressBar>();
  progress_->Name = "ProgressDownload";
  progress_->Minimum.Set(0);
  progress_->Maximum.Set(100);
  progress_->Value.Set(0);
  cancel_ = &gridProgress_->Emplace<Button>("Cancel");
  Grid::SetColumn(*cancel_, 1);
  cancel_->Margin.Set(Thickness(5));
  cancel_->Click.Add([this] { ButtonCancel_Click(); });

  // The shared title bar adapted to a dialog.
  titleBar_->WindowIcon().IsVisible.Set(false);
  titleBar_->SystemChromeTitle().Margin.Set({10, 0, 0, 0});
  titleBar_->SystemChromeTitle().Text.Set(Title.Get());
  titleBar_->SettingsButton().IsVisible.Set(false);
  title_->Text.Set(release_.name.value_or(std::string()));
  notes_->Text.Set(Update::ParseBody(release_.body));

  // Closing stops the download: nothing goes on without the window that shows it.
  Closed.Add([this] {
    // Set before Cancel, so a report the cancelled download still posts is ignored by OnProgress
    // instead of opening the error box.
    ended_ = true;
    if (download_) download_->Cancel();
  });
  Recolour();
}

void UpdateWindow::Recolour() {
  const ThemeColors& colors = Style::Colors();
  Background.Set(colors.Background);
  title_->Foreground.Set(colors.Body);
  progressText_->Foreground.Set(colors.Body);
  // The title bar in the accent, as the main window's active title bar.
  const auto accent = AccentColor(TitleAccentName(AppSettings::Default().AppAccent()));
  // An accent name without a colour falls back to the theme's primary colour.
  titleBar_->MainBackground().Background.Set(accent.value_or(App::CurrentTheme().Primary));
}

void UpdateWindow::ButtonDownload_Click() {
  // downloading_ is never cleared, so a window starts one download at most.
  if (downloading_ || ended_) return;
  panelButton_->IsVisible.Set(false);
  gridProgress_->IsVisible.Set(true);
  downloading_ = true;
  // Taken here, on the UI thread, since the callback below runs on the download's thread.
  Dispatcher* dispatcher = Dispatcher::Current();
  std::weak_ptr<bool> alive = alive_;
  download_ = std::make_unique<Update::UpdateDownload>(
      Update::UpdateDownload::Options{options_.InstallFolder, options_.PublicKey},
      [this, dispatcher, alive](const Update::DownloadProgress& progress) {
        // On the download's thread: shown on the UI thread while the window exists.
        if (!dispatcher) return;
        // The window is touched only after alive.lock() succeeds. Its destructor runs on this same
        // UI thread, so it can't come between the check and the call.
        dispatcher->Post([this, alive, progress] {
          if (alive.lock()) OnProgress(progress);
        });
      });
  download_->Start(release_);
}

void UpdateWindow::OnProgress(const Update::DownloadProgress& progress) {
  if (ended_) return;
  progress_->Value.Set(progress.percent);
  switch (progress.state) {
    case Update::DownloadState::HandedOver:
      ended_ = true;
      if (options_.Shutdown)
        options_.Shutdown(0);
      else
        App::RequestShutdown(0);
      break;
    case Update::DownloadState::Failed:
      EndWithError(progress.error);
      break;
    default:
      break;
  }
}

// The window may go while the box is open, so the box's callback holds a weak_ptr and closes only
// a living window.
void UpdateWindow::EndWithError(const std::string& message) {
  ended_ = true;
  std::weak_ptr<bool> alive = alive_;
  MessageBox::Show(message, "Update error", MessageBoxButton::Ok, nullptr, [this, alive](MessageBoxResult) {
    if (alive.lock()) Close();
  });
}

// Cancels nothing itself: the Closed handler added in Build stops the download.
void UpdateWindow::ButtonCancel_Click() { RequestClose(); }

}  // namespace Korvalin::Ui
