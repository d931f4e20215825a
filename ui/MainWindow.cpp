/*
 * Builds the main window and routes what happens to it afterwards. Build takes the pages from a
 * factory, puts them in the carousel and hooks up the title bar, the activation change, the
 * closing request and the key-capture event. A settings page left for later waits as a function
 * until CompleteBuild runs it. Key capture goes from the static event to OnShowKeybindDialog, then
 * OnKeyDown, and ends in the dialog's closed callback; capturedKey_ carries the result between
 * these steps, and Key::None means there is nothing to bind.
 */
#include "ui/MainWindow.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "Controllers/ControllerManager.h"
#include "SettingsPanels/SettingsPanel.h"
#include "settings/AppSettings.h"
#include "base/Host.h"
#include "settings/Log.h"
#include "bindings/BindManager.h"
#include "native/Console.h"
#include "ui/App.h"
#include "ui/MainPage.h"
#include "ui/MessageBox.h"
#include "ui/OwnWindow.h"
#include "ui/kit/Keys.h"
#include "ui/kit/Theme.h"

namespace Korvalin::Ui {

namespace {

std::atomic<MainWindow*> g_instance{nullptr};

// AccentOrFallback dereferences the lookup of this name unchecked, so it must stay a name that
// AccentColor knows.
constexpr std::string_view kFallbackAccent = "DeepPurple";
constexpr std::string_view kKeybindText =
    "Press a button on your keyboard. Some special keys may not be recognized by the WoW client.";

// The modifier bit a modifier key carries itself while it goes down (Windows reads the
// keyboard state after the key went down), by virtual key.
struct OwnModifier {
  int VirtualKey;
  uint32_t Modifier;
};
// Each modifier is listed under its general code and its left and right codes, so it is recognised
// whichever one the event carries.
constexpr OwnModifier kOwnModifiers[] = {
    {0x10, ModShift},   {0xA0, ModShift},   {0xA1, ModShift},    // Shift, LShift, RShift
    {0x11, ModControl}, {0xA2, ModControl}, {0xA3, ModControl},  // Ctrl, LCtrl, RCtrl
    {0x12, ModAlt},     {0xA4, ModAlt},     {0xA5, ModAlt},      // Alt, LAlt, RAlt
    {0x5B, ModWindows}, {0x5C, ModWindows},                      // LWin, RWin
};

uint32_t OwnModifierOf(int virtualKey) {
  for (const auto& own : kOwnModifiers)
    if (own.VirtualKey == virtualKey) return own.Modifier;
  return ModNone;
}

Color AccentOrFallback(std::string_view name) {
  if (auto accent = AccentColor(name)) return *accent;
  return *AccentColor(kFallbackAccent);
}

}  // namespace

MainWindow::Pages MainWindow::PlaceholderPages() {
  Pages pages;
  auto status = std::make_unique<PlaceholderStatusPage>();
  PlaceholderStatusPage* statusPage = status.get();
  pages.Status = std::move(status);
  pages.Settings = std::make_unique<PlaceholderSettingsPage>();
  // The switch keeps a plain pointer to the page, which stays valid when the unique_ptr moves into
  // the carousel but must not be used once the page is gone.
  pages.SetStatusRefresh = [statusPage](bool on) {
    if (on)
      statusPage->StartRefresh();
    else
      statusPage->StopRefresh();
  };
  return pages;
}

MainWindow::Pages MainWindow::DefaultPages() {
  Pages pages = PlaceholderPages();
  MainPage::PlugInto(pages);
  // Off screen until the settings button is pressed: built after the window's first frame.
  pages.Settings.reset();
  pages.MakeSettings = [] { return std::make_unique<SettingsPanel>(SettingsPageContext::Live()); };
  return pages;
}

MainWindow::MainWindow(PageFactory pages) : Window() { Build(pages); }

MainWindow::MainWindow(Platform& platform, PageFactory pages) : Window(platform) { Build(pages); }

MainWindow::~MainWindow() {
  // The event is static and outlives the window, while its handler holds this window's pointer.
  ShowKeybindDialogEvent().Remove(showToken_);
  if (MessageBox::DefaultOwner() == this) MessageBox::SetDefaultOwner(nullptr);
  MainWindow* self = this;
  // Clears the instance only if it still points here, so destroying an older window leaves a newer
  // one registered.
  g_instance.compare_exchange_strong(self, nullptr);
}

MainWindow* MainWindow::Instance() { return g_instance.load(); }

void MainWindow::Build(PageFactory& pages) {
  capturedKey_ = Input::Key::None;
  auto [wrapper, titleBar] = BuildOwnWindowFrame(*this, "Korvalin", kWidth, kHeight);
  icon_ = ShowProgramIcon(*this);
  g_instance.store(this);

  contentWrapper_ = &wrapper;
  titleBar_ = &titleBar;
  auto& grid = wrapper.Emplace<Grid>();
  auto& border = grid.Emplace<Border>();
  auto& carousel = border.SetChild(std::make_unique<Carousel>());
  carousel.Name = "PageCarousel";
  carousel_ = &carousel;
  // An empty factory gives the placeholder pages. The status page is added before the settings
  // because SettingsButtonPressed treats index 0 as the status page and index 1 as the settings.
  Pages made = pages ? pages() : PlaceholderPages();
  if (made.Status) carousel.AddPage(std::move(made.Status));
  if (made.Settings)
    carousel.AddPage(std::move(made.Settings));
  else
    makeSettings_ = std::move(made.MakeSettings);
  statusRefresh_ = std::move(made.SetStatusRefresh);
  // Added last so it lies over the pages; hidden until a key capture shows it.
  auto& dialog = grid.Emplace<Ui::KeybindDialog>();
  dialog.Name = "_keybindDialogController";
  dialog.IsVisible.Set(false);
  keybindDialog_ = &dialog;

  titleBar.SettingsButtonPressed = [this] { return SettingsButtonPressed(); };
  showToken_ = ShowKeybindDialogEvent().Add([this](Controllers::GamepadButton b) { OnShowKeybindDialog(b); });
  activationToken_ = IsActive.Changed.Add([this](const bool& active) {
    // An exception while reading the accent stops here, so it can't leave the activation event;
    // the title bar then keeps its colour.
    try {
      SetTitleColor(active);
    } catch (...) {
    }
  });
  ClosingRequested = [this] { return OnClosing(); };
  // Runs once the title bar and the pages at hand exist, because it colours the bar and raises the
  // theme change for them. A settings page built later gets its own raise in CompleteBuild.
  LoadTheme();
  // Message boxes shown without an owner are modal to the main window while it exists.
  MessageBox::SetDefaultOwner(this);
}

Event<>& MainWindow::ButtonStyleChanged() {
  static Event<> changed;
  return changed;
}

void MainWindow::UpdateButtonStyle() {
  // Without handlers nothing is posted. The posted step looks the event up again, so it reaches
  // the handlers present when it runs.
  if (!ButtonStyleChanged().HasHandlers()) return;
  Host::PostToUi([] { ButtonStyleChanged().Raise(); });
}

Event<Controllers::GamepadButton>& MainWindow::ShowKeybindDialogEvent() {
  static Event<Controllers::GamepadButton> show;
  return show;
}

void MainWindow::ShowKeybindDialog(Controllers::GamepadButton button) {
  if (ShowKeybindDialogEvent().HasHandlers()) ShowKeybindDialogEvent().Raise(button);
}

int MainWindow::SettingsButtonPressed() {
  // The settings page must be in the carousel before index 1 is selected.
  CompleteBuild();
  carousel_->SelectedIndex.Set(carousel_->SelectedIndex.Get() == 1 ? 0 : 1);
  return 0;
}

void MainWindow::SetTitleColor(bool active) {
  const Color color = active ? AccentOrFallback(TitleAccentName(themeSettings_->AppAccent())) : kInactiveTitle;
  titleBar_->MainBackground().Background.Set(color);
}

void MainWindow::LoadTheme() { LoadTheme(AppSettings::Default()); }

void MainWindow::LoadTheme(const AppSettings& settings) {
  // Set first, because SetTitleColor reads the accent through this pointer, now and on each later
  // activation. The record must therefore outlive its use by the window.
  themeSettings_ = &settings;
  try {
    const std::string accentName = settings.AppAccent();
    if (!AccentColor(accentName))
      Log::WriteLine("Unknown accent colour \"{0}\"; DeepPurple is shown instead.", {accentName});
    AppTheme theme;
    // Anything other than "Dark", an unknown name included, gives the light theme.
    theme.Base = settings.AppTheme() == "Dark" ? BaseTheme::Dark : BaseTheme::Light;
    theme.Primary = theme.Secondary = AccentOrFallback(accentName);
    App::SetCurrentTheme(theme);
    Background.Set(ThemeColorsOf(theme.Base).Background);
    SetTitleColor(true);
  } catch (...) {
    // The colours stay as they were.
  }
  // Outside the try block, so listeners are told even when applying the theme failed.
  App::InvokeThemeChanged();
}

void MainWindow::ShowMain() {
  Show();
  Activate();
  if (statusRefresh_) statusRefresh_(true);
}

void MainWindow::HideMain() {
  Hide();
  if (statusRefresh_) statusRefresh_(false);
}

void MainWindow::CompleteBuild() {
  if (!makeSettings_) return;
  // The function is taken out and the member cleared before the call, so a nested CompleteBuild
  // returns at once and the page can't be added twice. The explicit null is needed because a
  // moved-from std::function has no specified content.
  const auto make = std::move(makeSettings_);
  makeSettings_ = nullptr;
  if (auto settings = make()) carousel_->AddPage(std::move(settings));
  // The pages that follow the theme hear it from their build on: they take the one in effect.
  App::InvokeThemeChanged();
}

void MainWindow::OnPaint(DrawingContext& context) {
  Window::OnPaint(context);
  if (painted_) return;
  // Set before the raise, so a paint caused by a handler doesn't raise the event again.
  painted_ = true;
  FirstPainted.Raise();
}

const std::vector<Input::Key>& MainWindow::KeysKeepingCaptureOpen() {
  using Input::Key;
  static const std::vector<Key> keys = {Key::Escape,    Key::LeftAlt,    Key::RightAlt, Key::LeftCtrl, Key::RightCtrl,
                                        Key::LeftShift, Key::RightShift, Key::LWin,     Key::RWin};
  return keys;
}

std::optional<Input::Key> MainWindow::CaptureOf(const KeyEvent& event) {
  // The pressed key's own modifier is masked out first. Shift alone arrives as 0x10 with ModShift,
  // which leaves ModNone, so it is captured; A with Ctrl held keeps ModControl, because A has no
  // entry in the table, and gives nullopt.
  if ((event.Modifiers & ~OwnModifierOf(event.VirtualKey)) != ModNone) return std::nullopt;
  return KeyFromEvent(event);
}

void MainWindow::OnShowKeybindDialog(Controllers::GamepadButton button) {
  reboundButton_ = button;
  // Each dialog starts empty, so a press with a modifier never binds an earlier dialog's key.
  capturedKey_ = Input::Key::None;
  // The handler stays for later dialogs; adding it each time would handle one press several times.
  if (!keyHandlerSubscribed_) {
    keyHandlerSubscribed_ = true;
    KeyDown.Add([this](KeyArgs& args) { OnKeyDown(args); });
  }
  keybindDialog_->PrepareDialog("Rebind " + Controllers::ControllerManager::GetButtonName(button),
                                std::string(kKeybindText), [this] { KeybindDialogControllerOnCanceled(); },
                                [this] { KeybindDialogControllerOnClosed(); }, Ui::KeybindDialog::ActionType::Cancel);
  keybindDialog_->ShowDialog();
}

// Escape clears the capture, and since None isn't among the keeping keys the dialog closes with
// nothing to bind. A plain A is captured and closes it too. With left Ctrl captured first, a
// following Ctrl+A leaves capturedKey_ as it was, so the dialog stays open.
void MainWindow::OnKeyDown(KeyArgs& args) {
  if (!keybindDialog_ || !args.Event.Down) return;
  const Input::Key key = KeyFromEvent(args.Event);
  if (key == Input::Key::Escape) {
    capturedKey_ = Input::Key::None;
  } else if (auto captured = CaptureOf(args.Event)) {
    capturedKey_ = *captured;
  }
  const auto& keep = KeysKeepingCaptureOpen();
  if (std::find(keep.begin(), keep.end(), capturedKey_) != keep.end()) return;
  // The handler also runs for presses outside a capture, when there is no dialog to close.
  if (keybindDialog_->IsVisible.Get()) keybindDialog_->CloseDialog();
}

void MainWindow::KeybindDialogControllerOnCanceled() {
  // Cleared before closing, so the closed callback finds nothing to bind.
  capturedKey_ = Input::Key::None;
  keybindDialog_->CloseDialog();
}

// Binding waits for this callback, which cancel and Escape reach with None, leaving the button's
// present key untouched.
void MainWindow::KeybindDialogControllerOnClosed() {
  if (capturedKey_ == Input::Key::None) return;
  Keybindings::BindManager::SetKey(reboundButton_, capturedKey_);
  Native::ConsoleWrite(std::string(Input::KeyName(capturedKey_)) + "\r\n");
}

bool MainWindow::OnClosing() {
  if (AppSettings::Default().RunInBackground()) {
    // Returning false refuses the close, so the window lives on hidden with its status refresh
    // stopped.
    HideMain();
    return false;
  }
  if (statusRefresh_) statusRefresh_(false);
  return true;
}

}  // namespace Korvalin::Ui
