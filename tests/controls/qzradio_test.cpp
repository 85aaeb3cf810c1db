/*
 * Tests the Qz radio controls: the text indent chosen by font size, sibling unchecking and click
 * events of a single button, where its caption is painted, and a radio group that lays its item
 * buttons out column by column. A read-only subclass checks that a group refusing changes ignores
 * its buttons' clicks.
 */
#include <gtest/gtest.h>

#include "controls/qzradiobutton.h"
#include "controls/qzradiogroup.h"
#include "controls_fixture.h"
#include "platform/ui/extctrls.h"

namespace qz::test {
namespace {

TEST(RadioTextIndent, ByFontSize) {
  // Each pair is a font size and its indent, taken at both ends of each band: 1 to 8 give 17, 9 to
  // 15 give 19, 16 to 17 give 20, and so on up to 61 to 80 giving 39; 81, 0 and -3 all give 44.
  const std::pair<int, int> cases[] = {{1, 17},  {8, 17},  {9, 19},  {15, 19}, {16, 20}, {17, 20},
                                       {18, 21}, {23, 21}, {24, 23}, {29, 23}, {30, 25}, {35, 25},
                                       {36, 27}, {41, 27}, {42, 29}, {43, 29}, {44, 31}, {60, 31},
                                       {61, 39}, {80, 39}, {81, 44}, {0, 44},  {-3, 44}};
  for (auto [size, indent] : cases) EXPECT_EQ(RadioTextIndent(size), indent) << "size " << size;
}

using QzRadioTest = ControlsTest;

TEST_F(QzRadioTest, CheckingUnchecksSiblingsOfTheSameParentOnly) {
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  auto make = [&](TWinControl* parent) {
    auto* b = new TQzRadioButton(form);
    b->SetParent(parent);
    return b;
  };
  TQzRadioButton* a = make(form);
  TQzRadioButton* b = make(form);
  TQzRadioButton* other = make(panel);
  int clicks = 0;
  b->OnClick = TNotifyEvent([&](TObject*) { ++clicks; });
  // The panel's button is checked first so the test can show that checking a on the form leaves it
  // alone. The checked button keeps TabStop and the one it unchecks loses it.
  other->SetChecked(true);
  a->SetChecked(true);
  EXPECT_TRUE(a->TabStop());
  b->Click();
  EXPECT_TRUE(b->Checked());
  EXPECT_FALSE(a->Checked());
  EXPECT_FALSE(a->TabStop());
  EXPECT_TRUE(other->Checked());
  EXPECT_EQ(clicks, 1);
  b->SetChecked(false);  // unchecking raises nothing
  EXPECT_EQ(clicks, 1);
}

TEST_F(QzRadioTest, CaptionIsPaintedAfterTheIndent) {
  auto* b = new TQzRadioButton(form);
  b->SetParent(form);
  b->SetCaption("WWWW");
  b->Font()->SetSize(9);
  b->SetColor(clWhite);
  TBitmap out(b->Width(), b->Height());
  b->Paint(out.Canvas());
  // The control is painted on white, so any pixel other than 0xFFFFFF is ink. At size 9 the indent
  // is 19, so columns 13 to 18 must be blank and columns 19 to 38 must hold ink.
  auto inkIn = [&](int from, int to) {
    for (int x = from; x < to; ++x)
      for (int y = 0; y < out.Height(); ++y)
        if (out.GetPixel(x, y) != 0xFFFFFF) return true;
    return false;
  };
  EXPECT_FALSE(inkIn(13, RadioTextIndent(9)));  // between the mark and the text
  EXPECT_TRUE(inkIn(RadioTextIndent(9), RadioTextIndent(9) + 20));
}

TEST_F(QzRadioTest, GroupOfQzButtons) {
  auto* group = new TQzRadioGroup(form);
  group->SetParent(form);
  group->SetBounds(0, 0, 210, 100);
  for (const char* s : {"a", "b", "c", "d", "e"}) group->Items()->Add(s);
  group->SetColumns(2);
  ASSERT_EQ(group->ButtonCount(), 5);
  EXPECT_TRUE(group->Buttons(0)->Is<TQzGroupButton>());
  // Five items in two columns need three rows, so items 0 to 2 fill the first column and items 3
  // and 4 the second.
  EXPECT_EQ(RadioGroupRows(5, 2), 3);
  // Column by column: the fourth item opens the second column.
  EXPECT_EQ(group->Buttons(3)->Left(), 100 + 8);
  EXPECT_EQ(group->Buttons(3)->Top(), group->Buttons(0)->Top());
  EXPECT_EQ(group->Buttons(2)->Left(), 8);

  int clicks = 0;
  group->OnClick = TNotifyEvent([&](TObject*) { ++clicks; });
  group->Buttons(2)->Click();
  EXPECT_EQ(group->ItemIndex(), 2);
  EXPECT_EQ(clicks, 1);
  // An index past the end is clamped to the last item, 4, which becomes the checked button. A
  // column count above 16 is clamped to 16.
  group->SetItemIndex(9);
  EXPECT_EQ(group->ItemIndex(), 4);
  EXPECT_TRUE(group->Buttons(4)->Checked());
  EXPECT_FALSE(group->Buttons(2)->Checked());
  group->SetColumns(40);
  EXPECT_EQ(group->Columns(), 16);
}

class TReadOnlyGroup : public TQzRadioGroup {
 public:
  using TQzRadioGroup::TQzRadioGroup;
  bool CanModify() const override { return false; }
};

TEST_F(QzRadioTest, AGroupThatForbidsChangesIgnoresClicks) {
  auto* group = new TReadOnlyGroup(form);
  group->SetParent(form);
  group->Items()->Add("a");
  group->Items()->Add("b");
  group->Buttons(1)->Click();
  EXPECT_EQ(group->ItemIndex(), -1);
  EXPECT_FALSE(group->Buttons(1)->Checked());
}

}  // namespace
}  // namespace qz::test
