// Where the selection panel puts its inner controls, when it does so again,
// how inner events reach the panel, and how the panel looks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "controls/btchkbox.h"
#include "controls/f2button.h"
#include "controls/selectpnl.h"
#include "controls/selectpnl_fixture.h"
#include "platform/ui/canvas.h"
#include "platform/ui/render.h"
#include "platform/ui/rtti.h"

namespace qz::test {
namespace {

int Right(const TControl* c) {
  return c->Left() + c->Width();
}
int CaptionHeight(const TSelectPanel* p) {
  return MeasureText(*p->Font(), p->Caption()).cy;
}

// The one-line range: every control on one row, left to right with the
// fixed gaps, both edits equally wide, the last button at the pane's edge.
void ExpectOneLine(const TSelectPanel* p) {
  // Every control in the row is centred on the pane's height using the begin edit's height and
  // integer division.
  const TControl* row[] = {p->lblBegin, p->edBegin, p->btnBegin, p->lblFinal, p->edFinal, p->btnFinal};
  for (const TControl* c : row)
    EXPECT_EQ(c->Top(), (p->pnlRange->Height() - p->edBegin->Height()) / 2) << c->Name();
  EXPECT_EQ(p->lblBegin->Left(), 2);
  // Only the begin label is 1 pixel from its edit; every other gap in the row is 2.
  EXPECT_EQ(p->edBegin->Left(), Right(p->lblBegin) + 1);
  EXPECT_EQ(p->btnBegin->Left(), Right(p->edBegin) + 2);
  EXPECT_EQ(p->lblFinal->Left(), Right(p->btnBegin) + 2);
  EXPECT_EQ(p->edFinal->Left(), Right(p->lblFinal) + 2);
  EXPECT_EQ(p->btnFinal->Left(), Right(p->edFinal) + 2);
  EXPECT_EQ(p->edBegin->Width(), p->edFinal->Width());
  // Half of an odd free width is lost to rounding.
  int slack = p->pnlRange->Width() - Right(p->btnFinal);
  EXPECT_TRUE(slack == 0 || slack == 1) << slack;
}

TEST_F(SelectPanelTest, NewRangePanelLaysOutOnOneLine) {
  EXPECT_EQ(panel->Width(), 353);
  EXPECT_EQ(panel->Height(), 45);
  // The range pane starts 3 pixels below the caption text. It is inset 2 on the left, 3 on the
  // right and 3 at the bottom: 353 - 2 - 1 - 2 = 348 wide.
  int top = CaptionHeight(panel) + 3;
  EXPECT_EQ(panel->pnlRange->BoundsRect(), Bounds(2, top, 353 - 2 - 1 - 2, 45 - top - 1 - 2));
  // The list pane shares that rectangle, and the range style puts the range pane in front of it.
  EXPECT_EQ(panel->pnlList->BoundsRect(), panel->pnlRange->BoundsRect());
  EXPECT_EQ(panel->pnlRange->Parent()->ControlList().back(), panel->pnlRange);  // in front
  // Both captions go through the same conversion from code page 936, so they are compared as UTF-8
  // text.
  EXPECT_EQ(Utf8(panel->lblBegin->Caption()), Utf8("起"));
  EXPECT_EQ(Utf8(panel->lblFinal->Caption()), Utf8("止"));
  EXPECT_GT(panel->edBegin->Width(), 100);
  ExpectOneLine(panel);

  // Without lookup buttons the edits take their room (half of 2 x (23 + 2) each).
  int withButtons = panel->edBegin->Width();
  panel->SetCanOpenWin(false);
  EXPECT_EQ(panel->edBegin->Width(), withButtons + 25);
  EXPECT_EQ(panel->edFinal->Width(), panel->edBegin->Width());
  // The 2 pixel gap before the missing button and the 2 after it leave 4 pixels between the begin
  // edit and the end label.
  EXPECT_EQ(panel->lblFinal->Left(), Right(panel->edBegin) + 4);
}

TEST_F(SelectPanelTest, ResizeAndFontChangeLayOutAtOnce) {
  int before = panel->edBegin->Width();
  panel->SetWidth(453);
  // The 100 extra pixels of width are shared by the two edits, 50 each.
  EXPECT_EQ(panel->edBegin->Width(), before + 50);
  ExpectOneLine(panel);

  int labelBefore = panel->lblBegin->Width();
  panel->Font()->SetHeight(-20);
  EXPECT_GT(panel->lblBegin->Width(), labelBefore);
  // A bigger font makes the caption taller, and the range pane moves down with it at once.
  EXPECT_EQ(panel->pnlRange->Top(), CaptionHeight(panel) + 3);
  ExpectOneLine(panel);
}

TEST_F(SelectPanelTest, VerticalAndUserChoiceRangeUseTwoLines) {
  TStringList begin{"From", "From (2)"};
  panel->SetBeginWords(&begin);
  EXPECT_EQ(panel->lblBegin->Caption(), "From");
  // The vertical layout takes the second word and the one-line layout the first.
  panel->SetUseVertical(true);
  EXPECT_EQ(panel->lblBegin->Caption(), "From (2)");

  panel->SetStyle(sp_UserChoice);
  TSelectPanel* p = panel;
  EXPECT_TRUE(p->chkChoice->Visible());
  EXPECT_EQ(p->chkChoice->Left(), 16);
  // The check box is indented 16, sits 1 pixel under the caption, and is 2 pixels taller than its
  // text.
  EXPECT_EQ(p->chkChoice->Top(), CaptionHeight(p) + 1);
  int chkText = MeasureText(*p->chkChoice->Font(), p->chkChoice->Caption()).cy;
  EXPECT_EQ(p->chkChoice->Height(), chkText + 2);
  int top = p->chkChoice->Top() + chkText + 2;
  EXPECT_EQ(p->pnlRange->BoundsRect(), Bounds(2, top, p->Width() - 4, p->Height() - top - 2));
  // Range below the check box, on two lines.
  int a = (p->pnlRange->Height() - p->edBegin->Height() - p->edFinal->Height()) / 3;
  EXPECT_EQ(p->lblBegin->Top(), a);
  // In two lines the gap from label to edit is 2, and the begin button ends 1 pixel inside the
  // pane.
  EXPECT_EQ(p->edBegin->Left(), Right(p->lblBegin) + 2);
  EXPECT_EQ(Right(p->btnBegin), p->pnlRange->Width() - 1);
  EXPECT_EQ(p->lblFinal->Top(), a + a + p->edBegin->Height());
  EXPECT_EQ(p->lblFinal->Left(), p->lblBegin->Left());
  EXPECT_EQ(p->edFinal->BoundsRect(),
            Bounds(p->edBegin->Left(), p->lblFinal->Top(), p->edBegin->Width(), p->edBegin->Height()));
  EXPECT_EQ(p->btnFinal->Left(), p->btnBegin->Left());
  EXPECT_EQ(p->btnFinal->Top(), p->lblFinal->Top());

  // One word serves both layouts; no words keep the label as it is.
  TStringList one{"Start"};
  p->SetBeginWords(&one);
  EXPECT_EQ(p->lblBegin->Caption(), "Start");
  TStringList none;
  p->SetBeginWords(&none);
  EXPECT_EQ(p->lblBegin->Caption(), "Start");
}

TEST_F(SelectPanelTest, ListLayoutStacksTheButtonsBesideTheList) {
  panel->SetStyle(sp_Discrete);
  TSelectPanel* p = panel;
  EXPECT_EQ(p->pnlList->Parent()->ControlList().back(), p->pnlList);
  // The list fills the pane except 26 pixels at the right for the 23 pixel buttons. The buttons
  // start 2 pixels past the list and stack at tops 0, 23 and 46.
  EXPECT_EQ(p->lvList->BoundsRect(), Bounds(0, 0, p->pnlList->Width() - 23 - 3, p->pnlList->Height()));
  EXPECT_EQ(p->btnList->Left(), p->lvList->Width() + 2);
  EXPECT_EQ(p->btnList->Top(), 0);
  EXPECT_EQ(p->btnDelete->BoundsRect(), Bounds(p->btnList->Left(), 23, 23, 23));
  EXPECT_EQ(p->btnClear->BoundsRect(), Bounds(p->btnList->Left(), 46, 23, 23));
}

// A panel set up while a form is built (size, style, words and font, as a
// form's description and code set them) is laid out once the form is
// complete, exactly as the same panel set up after.
TEST_F(SelectPanelTest, PanelSetUpWhileAFormIsBuiltEndsLaidOutAsOneSetUpAfter) {
  auto setUp = [this](TSelectPanel* p, TSelectStyle style) {
    p->SetCaption("选择日期");
    p->SetParent(form);
    p->SetBounds(8, 60, 353, 45);
    p->SetStyle(style);
    TStringList begin{"From", "From (2)"};
    p->SetBeginWords(&begin);
    p->Font()->SetHeight(-16);
    // The second SetBounds comes after the style, words and font, so a deferred layout must still
    // reach the final 420 by 96 size.
    p->SetBounds(8, 60, 420, 96);
  };
  auto inner = [](const TSelectPanel* p) {
    return std::vector<const TControl*>{p->chkChoice, p->pnlRange,  p->lblBegin, p->edBegin, p->btnBegin,
                                        p->lblFinal,  p->edFinal,   p->btnFinal, p->pnlList, p->lvList,
                                        p->btnList,   p->btnDelete, p->btnClear};
  };
  for (TSelectStyle style : {sp_Range, sp_Discrete, sp_UserChoice}) {
    SCOPED_TRACE(int(style));
    TSelectPanel* built = nullptr;
    {
      // While the scope lives, the panel is built as part of a form. Once the scope closes, its
      // layout must match the panel set up after it.
      TFormBuildScope building;
      built = new TSelectPanel(form);
      setUp(built, style);
    }
    auto* after = new TSelectPanel(form);
    setUp(after, style);
    EXPECT_EQ(built->BoundsRect(), after->BoundsRect());
    EXPECT_EQ(built->lblBegin->Caption(), after->lblBegin->Caption());
    // What shows (a hidden pane is laid out when its style is chosen).
    auto showing = [](const TControl* c) {
      // Walks up to the panel; a control counts as showing only if it and every parent below the
      // panel are visible.
      for (; c && !dynamic_cast<const TSelectPanel*>(c); c = c->Parent())
        if (!c->Visible()) return false;
      return true;
    };
    const auto a = inner(built), b = inner(after);
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(showing(a[i]), showing(b[i])) << b[i]->Name();
      // Hidden controls are left out of the bounds check.
      if (showing(b[i])) {
        EXPECT_EQ(a[i]->BoundsRect(), b[i]->BoundsRect()) << b[i]->Name();
      }
    }
    // The same pane in front.
    EXPECT_EQ(built->ControlList().back()->Name(), after->ControlList().back()->Name());
    // Freeing both keeps the next style's pair from sharing the form with this pair.
    built->Free();
    after->Free();
  }
}

// ---- Event forwarding ------------------------------------------------------

TEST_F(SelectPanelTest, ClicksReachThePanelWithTheirSender) {
  std::vector<TObject*> senders;
  panel->OnClick = TNotifyEvent([&](TObject* s) { senders.push_back(s); });
  panel->OnDblClick = TNotifyEvent([&](TObject* s) { senders.push_back(s); });
  // A click on the pane's empty area or on a label reaches OnClick with the panel as sender, while
  // an edit keeps itself as sender.
  SimulateClick(panel->pnlRange, 0, MakeLParam(1, 1));  // the pane's empty area
  SimulateClick(panel->edBegin, 0, MakeLParam(3, 3));
  SimulateClick(panel->lblFinal, 0, MakeLParam(1, 1));
  ASSERT_EQ(senders.size(), 3u);
  EXPECT_EQ(senders[0], panel);
  EXPECT_EQ(senders[1], panel->edBegin);
  EXPECT_EQ(senders[2], panel);
  senders.clear();
  // Double clicks follow the same rule: the check box reports the panel and the list reports
  // itself.
  panel->chkChoice->Perform(WM_LBUTTONDBLCLK, 0, MakeLParam(2, 2));
  panel->lvList->Perform(WM_LBUTTONDBLCLK, 0, MakeLParam(2, 2));
  EXPECT_EQ(senders, (std::vector<TObject*>{panel, panel->lvList}));
  // The check box's click is the choice toggle, not OnClick.
  senders.clear();
  panel->SetStyle(sp_UserChoice);
  panel->chkChoice->Click();
  EXPECT_TRUE(senders.empty());
  EXPECT_FALSE(panel->UserChoice());
}

TEST_F(SelectPanelTest, MousePointsBecomePanelPointsUnlessFromAnEditOrTheList) {
  std::vector<std::tuple<TObject*, int, int>> seen;
  panel->OnMouseDown =
      TMouseEvent([&](TObject* s, TMouseButton, TShiftState, int x, int y) { seen.emplace_back(s, x, y); });
  panel->lblBegin->Perform(WM_LBUTTONDOWN, 0, MakeLParam(1, 2));
  panel->edFinal->Perform(WM_RBUTTONDOWN, 0, MakeLParam(3, 4));
  panel->btnFinal->Perform(WM_RBUTTONDOWN, 0, MakeLParam(5, 6));
  ASSERT_EQ(seen.size(), 3u);
  TControl* lbl = panel->lblBegin;
  // A label's point is moved into panel coordinates by adding the range pane's and the label's
  // offsets: (1, 2) becomes pane left + label left + 1, pane top + label top + 2.
  EXPECT_EQ(seen[0], std::make_tuple(static_cast<TObject*>(panel), panel->pnlRange->Left() + lbl->Left() + 1,
                                     panel->pnlRange->Top() + lbl->Top() + 2));
  // An edit passes its own local point with itself as sender.
  EXPECT_EQ(seen[1], std::make_tuple(static_cast<TObject*>(panel->edFinal), 3, 4));
  EXPECT_EQ(std::get<0>(seen[2]), panel);
  EXPECT_EQ(std::get<1>(seen[2]), panel->pnlRange->Left() + panel->btnFinal->Left() + 5);

  // Drag events always come from the panel, in its coordinates.
  TObject* dropSender = nullptr;
  TPoint drop;
  panel->OnDragDrop = TDragDropEvent([&](TObject* s, TObject*, int x, int y) {
    dropSender = s;
    drop = {x, y};
  });
  // The edit's drag handler forwards to the panel's OnDragDrop with the panel as sender and the
  // point converted the same way.
  panel->edBegin->OnDragDrop(panel->edBegin, nullptr, 1, 1);
  EXPECT_EQ(dropSender, panel);
  EXPECT_EQ(drop, (TPoint{panel->pnlRange->Left() + panel->edBegin->Left() + 1,
                          panel->pnlRange->Top() + panel->edBegin->Top() + 1}));
}

TEST_F(SelectPanelTest, KeysFromTheEditsAndListKeepTheirSender) {
  std::vector<TObject*> senders;
  panel->OnKeyDown = TKeyEvent([&](TObject* s, uint16_t&, TShiftState) { senders.push_back(s); });
  panel->OnKeyPress = TKeyPressEvent([&](TObject* s, char& ch) {
    senders.push_back(s);
    ch = char(toupper(ch));  // the panel's handler may change the key
  });
  panel->edFinal->SetFocus();
  Application().PressKey(VK_F2);
  Application().TypeText("a");
  // The F2 key down and the typed key both arrive with the end edit as sender. The uppercase
  // letter the handler wrote back is what lands in the edit.
  EXPECT_EQ(senders, (std::vector<TObject*>{panel->edFinal, panel->edFinal}));
  EXPECT_EQ(panel->edFinal->Text(), "A");
}

// ---- Rendering -------------------------------------------------------------

std::filesystem::path RenderFolder() {
  const char* build = std::getenv("QZ_BUILD_DIR");
  std::filesystem::path dir = build ? std::filesystem::path(build) / "renders"
                                    : std::filesystem::temp_directory_path() / "qz_renders";
  std::filesystem::create_directories(dir);
  return dir;
}

// Lays out one panel of each style with sample values on a form and writes the form to a PNG that
// must exceed 1000 bytes. The range panel alone must render at its 353 by 45 size.
TEST_F(SelectPanelTest, RendersTheThreeStyles) {
  form->SetCaption("TSelectPanel");
  form->SetClientWidth(380);
  form->SetClientHeight(420);
  other->Hide();
  panel->edBegin->SetText("A001");
  panel->edFinal->SetText("A099");

  auto* list = new TSelectPanel(form);
  list->SetParent(form);
  list->SetCaption("选择批号");
  list->SetLeft(8);
  list->SetTop(60);
  list->SetStyle(sp_Discrete);
  list->SetWidth(353);
  for (const char* lot : {"L20031201", "L20031215", "L20040103"}) list->AddRow({lot});

  auto* choiceRange = new TSelectPanel(form);
  choiceRange->SetParent(form);
  choiceRange->SetCaption("预计养护日期");
  choiceRange->SetBounds(8, 180, 353, 105);
  choiceRange->SetStyle(sp_UserChoice);
  choiceRange->SetEditMask("9999/99/99;1; ");
  choiceRange->edBegin->SetText("2003/12/01");
  choiceRange->edFinal->SetText("2003/12/31");

  auto* choiceList = new TSelectPanel(form);
  choiceList->SetParent(form);
  choiceList->SetCaption("选择品号");
  choiceList->SetBounds(8, 295, 353, 115);
  choiceList->SetStyle(sp_UserChoice);
  choiceList->SetUserChoice(false);
  choiceList->AddRow({"A001", "阿司匹林"});
  choiceList->AddRow({"A002", "维生素C"});

  std::filesystem::path dir = RenderFolder();
  std::filesystem::path all = dir / "selectpnl_styles.png";
  ASSERT_TRUE(RenderToPng(*form, all.string()));
  EXPECT_GT(std::filesystem::file_size(all), 1000u);
  // The range panel alone, at its design size.
  TBitmap bmp;
  ASSERT_TRUE(RenderToBitmap(*panel, bmp));
  EXPECT_EQ(bmp.Width(), 353);
  EXPECT_EQ(bmp.Height(), 45);
  EXPECT_TRUE(RenderToPng(*panel, (dir / "selectpnl_range.png").string()));
}

}  // namespace
}  // namespace qz::test
