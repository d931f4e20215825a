// The layout check over every window and page of the desktop UI (each gallery scene) on the
// headless backend with the wide proportional text metrics, in both themes, at 100 % and
// 150 %: nothing overruns its box or overlaps its neighbour, and the pointer reaches every
// control the keyboard reaches. And the check itself, on small windows with each fault.
#include <gtest/gtest.h>

#include <string>

#include "tests/gallery/Gallery.h"
#include "tests/gallery/LayoutCheck.h"
#include "ui/kit/Containers.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Inputs.h"
#include "UiKitTestSupport.h"

namespace Korvalin::Ui::Testing {
namespace {

class UiLayoutCheckTest : public UiKitTest {
 protected:
  void SetUp() override { platform.ProportionalText = true; }

  std::vector<LayoutProblem> Check(std::unique_ptr<Element> content, float w, float h) {
    window_ = MakeWindow(std::move(content), w, h);
    return CheckLayout(*window_);
  }
  std::unique_ptr<Window> window_;
};

TEST_F(UiLayoutCheckTest, EveryWindowAndPageFitsInBothThemesAtBothScales) {
  for (const GalleryScene& scene : GalleryScenes())
    for (BaseTheme theme : {BaseTheme::Dark, BaseTheme::Light})
      for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scene.Name + " " + std::string(BaseThemeName(theme)) + " " + std::to_string(scale));
        platform.ScaleFactor = scale;
        GalleryContext context(platform, theme, "DeepPurple");
        std::unique_ptr<Window> window = BuildGalleryWindow(scene, context);
        Headless::RecordingContext frame;
        PaintGalleryWindow(*window, scale, frame);
        const auto problems = CheckLayout(*window);
        EXPECT_TRUE(problems.empty()) << DescribeProblems(problems);
        window->Close();
        platform.RunUntilIdle();
      }
}

// Each fault the check looks for, in a window made to show it, and a tidy one with none.
TEST_F(UiLayoutCheckTest, FindsEachKindOfFault) {
  struct Case {
    const char* Fault;
    std::function<std::unique_ptr<Element>()> Build;
    const char* Expected;  // the start of the one problem; empty: none
  };
  const Case cases[] = {
      {"tidy",
       [] {
         auto stack = std::make_unique<StackPanel>();
         stack->Emplace<TextBlock>("Short");
         stack->Emplace<CheckBox>().SetText("Box");
         return stack;
       },
       ""},
      {"a text wider than its box",
       [] {
         auto grid = std::make_unique<Grid>();
         grid->SetColumns({GridLength::Pixels(40), GridLength::Star()});
         grid->Emplace<TextBlock>("Move Backward");
         return grid;
       },
       "text wider than its box"},
      {"two texts on top of each other",
       [] {
         auto grid = std::make_unique<Grid>();
         grid->Emplace<TextBlock>("One");
         grid->Emplace<TextBlock>("Two");
         return grid;
       },
       "overlap"},
      {"a label running under a neighbour's control",
       [] {
         auto dock = std::make_unique<DockPanel>();
         auto& label = dock->Emplace<TextBlock>("Override Xinput library");
         label.Width.Set(60);
         DockPanel::SetDock(label, Dock::Left);
         dock->Emplace<CheckBox>();
         return dock;
       },
       "text wider than its box"},
      {"a button under a surface that takes its clicks",
       [] {
         auto grid = std::make_unique<Grid>();
         grid->Emplace<Button>("OK");
         grid->Emplace<Border>().Background.Set(Color::FromRgb(0x303030));
         return grid;
       },
       "out of reach"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fault);
    const auto problems = Check(c.Build(), 200, 120);
    if (std::string(c.Expected).empty()) {
      EXPECT_TRUE(problems.empty()) << DescribeProblems(problems);
      continue;
    }
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.front().What.rfind(c.Expected, 0), 0u) << DescribeProblems(problems);
  }
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
