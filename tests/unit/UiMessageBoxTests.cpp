// The program's message box on the headless backend: the size rule, the button sets and their
// results, the adapted title bar, the owner rule and the modal owner, and the box that keeps
// itself alive until its close has been reported.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/gallery/LayoutCheck.h"
#include "tests/unit/UiKitTestSupport.h"
#include "ui/MessageBox.h"

namespace Korvalin::Ui::Testing {
namespace {

// Drives message boxes through the headless platform and checks their size, buttons, results and
// owner. A typical test opens a box with ShowBox, clicks it or calls its handler, then runs the
// platform until idle, because the answer arrives as a posted step after the close. The callback
// stores that answer in the fixture. The list of open boxes and the default owner outlive a single
// test, so the destructor has to reset both.
class UiMessageBox : public UiKitTest {
 protected:
  ~UiMessageBox() override {
    // Boxes live in a process-wide list until their close is reported: none may outlive
    // this test's platform.
    while (MessageBox::OpenCount() > 0) {
      // Close alone does not shorten the list; the posted report does. The platform therefore has
      // to run inside the loop, or OpenCount would stay above zero. The callbacks write to this
      // fixture, whose members are still alive in the destructor body.
      MessageBox::OpenBox(0)->Close();
      platform.RunUntilIdle();
    }
    // The default owner is a raw pointer to a window that a test body owned, so it must not be
    // left for the next test.
    MessageBox::SetDefaultOwner(nullptr);
  }

  std::optional<MessageBoxResult> result;
  // Counts callback runs, so that a result reported twice shows up even when both values are the
  // same.
  int reports = 0;

  // Opens a box and returns the newest entry of the open list, which is kept in opening order.
  // Layout is brought up to date so that button bounds can be clicked straight away. The reference
  // is good only until the box's close has been reported.
  MessageBox& ShowBox(MessageBoxButton buttons, Window* owner = nullptr,
                      std::string message = "Are you sure?", std::string title = "Question") {
    MessageBox::Show(std::move(message), std::move(title), buttons, owner, [this](MessageBoxResult r) {
      result = r;
      ++reports;
    });
    platform.RunUntilIdle();
    MessageBox* box = MessageBox::OpenBox(MessageBox::OpenCount() - 1);
    box->UpdateLayout();
    return *box;
  }
  static Point Centre(const Element& e) {
    const Rect b = e.Bounds();
    return {b.X + b.Width / 2, b.Y + b.Height / 2};
  }
};

TEST_F(UiMessageBox, BeforeTheMainWindowExistsABoxStandsAloneAndAnswersOk) {
  MessageBox& box = ShowBox(MessageBoxButton::Ok, nullptr, "Another instance of Tallyrig is already open",
                            "Already running");
  // An assert rather than an expect, because the lines below index the first window.
  ASSERT_EQ(platform.AllWindows().size(), 1u);
  EXPECT_EQ(platform.AllWindows()[0]->Options.Owner, nullptr);
  EXPECT_TRUE(platform.AllWindows()[0]->Shown);
  EXPECT_FALSE(platform.AllWindows()[0]->Options.SystemChrome);
  EXPECT_FALSE(platform.AllWindows()[0]->Options.Resizable);
  EXPECT_EQ(platform.AllWindows()[0]->Title, "Already running");
  platform.Click(box, Centre(box.OkButton()));
  EXPECT_FALSE(result);  // reported as a posted step after the close
  platform.RunUntilIdle();
  EXPECT_EQ(result, MessageBoxResult::OK);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(MessageBox::OpenCount(), 0u);
  EXPECT_TRUE(platform.AllWindows().empty());
}

TEST_F(UiMessageBox, IsSizedToItsTextAndCentredOnTheScreen) {
  // The headless text is 0.5 em per character and 1.25 em per line; the message is 14 high.
  struct Case {
    std::string Message;
    float TextWidth;  // the text block's desired width, its margins of 10 included
    int Lines;
  };
  const std::string word = "abcdefghi ";  // 10 characters, 70 wide
  std::string words;
  for (int i = 0; i < 30; ++i) words += word;
  // Wrapped at 400: five words a line (349 with the space, the line ends before it).
  for (const Case& c : {Case{"Hello", 5 * 7 + 20, 1}, Case{"Restart required", 16 * 7 + 20, 1},
                        Case{words, 49 * 7 + 20, 6}, Case{std::string(120, 'x'), 57 * 7 + 20, 3}}) {
    SCOPED_TRACE(c.Message);
    MessageBox box(platform, c.Message, "Title", MessageBoxButton::Ok);
    EXPECT_EQ(box.MessageText().DesiredSize().Width, c.TextWidth);
    EXPECT_EQ(box.MessageText().Layout().Lines.size(), static_cast<size_t>(c.Lines));
    // The title bar ("Title" and the close button) is wider than a short text.
    EXPECT_EQ(box.Width.Get(), std::max(c.TextWidth + 40, box.GetTitleBar().DesiredSize().Width));
    EXPECT_EQ(box.Height.Get(), c.Lines * 17.5f + 20 + 100);
    EXPECT_LE(box.Width.Get(), 460);
  }
  MessageBox& shown = ShowBox(MessageBoxButton::Ok, nullptr, "Hello");
  const PixelRect r = platform.Of(shown).Rect;
  EXPECT_EQ(r.Width, std::lround(shown.Width.Get()));
  EXPECT_EQ(r.Height, 138);  // 137.5 rounded
  EXPECT_EQ(r.X, (1920 - r.Width) / 2);
  EXPECT_EQ(r.Y, (1040 - r.Height) / 2);
}

// A short message is as wide as its button row or its title where they are wider than the
// text: every button and the title show whole, in the wide faces too.
TEST_F(UiMessageBox, AShortMessageIsWideEnoughForItsButtonsAndTitle) {
  platform.ProportionalText = true;
  struct Case {
    const char* Message;
    const char* Title;
    MessageBoxButton Buttons;
  };
  for (const Case& c : {Case{"Quit?", "Korvalin", MessageBoxButton::YesNoCancel},
                        Case{"Ok", "Korvalin", MessageBoxButton::OkCancel},
                        Case{"Hi", "A rather long title for a message", MessageBoxButton::Ok}}) {
    SCOPED_TRACE(c.Message);
    MessageBox box(platform, c.Message, c.Title, c.Buttons);
    box.Window::Show();
    platform.RunUntilIdle();
    const auto problems = CheckLayout(box);
    EXPECT_TRUE(problems.empty()) << DescribeProblems(problems);
    EXPECT_GT(box.Width.Get(), box.MessageText().DesiredSize().Width + MessageBox::kExtraWidth);
    box.Close();
    platform.RunUntilIdle();
  }
}

TEST_F(UiMessageBox, EachButtonSetShowsItsButtonsAndEachButtonItsResult) {
  struct Case {
    // Kept as an int so that the table can also hold 4 and -1, for which the box has no buttons at
    // all.
    int Set;
    std::vector<std::string> Shown;  // left to right
    std::vector<MessageBoxResult> Results;
  };
  using R = MessageBoxResult;
  for (const Case& c : {Case{0, {"OK"}, {R::OK}}, Case{1, {"OK", "Cancel"}, {R::OK, R::Cancel}},
                        Case{2, {"Yes", "No"}, {R::Yes, R::No}},
                        Case{3, {"Yes", "No", "Cancel"}, {R::Yes, R::No, R::Cancel}},
                        Case{4, {}, {}}, Case{-1, {}, {}}}) {
    SCOPED_TRACE(c.Set);
    // Runs one pass more than there are results: the extra pass closes the box from the title bar
    // and expects None. A set without buttons gets only that pass.
    for (size_t pick = 0; pick <= c.Results.size(); ++pick) {
      // Clears the previous answer, which could otherwise satisfy the check if this box reported
      // nothing.
      result.reset();
      MessageBox& box = ShowBox(static_cast<MessageBoxButton>(c.Set));
      std::vector<Button*> shown;
      for (Button* b : {&box.OkButton(), &box.YesButton(), &box.NoButton(), &box.CancelButton()})
        if (b->IsVisible.Get()) shown.push_back(b);
      std::vector<std::string> captions;
      for (Button* b : shown) captions.push_back(static_cast<TextBlock*>(b->Content())->Text.Get());
      EXPECT_EQ(captions, c.Shown);
      if (pick < shown.size())
        platform.Click(box, Centre(*shown[pick]));
      else
        platform.Click(box, Centre(box.GetTitleBar().CloseButton()));  // the title bar's close
      platform.RunUntilIdle();
      EXPECT_EQ(result, pick < c.Results.size() ? c.Results[pick] : R::None);
      EXPECT_EQ(MessageBox::OpenCount(), 0u);
    }
  }
  // Pins the numeric values, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(MessageBoxResult::Yes), 3);
  EXPECT_EQ(static_cast<int>(MessageBoxResult::No), 4);
  EXPECT_EQ(static_cast<int>(MessageBoxResult::None), 0);
}

TEST_F(UiMessageBox, TheTitleBarShowsTheTitleWithoutIconSettingsOrMinimise) {
  MessageBox& box = ShowBox(MessageBoxButton::YesNo, nullptr, "Reset all settings?", "Reset");
  TitleBar& bar = box.GetTitleBar();
  EXPECT_EQ(box.FindName("TitleBar"), &bar);
  EXPECT_EQ(box.FindName("ContentWrapper"), box.Content());
  EXPECT_EQ(box.FindName("MessageText"), &box.MessageText());
  EXPECT_FALSE(bar.IsSeamless());
  EXPECT_FALSE(bar.WindowIcon().IsVisible.Get());
  EXPECT_FALSE(bar.SettingsButton().IsVisible.Get());
  EXPECT_FALSE(bar.MinimizeButton().IsVisible.Get());
  EXPECT_TRUE(bar.CloseButton().IsVisible.Get());
  EXPECT_EQ(bar.SystemChromeTitle().Text.Get(), "Reset");
  EXPECT_EQ(bar.SystemChromeTitle().Margin.Get(), (Thickness{10, 0, 0, 0}));
  // With the icon hidden, the title starts at its own left margin of 10.
  EXPECT_EQ(bar.SystemChromeTitle().Bounds().X, 10);
  box.OnNoClick();
  platform.RunUntilIdle();
  EXPECT_EQ(result, MessageBoxResult::No);
}

TEST_F(UiMessageBox, AnOwnedBoxIsModalToTheGivenOwnerElseToTheDefaultOne) {
  auto main = MakeWindow(std::make_unique<Grid>());
  auto other = MakeWindow(std::make_unique<Grid>());
  // The default stays set for both cases: the first passes no owner and falls back to main, the
  // second shows that a given owner wins over it.
  MessageBox::SetDefaultOwner(main.get());
  struct Case {
    Window* Given;
    Window* Owner;
  };
  for (const Case c : {Case{nullptr, main.get()}, Case{other.get(), other.get()}}) {
    result.reset();
    MessageBox& box = ShowBox(MessageBoxButton::OkCancel, c.Given);
    EXPECT_EQ(platform.Of(box).Options.Owner, c.Owner->Backend());
    // The owner takes no input while the box is open; after the answer it must be enabled and
    // active again.
    EXPECT_FALSE(platform.Of(*c.Owner).Enabled);
    platform.Click(box, Centre(box.CancelButton()));
    platform.RunUntilIdle();
    EXPECT_EQ(result, MessageBoxResult::Cancel);
    EXPECT_TRUE(platform.Of(*c.Owner).Enabled);
    EXPECT_TRUE(c.Owner->IsActive.Get());
  }
}

TEST_F(UiMessageBox, TwoBoxesAtOnceEachReportTheirOwnResult) {
  std::vector<MessageBoxResult> results;
  auto record = [&](MessageBoxResult r) { results.push_back(r); };
  MessageBox::Show("first", "A", MessageBoxButton::YesNo, nullptr, record);
  MessageBox::Show("second", "B", MessageBoxButton::Ok, nullptr, record);
  MessageBox::Show("third", "C", MessageBoxButton::Ok, nullptr, nullptr);  // nobody listens
  platform.RunUntilIdle();
  ASSERT_EQ(MessageBox::OpenCount(), 3u);
  // Indexes shift as boxes go: closing B turns A, B, C into A, C, and closing A then leaves C at
  // index 0.
  MessageBox::OpenBox(1)->OnOkClick();
  platform.RunUntilIdle();
  MessageBox::OpenBox(0)->OnYesClick();
  platform.RunUntilIdle();
  MessageBox::OpenBox(0)->OnOkClick();  // the third, now first
  platform.RunUntilIdle();
  // Results come in closing order, not opening order, and the box with a null callback adds
  // nothing.
  EXPECT_EQ(results, (std::vector<MessageBoxResult>{MessageBoxResult::OK, MessageBoxResult::Yes}));
  EXPECT_EQ(MessageBox::OpenCount(), 0u);
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
