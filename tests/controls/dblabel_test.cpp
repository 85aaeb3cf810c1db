/*
 * Tests for the label that attaches itself to a control. They cover the pure DBLabelPosition
 * placement for each side, keeping the label beside its FocusControl as Pos, Gap, AutoAlign and
 * the control change, refusing a second label on the same control with a message box, and taking
 * the caption from a field's display label through a replaceable lookup function.
 */
#include "controls/dblabel.h"

#include <gtest/gtest.h>

#include "controls/qzedit.h"
#include "controls_fixture.h"

namespace qz::test {
namespace {

// Worked from the first case, a control at (100, 50, 80, 21) with a 40 x 13 label and gap 4. Top
// gives y = 50 - 13 - 4 = 33, Bottom gives 50 + 21 + 4 = 75, and Left gives x = 100 - 40 - 4 = 56.
// Left and Right centre vertically: 50 + 21/2 - 13/2 = 54. Negative results clamp to 0, as with 2
// - 17 and 10 - 44.
TEST(DBLabelPosition, EachSide) {
  struct Case {
    TRect control;
    int lw, lh;
    TPos pos;
    int gap;
    TPoint expected;
  };
  const Case cases[] = {
      {Bounds(100, 50, 80, 21), 40, 13, psTop, 4, {100, 33}},
      {Bounds(100, 50, 80, 21), 40, 13, psBottom, 4, {100, 75}},
      {Bounds(100, 50, 80, 21), 40, 13, psLeft, 4, {56, 50 + 10 - 6}},
      {Bounds(100, 50, 80, 21), 40, 13, psRight, 4, {184, 54}},
      {Bounds(100, 50, 80, 13), 40, 13, psLeft, 4, {56, 50}},  // same height: same top
      {Bounds(100, 2, 80, 21), 40, 13, psTop, 4, {100, 0}},    // not above the window
      {Bounds(10, 50, 80, 21), 40, 13, psLeft, 4, {0, 54}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DBLabelPosition(c.control, c.lw, c.lh, c.pos, c.gap), c.expected)
        << c.pos << " at " << c.control.Top;
}

using DBLabelTest = ControlsTest;

TEST_F(DBLabelTest, AttachesAndRefusesASecondLabel) {
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  edit->SetBounds(100, 50, 80, 21);
  auto* label = new TDBLabel(form);
  label->SetParent(form);
  EXPECT_EQ(U8(label->Caption()), U8("挂靠标签"));
  label->SetFocusControl(edit);
  // Attaching with no Pos or Gap set puts the label on the left at a gap of 4.
  EXPECT_EQ(label->Left(), 100 - label->Width() - 4);
  label->SetPos(psBottom);
  // 71 is the edit's bottom edge, 50 + 21.
  EXPECT_EQ(label->Top(), 71 + 4);
  label->SetGap(0);
  EXPECT_EQ(label->Top(), 71);

  auto* second = new TDBLabel(form);
  second->SetParent(form);
  second->SetBounds(1, 1, 30, 13);
  second->SetFocusControl(edit);
  // The refused label keeps no control and stays at its own bounds. The error text goes to the
  // recording driver.
  EXPECT_EQ(second->FocusControl(), nullptr);
  EXPECT_EQ(second->Left(), 1);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{U8("不能同时有两个 DBLabel 指到同一个 Control.")});
  label->SetFocusControl(edit);  // already its own: silent
  EXPECT_EQ(driver.Boxes().size(), 1u);

  label->SetAutoAlign(false);
  edit->SetLeft(300);
  label->SetPos(psRight);
  // With AutoAlign off, changing Pos after the edit has moved leaves the label where it was.
  EXPECT_EQ(label->Left(), 100);
  edit->Free();
  EXPECT_EQ(label->FocusControl(), nullptr);
}

// A data source and data set by name, with fields whose labels a lookup knows.
class TFakeDataSet : public TComponent {
 public:
  using TComponent::TComponent;
};
// Exposes a published object property DataSet of kind TDataSet, so code that reads properties by
// name can reach the data set behind the edit's data source.
class TFakeDataSource : public TComponent {
  QZ_CLASS(TFakeDataSource)
 public:
  using TComponent::TComponent;
  TComponent* DataSet() const { return dataSet; }
  TComponent* dataSet = nullptr;
};
void RegFakeDataSource(TClassInfo& ci) {
  TClassBuilder<TFakeDataSource>(ci).Obj("DataSet", &TFakeDataSource::DataSet, "TDataSet");
}
QZ_IMPLEMENT_CLASS(TFakeDataSource, TComponent, RegFakeDataSource)

TEST_F(DBLabelTest, CaptionFromTheFieldDisplayLabel) {
  TFakeDataSet dataSet(nullptr);
  TFakeDataSource source(nullptr);
  source.dataSet = &dataSet;
  // The replacement lookup knows only the field ITEM of this one data set and returns false for
  // any other. It is restored at the end so later tests get the previous lookup.
  TFieldLabelLookup previous =
      SetFieldLabelLookup([&](TObject* ds, const std::string& field, std::string& label) {
        if (ds != &dataSet || field != "ITEM") return false;
        label = "Item no.";
        return true;
      });
  auto* edit = new TQzDBEdit(form);
  edit->SetParent(form);
  edit->SetDataSource(&source);
  edit->SetDataField("NOSUCH");
  auto* label = new TDBLabel(form);
  label->SetParent(form);
  label->SetFocusControl(edit);
  EXPECT_EQ(U8(label->Caption()), U8("挂靠标签"));  // no such field: kept
  edit->SetDataField("ITEM");
  // Once the field exists, switching AutoCaption on replaces the caption with the display label.
  label->SetAutoCaption(true);
  EXPECT_EQ(label->Caption(), "Item no.");
  SetFieldLabelLookup(previous);
}

}  // namespace
}  // namespace qz::test
