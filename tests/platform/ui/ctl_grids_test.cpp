// Grids as a user meets them: a grid without fixed columns shows and edits
// its first column, columns scroll sideways with the current cell (keys,
// the horizontal bar), and the align grid's kinds of column: the edit
// button, the pick list that drops down, the check boxes, per-cell hints.
#include <gtest/gtest.h>

#include "platform/ui/aligrid.h"
#include "platform/ui/controls.h"
#include "platform/ui/core_fixture.h"
#include "platform/ui/form.h"
#include "platform/ui/hintwindow.h"
#include "platform/ui/render.h"
#include "platform/ui/uidriver.h"

namespace qz {
namespace {

class GridTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    InitUiControlClasses();
    form = new TForm(nullptr);
    form->SetName("frmTest");
    form->SetBounds(0, 0, 500, 300);
  }
  template <class G>
  G* AddGrid(int cols, int width) {
    auto* g = new G(form);
    g->SetName("grd");
    g->SetParent(form);
    g->SetBounds(10, 10, width, 150);
    g->SetColCount(cols);
    g->SetRowCount(3);
    g->SetFixedCols(0);
    g->SetOptions(g->Options() | goEditing | goAlwaysShowEditor);
    return g;
  }
  TUiDriver& Driver() {
    if (!driver) {
      driver = std::make_unique<TUiDriver>(*form);
      driver->Show();
    }
    return *driver;
  }
  // A left click at a point of the grid, through the application's input.
  void ClickGrid(TCustomGrid* g, int x, int y) {
    Driver();
    Application().ClickAt(form, form->ScreenToClient(g->ClientToScreen(TPoint{x, y})));
  }
  void ClickCell(TCustomGrid* g, int col, int row, int dx = 4) {
    TRect r = g->CellRect(col, row);
    ASSERT_GT(r.Width(), 0) << "column " << col << " is not shown";
    ClickGrid(g, r.Left + dx, (r.Top + r.Bottom) / 2);
  }
  TForm* form = nullptr;
  std::unique_ptr<TUiDriver> driver;
};

TEST_F(GridTest, WithoutFixedColumnsTheFirstColumnIsShownCurrentAndEdited) {
  auto* g = AddGrid<TStringGrid>(4, 300);
  EXPECT_EQ(g->Col(), 0) << "the cursor starts on the first column";
  EXPECT_EQ(g->LeftCol(), 0);
  EXPECT_EQ(g->CellRect(0, 1).Left, 2);
  Driver().Focus("grd").Type("a1");
  EXPECT_EQ(g->Cells(0, 1), "a1");
  ClickCell(g, 2, 1);
  EXPECT_EQ(g->Col(), 2);
  Driver().Type("x");
  ClickCell(g, 1, 1);
  Driver().Press(VK_LEFT).Type("b");
  EXPECT_EQ(g->Col(), 0);
  EXPECT_EQ(g->Cells(0, 1), "b") << "typing after Left goes into the first column, which is shown";
  EXPECT_EQ(g->Cells(2, 1), "x");
  ClickCell(g, 0, 2);
  EXPECT_EQ(g->Row(), 2);
  EXPECT_EQ(g->Col(), 0);
}

TEST_F(GridTest, ColumnsScrollSidewaysWithTheCurrentCellAndTheBar) {
  auto* g = AddGrid<TStringGrid>(10, 180);  // 10 columns of 64: two shown whole
  for (int c = 0; c < 10; ++c) g->SetCells(c, 1, "c" + std::to_string(c));
  ASSERT_TRUE(g->HasHScrollBar());
  EXPECT_FALSE(g->HasVScrollBar());
  EXPECT_EQ(g->VisibleColCount(), 2);
  Driver().Focus("grd");
  for (int i = 0; i < 4; ++i) Driver().Press(VK_RIGHT);
  EXPECT_EQ(g->Col(), 4);
  TRect cur = g->CellRect(4, 1);
  EXPECT_GT(cur.Width(), 0);
  EXPECT_LE(cur.Right, g->Width() - 2) << "the current column shows whole";
  EXPECT_EQ(g->LeftCol(), 3);
  Driver().Press(VK_END);
  EXPECT_EQ(g->Col(), 9);
  EXPECT_GT(g->CellRect(9, 1).Width(), 0);
  Driver().Press(VK_HOME);
  EXPECT_EQ(g->LeftCol(), 0);
  // The bar: the right arrow scrolls a column without moving the cell, the
  // track right of the thumb a page.
  TRect bar = g->HScrollBar();
  ASSERT_GT(bar.Width(), 0);
  EXPECT_EQ(bar.Bottom, g->Height() - 2);
  ClickGrid(g, bar.Right - 3, bar.Top + 3);
  EXPECT_EQ(g->LeftCol(), 1);
  EXPECT_EQ(g->Col(), 0);
  ClickGrid(g, bar.Right - 20, bar.Top + 3);
  EXPECT_GT(g->LeftCol(), 1);
  int col = -1, row = -1;
  ASSERT_TRUE(g->MouseToCell(4, 30, col, row));
  EXPECT_EQ(col, g->LeftCol());
  ClickGrid(g, bar.Left + 3, bar.Top + 3);  // the left arrow
  // Rows are not hidden under the bar: with many rows both bars show.
  g->SetRowCount(40);
  EXPECT_TRUE(g->HasVScrollBar());
  Driver().Press(VK_END, ssCtrl);
  EXPECT_LE(g->CellRect(g->Col(), 39).Bottom, g->HScrollBar().Top);
  // A grid wide enough for every column has no bar and no scrolling.
  g->SetBounds(10, 10, 700, 150);
  g->SetRowCount(3);
  EXPECT_FALSE(g->HasHScrollBar());
  g->SetLeftCol(5);
  EXPECT_EQ(g->LeftCol(), 0);
}

TEST_F(GridTest, AlignGridCheckBoxesPickListAndEditButtonByMouseAndKeys) {
  auto* g = AddGrid<TStringAlignGrid>(4, 400);
  g->SetColumnKind(0, ckEditButton);
  g->SetColumnKind(1, ckPickList);
  g->SetPickList(1, {"1.系统用户", "5.Portal用户"});
  g->SetColumnKind(2, ckCheckBox);
  int buttonClicks = 0;
  g->OnEditButtonClick = TNotifyEvent([&](TObject*) { ++buttonClicks; });
  Driver().Focus("grd");

  // The edit button sits at the right of the current cell of its column.
  TRect button = g->CellButtonRect(0, 1);
  ASSERT_GT(button.Width(), 0);
  ClickGrid(g, button.Left + 3, button.Top + 3);
  EXPECT_EQ(buttonClicks, 1);
  ClickCell(g, 0, 1);  // the text part does not click it
  EXPECT_EQ(buttonClicks, 1);

  // The pick list: the drop-down button opens it, a click on an item chooses.
  ClickCell(g, 1, 1);
  EXPECT_EQ(g->CellButtonRect(0, 1).Width(), 0) << "the button goes with the current cell";
  button = g->CellButtonRect(1, 1);
  ASSERT_GT(button.Width(), 0);
  ClickGrid(g, button.Left + 3, button.Top + 3);
  ASSERT_TRUE(g->DroppedDown());
  TRect list = g->DropListRect();
  EXPECT_EQ(list.Top, g->CellRect(1, 1).Bottom + 1);
  ClickGrid(g, list.Left + 5, list.Bottom - 5);  // the second item
  EXPECT_FALSE(g->DroppedDown());
  EXPECT_EQ(g->Cells(1, 1), "5.Portal用户");
  // Keys: Alt+Down opens, Up moves, Enter chooses; Esc closes and keeps.
  Driver().Press(VK_DOWN, ssAlt);
  ASSERT_TRUE(g->DroppedDown());
  EXPECT_EQ(g->DropIndex(), 1);
  Driver().Press(VK_UP).Press(VK_RETURN);
  EXPECT_FALSE(g->DroppedDown());
  EXPECT_EQ(g->Cells(1, 1), "1.系统用户");
  EXPECT_EQ(g->Row(), 1) << "the keys of the open list do not move the cell";
  Driver().Press(VK_F4).Press(VK_DOWN).Press(VK_ESCAPE);
  EXPECT_FALSE(g->DroppedDown());
  EXPECT_EQ(g->Cells(1, 1), "1.系统用户");
  // Typed text: a beginning is completed when the typing ends, a text of
  // no item gives back what the cell had, Backspace empties.
  Driver().Type("\b");
  EXPECT_EQ(g->Cells(1, 1), "");
  Driver().Type("5").Press(VK_RETURN);
  EXPECT_EQ(g->Cells(1, 1), "5.Portal用户");
  Driver().Type("9");
  Driver().Press(VK_RIGHT);
  EXPECT_EQ(g->Cells(1, 1), "5.Portal用户");
  ClickCell(g, 1, 1);
  Driver().Type("1");
  ClickCell(g, 1, 2);
  EXPECT_EQ(g->Cells(1, 1), "1.系统用户");

  // Check boxes: a click and the space bar toggle; the value is Y or N.
  ClickCell(g, 2, 1);
  EXPECT_EQ(g->CellValue(2, 1), "Y");
  Driver().Type(" ");
  EXPECT_EQ(g->CellValue(2, 1), "N");
  EXPECT_EQ(g->Cells(2, 1), "N");
}

TEST_F(GridTest, AlignGridPaintsCheckBoxesButtonsAndTheOpenList) {
  auto* g = AddGrid<TStringAlignGrid>(3, 300);
  g->SetColumnKind(0, ckPickList);
  g->SetPickList(0, {"1.系统用户"});
  g->SetColumnKind(2, ckCheckBox);
  g->SetCells(2, 0, "消息");
  g->SetChecked(2, 1, true);
  g->SetChecked(2, 2, false);
  Driver().Focus("grd").Press(VK_F4);
  ASSERT_TRUE(g->DroppedDown());
  TBitmap bmp;
  bmp.SetSize(g->Width(), g->Height());
  PaintControlTree(bmp.Canvas(), *g);
  auto pixel = [&](TCustomGrid*, int x, int y) { return bmp.GetPixel(x, y); };
  // A checked box has its mark (dark pixels at its middle), an unchecked one
  // is white there; no letter is drawn.
  TRect on = g->CellRect(2, 1), off = g->CellRect(2, 2);
  int cx = (on.Left + on.Right) / 2;
  int dark = 0;
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) dark += pixel(g, cx + dx, (on.Top + on.Bottom) / 2 + dy) == 0x000000;
  EXPECT_GT(dark, 4);
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx)
      EXPECT_EQ(pixel(g, cx + dx, (off.Top + off.Bottom) / 2 + dy), 0xFFFFFF) << dx << "," << dy;
  // The open list: its frame and its one item in the selection colour.
  TRect list = g->DropListRect();
  EXPECT_EQ(pixel(g, list.Left, list.Top + 3), 0x000000);
  EXPECT_EQ(pixel(g, list.Left + 1, list.Top + 2), 0x800000);  // the highlight, navy
  bmp.SaveToFile(::testing::TempDir() + "aligrid.png");
}

TEST_F(GridTest, CellHintsFollowThePointer) {
  auto* g = AddGrid<TStringAlignGrid>(3, 300);
  g->OnCellHint = TCellHintEvent([](TObject*, int col, int row, std::string& hint) {
    if (col == 0 && row > 0) hint = "[F2]系统用户开窗";
  });
  g->SetShowHint(true);
  Driver();
  Application().SetShowHint(true);
  int64_t now = 1000;
  Application().SetClock([&] { return now; });
  auto at = [&](int col, int row) {
    TRect r = g->CellRect(col, row);
    Application().MouseMove(form, form->ScreenToClient(g->ClientToScreen(TPoint{r.Left + 5, r.Top + 5})));
    now += 5000;
    Application().Idle();
    return Application().HintWindow().Visible() ? Application().HintWindow().Text() : std::string();
  };
  EXPECT_EQ(at(0, 1), "[F2]系统用户开窗");
  EXPECT_EQ(at(1, 1), "");
  EXPECT_EQ(at(0, 0), "");
}

}  // namespace
}  // namespace qz
