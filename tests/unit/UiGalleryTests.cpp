// The gallery's scenes on the headless backend: each builds and paints in both themes, stays
// inside its window, and the demo scene's live button reports its clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "SettingsPanels/SettingsPanel.h"
#include "tests/gallery/Gallery.h"
#include "ui/kit/Controls.h"
#include "UiKitTestSupport.h"

namespace Korvalin::Ui::Testing {
namespace {

using Headless::DrawOp;

// The subclass is empty: it gives these tests a suite name of their own, and what they share, such
// as the platform, comes from UiKitTest.
class UiGalleryTest : public UiKitTest {};

TEST_F(UiGalleryTest, SceneNamesAreUniqueFileNamesWithOneBuilder) {
  std::set<std::string> seen;
  // An empty list would let the loop below pass without checking a single scene, so it has to fail
  // here.
  ASSERT_FALSE(GalleryScenes().empty());
  for (const GalleryScene& scene : GalleryScenes()) {
    SCOPED_TRACE(scene.Name);
    EXPECT_TRUE(IsGallerySceneName(scene.Name));
    EXPECT_TRUE(seen.insert(scene.Name).second) << "listed twice";
    // Both callables are reduced to bool and must differ: a scene with both builders fails, and so
    // does one with neither.
    EXPECT_NE(static_cast<bool>(scene.BuildElement), static_cast<bool>(scene.BuildWindow));
    // This compares addresses, so the lookup has to return the list's own entry, not an equal
    // copy. The list itself must therefore stay in place between calls.
    EXPECT_EQ(FindGalleryScene(scene.Name), &scene);
  }
  EXPECT_EQ(FindGalleryScene("no-such-scene"), nullptr);
}

TEST_F(UiGalleryTest, SceneNameRules) {
  struct Case {
    const char* Name;
    bool Valid;
  };
  // The accepted names use lower-case ASCII letters, digits and hyphens between them. The refused
  // ones are empty, or have a capital, a space, a hyphen at either end, a slash, dots, an
  // underscore or bytes outside ASCII.
  const Case cases[] = {
      {"kit-demo", true},     {"message-box-yes-no", true}, {"toast2", true},
      {"", false},            {"Kit-demo", false},          {"kit demo", false},
      {"-kit", false},        {"kit-", false},              {"kit/demo", false},
      {"..", false},          {"kit_demo", false},          {"\xC3\xBC", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsGallerySceneName(c.Name), c.Valid) << c.Name;
}

// Every scene in both themes and two accents: it paints something, balances its clips and
// opacities, and nothing it draws leaves the client area (the screenshot would cut it off).
TEST_F(UiGalleryTest, EverySceneBuildsAndPaintsInsideItsWindow) {
  for (const GalleryScene& scene : GalleryScenes())
    for (BaseTheme theme : {BaseTheme::Dark, BaseTheme::Light})
      for (const char* accent : {"DeepPurple", "Amber"}) {
        SCOPED_TRACE(scene.Name + " " + std::string(BaseThemeName(theme)) + " " + accent);
        // The context is declared before the window built from it, so it is destroyed after that
        // window. Each combination starts with a fresh pair.
        GalleryContext context(platform, theme, accent);
        std::unique_ptr<Window> window = BuildGalleryWindow(scene, context);
        ASSERT_NE(window, nullptr);
        Headless::RecordingContext frame;
        PaintGalleryWindow(*window, 1.0f, frame);
        ASSERT_FALSE(frame.Ops.empty());
        const Size client = window->ClientSize();
        EXPECT_GT(client.Width, 0);
        EXPECT_GT(client.Height, 0);
        int clips = 0;
        int opacities = 0;
        // What is drawn outside the clip in force (a scrolled tab strip) is not seen.
        std::vector<Rect> clipStack;
        for (const DrawOp& op : frame.Ops) {
          clips += op.Type == DrawOp::Kind::PushClip ? 1 : op.Type == DrawOp::Kind::PopClip ? -1 : 0;
          if (op.Type == DrawOp::Kind::PushClip) clipStack.push_back(op.Area);
          // Popping an empty vector is undefined behaviour, so an unmatched pop is skipped here;
          // the count, then at -1, reports it below.
          if (op.Type == DrawOp::Kind::PopClip && !clipStack.empty()) clipStack.pop_back();
          opacities += op.Type == DrawOp::Kind::PushOpacity ? 1 : op.Type == DrawOp::Kind::PopOpacity ? -1 : 0;
          EXPECT_GE(clips, 0);
          EXPECT_GE(opacities, 0);
          // Pushes and pops draw nothing themselves. A clip may well be larger than the client
          // area, so their areas are left out of the bounds check.
          if (op.Type == DrawOp::Kind::PushClip || op.Type == DrawOp::Kind::PushOpacity ||
              op.Type == DrawOp::Kind::PopClip || op.Type == DrawOp::Kind::PopOpacity)
            continue;
          Rect a = op.Area;
          bool hidden = false;
          for (const Rect& clip : clipStack) {
            // An area that ends exactly where a clip begins is not hidden: it goes on with a width
            // or height of zero, and its position is still checked.
            if (a.Right() < clip.X || a.X >= clip.Right() || a.Bottom() < clip.Y || a.Y >= clip.Bottom()) {
              hidden = true;
              break;
            }
            const float left = std::max(a.X, clip.X), top = std::max(a.Y, clip.Y);
            const float right = std::min(a.Right(), clip.Right()), bottom = std::min(a.Bottom(), clip.Bottom());
            // Each clip trims what the ones before it left. An area from -20 to 50 under a clip
            // from 0 to 200 becomes 0 to 50, so its hidden part cannot fail the check.
            a = {left, top, right - left, bottom - top};
          }
          if (hidden) continue;
          EXPECT_TRUE(a.X >= -0.5f && a.Y >= -0.5f && a.Right() <= client.Width + 0.5f &&
                      a.Bottom() <= client.Height + 0.5f)
              << "op " << static_cast<int>(op.Type) << " " << op.Text << " at " << a.X << "," << a.Y << " "
              << a.Width << "x" << a.Height;
        }
        // A push that lost its pop leaves a positive count here, which the checks inside the loop
        // cannot notice.
        EXPECT_EQ(clips, 0);
        EXPECT_EQ(opacities, 0);
      }
}

// The settings scenes show the panel at the size it has in the main window (the window's
// width, below its title bar), so their pictures show what a player sees.
TEST_F(UiGalleryTest, SettingsScenesHaveThePanelsSizeInTheMainWindow) {
  GalleryContext context(platform, BaseTheme::Dark, "DeepPurple");
  std::unique_ptr<Window> main = BuildGalleryWindow(*FindGalleryScene("main-window-settings"), context);
  Headless::RecordingContext frame;
  PaintGalleryWindow(*main, 1.0f, frame);
  Element* panel = main->FindName("SettingsPanel");
  ASSERT_NE(panel, nullptr);
  const Size inWindow{panel->Bounds().Width, panel->Bounds().Height};
  // The measured size is first tied to the panel's design constants, then serves as the yardstick
  // for the scenes below.
  EXPECT_EQ(inWindow, (Size{SettingsPanel::kDesignWidth, SettingsPanel::kDesignHeight}));
  for (const char* name : {"settings-drawer", "settings-drawer-open"})
    EXPECT_EQ(FindGalleryScene(name)->ClientSize, inWindow) << name;
  // These scenes are held to the panel's width alone; their height may differ from it.
  for (const char* name : {"settings-general", "settings-analog", "settings-controllers", "settings-overlay",
                           "settings-keybindings", "settings-memory-general"})
    EXPECT_EQ(FindGalleryScene(name)->ClientSize.Width, inWindow.Width) << name;
  // The platform runs until idle after the close while the window object and its context still
  // exist, so work left by the close finds both alive.
  main->Close();
  platform.RunUntilIdle();
}

TEST_F(UiGalleryTest, ContextCarriesThemeAndAccentIntoItsOwnSettings) {
  struct Case {
    BaseTheme Theme;
    const char* Accent;
    const char* Expected;
  };
  const Case cases[] = {
      {BaseTheme::Dark, "Teal", "Teal"},
      {BaseTheme::Light, "Amber", "Amber"},
      {BaseTheme::Light, "teal", "DeepPurple"},  // not an accent name: the default accent
      {BaseTheme::Dark, "", "DeepPurple"},
  };
  for (const Case& c : cases) {
    GalleryContext context(platform, c.Theme, c.Accent);
    EXPECT_EQ(context.AccentName(), c.Expected);
    // The expected name is looked up and dereferenced at once, so that column must hold real
    // accent names.
    EXPECT_EQ(context.Accent(), *AccentColor(c.Expected));
    // The settings hold the resolved name, not the one passed in: for "teal" they say
    // "DeepPurple".
    EXPECT_EQ(context.Settings().AppAccent(), c.Expected);
    EXPECT_EQ(context.Settings().AppTheme(), BaseThemeName(c.Theme));
  }
}

TEST_F(UiGalleryTest, DemoSceneReportsClicksOfItsLiveButtonOnly) {
  const GalleryScene* scene = FindGalleryScene("kit-demo");
  ASSERT_NE(scene, nullptr);
  GalleryContext context(platform, BaseTheme::Dark, "Blue");
  std::vector<std::string> reports;
  // The line arrives as a view, so it is copied into a string that can be compared after the call
  // has returned.
  context.OnReport = [&](std::string_view line) { reports.emplace_back(line); };
  std::unique_ptr<Window> window = BuildGalleryWindow(*scene, context);
  window->Show();
  platform.RunUntilIdle();

  auto centre = [&](const char* name) {
    Element* e = window->FindName(name);
    // An ASSERT would not compile in a lambda that returns a value. A missing element is reported
    // here, and the empty rectangle then yields the point 0,0.
    EXPECT_NE(e, nullptr) << name;
    const Rect b = e ? e->Bounds() : Rect{};
    return Point{b.X + b.Width / 2, b.Y + b.Height / 2};
  };
  platform.Click(*window, centre("accent-Disabled"));
  platform.Click(*window, centre("flat-Normal"));
  EXPECT_TRUE(reports.empty());
  platform.Click(*window, centre("demo-button"));
  platform.RunUntilIdle();
  // The whole list is compared after the platform has gone idle, so a late report from the two
  // earlier clicks would fail here as well.
  EXPECT_EQ(reports, std::vector<std::string>{"clicked"});
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
