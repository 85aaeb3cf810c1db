/*
 * Tests how an edit places its attached label and its lookup button. EditLabelPosition is checked
 * first as a pure function. TQzEdit and TQzDBEdit are then shown to create a label that follows
 * the edit's position, parent, enabled and visible state, and to forget the label once it is
 * freed. TQzBtnDBEdit is tested through a fixture that places one at 20, 30, 100 by 21 with a flat
 * lookup button beside it.
 */
#include "controls/qzedit.h"

#include <gtest/gtest.h>

#include "controls_fixture.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/rtti.h"

namespace qz::test {
namespace {

TEST(EditLabelPosition, EachSide) {
  const TRect edit = Bounds(100, 50, 120, 21);
  struct Case {
    TLabelPosition pos;
    int spacing;
    TPoint expected;
  };
  // With the edit at 100, 50, 120 by 21 and a 40 by 13 label: above puts the label's top at 50 -
  // 13 - 4 = 33, below at 50 + 21 + 4 = 75, left at 100 - 40 - 4 = 56, right at 100 + 120 + 3 =
  // 223.
  const Case cases[] = {
      {lpAbove, 4, {100, 50 - 13 - 4}}, {lpBelow, 4, {100, 71 + 4}},
      {lpLeft, 4, {100 - 40 - 4, 54}},  // 21 high edit, 13 high label: top + 4
      {lpRight, 3, {220 + 3, 54}},      {lpLeft, 0, {60, 54}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EditLabelPosition(edit, 40, 13, c.pos, c.spacing), c.expected) << c.pos;
}

using QzEditTest = ControlsTest;

TEST_F(QzEditTest, TheLabelFollowsTheEdit) {
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  auto* edit = new TQzEdit(form);
  TLabel* label = edit->EditLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Name(), "EditLabel");
  EXPECT_EQ(label->FocusControl(), edit);
  EXPECT_EQ(edit->LabelPosition(), lpLeft);
  EXPECT_EQ(edit->LabelSpacing(), 4);

  edit->SetParent(form);
  edit->SetBounds(100, 50, 120, 21);
  edit->SetCaption("Name");
  EXPECT_EQ(label->Caption(), "Name");
  EXPECT_EQ(edit->Text(), "");
  EXPECT_EQ(label->Parent(), form);
  EXPECT_EQ(label->Left(), 100 - label->Width() - 4);
  // The label is centred on the edit's height using integer division.
  EXPECT_EQ(label->Top(), 50 + (21 - label->Height()) / 2);

  edit->SetLeft(150);
  EXPECT_EQ(label->Left(), 150 - label->Width() - 4);
  edit->SetLabelPosition(lpAbove);
  EXPECT_EQ(label->BoundsRect().Bottom, 50 - 4);
  edit->SetLabelSpacing(-1);  // ignored
  EXPECT_EQ(edit->LabelSpacing(), 4);
  // With no spacing the label's bottom touches the edit's top.
  edit->SetLabelSpacing(0);
  EXPECT_EQ(label->BoundsRect().Bottom, 50);

  edit->SetParent(panel);
  EXPECT_EQ(label->Parent(), panel);
  edit->SetEnabled(false);
  edit->SetVisible(false);
  EXPECT_FALSE(label->Enabled());
  EXPECT_FALSE(label->Visible());
}

// Once its label is freed, the edit reports no label and an empty Caption. Setting the caption or
// bounds afterwards must still work without a label, and the published Caption reads empty.
TEST_F(QzEditTest, AFreedLabelIsForgotten) {
  auto* edit = new TQzDBEdit(form);
  edit->SetParent(form);
  edit->SetCaption("x");
  edit->EditLabel()->Free();
  EXPECT_EQ(edit->EditLabel(), nullptr);
  EXPECT_EQ(edit->Caption(), "");
  edit->SetCaption("y");
  edit->SetBounds(1, 2, 3, 4);
  EXPECT_EQ(GetStrPropByName(edit, "Caption"), "");
}

TEST_F(QzEditTest, CaptionByNameIsTheLabelText) {
  auto* edit = new TQzEdit(form);
  SetStrPropByName(edit, "Caption", "Code");
  EXPECT_EQ(edit->EditLabel()->Caption(), "Code");
  EXPECT_TRUE(SetPropValueByPath(edit, "LabelPosition", Variant("lpRight")));
  EXPECT_EQ(edit->LabelPosition(), lpRight);
}

class BtnDBEditTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    edit = new TQzBtnDBEdit(form);
    edit->SetParent(form);
    edit->SetBounds(20, 30, 100, 21);
  }
  TQzBtnDBEdit* edit = nullptr;
};

TEST_F(BtnDBEditTest, TheButtonSitsBesideTheEdit) {
  TGSpeedButton* b = edit->F2Button();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Name(), "F2Button");
  EXPECT_TRUE(b->Flat());
  EXPECT_EQ(edit->GlyphIndex(), 8);
  EXPECT_EQ(b->Parent(), form);
  // The button sits the default 2 pixels right of the edit (20 + 100 + 2 = 122), at the edit's
  // top, 21 by 21, as high as the edit.
  EXPECT_EQ(b->BoundsRect(), Bounds(20 + 100 + 2, 30, 21, 21));
  edit->SetButtonSpacing(6);
  EXPECT_EQ(b->Left(), 126);
  edit->SetButtonHint("lookup");
  EXPECT_EQ(b->Hint(), "lookup");
  edit->SetEnabled(false);
  EXPECT_FALSE(b->Enabled());
}

// Without OnDialog, a click sends the form a request carrying the edit's address. Once OnDialog is
// set, a click calls it with the edit as sender and the form gets no second request.
TEST_F(BtnDBEditTest, ButtonClickAsksTheFormUnlessOnDialogIsSet) {
  form->Show();
  EXPECT_TRUE(edit->F2Button()->UserClick());
  EXPECT_EQ(form->requests, std::vector<intptr_t>{reinterpret_cast<intptr_t>(edit)});
  TObject* sender = nullptr;
  edit->OnDialog = TNotifyEvent([&](TObject* s) { sender = s; });
  edit->F2Button()->Click();
  EXPECT_EQ(sender, edit);
  EXPECT_EQ(form->requests.size(), 1u);
}

TEST_F(BtnDBEditTest, AFreedButtonIsForgotten) {
  edit->F2Button()->Free();
  EXPECT_EQ(edit->F2Button(), nullptr);
  edit->SetBounds(0, 0, 50, 20);
  edit->SetGlyphIndex(9);
  // With no button the glyph index is not kept and reads 0.
  EXPECT_EQ(edit->GlyphIndex(), 0);
}

}  // namespace
}  // namespace qz::test
