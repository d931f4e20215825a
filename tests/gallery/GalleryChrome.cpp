// The gallery's scenes of the program's own chrome: the message box with each button set and
// with a long message, a main-window-sized frame with the title bar in its active (accent)
// and inactive (grey) colours, and the key-capture dialog shown over a page.
#include <memory>
#include <string>

#include "tests/gallery/Gallery.h"
#include "ui/KeybindDialog.h"
#include "ui/MessageBox.h"
#include "ui/TitleBar.h"
#include "ui/kit/Animation.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Panels.h"

namespace Korvalin::Ui {

namespace {

// The pointers refer to string literals, so a copy of this struct stays valid for as long as the
// program runs.
struct BoxScene {
  const char* Name;
  MessageBoxButton Buttons;
  const char* Message;
  const char* Title;
};

constexpr BoxScene kBoxScenes[] = {
    {"message-box-ok", MessageBoxButton::Ok, "Another instance of Korvalin is already open", "Already running"},
    {"message-box-ok-cancel", MessageBoxButton::OkCancel, "The program restarts to apply the change.", "Restart"},
    {"message-box-yes-no", MessageBoxButton::YesNo, "Reset all settings to their defaults?", "Reset"},
    {"message-box-yes-no-cancel", MessageBoxButton::YesNoCancel, "Save the changed bindings?", "Bindings"},
    {"message-box-long", MessageBoxButton::Ok,
     "The update could not be downloaded: the server closed the connection before the archive was "
     "complete. Check the network connection and try again later; the program goes on running with "
     "the version installed now.",
     "Update error"},
};

// Builds the frame for both title bar scenes: a title bar and an empty page in the theme's
// background, with `active` choosing only the bar's colour.
std::unique_ptr<Element> MainFrame(GalleryContext& context, bool active) {
  auto wrapper = std::make_unique<DockPanel>();
  wrapper->Name = "ContentWrapper";
  TitleBar& bar = wrapper->Add(std::make_unique<TitleBar>(context.GetPlatform()));
  // The colour is looked up under the name TitleAccentName gives for the context's accent; if that
  // name has no colour, the context's own accent is used.
  const Color accent = AccentColor(TitleAccentName(context.AccentName())).value_or(context.Accent());
  bar.MainBackground().Background.Set(active ? accent : Color::FromRgb(0x808080));
  auto& page = wrapper->Emplace<Grid>();
  page.Background.Set(context.Colors().Background);
  return wrapper;
}

std::unique_ptr<Element> DialogScene(GalleryContext& context) {
  auto wrapper = std::make_unique<DockPanel>();
  wrapper->Add(std::make_unique<TitleBar>(context.GetPlatform()))
      .MainBackground()
      .Background.Set(AccentColor(TitleAccentName(context.AccentName())).value_or(context.Accent()));
  auto& grid = wrapper->Emplace<Grid>();
  auto& page = grid.Emplace<TextBlock>("Keybindings");
  page.Foreground.Set(context.Colors().Body);
  page.Margin.Set(Thickness(20));
  // Added to the same grid cell after the text, so that it lies over the page.
  auto& dialog = grid.Emplace<KeybindDialog>();
  dialog.PrepareDialog("Rebind Cross",
                       "Press a button on your keyboard. Some special keys may not be recognized by the WoW client.",
                       nullptr, nullptr, KeybindDialog::ActionType::Cancel);
  dialog.ShowDialog();
  // The picture shows the end of the fade-in.
  StopAnimation(dialog.BackgroundLayer());
  StopAnimation(dialog.DialogLayer());
  // Written only after both fades are stopped, since a fade still running could overwrite them.
  // These are the end values: kBackdropOpacity for the layer behind and full opacity for the
  // dialog.
  dialog.BackgroundLayer().Opacity.Set(KeybindDialog::kBackdropOpacity);
  dialog.DialogLayer().Opacity.Set(1);
  return wrapper;
}

}  // namespace

void AddChromeScenes(GallerySceneList& scenes) {
  // These are window scenes: the client size stays empty and the element builder null, because the
  // message box is a window of its own. The lambda captures s by value, as it runs long after this
  // loop has ended.
  for (const BoxScene& s : kBoxScenes)
    scenes.push_back({s.Name, {}, nullptr, [s](GalleryContext& context) -> std::unique_ptr<Window> {
                        return std::make_unique<MessageBox>(context.GetPlatform(), s.Message, s.Title, s.Buttons);
                      }});
  // Both frames use the same size and builder, so the two pictures can be compared directly.
  scenes.push_back({"title-bar-active", {300, 530}, [](GalleryContext& c) { return MainFrame(c, true); }, nullptr});
  scenes.push_back({"title-bar-inactive", {300, 530}, [](GalleryContext& c) { return MainFrame(c, false); }, nullptr});
  scenes.push_back({"keybind-dialog", {300, 530}, DialogScene, nullptr});
}

}  // namespace Korvalin::Ui
