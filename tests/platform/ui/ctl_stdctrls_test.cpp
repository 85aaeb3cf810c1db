// Standard controls: published properties by name, editing, check and
// radio behaviour, buttons and dialog keys, lists, picture buttons,
// groups, and controls freed from inside their own events.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/buttons.h"
#include "platform/ui/controls.h"
#include "platform/ui/core_fixture.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/grids.h"
#include "platform/ui/listbox.h"
#include "platform/ui/menus.h"
#include "platform/ui/rtti.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/spin.h"
#include "platform/ui/statusbar.h"
#include "platform/ui/textdecode.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/treeview.h"
#include "platform/ui/uidriver.h"

namespace qz {
namespace {

// The fixture registers the control classes and makes a 500 by 400 form named frmTest. Tests add
// named controls with Add, and Driver shows the form only for the tests that type, press keys or
// click.
class ControlsTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // This is called before any test looks classes up by name with FindClass.
    InitUiControlClasses();
    form = new TForm(nullptr);
    form->SetName("frmTest");
    form->SetBounds(0, 0, 500, 400);
  }
  template <class C>
  C* Add(const std::string& name, TWinControl* parent = nullptr) {
    C* c = new C(form);
    c->SetName(name);
    c->SetParent(parent ? parent : form);
    return c;
  }
  TUiDriver& Driver() {
    // The driver is built and the form shown on first use only, and later calls reuse the same
    // driver.
    if (!driver) {
      driver = std::make_unique<TUiDriver>(*form);
      driver->Show();
    }
    return *driver;
  }
  TForm* form = nullptr;
  std::unique_ptr<TUiDriver> driver;
};

TEST_F(ControlsTest, ControlsAreFoundAndMadeByClassName) {
  for (const char* name :
       {"TLabel", "TEdit", "TMaskEdit", "TMemo", "TBitBtn", "TSpeedButton", "TComboBox", "TListView",
        "TPageControl", "TTabSheet", "TStringGrid", "TPopupMenu", "TToolBar"}) {
    SCOPED_TRACE(name);
    const TClassInfo* ci = FindClass(name);
    ASSERT_NE(ci, nullptr);
    // Each control made by class name is owned by the form, so it goes away with the form.
    TComponent* c = ci->Create(form);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ClassName(), name);
  }
  // A speed button is expected to be a graphic control, not a windowed one.
  EXPECT_TRUE(FindClass("TSpeedButton")->InheritsFrom(TGraphicControl::StaticClass()));
}

TEST_F(ControlsTest, CaptionAndTextArePublishedWhereTheClassLibraryPublishesThem) {
  // For each class, the expected presence of a published Caption and a published Text property;
  // some classes have neither.
  const struct {
    const char* cls;
    bool caption, text;
  } cases[] = {{"TLabel", true, false},       {"TBitBtn", true, false},     {"TCheckBox", true, false},
               {"TGroupBox", true, false},    {"TPanel", true, false},      {"TTabSheet", true, false},
               {"TSpeedButton", true, false}, {"TToolButton", true, false}, {"TForm", true, false},
               {"TEdit", false, true},        {"TMaskEdit", false, true},   {"TComboBox", false, true},
               {"TMemo", false, false},       {"TSpinEdit", false, false},  {"TListView", false, false},
               {"TPageControl", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    TComponent* obj = FindClass(c.cls)->Create(form);
    EXPECT_EQ(HasProperty(obj, "Caption"), c.caption);
    EXPECT_EQ(HasProperty(obj, "Text"), c.text);
  }
}

TEST_F(ControlsTest, PublishedPropertiesRoundTripByName) {
  auto* chk = Add<TCheckBox>("chkView");
  auto* cbo = Add<TComboBox>("cboDateType");
  auto* lst = Add<TListBox>("lstUsers");
  auto* spd = Add<TSpeedButton>("btnDown");
  auto* btn = Add<TBitBtn>("btnOk");
  auto* pnl = Add<TPanel>("pnlRange");
  auto* se = Add<TSpinEdit>("seDay");
  auto* grd = Add<TStringGrid>("grdUsers");
  // The items are given first so that ItemIndex 2 is in range when it is set by name.
  cbo->Items()->SetCommaText("a,b,c");
  struct Case {
    TObject* obj;
    const char* prop;
    int value;
  } ordinals[] = {
      {chk, "Checked", 1},
      {chk, "State", cbGrayed},
      {chk, "AllowGrayed", 1},
      {cbo, "ItemIndex", 2},
      {cbo, "Style", csOwnerDrawFixed},
      {lst, "Style", lbOwnerDrawFixed},
      {lst, "MultiSelect", 1},
      {spd, "GroupIndex", 3},
      {spd, "Down", 1},
      {spd, "Flat", 1},
      {btn, "NumGlyphs", 2},
      {btn, "ModalResult", mrOk},
      {btn, "Default", 1},
      {pnl, "BevelOuter", bvLowered},
      {pnl, "BevelInner", bvRaised},
      {se, "MaxValue", 59},
      {grd, "FixedRows", 2},
      {grd, "ColCount", 7},
  };
  // Each ordinal property is set through its name and must read back the value that was set.
  for (const Case& c : ordinals) {
    SCOPED_TRACE(c.prop);
    SetOrdPropByName(c.obj, c.prop, c.value);
    EXPECT_EQ(GetOrdPropByName(c.obj, c.prop), c.value);
  }
  struct TextCase {
    TObject* obj;
    const char* prop;
    const char* value;
  } texts[] = {{chk, "Caption", "直接打印"}, {cbo, "ImeName", ""}, {btn, "Hint", "确定"}};
  for (const TextCase& c : texts) {
    SCOPED_TRACE(c.prop);
    SetStrPropByName(c.obj, c.prop, c.value);
    EXPECT_EQ(GetStrPropByName(c.obj, c.prop), c.value);
  }
  // Declared type names the forms test for.
  EXPECT_EQ(GetPropInfo(cbo, "Items")->TypeName, "TStrings");
  EXPECT_EQ(GetPropInfo(cbo, "Style")->TypeName, "TComboBoxStyle");
  EXPECT_EQ(GetPropInfo(lst, "Style")->TypeName, "TListBoxStyle");
  EXPECT_EQ(GetPropInfo(chk, "Font")->TypeName, "TFont");
  EXPECT_EQ(GetPropInfo(btn, "Glyph")->TypeName, "TBitmap");
  auto* sb = Add<TStatusBar>("sbMain");
  EXPECT_EQ(GetPropInfo(sb, "Panels")->TypeName, "TStatusPanels");
  // By path, and refused kinds.
  EXPECT_TRUE(SetPropValueByPath(chk, "Font.Charset", 136));
  EXPECT_EQ(chk->Font()->Charset(), 136);
  EXPECT_TRUE(SetPropValueByPath(cbo, "Style", "csDropDownList"));
  EXPECT_EQ(cbo->Style(), csDropDownList);
  // An enumeration name the type lacks is refused and leaves the earlier value in place.
  EXPECT_FALSE(SetPropValueByPath(cbo, "Style", "csNoSuchStyle"));
  EXPECT_EQ(cbo->Style(), csDropDownList);
  EXPECT_TRUE(HasProperty(pnl, "BevelWidth"));
  EXPECT_FALSE(HasProperty(pnl, "ItemIndex"));
}

TEST_F(ControlsTest, EditTypingRespectsMaxLengthReadOnlyAndDoubleByteCharacters) {
  auto* ed = Add<TEdit>("edName");
  ed->SetMaxLength(5);
  // MaxLength counts bytes: "ab" plus one double-byte character is 4 bytes, and a second one would
  // make 6, which exceeds 5.
  Driver().Focus("edName").Type("ab中文");  // 2 + 4 bytes: the second character does not fit
  EXPECT_EQ(ed->Text(), "ab中");
  Driver().Press(VK_BACK);
  // One Backspace removes both bytes of the character, never half of it.
  EXPECT_EQ(ed->Text(), "ab");  // the whole double-byte character goes
  ed->SetReadOnly(true);
  Driver().Type("x");
  EXPECT_EQ(ed->Text(), "ab");
  ed->SetReadOnly(false);
  // The case change moves the caret to the start, so End is pressed before typing; otherwise the
  // "c" would go in front of "AB".
  ed->SetCharCase(
      ecUpperCase);  // converts the text; the caret goes to the start, as after any text set by code
  Driver().Press(VK_END).Type("c");
  EXPECT_EQ(ed->Text(), "ABC");
}

TEST_F(ControlsTest, MemoLinesFollowItsTextAndEnterAddsALine) {
  auto* me = Add<TMemo>("meNote");
  me->Lines()->Add("one");
  me->Lines()->Add("two");
  // Lines added one by one give text with a line break after each line, while text set without a
  // final break has none after a further Add.
  EXPECT_EQ(me->Text(), "one\r\ntwo\r\n");
  EXPECT_EQ(me->Lines()->Count(), 2);
  me->SetText("a\r\nb");
  EXPECT_EQ(me->Lines()->Count(), 2);
  me->Lines()->Add("c");
  EXPECT_EQ(me->Text(), "a\r\nb\r\nc");
  me->Lines()->Delete(0);
  EXPECT_EQ(me->Lines()->Get(0), "b");
  me->Clear();
  Driver().Focus("meNote").Type("x");
  Driver().Press(VK_RETURN);
  Driver().Type("y");
  Driver().Press(VK_RETURN);
  EXPECT_EQ(me->Lines()->Count(), 2);
  // Enter after "x" and after "y" leaves two lines, with the caret on an empty third line, index
  // 2.
  EXPECT_EQ(me->Perform(EM_LINEFROMCHAR, -1, 0), 2);  // the caret is on the third line
}

TEST_F(ControlsTest, CheckBoxToggleCycleAndClickEvents) {
  auto* chk = Add<TCheckBox>("chk");
  int clicks = 0;
  chk->OnClick = TNotifyEvent([&](TObject*) { ++clicks; });
  chk->SetAllowGrayed(true);
  std::vector<TCheckBoxState> seen;
  // With AllowGrayed set, each click moves the state from unchecked to grayed, then to checked,
  // then back to unchecked.
  for (int i = 0; i < 3; ++i) {
    chk->Click();
    seen.push_back(chk->State());
  }
  EXPECT_EQ(seen, (std::vector<TCheckBoxState>{cbGrayed, cbChecked, cbUnchecked}));
  EXPECT_EQ(clicks, 3);
  chk->SetChecked(false);  // no change, no event
  chk->SetChecked(true);   // a change by code raises OnClick, as on the platform
  EXPECT_EQ(clicks, 4);
  // The box was set checked, so Space takes it straight to unchecked, as a click would from
  // checked.
  Driver().Focus("chk").Press(VK_SPACE);
  EXPECT_EQ(chk->State(), cbUnchecked);
}

// rdoA and rdoB share the form as parent, while rdoC sits in the panel; clicking rdoB clears rdoA
// but leaves rdoC checked.
TEST_F(ControlsTest, RadioButtonsUncheckSiblingsOfTheSameParentOnly) {
  auto* a = Add<TRadioButton>("rdoA");
  auto* b = Add<TRadioButton>("rdoB");
  auto* panel = Add<TPanel>("pnl");
  auto* c = Add<TRadioButton>("rdoC", panel);
  a->SetChecked(true);
  c->SetChecked(true);
  b->Click();
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  EXPECT_TRUE(c->Checked());
  // Only the checked button of the group keeps a tab stop.
  EXPECT_TRUE(b->TabStop());
  EXPECT_FALSE(a->TabStop());
}

TEST_F(ControlsTest, DefaultAndCancelButtonsAnswerEnterAndEscape) {
  Add<TEdit>("ed");  // the focused control
  auto* ok = Add<TButton>("btnOk");
  auto* cancel = Add<TButton>("btnCancel");
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  std::string pressed;
  ok->OnClick = TNotifyEvent([&](TObject*) { pressed += "ok "; });
  cancel->OnClick = TNotifyEvent([&](TObject*) { pressed += "cancel "; });
  // Enter in the edit clicks the default button, and that button's ModalResult becomes the form's.
  Driver().Focus("ed").Press(VK_RETURN);
  EXPECT_EQ(form->ModalResult(), mrOk);
  Driver().Press(VK_ESCAPE);
  EXPECT_EQ(pressed, "ok cancel ");
  EXPECT_EQ(form->ModalResult(), mrCancel);
  ok->SetCaption("&Go");
  // The caption's "&G" makes Alt+G click the button, even though the edit still has focus.
  Driver().Press('G', ssAlt);
  EXPECT_EQ(pressed, "ok cancel ok ");
}

TEST_F(ControlsTest, ComboBoxSelectionTextAndItemChanges) {
  auto* cbo = Add<TComboBox>("cbo");
  cbo->Items()->SetCommaText("red,green,blue");
  int changes = 0;
  cbo->OnChange = TNotifyEvent([&](TObject*) { ++changes; });
  cbo->SetItemIndex(1);
  EXPECT_EQ(cbo->Text(), "green");
  EXPECT_EQ(changes, 0);  // by code: no change event
  // An index past the three items leaves no selection, -1.
  cbo->SetItemIndex(7);
  EXPECT_EQ(cbo->ItemIndex(), -1);
  cbo->SetStyle(csDropDownList);
  // In a drop-down list, Down from no selection picks item 0, and typing "b" picks "blue", the
  // item starting with it; these two changes by key are the ones counted.
  Driver().Focus("cbo").Press(VK_DOWN);
  EXPECT_EQ(cbo->ItemIndex(), 0);
  Driver().Type("b");
  EXPECT_EQ(cbo->Text(), "blue");
  EXPECT_EQ(changes, 2);
  // The chosen item's text replaced (a language file's items): the list
  // shows the new text, by every way the items change.
  cbo->Items()->Put(2, "Blue");
  EXPECT_EQ(cbo->Text(), "Blue");
  // Replacing all the items keeps index 2, and the text follows the new item at that index.
  cbo->Items()->SetCommaText("Red,Green,Azure");
  EXPECT_EQ(cbo->ItemIndex(), 2);
  EXPECT_EQ(cbo->Text(), "Azure");
  cbo->Items()->Delete(2);  // the selected item is gone
  EXPECT_EQ(cbo->ItemIndex(), -1);
  EXPECT_EQ(cbo->Text(), "");
}

TEST_F(ControlsTest, LongListBoxScrollsByKeysWheelAndScrollBar) {
  auto* lst = Add<TListBox>("lst");
  // The height is a 4-pixel frame plus five item heights, so exactly five items show.
  lst->SetBounds(10, 10, 120, 4 + 5 * lst->ItemHeight());  // five items shown
  for (int i = 0; i < 100; ++i) lst->Items()->Add("item " + std::to_string(i));
  ASSERT_EQ(lst->VisibleItemCount(), 5);
  EXPECT_TRUE(lst->HasVScrollBar());
  Driver().Focus("lst").Press(VK_END);
  EXPECT_EQ(lst->ItemIndex(), 99);
  // End selects the last item, 99, and scrolls so that it is the last of five shown: 99 - 5 + 1 =
  // 95.
  EXPECT_EQ(lst->TopIndex(), 95);
  EXPECT_EQ(lst->ItemAtPos(TPoint{5, lst->ItemRect(99).Top + 1}), 99);
  Driver().Press(VK_PRIOR);
  EXPECT_EQ(lst->ItemIndex(), 95);
  Driver().Press(VK_PRIOR);
  // The first Page Up goes to the top shown item, 95; the next moves four more, one fewer than the
  // five shown, to 91 and brings it to the top.
  EXPECT_EQ(lst->ItemIndex(), 91);
  EXPECT_EQ(lst->TopIndex(), 91);
  Driver().Wheel("lst", -kWheelDelta);
  // A wheel turn with a negative delta scrolls down by kWheelRows without changing the selection.
  EXPECT_EQ(lst->TopIndex(), 91 + kWheelRows);
  lst->SetTopIndex(500);
  // The top index is capped so that the last page stays full: 100 items - 5 shown = 95.
  EXPECT_EQ(lst->TopIndex(), 95);
  TRect bar = lst->VScrollBar();
  // A click at the top of the bar hits its up arrow, which scrolls by one row.
  SimulateClick(lst, 0, MakeLParam(bar.Left + 2, bar.Top + 2));  // the up arrow
  EXPECT_EQ(lst->TopIndex(), 94);
  EXPECT_EQ(lst->ItemIndex(), 91);  // the bar scrolls without choosing
  for (int i = 0; i < 97; ++i) lst->Items()->Delete(0);
  // With three items left, everything fits, the top returns to 0 and the bar goes.
  EXPECT_EQ(lst->TopIndex(), 0);
  EXPECT_FALSE(lst->HasVScrollBar());
}

TEST_F(ControlsTest, LongStringGridScrollsByKeysWheelAndScrollBar) {
  auto* grid = Add<TStringGrid>("grd");
  grid->SetColCount(3);
  // Row 0 is the fixed header; rows 1 to 100 scroll.
  grid->SetRowCount(101);  // a header and 100 rows
  grid->SetDefaultRowHeight(18);
  // The height is a 4-pixel border plus six rows of 19 pixels, so the header and five scrolling
  // rows show.
  grid->SetBounds(10, 10, 220, 4 + 6 * 19);  // the header and five rows
  for (int r = 1; r < 101; ++r) grid->SetCells(1, r, "row " + std::to_string(r));
  ASSERT_EQ(grid->VisibleRowCount(), 5);
  ASSERT_TRUE(grid->HasVScrollBar());
  Driver().Focus("grd").Press(VK_END, ssCtrl);
  EXPECT_EQ(grid->Row(), 100);
  // Ctrl+End goes to row 100, and the five scrolling rows shown are then 96 to 100.
  EXPECT_EQ(grid->TopRow(), 96);
  EXPECT_LE(grid->CellRect(1, 100).Bottom, grid->Height() - 2);  // the last row shows whole
  int col = -1, row = -1;
  TRect last = grid->CellRect(1, 100);
  ASSERT_TRUE(grid->MouseToCell(last.Left + 1, last.Top + 1, col, row));
  EXPECT_EQ(row, 100);
  // Even when the grid is scrolled, a point at the top lands in the fixed header, row 0.
  ASSERT_TRUE(grid->MouseToCell(last.Left + 1, 3, col, row));  // the fixed header stays on top
  EXPECT_EQ(row, 0);
  Driver().Press(VK_PRIOR).Press(VK_PRIOR);
  // The first Page Up goes to the top shown row, 96; the second moves four rows to 92, which
  // becomes the top.
  EXPECT_EQ(grid->Row(), 92);
  EXPECT_EQ(grid->TopRow(), 92);
  Driver().Press(VK_UP);  // the focused row is kept in view
  EXPECT_EQ(grid->TopRow(), 91);
  Driver().Wheel("grd", -kWheelDelta);
  // One wheel notch down moves the top from 91 to 94.
  EXPECT_EQ(grid->TopRow(), 94);
  Driver().Wheel("grd", -10 * kWheelDelta);
  // Ten notches stop at the last full page: 101 rows - 5 shown = 96.
  EXPECT_EQ(grid->TopRow(), 96);  // no further than the last page
  grid->SetTopRow(-5);
  // The top row cannot rise above the first scrolling row, 1.
  EXPECT_EQ(grid->TopRow(), 1);
  TRect bar = grid->VScrollBar();
  // A click at the bottom of the bar hits its down arrow, which moves the top by one row.
  SimulateClick(grid, 0, MakeLParam(bar.Left + 2, bar.Bottom - 2));  // the down arrow
  EXPECT_EQ(grid->TopRow(), 2);
  EXPECT_EQ(grid->Row(), 91);  // the bar scrolls without moving the cell
  // Shrinking the grid brings the top row back so rows fill it.
  grid->SetRowCount(4);
  // With a header and three rows, all of them fit, so the top returns to 1.
  EXPECT_EQ(grid->TopRow(), 1);
  EXPECT_FALSE(grid->HasVScrollBar());
  // With nothing to scroll, the grid returns false so that the wheel can be handled elsewhere.
  EXPECT_FALSE(grid->MouseWheel(0, -kWheelDelta, 5, 5));  // nothing to scroll: handed on
}

TEST_F(ControlsTest, LongTreeViewScrollsByKeysWheelAndScrollBar) {
  auto* tv = Add<TTreeView>("tv");
  // There are ten groups of nine children each: 100 nodes in all, 90 of them children.
  for (int g = 0; g < 10; ++g) {
    TTreeNode* group = tv->Items()->Add(nullptr, "group " + std::to_string(g));
    for (int i = 0; i < 9; ++i) tv->Items()->AddChild(group, "item " + std::to_string(i));
  }
  tv->SetBounds(10, 10, 150, 4 + 12 * tv->RowHeight());  // twelve rows shown
  ASSERT_EQ(tv->VisibleRowCount(), 12);
  // Collapsed, only the ten group rows show, and all ten fit in twelve.
  EXPECT_FALSE(tv->HasVScrollBar());  // the ten closed groups fit
  tv->FullExpand();
  ASSERT_TRUE(tv->HasVScrollBar());
  Driver().Focus("tv").Press(VK_END);
  EXPECT_EQ(tv->Selected()->Text(), "item 8");
  // Fully expanded, there are 100 rows; End selects the last one, row 99, and the top becomes 100
  // - 12 = 88.
  EXPECT_EQ(tv->TopIndex(), 100 - 12);
  // Rows start 2 pixels down, so row 11, the last shown, is where the selected node appears.
  EXPECT_EQ(tv->GetNodeAt(20, 2 + 11 * tv->RowHeight() + 1), tv->Selected());
  Driver().Press(VK_PRIOR);
  // Page Up selects the top shown node, absolute index 88, and the top stays at 88.
  EXPECT_EQ(tv->Selected()->AbsoluteIndex(), 99 - 11);
  EXPECT_EQ(tv->TopIndex(), 88);
  Driver().Press(VK_UP);
  EXPECT_EQ(tv->TopIndex(), 87);  // the selected node is kept in view
  Driver().Wheel("tv", kWheelDelta);
  // One wheel notch up moves the top from 87 to 84.
  EXPECT_EQ(tv->TopIndex(), 84);
  TRect bar = tv->VScrollBar();
  SimulateClick(tv, 0, MakeLParam(bar.Left + 2, bar.Top + 2));  // the up arrow
  EXPECT_EQ(tv->TopIndex(), 83);
  // Selecting a node inside a closed group opens the way and scrolls to it.
  tv->FullCollapse();
  // Collapsing leaves ten rows, all of which fit, so the top returns to 0.
  EXPECT_EQ(tv->TopIndex(), 0);  // ten rows left: the top comes back in range
  // Flat index 53 counts group 5 at 50 and its children from 51, so it is that group's "item 2";
  // selecting it expands group 5.
  tv->SetSelected(tv->Items()->Item(5 * 10 + 3));
  EXPECT_EQ(tv->Selected()->Text(), "item 2");
  EXPECT_TRUE(tv->Selected()->Parent()->Expanded());
  int row = 5 + 3;  // group 5 open: its third child is row 8
  EXPECT_GE(row, tv->TopIndex());
  EXPECT_LT(row, tv->TopIndex() + tv->VisibleRowCount());
}

TEST_F(ControlsTest, SpeedButtonGroupsKeepOneDown) {
  auto* a = Add<TSpeedButton>("spA");
  auto* b = Add<TSpeedButton>("spB");
  a->SetDown(true);
  // With GroupIndex 0, setting Down does not stick.
  EXPECT_FALSE(a->Down());  // no group: never stays down
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  a->Click();
  EXPECT_TRUE(a->Down());
  b->Click();
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  // Clicking the only button down in its group leaves it down while AllowAllUp is off.
  b->Click();  // the last one down stays down
  EXPECT_TRUE(b->Down());
  b->SetAllowAllUp(true);
  b->Click();
  EXPECT_FALSE(b->Down());
}

TEST_F(ControlsTest, GlyphStripsSetTheirImageCount) {
  auto* btn = Add<TBitBtn>("btn");
  struct Case {
    int w, h, images;
  } cases[] = {{32, 16, 2}, {16, 16, 1}, {64, 16, 4}, {80, 16, 1}, {20, 16, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // The count is reset before each case so that no case carries over the one before it.
    btn->SetNumGlyphs(1);
    TBitmap glyph(c.w, c.h);
    btn->SetGlyph(&glyph);
    EXPECT_EQ(btn->NumGlyphs(), c.images);
  }
  // Widening the button's own glyph recounts too.
  btn->Glyph()->SetSize(16, 16);
  // Changing the width of the glyph the button already holds recounts its images: 32 / 16 = 2.
  btn->Glyph()->SetWidth(32);
  EXPECT_EQ(btn->NumGlyphs(), 2);
  // The kind also sets the modal result and the Cancel flag.
  btn->SetKind(bkCancel);
  EXPECT_EQ(btn->ModalResult(), mrCancel);
  EXPECT_TRUE(btn->Cancel());
}

TEST_F(ControlsTest, RadioGroupArrangesColumnsAndChecksTheIndex) {
  auto* grp = Add<TRadioGroup>("rgMode");
  grp->SetBounds(0, 0, 210, 100);
  grp->Items()->SetCommaText("a,b,c,d,e");
  grp->SetColumns(2);
  ASSERT_EQ(grp->ButtonCount(), 5);
  // Three rows: items 0..2 in the first column, 3..4 in the second.
  EXPECT_EQ(grp->Buttons(3)->Left(), grp->Buttons(0)->Left() + 100);
  EXPECT_EQ(grp->Buttons(3)->Top(), grp->Buttons(0)->Top());
  EXPECT_GT(grp->Buttons(2)->Top(), grp->Buttons(1)->Top());
  int clicks = 0;
  grp->OnClick = TNotifyEvent([&](TObject*) { ++clicks; });
  grp->SetItemIndex(3);
  EXPECT_TRUE(grp->Buttons(3)->Checked());
  // Setting the index by code checks the button and raises OnClick once.
  EXPECT_EQ(clicks, 1);
  grp->Buttons(1)->Click();
  EXPECT_EQ(grp->ItemIndex(), 1);
  EXPECT_FALSE(grp->Buttons(3)->Checked());
  grp->SetItemIndex(99);
  // An index past the end is clamped to the last item, 4.
  EXPECT_EQ(grp->ItemIndex(), 4);
  grp->Items()->Delete(4);
  // Deleting the selected last item moves the selection to the new last item, 3.
  EXPECT_EQ(grp->ItemIndex(), 3);
  grp->SetColumns(0);
  // Zero columns is read back as one.
  EXPECT_EQ(grp->Columns(), 1);
}

TEST_F(ControlsTest, LabelSizesToItsTextAndFocusesItsControl) {
  auto* lbl = Add<TLabel>("lblName");
  auto* ed = Add<TEdit>("edName");
  lbl->SetCaption("&Name");
  int oneWidth = lbl->Width();
  lbl->SetCaption("&Name Name");
  EXPECT_GT(lbl->Width(), oneWidth);
  EXPECT_GE(lbl->Height(), 12);
  lbl->SetCaption("");
  // An empty caption is still measured, as one blank, so the width stays above zero.
  EXPECT_GT(lbl->Width(), 0);  // measured as one blank
  lbl->SetCaption("&Name");
  lbl->SetFocusControl(ed);
  // The "&N" in the caption sends Alt+N to the label's FocusControl.
  Driver().Press('N', ssAlt);
  EXPECT_EQ(Application().FocusedControl(), ed);
  ed->Free();
  // Freeing the edit clears the label's link to it.
  EXPECT_EQ(lbl->FocusControl(), nullptr);
}

// A form builds its labels before they reach its font: built in any order,
// each ends up sized as a label placed first and captioned after, in the
// font it is shown with (the default one for a label never placed).
class TBuiltLabelsForm : public TForm {
 public:
  // The labels get their caption, parent and bounds in different orders: caption before parent;
  // parented to a panel before the panel reaches the form; right-aligned with bounds set first;
  // and one never given a parent.
  TBuiltLabelsForm(int formHeight, const std::string& text) : TForm(nullptr) {
    Font()->SetHeight(formHeight);
    captionFirst = new TLabel(this);
    captionFirst->SetCaption(text);
    captionFirst->SetParent(this);
    auto* panel = new TPanel(this);
    inPanel = new TLabel(this);
    inPanel->SetParent(panel);
    inPanel->SetCaption(text);
    panel->SetParent(this);
    right = new TLabel(this);
    right->SetAlignment(taRightJustify);
    right->SetBounds(100, 5, 80, 17);
    right->SetCaption(text);
    right->SetParent(this);
    unplaced = new TLabel(this);
    unplaced->SetCaption(text);
  }
  TLabel *captionFirst, *inPanel, *right, *unplaced;
};

TEST_F(ControlsTest, LabelsBuiltBeforeTheirFontReachesThemEndSizedInIt) {
  const std::string text = "\xb5\xa5\xba\xc5 No.";  // GB text with Latin
  // This runs once with the form font height and once with the default height.
  for (int height : {kFormFontHeight, kDefaultFontHeight}) {
    SCOPED_TRACE(height);
    auto* built = CreateForm<TBuiltLabelsForm>(height, text);
    // The reference label is parented first and captioned after, which gives the size each built
    // label must match.
    auto reference = [&](int fontHeight, TAlignment alignment) {
      TForm host(nullptr);
      host.Font()->SetHeight(fontHeight);
      TLabel lbl(nullptr);
      lbl.SetParent(&host);
      lbl.SetAlignment(alignment);
      lbl.SetBounds(100, 5, 80, 17);
      lbl.SetCaption(text);
      return lbl.BoundsRect();
    };
    const TRect shown = reference(height, taLeftJustify);
    EXPECT_EQ(built->captionFirst->Width(), shown.Width());
    EXPECT_EQ(built->captionFirst->Height(), shown.Height());
    EXPECT_EQ(built->inPanel->Width(), shown.Width());
    // A right-justified label sized to its text must end with the same rectangle as the reference,
    // position included.
    EXPECT_EQ(built->right->BoundsRect(), reference(height, taRightJustify));
    // A label never placed is measured in the default font, whatever the form's font is.
    const TRect plain = reference(kDefaultFontHeight, taLeftJustify);
    EXPECT_EQ(built->unplaced->Width(), plain.Width());
    EXPECT_EQ(built->unplaced->Height(), plain.Height());
    delete built;
  }
}

TEST_F(ControlsTest, SpinEditClampsAndSteps) {
  auto* se = Add<TSpinEdit>("se");
  se->SetMinValue(1);
  se->SetMaxValue(12);
  se->SetValue(20);
  // 20 is clamped to the maximum, 12.
  EXPECT_EQ(se->Value(), 12);
  se->SetText("x");
  // Text that is not a number reads as the minimum, 1.
  EXPECT_EQ(se->Value(), 1);
  se->SetValue(5);
  Driver().Focus("se").Press(VK_UP);
  // Up steps the value by one, from 5 to 6.
  EXPECT_EQ(se->Text(), "6");
  Driver().Type("a");  // letters never reach the text
  EXPECT_EQ(se->Text(), "6");
}

TEST_F(ControlsTest, StringGridCellsRowsAndEditing) {
  auto* grd = Add<TStringGrid>("grd");
  grd->SetColCount(3);
  grd->SetRowCount(3);
  grd->SetCells(1, 1, "a");
  grd->SetCells(1, 2, "b");
  grd->AppendRow();
  EXPECT_EQ(grd->RowCount(), 4);
  // Deleting row 1 moves "b" up into it: three rows, then four after the append, then three again.
  grd->DeleteRow(1);
  EXPECT_EQ(grd->Cells(1, 1), "b");
  // A cell outside the grid reads as empty.
  EXPECT_EQ(grd->Cells(9, 9), "");
  grd->SetOptions(grd->Options() | goEditing);
  EXPECT_TRUE(grd->FocusCell(2, 1));
  Driver().Focus("grd").Type("xy");
  EXPECT_EQ(grd->Cells(2, 1), "xy");
  EXPECT_TRUE(grd->EditorMode());
  Driver().Press(VK_ESCAPE);
  // Esc drops the edit in progress, so the cell goes back to its earlier empty text.
  EXPECT_EQ(grd->Cells(2, 1), "");
  grd->OnSelectCell = TSelectCellEvent([](TObject*, int col, int, bool& can) { can = col != 1; });
  // Once the handler refuses column 1, FocusCell reports failure.
  EXPECT_FALSE(grd->FocusCell(1, 1));
  // The grid now has three rows, so four fixed rows cannot fit and the call throws.
  EXPECT_THROW(grd->SetFixedRows(4), EInvalidOperation);
}

TEST_F(ControlsTest, TreeNodesInFlatOrder) {
  auto* tv = Add<TTreeView>("tv");
  TTreeNode* a = tv->Items()->Add(nullptr, "a");
  tv->Items()->AddChild(a, "a1");
  // Add with a node adds a sibling after it, and AddChildFirst puts a0 before a1, so the flat
  // order is a, a0, a1, b.
  tv->Items()->Add(a, "b");
  tv->Items()->AddChildFirst(a, "a0");
  std::vector<std::string> flat;
  for (int i = 0; i < tv->Items()->Count(); ++i) flat.push_back(tv->Items()->Item(i)->Text());
  EXPECT_EQ(flat, (std::vector<std::string>{"a", "a0", "a1", "b"}));
  EXPECT_EQ(tv->Items()->Item(2)->Level(), 1);
  // The node at flat index 3 is reached through the Items property by index and renamed through
  // its Text property.
  TObject* node = IndexedItem(tv, "Items", 3);
  SetStrPropByName(node, "Text", "B");
  EXPECT_EQ(tv->Items()->Item(3)->Text(), "B");
  tv->SetSelected(tv->Items()->Item(1));
  // Deleting a removes its children too, among them the selected a0, which leaves only b.
  a->Delete();  // the selected child goes with it
  EXPECT_EQ(tv->Selected(), nullptr);
  EXPECT_EQ(tv->Items()->Count(), 1);
}

TEST_F(ControlsTest, MenusRadioItemsAndPopupAtAPoint) {
  auto* pm = new TPopupMenu(form);
  std::vector<TMenuItem*> items;
  for (const char* cap : {"&Day", "&Week", "-", "&Month"}) {
    auto* mi = new TMenuItem(form);
    mi->SetCaption(cap);
    // The separator "-" is not made a radio item.
    mi->SetRadioItem(std::string(cap) != "-");
    pm->Items()->Add(mi);
    items.push_back(mi);
  }
  items[0]->SetChecked(true);
  items[3]->SetChecked(true);
  // Checking Month clears Day, even with the separator between them.
  EXPECT_FALSE(items[0]->Checked());
  int popups = 0, clicks = 0;
  pm->OnPopup = TNotifyEvent([&](TObject*) { ++popups; });
  items[1]->OnClick = TNotifyEvent([&](TObject*) { ++clicks; });
  // An item cannot be chosen while its menu is not open.
  EXPECT_FALSE(pm->ChooseItem(items[1]));  // not open
  pm->Popup(100, 120);
  EXPECT_EQ(pm->PopupPoint(), (TPoint{100, 120}));
  // Choosing raises OnPopup once from the Popup call and the item's click once, then closes the
  // menu.
  EXPECT_TRUE(pm->ChooseItem(pm->FindItem("Week")));
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(pm->IsOpen());
  items[1]->Free();
  // Freeing an item takes it out of the menu, leaving three.
  EXPECT_EQ(pm->Items()->Count(), 3);
}

// The drop-down of a submit button as a person uses it: a click on the
// arrow opens the menu under the button; then the mouse on an item, the
// arrows and Enter, an accelerator, or Esc and a press beside the menu.
TEST_F(ControlsTest, APopupMenuIsDrivenByMouseAndKeys) {
  auto* ok = Add<TButton>("ok");
  ok->SetBounds(100, 300, 75, 25);
  auto* arrow = Add<TSpeedButton>("arrow");
  arrow->SetBounds(175, 300, 13, 25);
  auto* pm = new TPopupMenu(form);
  // The arrow opens the menu at the ok button's bottom-left corner, in screen coordinates.
  arrow->OnClick = TNotifyEvent([&](TObject*) {
    TPoint at = ok->ClientToScreen(TPoint{0, ok->Height()});
    pm->Popup(at.X, at.Y);
  });
  std::string chosen;
  for (const char* cap : {"&Close after", "-", "&Keep open", "&Disabled"}) {
    auto* mi = new TMenuItem(form);
    mi->SetCaption(cap);
    mi->OnClick = TNotifyEvent([&chosen, cap](TObject*) { chosen += StripAccelerator(cap) + ";"; });
    pm->Items()->Add(mi);
  }
  // Item 3 is disabled, so no key or click chooses it.
  pm->Items()->Items(3)->SetEnabled(false);
  int okClicks = 0;
  ok->OnClick = TNotifyEvent([&](TObject*) { ++okClicks; });
  TUiDriver& ui = Driver();

  // Each case opens the menu afresh from the arrow, acts, and then checks what was chosen and that
  // the menu is closed.
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* chosen;
  } cases[] = {
      {"mouse on the item", [&] { EXPECT_TRUE(pm->Items()->Items(2)->UserClick()); }, "Keep open;"},
      {"arrows skip the separator, Enter", [&] { ui.Press(VK_DOWN).Press(VK_DOWN).Press(VK_RETURN); },
       "Keep open;"},
      {"up wraps to the last item; a disabled one is not chosen",
       [&] { ui.Press(VK_UP).Press(VK_RETURN).Press(VK_ESCAPE); }, ""},
      {"accelerator typed", [&] { ui.Type("k"); }, "Keep open;"},
      {"accelerator with Alt", [&] { ui.Press('C', ssAlt); }, "Close after;"},
      {"Esc", [&] { ui.Press(VK_ESCAPE); }, ""},
      {"a press beside the menu closes it and reaches nothing", [&] { ui.Click("ok"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chosen.clear();
    ui.Click("arrow");
    ASSERT_TRUE(pm->IsOpen());
    // While open, the menu is the application's open menu, which is where the cases' keys go.
    EXPECT_EQ(Application().OpenMenu(), pm);
    TRect r = pm->MenuRect();
    TPoint below = ok->ClientToScreen(TPoint{0, ok->Height()});
    EXPECT_EQ(r.Left, below.X);
    EXPECT_EQ(r.Top, below.Y);
    c.act();
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_FALSE(pm->IsOpen());
    EXPECT_EQ(Application().OpenMenu(), nullptr);
  }
  // No case reached the ok button, not even the press beside the menu.
  EXPECT_EQ(okClicks, 0);
  // Drawn in the screen's menu font (whose character set a Big5 interface
  // switches): a larger one makes the rows taller.
  const int rowHeight = pm->ItemRect(0).Height();
  TFont saved;
  // The screen's menu font is saved here and restored below, so the change does not outlast the
  // test.
  saved.Assign(Screen().MenuFont());
  Screen().MenuFont()->SetHeight(-28);
  ui.Click("arrow");
  // At height -28, rows must be more than 8 pixels taller than the baseline.
  EXPECT_GT(pm->ItemRect(0).Height(), rowHeight + 8);
  ui.Press(VK_ESCAPE);
  Screen().MenuFont()->Assign(&saved);
  // Closed, the item is not there to click, and keys go to the form again.
  EXPECT_FALSE(pm->Items()->Items(2)->UserClick());
  ui.Press(VK_RETURN);
  EXPECT_EQ(okClicks, 1) << "Enter on the focused button";
}

TEST_F(ControlsTest, ToolButtonDropsItsMenuDownBelowIt) {
  auto* tb = Add<TToolBar>("tb");
  auto* menu = new TPopupMenu(form);
  auto* b1 = new TToolButton(form);
  b1->SetParent(tb);
  auto* b2 = new TToolButton(form);
  b2->SetStyle(tbsDropDown);
  b2->SetDropdownMenu(menu);
  b2->SetParent(tb);
  // Tool buttons are laid out left to right, each starting where the one before it ends.
  EXPECT_EQ(b2->Left(), b1->Left() + b1->Width());
  // The press is 3 pixels from the right edge, on the drop-down part of the button.
  b2->MouseDown(mbLeft, 0, b2->Width() - 3, 5);
  EXPECT_TRUE(menu->IsOpen());
  // The menu opens at the button's bottom-left corner on screen and records the button as the one
  // that opened it.
  EXPECT_EQ(menu->PopupPoint(), b2->ClientToScreen(TPoint{0, b2->Height()}));
  EXPECT_EQ(menu->PopupComponent(), b2);
}

TEST_F(ControlsTest, AControlFreedInsideItsOwnClickHandler) {
  auto* btn = Add<TButton>("btnGone");
  auto* chk = Add<TCheckBox>("chkGone");
  btn->SetBounds(10, 10, 75, 25);
  // The handler frees its own sender, so the click path must not touch the button after the
  // handler returns.
  btn->OnClick = TNotifyEvent([&](TObject* sender) { static_cast<TComponent*>(sender)->Free(); });
  chk->OnClick = TNotifyEvent([&](TObject* sender) { static_cast<TComponent*>(sender)->Free(); });
  Driver().Click("btnGone");
  // FindComponent returning null shows the control is gone from its owner.
  EXPECT_EQ(form->FindComponent("btnGone"), nullptr);
  chk->Click();
  EXPECT_EQ(form->FindComponent("chkGone"), nullptr);
  // A radio group whose button handler frees the group.
  auto* grp = Add<TRadioGroup>("rg");
  grp->Items()->SetCommaText("a,b");
  // Setting the index raises the group's OnClick, which frees the group itself.
  grp->OnClick = TNotifyEvent([](TObject* sender) { static_cast<TComponent*>(sender)->Free(); });
  grp->SetItemIndex(1);
  EXPECT_EQ(form->FindComponent("rg"), nullptr);
}

}  // namespace
}  // namespace qz
