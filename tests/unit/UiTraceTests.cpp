// The UI observer: what the kit reports to the one the host installed (windows' named
// elements, named texts, closing, live timers), and the test trace's lines made from it, as
// the real-window tests read them.
#include <string>
#include <vector>

#include "app/UiTrace.h"
#include "tests/unit/UiKitTestSupport.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Panels.h"

namespace Korvalin::Ui::Testing {
namespace {

// Keeps every report as the trace's lines.
class RecordedTrace {
 public:
  RecordedTrace() { InstallUiObserver(&trace_); }
  ~RecordedTrace() { InstallUiObserver(nullptr); }
  std::vector<std::string> Take() { return std::move(writes_); }

 private:
  std::vector<std::string> writes_;
  UiTrace trace_{[this](std::string_view lines) { writes_.emplace_back(lines); }};
};

class UiTraceTest : public UiKitTest {};

TEST_F(UiTraceTest, AWindowReportsItsVisibleNamedElementsInScreenPixelsOnceEachTimeTheyChange) {
  RecordedTrace trace;
  auto window = std::make_unique<Window>(platform);
  window->Title.Set("Korvalin settings");
  window->CenterOnScreen = false;
  window->SetPosition({100, 40});
  window->Width.Set(300);
  window->Height.Set(200);
  window->Padding.Set(Thickness{10, 20, 0, 0});
  auto& panel = window->SetContent(std::make_unique<StackPanel>());
  auto& first = panel.Add(std::make_unique<Border>());
  first.Name = "first";
  first.Height.Set(30);
  auto& hidden = panel.Add(std::make_unique<Border>());
  hidden.Name = "hidden";
  hidden.Height.Set(5);
  hidden.IsVisible.Set(false);
  panel.Add(std::make_unique<Border>()).Height.Set(10);  // unnamed: not reported
  auto& second = panel.Add(std::make_unique<Border>());
  second.Name = "second";
  second.Height.Set(25);
  window->Show();
  platform.RunUntilIdle();
  // x y: the window's place plus the element's in the client area; the hidden one is left out.
  EXPECT_EQ(trace.Take(), (std::vector<std::string>{"element first 110 60 290 30 Korvalin settings\n"
                                                    "element second 110 100 290 25 Korvalin settings\n"}));

  window->InvalidateRender();  // drawn again, nothing moved: nothing reported
  platform.RunUntilIdle();
  EXPECT_TRUE(trace.Take().empty());

  hidden.IsVisible.Set(true);
  platform.RunUntilIdle();
  EXPECT_EQ(trace.Take(), (std::vector<std::string>{"element first 110 60 290 30 Korvalin settings\n"
                                                    "element hidden 110 90 290 5 Korvalin settings\n"
                                                    "element second 110 105 290 25 Korvalin settings\n"}));

  window->Close();
  EXPECT_EQ(trace.Take(), (std::vector<std::string>{"closed Korvalin settings\n"}));
}

TEST_F(UiTraceTest, NamedTextsAreReportedWhenDrawnWithNewTextAndTimersWhenTheirCountChanges) {
  RecordedTrace trace;
  TextBlock* status = nullptr;
  auto text = std::make_unique<TextBlock>("No controller");
  auto window = MakeWindow(std::move(text), 400, 300, &status);
  EXPECT_EQ(trace.Take(), (std::vector<std::string>{}));  // unnamed
  status->Name = "status-line";
  status->Text.Set("Controller connected");
  platform.RunUntilIdle();
  // The text as it is drawn, then the window's elements once it has been drawn (centred on
  // the headless screen, no title).
  EXPECT_EQ(trace.Take(), (std::vector<std::string>{"text status-line Controller connected\n",
                                                    "element status-line 760 370 400 300 \n"}));
  window->InvalidateRender();
  platform.RunUntilIdle();
  EXPECT_TRUE(trace.Take().empty());

  TimerHandle periodic = dispatcher.StartTimer(10ms, [] {}, true);
  TimerHandle once = dispatcher.StartTimer(20ms, [] {}, false);
  Advance(25ms);  // the one-shot fired and is gone
  periodic.Cancel();
  Advance(30ms);
  EXPECT_EQ(trace.Take(), (std::vector<std::string>{"ui timers 1\n", "ui timers 2\n", "ui timers 1\n",
                                                    "ui timers 0\n"}));
}

TEST_F(UiTraceTest, NothingIsGatheredWithoutAnObserver) {
  std::vector<std::string> writes;
  UiTrace trace([&](std::string_view lines) { writes.emplace_back(lines); });  // made, not installed
  auto text = std::make_unique<TextBlock>("x");
  text->Name = "named";
  auto window = MakeWindow(std::move(text));
  window->Close();
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(InstalledUiObserver(), nullptr);
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
