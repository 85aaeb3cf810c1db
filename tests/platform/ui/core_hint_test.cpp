// Hints and the screen cursor: a control's hint after the hint pause on the
// application's clock, hidden on leave, click, key and after the hide
// pause; the hint window's font and look; the cursor hook and scope.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/core_fixture.h"
#include "platform/ui/hintwindow.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/uidriver.h"

namespace qz {
namespace {

class HintTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    Application().SetClock([this] { return now; });
    form = new TForm(nullptr);
    form->SetBounds(100, 100, 300, 200);
    form->SetShowHint(true);
    btn = new TButton(form);
    btn->SetName("btnOk");
    btn->SetBounds(10, 10, 75, 25);
    btn->SetHint("确定");
    btn->SetParent(form);
    edit = new test::TTypingBox(form, form, "edCode", 120);
    edit->SetHint("[F2]品号信息查询");
    plain = new TButton(form);
    plain->SetName("btnPlain");
    plain->SetBounds(10, 100, 75, 25);
    plain->SetParent(form);  // no hint of its own, nor the form's
    ui = std::make_unique<TUiDriver>(*form);
    ui->Show();
  }
  void TearDown() override {
    ui.reset();
    delete form;
    CoreTest::TearDown();
  }
  // Lets time pass and runs what is due.
  int After(int ms) {
    now += ms;
    return Application().Idle();
  }
  THintWindow& Hint() { return Application().HintWindow(); }

 public:  // the cases' table reaches the fixture
  int64_t now = 1000;
  TForm* form = nullptr;
  TButton* btn = nullptr;
  TButton* plain = nullptr;
  test::TTypingBox* edit = nullptr;
  std::unique_ptr<TUiDriver> ui;
};

TEST_F(HintTest, ShowsAfterThePauseBelowThePointerAndHidesAfterTheHidePause) {
  ui->Hover("btnOk", TPoint{5, 5});
  EXPECT_EQ(Application().Idle(), 500);  // the whole pause is still to come
  EXPECT_EQ(After(499), 1);
  EXPECT_FALSE(Hint().Visible());
  EXPECT_EQ(After(1), 2500);  // up now; the hide pause is what waits next
  ASSERT_TRUE(Hint().Visible());
  EXPECT_EQ(Hint().Text(), "确定");
  EXPECT_EQ(Hint().Control(), btn);
  TPoint pointer = btn->ClientToScreen(TPoint{5, 5});
  EXPECT_EQ(Hint().BoundsRect().Left, pointer.X);
  EXPECT_EQ(Hint().BoundsRect().Top, pointer.Y + 20);
  // Moving inside the control keeps it.
  ui->Hover("btnOk", TPoint{30, 12});
  EXPECT_TRUE(Hint().Visible());
  EXPECT_EQ(After(2500), -1);
  EXPECT_FALSE(Hint().Visible());
  // It does not come back for the same control while the pointer rests.
  EXPECT_EQ(After(5000), -1);
  EXPECT_FALSE(Hint().Visible());
}

TEST_F(HintTest, ClickKeyAndLeaveHideTheHint) {
  struct Case {
    const char* name;
    void (*act)(HintTest&);
  } cases[] = {
      {"click", [](HintTest& t) { t.ui->Click("btnOk"); }},
      {"key", [](HintTest& t) { t.ui->Press(VK_SHIFT); }},
      {"leave", [](HintTest& t) { Application().MouseLeave(t.form); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui->Hover("btnPlain");  // somewhere else first, so btnOk is a new control
    ui->Hover("btnOk");
    After(500);
    ASSERT_TRUE(Hint().Visible());
    c.act(*this);
    EXPECT_FALSE(Hint().Visible());
    After(1000);
    EXPECT_FALSE(Hint().Visible());  // stays away while the pointer rests there
  }
}

TEST_F(HintTest, NextControlAfterAShownHintWaitsOnlyTheShortPause) {
  ui->Hover("btnOk");
  After(500);
  ASSERT_TRUE(Hint().Visible());
  ui->Hover("edCode");
  EXPECT_FALSE(Hint().Visible());
  EXPECT_EQ(After(50), 2500);
  EXPECT_EQ(Hint().Text(), "[F2]品号信息查询");
  // From a control without a hint, the full pause again.
  ui->Hover("btnPlain");
  EXPECT_EQ(After(0), -1);
  ui->Hover("btnOk");
  EXPECT_EQ(After(50), 450);
}

TEST_F(HintTest, NoHintWithoutTextOrWhenHintsAreOff) {
  ui->Hover("btnPlain");
  EXPECT_EQ(After(1000), -1);
  EXPECT_FALSE(Hint().Visible());

  form->SetShowHint(false);  // the controls follow their parent
  ui->Hover("btnOk");
  EXPECT_EQ(After(1000), -1);
  form->SetShowHint(true);
  Application().SetShowHint(false);
  ui->Hover("edCode");
  EXPECT_EQ(After(1000), -1);
  EXPECT_FALSE(Hint().Visible());
  Application().SetShowHint(true);
}

TEST_F(HintTest, AHiddenOrFreedControlTakesItsHintAway) {
  ui->Hover("btnOk");
  After(500);
  ASSERT_TRUE(Hint().Visible());
  btn->Hide();
  After(1);
  EXPECT_FALSE(Hint().Visible());
  btn->Show();
  ui->Hover("edCode");
  After(500);
  ASSERT_TRUE(Hint().Visible());
  delete edit;
  EXPECT_FALSE(Hint().Visible());
  EXPECT_EQ(After(1), -1);
}

TEST_F(HintTest, WindowKeepsTheFontItWasMadeWithUntilHintsAreSwitchedOverAndBack) {
  // What the code converter relies on: a new hint font takes effect only
  // when the application makes its hint window again.
  Screen().HintFont()->SetCharset(136);
  ui->Hover("btnOk");
  After(500);
  EXPECT_NE(Hint().Font().Charset(), 136);
  Application().SetShowHint(false);
  Application().SetShowHint(true);
  EXPECT_EQ(Hint().Font().Charset(), 136);
  Screen().HintFont()->SetCharset(1);
}

TEST_F(HintTest, ClassicLookAndTheScreenEdge) {
  ui->Hover("btnOk");
  After(500);
  TBitmap bmp;
  ASSERT_TRUE(Hint().RenderToBitmap(bmp));
  TRect r = Hint().BoundsRect();
  EXPECT_EQ(bmp.Width(), r.Width());
  TSize text = MeasureText(Hint().Font(), "确定");
  EXPECT_EQ(r.Width(), text.cx + 8);  // frame, margins
  EXPECT_EQ(r.Height(), text.cy + 4);
  EXPECT_EQ(bmp.Canvas().GetPixel(0, 0), clBlack);
  EXPECT_EQ(bmp.Canvas().GetPixel(r.Width() - 1, r.Height() - 1), clBlack);
  EXPECT_EQ(bmp.Canvas().GetPixel(1, 1), TColor(0xE1FFFF));  // info yellow
  bool ink = false;
  for (int x = 3; x < r.Width() - 1; ++x)
    for (int y = 3; y < r.Height() - 1; ++y) ink |= bmp.Canvas().GetPixel(x, y) == clBlack;
  EXPECT_TRUE(ink);

  // Near the screen's right and bottom edges the hint stays on the screen.
  form->SetBounds(Screen().Width() - 90, Screen().Height() - 60, 90, 60);
  btn->SetBounds(0, 0, 90, 30);
  Application().MouseLeave(form);
  ui->Hover("btnOk", TPoint{80, 25});
  After(500);
  r = Hint().BoundsRect();
  EXPECT_LE(r.Right, Screen().Width());
  EXPECT_LE(r.Bottom, Screen().Height());
  EXPECT_LT(r.Bottom, btn->ClientToScreen(TPoint{80, 25}).Y + 1);  // above the pointer
}

TEST_F(HintTest, CursorScopeSetsTheHourglassAndTheHookSeesEveryChange) {
  std::vector<TCursor> seen;
  Screen().SetCursorHook([&](TCursor c) { seen.push_back(c); });
  {
    TCursorScope busy;
    EXPECT_EQ(Screen().Cursor(), crHourGlass);
    {
      TCursorScope nested;  // nesting keeps the hourglass, one hook call only
    }
    EXPECT_EQ(Screen().Cursor(), crHourGlass);
  }
  try {
    TCursorScope busy;
    throw std::runtime_error("call failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Screen().Cursor(), crDefault);
  EXPECT_EQ(seen, (std::vector<TCursor>{crHourGlass, crDefault, crHourGlass, crDefault}));
  Screen().SetCursorHook(nullptr);
}

}  // namespace
}  // namespace qz
