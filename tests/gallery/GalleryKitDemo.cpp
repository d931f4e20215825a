// The kit's own scene: texts, buttons in every state, paths, pictures and a panel, in the
// theme and accent of the context. It proves the screenshot pipeline and gives the real-window
// tests a button to click ("demo-button" reports "clicked").
#include <array>
#include <memory>
#include <string>

#include "base/Resources.h"
#include "tests/gallery/Gallery.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Panels.h"

namespace Korvalin::Ui {

namespace {

enum class DemoState { Normal, PointerOver, Pressed, Disabled };

struct DemoButton {
  const char* Label;
  DemoState State;
};

constexpr std::array<DemoButton, 4> kDemoButtons{{
    {"Normal", DemoState::Normal},
    {"Hovered", DemoState::PointerOver},
    {"Pressed", DemoState::Pressed},
    {"Disabled", DemoState::Disabled},
}};

struct DemoPath {
  const char* Name;
  const char* Data;
};

// A check mark, a play triangle, a ring (two figures, even-odd) and a curved leaf.
constexpr std::array<DemoPath, 4> kDemoPaths{{
    {"path-check", "M2 12l7 7L22 5l-2-2L9 15l-5-5z"},
    {"path-play", "M6 3L20 12L6 21z"},
    {"path-ring", "M12 2C6.5 2 2 6.5 2 12s4.5 10 10 10 10-4.5 10-10S17.5 2 12 2zM12 6c3.3 0 6 2.7 6 6s-2.7 6-6 6-6-2.7-6-6 2.7-6 6-6z"},
    {"path-leaf", "M4 20C4 10 10 4 20 4C20 14 14 20 4 20z"},
}};

ButtonLook AccentLook(const ControlColors& c) {
  return {c.Accent, c.AccentHover, c.AccentPressed, c.AccentForeground};
}

ButtonLook FlatLook(const GalleryContext& ctx) {
  const ControlColors c = ctx.Controls();
  return {WithAlpha(c.Accent, 0), c.HoverOverlay, c.PressedOverlay, ctx.Colors().Body};
}

std::unique_ptr<TextBlock> Text(std::string text, float size, bool bold, Color color) {
  auto block = std::make_unique<TextBlock>(std::move(text));
  block->FontSize.Set(size);
  block->Bold.Set(bold);
  block->Foreground.Set(color);
  return block;
}

std::unique_ptr<Button> MakeButton(const char* label, const ButtonLook& look) {
  auto button = std::make_unique<Button>();
  button->Look.Set(look);  // before the text: the text takes the look's foreground
  button->SetText(label);
  button->Padding.Set({14, 6, 14, 6});
  button->CornerRadius.Set(2);
  button->MinWidth.Set(88);
  return button;
}

void ApplyState(Button& button, DemoState state) {
  button.IsPointerOver.Set(state == DemoState::PointerOver || state == DemoState::Pressed);
  button.IsPressed.Set(state == DemoState::Pressed);
  button.IsEnabled.Set(state != DemoState::Disabled);
}

std::unique_ptr<StackPanel> ButtonRow(const std::string& name, const ButtonLook& look) {
  auto row = std::make_unique<StackPanel>();
  row->Orientation.Set(Orientation::Horizontal);
  row->Spacing.Set(8);
  for (const DemoButton& b : kDemoButtons) {
    Button& button = row->Add(MakeButton(b.Label, look));
    button.Name = name + "-" + b.Label;
    ApplyState(button, b.State);
  }
  return row;
}

std::unique_ptr<Element> BuildKitDemo(GalleryContext& ctx) {
  const ThemeColors& colors = ctx.Colors();
  const ControlColors controls = ctx.Controls();

  auto root = std::make_unique<Border>();
  root->Padding.Set(Thickness(16));
  StackPanel& stack = root->SetChild(std::make_unique<StackPanel>());
  stack.Spacing.Set(10);

  stack.Add(Text("Korvalin UI kit", 20, true, colors.Body));
  auto paragraph = Text(
      "Plays World of Warcraft with a game controller. This paragraph wraps at the panel's "
      "width; the line below mixes scripts: Größe \xE2\x80\x93 \xD0\x9F\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBA\xD0\xB0.",
      13, false, colors.BodyLight);
  paragraph->Wrap.Set(true);
  stack.Add(std::move(paragraph));

  stack.Add(Text("Accent buttons", 12, true, colors.BodyLight));
  stack.Add(ButtonRow("accent", AccentLook(controls)));
  stack.Add(Text("Flat buttons", 12, true, colors.BodyLight));
  stack.Add(ButtonRow("flat", FlatLook(ctx)));

  auto divider = std::make_unique<RectangleShape>();
  divider->Height.Set(1);
  divider->Fill.Set(colors.Divider);
  stack.Add(std::move(divider));

  // Paths at their own size and stretched, then the built-in pictures.
  auto shapes = std::make_unique<StackPanel>();
  shapes->Orientation.Set(Orientation::Horizontal);
  shapes->Spacing.Set(12);
  for (const DemoPath& p : kDemoPaths) {
    auto path = std::make_unique<PathShape>();
    path->Name = p.Name;
    path->Data.Set(p.Data);
    path->Fill.Set(controls.Accent);
    path->VerticalAlignment.Set(VerticalAlignment::Center);
    shapes->Add(std::move(path));
  }
  auto big = std::make_unique<PathShape>();
  big->Data.Set(kDemoPaths[2].Data);
  big->Stretch.Set(Stretch::Uniform);
  big->Width.Set(48);
  big->Height.Set(48);
  big->Fill.Set(colors.Body);
  shapes->Add(std::move(big));
  for (const char* picture : {"/Resources/tallyrig.ico", "/Resources/ds4.png"}) {
    auto image = std::make_unique<Image>();
    image->Source.Set(ctx.GetPlatform().DecodePicture(Resources::Find(picture)));
    image->Height.Set(48);
    image->VerticalAlignment.Set(VerticalAlignment::Center);
    shapes->Add(std::move(image));
  }
  stack.Add(std::move(shapes));

  // A card with the one live button of the scene.
  auto card = std::make_unique<Border>();
  card->Background.Set(colors.Paper);
  card->CornerRadius.Set(4);
  card->Padding.Set(Thickness(12));
  auto cardRow = std::make_unique<DockPanel>();
  auto live = MakeButton("Click me", AccentLook(controls));
  live->Name = "demo-button";
  live->Click.Add([&ctx] { ctx.Report("clicked"); });
  DockPanel::SetDock(*live, Dock::Right);
  cardRow->Add(std::move(live));
  auto label = Text("A card on the paper colour", 14, false, colors.Body);
  label->VerticalAlignment.Set(VerticalAlignment::Center);
  cardRow->Add(std::move(label));
  card->SetChild(std::move(cardRow));
  stack.Add(std::move(card));

  return root;
}

}  // namespace

void AddKitDemoScenes(GallerySceneList& scenes) {
  scenes.push_back({"kit-demo", {480, 420}, BuildKitDemo, nullptr});
}

}  // namespace Korvalin::Ui
