/*
 * Builds the status page's element tree, then keeps its texts current from two sources. On the UI
 * thread a timer takes a StatusReading, turns it into lines and writes them to the elements. On a
 * worker thread a single update check runs, and its reading is posted back to the UI thread, where
 * it sets the update line and may store a release for the click handler. Build must come before
 * anything that recolours or updates, because the page holds plain pointers to elements that the
 * tree owns. The destructor stops the worker before it expires the token that guards posted work.
 */
#include "ui/MainPage.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Controllers/ControllerManager.h"
#include "Controllers/DS4Controller.h"
#include "KorvalinBuild.h"
#include "settings/AppSettings.h"
#include "settings/Log.h"
#include "base/Resources.h"
#include "game/ProcessManager.h"
#include "game/WoWReader.h"
#include "native/Environment.h"
#include "ui/App.h"
#include "ui/UpdateWindow.h"
#include "ui/kit/Theme.h"

namespace Korvalin::Ui {

namespace {

constexpr const char* kDonatePicture = "/Resources/donate.png";
constexpr const char* kDonateHoverPicture = "/Resources/donate-hover.png";
// Upper limit for the battery figure shown: a reading of 130 appears as 100%, while 45 stays 45%.
constexpr int kBatteryCap = 100;

// The heading, separator and indented stack of one section.
StackPanel& Section(StackPanel& column, const char* heading, std::vector<TextBlock*>& texts,
                    std::vector<RectangleShape*>& separators) {
  // The heading and the separator are registered in the caller's lists, because Recolour reaches
  // only the elements found there. The returned stack is where the caller adds the section's
  // lines.
  auto& title = column.Emplace<TextBlock>(heading);
  title.FontSize.Set(20);
  texts.push_back(&title);
  auto& line = column.Emplace<RectangleShape>();
  line.Height.Set(2);
  separators.push_back(&line);
  auto& lines = column.Emplace<StackPanel>();
  lines.Margin.Set({20, 5, 0, 10});
  return lines;
}

// Adds one named line and registers it for recolouring. A text that must keep a colour of its own
// should not be made here, since the next Recolour would overwrite it.
TextBlock& Line(StackPanel& lines, const char* name, const char* text, std::vector<TextBlock*>& texts) {
  auto& block = lines.Emplace<TextBlock>(text);
  block.Name = name;
  block.Margin.Set(Thickness(2));
  texts.push_back(&block);
  return block;
}

// Pointer pressed then released over the element, with the left button.
void OnTap(Element& element, std::function<void()> tap) {
  element.PointerReleased.Add([&element, tap = std::move(tap)](PointerArgs& a) {
    // A release after the pointer has been dragged off the element does not count as a tap, nor
    // does one of another button; both leave the event unhandled.
    if (a.Event.Button != MouseButton::Left || !element.IsPointerOver.Get()) return;
    a.Handled = true;
    tap();
  });
}

// A failure to open the page is only logged; the caller gets no result.
void Open(const char* address) {
  std::string error;
  if (!Native::OpenWebAddress(address, error))
    Log::WriteLine("The web page {0} could not be opened: {1}", {std::string(address), error});
}

}  // namespace

StatusLines StatusLinesFor(const StatusReading& r) {
  StatusLines lines;
  lines.ShowThanks = !r.DonationDisabled;
  // Only a PlayStation pad is shown by its device name; every other type gets the Xinput text.
  // ShowWarning is set only in this branch, so a PlayStation pad yields false, which hides the
  // warning, while having no controller yields nullopt.
  if (r.HasController) {
    const int battery = std::min(r.Battery, kBatteryCap);
    lines.Controller = r.Type == Controllers::GamepadType::PlayStation ? r.DeviceName + " connected"
                                                                         : "Xinput controller connected";
    lines.Battery = "Battery is at " + std::to_string(battery) + "%";
    lines.ShowWarning = r.Type == Controllers::GamepadType::Xbox && r.IsXInput9;
  } else {
    lines.Controller = "No active controller";
    lines.Battery = "No information available";
  }
  lines.Game = r.GameRunning ? "World of Warcraft is running" : "World of Warcraft is not running";
  // The setting outranks the attached state: with reading disabled the line says so even if
  // MemoryAttached is true.
  if (!r.MemoryReadingEnabled)
    lines.Memory = "Memory reading is disabled";
  else
    lines.Memory = r.MemoryAttached ? "Memory reading is enabled" : "Memory reading is unavailable";
  return lines;
}

StatusReading ReadEngineStatus() {
  StatusReading r;
  const auto& settings = AppSettings::Default();
  // The active controller is read once; the engine's threads own the rest, read as single
  // values without a lock.
  if (const auto controller = Controllers::ControllerManager::ActiveController()) {
    r.HasController = true;
    r.Type = controller->Type();
    r.Battery = controller->BatteryLevel();
    // Any controller that is not a DS4Controller gets the fallback name, Xbox pads included. That
    // does not show for them, because StatusLinesFor uses the name only for the PlayStation type.
    if (const auto* ds4 = dynamic_cast<const Controllers::DS4::DS4Controller*>(controller.get()))
      r.DeviceName = ds4->GetDeviceName();
    else
      r.DeviceName = "DualShock 4";
  }
  // These values are read with or without a controller, since the game, memory and thanks lines do
  // not depend on one.
  r.IsXInput9 = Controllers::ControllerManager::IsXInput9();
  r.GameRunning = WorldOfWarcraft::ProcessManager::GameRunning();
  r.MemoryReadingEnabled = settings.EnableMemoryReading();
  r.MemoryAttached = WoWInfoReader::WoWReader::IsAttached();
  r.DonationDisabled = settings.DisableDonationButton();
  return r;
}

// The dispatcher may be null. The page is then still built and coloured, but neither the refresh
// timer nor the update check starts.
MainPage::MainPage(Platform& platform, Options options)
    : platform_(platform),
      options_(std::move(options)),
      dispatcher_(Dispatcher::Current()),
      styleListener_([this] { Recolour(Style::Base()); }),
      checker_(PeriodicWorker::Options{.name = "Update check"}, PeriodicWorker::Pass([this] { return CheckPass(); })) {
  Name = "MainPage";
  // The empty options are filled in before the worker can start, because CheckPass reads the feed
  // address and dereferences the version without testing either.
  if (options_.FeedUrl.empty()) options_.FeedUrl = Update::Endpoints().feedUrl;
  if (!options_.Current) options_.Current = Update::CurrentVersion();
  Build();
  // The event is a process-wide static that outlives the page, and the handler captures the page,
  // so the token is kept for the destructor to remove it.
  appThemeToken_ = App::CurrentThemeChanged().Add([this] { Recolour(App::CurrentTheme().Base); });
  // Build gives the body texts and separators no colour of their own; this is their first
  // colouring.
  Recolour(Style::Base());
  InitializeMainWindow();
}

MainPage::~MainPage() {
  App::CurrentThemeChanged().Remove(appThemeToken_);
  // The check's thread is cut short and joined first: it reads `alive_` when it posts.
  checkCancel_.Cancel();
  checker_.Stop();
  // Posted readings and the close callbacks of update windows hold weak pointers to this token and
  // do nothing once it has expired. It goes before the windows are cleared, so that a close
  // callback run during the clearing does not erase from the same vector.
  alive_.reset();
  timer_.Cancel();
  // Open update windows go with the page (the program ends); each stops its download.
  updateWindows_.clear();
}

// Leaves the pages untouched when the thread has no dispatcher. Otherwise the page's ownership
// moves into the pages, while the refresh callback keeps a plain pointer to it, so the callback
// must not be called after the page is destroyed.
void MainPage::PlugInto(MainWindow::Pages& pages) {
  Dispatcher* d = Dispatcher::Current();
  if (!d) return;
  auto page = std::make_unique<MainPage>(d->GetPlatform());
  MainPage* status = page.get();
  pages.Status = std::move(page);
  pages.SetStatusRefresh = [status](bool on) {
    if (on)
      status->StartRefresh();
    else
      status->StopRefresh();
  };
}

// The sections are added from top to bottom, so the order of the calls is the order on screen.
void MainPage::Build() {
  auto& wrapper = SetContent(std::make_unique<DockPanel>());
  wrapper.Name = "ContentWrapper";
  auto& stackContent = wrapper.Emplace<DockPanel>();
  stackContent.Name = "StackContent";
  stackContent.Margin.Set({20, 10, 20, 0});
  stackContent.Width.Set(260);
  stackContent.HorizontalAlignment.Set(HorizontalAlignment::Left);

  auto& column = stackContent.Emplace<StackPanel>();
  column.VerticalAlignment.Set(VerticalAlignment::Top);
  BuildStatusSections(column);
  BuildUpdateSection(column);
  BuildThanks(column);
  BuildLinks(column);
}

// The controller's and the game's sections.
void MainPage::BuildStatusSections(StackPanel& column) {
  auto& controller = Section(column, "Controller", bodyTexts_, separators_);
  controller1_ = &Line(controller, "TextControllerStatus1", "Controller connection status", bodyTexts_);
  controller2_ = &Line(controller, "TextControllerStatus2", "Controller battery status", bodyTexts_);
  // Made directly and not through Line, so that it stays out of bodyTexts_ and Recolour does not
  // replace its warning colour. It starts hidden, and its placeholder text is replaced before
  // UpdateUi first shows it.
  controller3_ = &controller.Emplace<TextBlock>("Controller status warning");
  controller3_->Name = "TextControllerStatus3";
  controller3_->Margin.Set(Thickness(2));
  controller3_->Foreground.Set(kWarningColor);
  controller3_->Wrap.Set(true);
  controller3_->IsVisible.Set(false);

  auto& game = Section(column, "World of Warcraft", bodyTexts_, separators_);
  wow1_ = &Line(game, "TextWoWStatus1", "Game process status", bodyTexts_);
  wow2_ = &Line(game, "TextWoWStatus2", "Memory reading status", bodyTexts_);
}

// The update line with its picture.
void MainPage::BuildUpdateSection(StackPanel& column) {
  auto& heading = column.Emplace<TextBlock>("Updates");
  heading.FontSize.Set(20);
  bodyTexts_.push_back(&heading);
  separators_.push_back(&column.Emplace<RectangleShape>());
  separators_.back()->Height.Set(2);
  auto& updateRow = column.Emplace<DockPanel>();
  updateRow.Margin.Set({20, 5, 5, 5});
  // Without this the last child, the icon, would be stretched over the remaining space instead of
  // being docked at the right edge.
  updateRow.LastChildFill.Set(false);
  update1_ = &updateRow.Emplace<TextBlock>("Checking for updates...");
  update1_->Name = "TextUpdateStatus1";
  update1_->Margin.Set({2, 5, 2, 5});
  update1_->VerticalAlignment.Set(VerticalAlignment::Center);
  bodyTexts_.push_back(update1_);
  OnTap(*update1_, [this] { TextUpdateStatus1_Click(); });
  updateIcon_ = &updateRow.Emplace<Image>();
  updateIcon_->Name = "ImageUpdateIcon";
  updateIcon_->Width.Set(16);
  updateIcon_->Height.Set(16);
  updateIcon_->Margin.Set({5, 0, 5, 0});
  updateIcon_->HorizontalAlignment.Set(HorizontalAlignment::Right);
  DockPanel::SetDock(*updateIcon_, Dock::Right);
  SetUpdatePicture("/Resources/update-check.png");
}

// The thanks under the sections.
void MainPage::BuildThanks(StackPanel& column) {
  // UpdateUi shows or hides this panel as a whole at each refresh. The donation picture is not
  // part of it; that one is built in BuildLinks and hidden separately.
  panelDonate_ = &column.Emplace<StackPanel>();
  panelDonate_->Name = "PanelDonate";
  panelDonate_->Width.Set(260);
  panelDonate_->HorizontalAlignment.Set(HorizontalAlignment::Left);
  // A spacer: it is not added to separators_, so Recolour gives it no divider colour.
  panelDonate_->Emplace<RectangleShape>().Height.Set(10);
  auto& thanks = panelDonate_->Emplace<TextBlock>("Thank you for using Korvalin!");
  thanks.Width.Set(200);
  thanks.Margin.Set(Thickness(2));
  thanks.HorizontalAlignment.Set(HorizontalAlignment::Center);
  thanks.TextAlignment.Set(TextAlignment::Center);
  thanks.Wrap.Set(true);
  bodyTexts_.push_back(&thanks);
  auto& info = panelDonate_->Emplace<TextBlock>("Good luck, and happy adventuring!");
  info.Name = "TextInfoStatus1";
  info.Wrap.Set(true);
  info.TextAlignment.Set(TextAlignment::Center);
  info.Margin.Set(Thickness(6));
  bodyTexts_.push_back(&info);
}

// The donation picture, the project link and the version at the bottom.
void MainPage::BuildLinks(StackPanel& column) {
  auto& bottom = column.Emplace<StackPanel>();
  bottom.Margin.Set({0, 10, 0, 0});
  bottom.Width.Set(260);
  bottom.HorizontalAlignment.Set(HorizontalAlignment::Center);
  bottom.VerticalAlignment.Set(VerticalAlignment::Bottom);
  donate_ = &bottom.Emplace<Image>();
  donate_->Name = "DonateButton";
  donate_->Height.Set(32);
  donate_->Margin.Set({5, 0, 5, 0});
  donate_->PointerEntered.Add([this] { DonateButton_ImageReaction(true); });
  donate_->PointerExited.Add([this] { DonateButton_ImageReaction(false); });
  OnTap(*donate_, [this] { DonateButton_Click(); });
  SetDonatePicture(kDonatePicture);

  auto& links = bottom.Emplace<StackPanel>();
  auto& report = links.Emplace<TextBlock>("Please report any issues!");
  report.Margin.Set({0, 10, 0, 0});
  report.HorizontalAlignment.Set(HorizontalAlignment::Center);
  bodyTexts_.push_back(&report);
  // The link and the version line stay out of bodyTexts_ and so keep their fixed colours in every
  // theme.
  gitLink_ = &links.Emplace<TextBlock>(Build::kIssuesUrl);
  gitLink_->Name = "GitLink";
  gitLink_->Margin.Set({0, 10, 0, 0});
  gitLink_->Foreground.Set(kLinkColor);
  gitLink_->VerticalAlignment.Set(VerticalAlignment::Center);
  gitLink_->Underline.Set(true);
  gitLink_->Wrap.Set(true);
  gitLink_->TextAlignment.Set(TextAlignment::Center);
  OnTap(*gitLink_, [this] { GitLink_Click(); });
  version_ = &links.Emplace<TextBlock>("Tallyrig Version Information");
  version_->Name = "TextVersion";
  version_->Margin.Set({0, 5, 0, 0});
  version_->HorizontalAlignment.Set(HorizontalAlignment::Center);
  version_->VerticalAlignment.Set(VerticalAlignment::Bottom);
  version_->Foreground.Set(kVersionColor);
}

void MainPage::InitializeMainWindow() {
  // Shows the program's own version even when options_.Current holds another one; that option is
  // used only for the comparison in the update check.
  version_->Text.Set("Tallyrig Version " + Update::VersionText(Update::CurrentVersion()));
  // Hidden once: the picture does not come back before the next start.
  if (AppSettings::Default().DisableDonationButton()) donate_->IsVisible.Set(false);
  StartRefresh();
  // The check needs the dispatcher to post its result, so without one it is not started.
  if (options_.CheckForUpdates && dispatcher_) {
    checker_.Start();
    checker_.Wake();
  }
}

// Called for a change of the kit's style as well as for the application's theme event. Running it
// twice for the same base just sets the same colours again.
void MainPage::Recolour(BaseTheme base) {
  const ThemeColors& colors = ThemeColorsOf(base);
  for (TextBlock* text : bodyTexts_) text->Foreground.Set(colors.Body);
  for (RectangleShape* line : separators_) line->Fill.Set(colors.Divider);
}

void MainPage::StartRefresh() {
  // A running timer is kept, so repeated calls do not add a second one.
  if (!dispatcher_ || timer_.IsActive()) return;
  timer_ = dispatcher_->StartTimer(
      kRefreshInterval,
      [this] {
        // An exception from the status reader is logged here and does not leave the timer's
        // callback. The reading is taken before any element is written, so when the reader throws,
        // the page keeps its previous lines.
        try {
          UpdateUi();
        } catch (const std::exception& e) {
          Log::WriteLine("Exception when updating interface:\n        {0}", {e.what()});
        }
      },
      true);
}

void MainPage::StopRefresh() { timer_.Cancel(); }

void MainPage::UpdateUi() {
  // With no reader set, a default reading is shown: no active controller, the game not running and
  // memory reading disabled.
  const StatusLines lines = StatusLinesFor(options_.ReadStatus ? options_.ReadStatus() : StatusReading{});
  panelDonate_->IsVisible.Set(lines.ShowThanks);
  controller1_->Text.Set(lines.Controller);
  controller2_->Text.Set(lines.Battery);
  // Three cases: true sets the text and shows the line, false hides it, and nullopt skips both, so
  // after a disconnect the line stays as the last controller left it.
  if (lines.ShowWarning) {
    if (*lines.ShowWarning) controller3_->Text.Set(kXInput9Warning);
    controller3_->IsVisible.Set(*lines.ShowWarning);
  }
  wow1_->Text.Set(lines.Game);
  wow2_->Text.Set(lines.Memory);
}

PeriodicWorker::Next MainPage::CheckPass() {
  // Runs on the worker thread. The flag is set before the check begins, so a further wake does not
  // fetch the feed again.
  if (checkDone_) return PeriodicWorker::Next::WhenWoken();
  checkDone_ = true;
  // One check per start: the thread ends after it (joined when the page goes).
  checker_.Stop();
  // Blocks the worker, not the UI thread. The destructor cancels through the same checkCancel_
  // object, and a cancelled check posts nothing.
  Update::FeedReading reading = Update::RunUpdateCheck(options_.FeedUrl, *options_.Current, &checkCancel_);
  if (checkCancel_.Cancelled()) return PeriodicWorker::Next::WhenWoken();
  std::weak_ptr<bool> alive = alive_;
  // The destructor joins this thread before it resets alive_, so the copy above does not race with
  // the reset. The posted step tests the token on the UI thread, where the page is also destroyed,
  // so the page cannot go away between the test and the call.
  dispatcher_->Post([this, alive, reading = std::move(reading)] {
    if (alive.lock()) ShowUpdateReading(reading);
  });
  return PeriodicWorker::Next::WhenWoken();
}

void MainPage::ShowUpdateReading(const Update::FeedReading& reading) {
  // The worker gathers its log lines in the reading, and they are written here, before the outcome
  // is shown.
  for (const auto& line : reading.logLines) Log::WriteLine(line);
  const Update::StatusLine line = Update::LineFor(reading.outcome, &reading);
  update1_->Text.Set(line.text);
  update1_->Underline.Set(line.link);
  update1_->Tooltip.Set(line.tooltip);
  SetUpdatePicture(line.picture);
  // A release is stored only for an available update that carries one; other outcomes leave
  // release_ as it was. The click handler looks at release_ and not at the text of the line.
  if (reading.outcome == Update::CheckOutcome::Available && reading.release) release_ = reading.release;
}

void MainPage::SetUpdatePicture(const std::string& resource) {
  // The name is kept beside the decoded picture because the element's source does not tell which
  // resource it came from.
  updatePicture_ = resource;
  updateIcon_->Source.Set(platform_.DecodePicture(Resources::Find(resource)));
}

void MainPage::SetDonatePicture(const std::string& resource) {
  donatePicture_ = resource;
  donate_->Source.Set(platform_.DecodePicture(Resources::Find(resource)));
}

void MainPage::TextUpdateStatus1_Click() {
  // Until a check has stored a release, a tap on the line does nothing.
  if (!release_) return;
  if (options_.OpenUpdateWindow) {
    options_.OpenUpdateWindow(*release_);
    return;
  }
  auto window = std::make_unique<UpdateWindow>(platform_, *release_);
  Window* shown = window.get();
  // The window is stored before it is shown, so the close callback finds it in the list. Moving
  // the unique_ptr does not move the window, so `shown` still points to it and serves as the key
  // for the erase.
  updateWindows_.push_back(std::move(window));
  std::weak_ptr<bool> alive = alive_;
  shown->ShowDialog(MainWindow::Instance(), [this, alive, shown] {
    if (!alive.lock()) return;
    std::erase_if(updateWindows_, [shown](const auto& w) { return w.get() == shown; });
  });
}

void MainPage::DonateButton_Click() { Open(Build::kDonateUrl); }

// The link shows the issue page; a tap opens the releases page.
void MainPage::GitLink_Click() { Open(Build::kReleasesUrl); }

// Each entry and exit decodes the picture again through SetDonatePicture; no decoded copy is kept
// for the next hover.
void MainPage::DonateButton_ImageReaction(bool entered) {
  SetDonatePicture(entered ? kDonateHoverPicture : kDonatePicture);
}

}  // namespace Korvalin::Ui
