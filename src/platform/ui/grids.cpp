/*
 * Implements a cell grid control and a grid that stores text per cell. TCustomGrid keeps column
 * and row counts, per-column widths and per-row heights, leading fixed rows and columns, the
 * current cell (col_, row_), the scroll origin (leftCol_, topRow_) and an in-cell editor state.
 * Scroll limits come from the client size: Bars decides which scroll bars show, the spans give the
 * room left for scrolled cells, and MaxTopRow/MaxLeftCol walk back from the last row or column.
 * Mouse and keys move the current cell through FocusCell, and Paint lays cells out with CellRect
 * and hands each one to DrawCell. TStringGrid keeps cells_ row-major, reshaped by Fit after every
 * count change and by the row insert, delete and move hooks.
 */
#include "platform/ui/grids.h"

#include <algorithm>

#include "platform/sys/textutil.h"
#include "platform/ui/identtables.h"
#include "platform/ui/scrollbar.h"

namespace qz {

// Built once on first call; these names make up the set type that the Options property is read and
// written through.
const TEnumType& GridOptionType() {
  static const TEnumType t{"TGridOption",
                           {"goFixedVertLine", "goFixedHorzLine", "goVertLine", "goHorzLine", "goRangeSelect",
                            "goDrawFocusSelected", "goRowSizing", "goColSizing", "goRowMoving", "goColMoving",
                            "goEditing", "goTabs", "goRowSelect", "goAlwaysShowEditor", "goThumbTracking"}};
  return t;
}

namespace {
// Exposes each property to the class model as a getter/setter pair. Column widths are streamed as
// a TStrings list of numbers through ColWidthList. FixedColor goes through ColorIdents, so a
// colour can be given by name.
void RegGrid(TClassInfo& ci) {
  TClassBuilder<TCustomGrid>(ci)
      .Int("ColCount", &TCustomGrid::ColCount, &TCustomGrid::SetColCount)
      .Int("RowCount", &TCustomGrid::RowCount, &TCustomGrid::SetRowCount)
      .Int("FixedCols", &TCustomGrid::FixedCols, &TCustomGrid::SetFixedCols)
      .Int("FixedRows", &TCustomGrid::FixedRows, &TCustomGrid::SetFixedRows)
      .Int("DefaultColWidth", &TCustomGrid::DefaultColWidth, &TCustomGrid::SetDefaultColWidth)
      .Int("DefaultRowHeight", &TCustomGrid::DefaultRowHeight, &TCustomGrid::SetDefaultRowHeight)
      .Obj("ColWidths", &TCustomGrid::ColWidthList, &TCustomGrid::SetColWidthList, "TStrings")
      .Set("Options", &TCustomGrid::Options, &TCustomGrid::SetOptions, GridOptionType(), "TGridOptions")
      .Int("FixedColor", &TCustomGrid::FixedColor, &TCustomGrid::SetFixedColor, "TColor", &ColorIdents())
      .Bool("DefaultDrawing", &TCustomGrid::DefaultDrawing, &TCustomGrid::SetDefaultDrawing)
      .Int("Col", &TCustomGrid::Col, &TCustomGrid::SetCol)
      .Int("Row", &TCustomGrid::Row, &TCustomGrid::SetRow)
      .Event("OnDrawCell", &TCustomGrid::OnDrawCell, "TDrawCellEvent")
      .Event("OnSelectCell", &TCustomGrid::OnSelectCell, "TSelectCellEvent")
      .Event("OnSetEditText", &TCustomGrid::OnSetEditText, "TSetEditEvent")
      .Event("OnGetEditText", &TCustomGrid::OnGetEditText, "TGetEditEvent")
      .Event("OnTopLeftChanged", &TCustomGrid::OnTopLeftChanged);
}
void RegDrawGrid(TClassInfo& ci) {
  TClassBuilder<TDrawGrid>(ci).Factory();
}
void RegStringGrid(TClassInfo& ci) {
  TClassBuilder<TStringGrid>(ci).Factory();
}
}  // namespace

// Chains the classes TCustomGrid -> TDrawGrid -> TStringGrid, each registering its own members.
QZ_IMPLEMENT_CLASS(TCustomGrid, TCustomControl, RegGrid)
QZ_IMPLEMENT_CLASS(TDrawGrid, TCustomGrid, RegDrawGrid)
QZ_IMPLEMENT_CLASS(TStringGrid, TDrawGrid, RegStringGrid)

// ---- TCustomGrid -----------------------------------------------------------

TCustomGrid::TCustomGrid(TComponent* owner) : TCustomControl(owner) {
  // Default size 320x120. The grid takes the focus by Tab and paints in the window colour.
  SetBounds(0, 0, 320, 120);
  SetTabStop(true);
  SetColor(clWindow);
}

// Keeps at least one column, and fewer fixed columns than columns. Added columns get
// defaultColWidth_, and shrinking drops the trailing widths. Example: with 5 columns, 1 fixed and
// the current column at 4, SetColCount(3) leaves 1 fixed and moves the current column to 2. Widths
// are resized before MaxLeftCol runs, because it measures them.
void TCustomGrid::SetColCount(int n) {
  colCount_ = std::max(1, n);
  fixedCols_ = std::min(fixedCols_, colCount_ - 1);
  colWidths_.resize(size_t(colCount_), defaultColWidth_);
  col_ = std::clamp(col_, fixedCols_, colCount_ - 1);
  leftCol_ = std::clamp(leftCol_, fixedCols_, MaxLeftCol());
  Invalidate();
}

// Row counterpart of SetColCount: at least one row, fewer fixed rows than rows, and new rows get
// defaultRowHeight_.
void TCustomGrid::SetRowCount(int n) {
  rowCount_ = std::max(1, n);
  fixedRows_ = std::min(fixedRows_, rowCount_ - 1);
  rowHeights_.resize(size_t(rowCount_), defaultRowHeight_);
  row_ = std::clamp(row_, fixedRows_, rowCount_ - 1);
  topRow_ = std::clamp(topRow_, fixedRows_, MaxTopRow());
  Invalidate();
}

void TCustomGrid::SetFixedCols(int n) {
  // The platform refuses as many fixed columns as there are columns.
  if (n < 0 || n >= colCount_) throw EInvalidOperation("Fixed column count must be less than column count");
  // As the platform: the current cell and the scrolled part start again at
  // the first column that is not fixed.
  fixedCols_ = n;
  col_ = n;
  leftCol_ = n;
  Invalidate();
}

// Unlike SetFixedCols, this keeps the current row and top row where they are, and only moves them
// down to n when they now fall among the fixed rows.
void TCustomGrid::SetFixedRows(int n) {
  if (n < 0 || n >= rowCount_) throw EInvalidOperation("Fixed row count must be less than row count");
  fixedRows_ = n;
  row_ = std::max(row_, n);
  topRow_ = std::max(topRow_, n);
  Invalidate();
}

// Replaces every column's width, including any set through SetColWidths, so a default must be set
// before the individual widths.
void TCustomGrid::SetDefaultColWidth(int w) {
  defaultColWidth_ = std::max(0, w);
  colWidths_.assign(size_t(colCount_), defaultColWidth_);
  Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int h) {
  defaultRowHeight_ = std::max(0, h);
  rowHeights_.assign(size_t(rowCount_), defaultRowHeight_);
  Invalidate();
}

// An index outside the stored widths yields the default instead of failing, so the layout loops
// can ask about any index.
int TCustomGrid::ColWidths(int col) const {
  return col >= 0 && col < int(colWidths_.size()) ? colWidths_[size_t(col)] : defaultColWidth_;
}
// Indexes outside the column range are ignored. The resize makes sure the vector covers colCount_
// before the write.
void TCustomGrid::SetColWidths(int col, int w) {
  if (col < 0 || col >= colCount_) return;
  colWidths_.resize(size_t(colCount_), defaultColWidth_);
  colWidths_[size_t(col)] = std::max(0, w);
  Invalidate();
}
// Rebuilds the grid-owned colWidthList_ on each call. The returned list belongs to the grid and is
// overwritten by the next call. Example: three columns of 64 give "64", "64", "64".
TStrings* TCustomGrid::ColWidthList() const {
  colWidthList_->Clear();
  for (int c = 0; c < colCount_; ++c) colWidthList_->Add(std::to_string(ColWidths(c)));
  return colWidthList_.get();
}
// A null list changes nothing, and a short list leaves the remaining columns as they are. Entries
// are trimmed; those that are not integers are skipped, and those past colCount_ are dropped by
// SetColWidths.
void TCustomGrid::SetColWidthList(TStrings* widths) {
  for (int c = 0; widths && c < widths->Count(); ++c) {
    int64_t w = 0;
    if (TryStrToInt(TrimView(widths->Get(c)), w)) SetColWidths(c, int(w));
  }
}
int TCustomGrid::RowHeights(int row) const {
  return row >= 0 && row < int(rowHeights_.size()) ? rowHeights_[size_t(row)] : defaultRowHeight_;
}
void TCustomGrid::SetRowHeights(int row, int h) {
  if (row < 0 || row >= rowCount_) return;
  rowHeights_.resize(size_t(rowCount_), defaultRowHeight_);
  rowHeights_[size_t(row)] = std::max(0, h);
  Invalidate();
}

// Returns true when the current cell ends at the target, including when it was already there.
// Targets are clamped, so an arrow key at an edge asks for the same cell and returns true without
// raising OnSelectCell. OnSelectCell can veto the move through `can`. Because committing an edit
// can run handler code that destroys the grid, the weak reference is checked before any member is
// touched again.
bool TCustomGrid::FocusCell(int col, int row) {
  if (rowCount_ <= fixedRows_) return false;  // no row below the fixed ones
  col = std::clamp(col, fixedCols_, colCount_ - 1);
  row = std::clamp(row, fixedRows_, rowCount_ - 1);
  if (col == col_ && row == row_) return true;
  bool can = true;
  OnSelectCell(this, col, row, can);
  if (!can) return false;
  TWeakRef<TControl> self(this);
  CommitCellEdit();
  if (!self) return false;
  // With goAlwaysShowEditor the editor stays open across moves and reloads its text below.
  // Otherwise leaving the cell closes it.
  if (editorMode_ && !(options_ & goAlwaysShowEditor)) SetEditorMode(false);
  col_ = col;
  row_ = row;
  if (editorMode_) {
    // The editor moves along and takes up the new cell's text.
    editStart_ = GetEditText(col_, row_);
    OnGetEditText(this, col_, row_, editStart_);
    editTyped_ = false;
  }
  // The row is scrolled into view first, then the column.
  MakeRowVisible(row_);
  MakeColVisible(col_);
  Invalidate();
  return true;
}

// Acts only when something was typed. The flag is cleared before EditCommitted, so a nested call
// cannot commit twice. The text read back afterwards becomes the value that Escape restores.
void TCustomGrid::CommitCellEdit() {
  if (!editTyped_) return;
  editTyped_ = false;
  EditCommitted(col_, row_, editStart_);
  editStart_ = GetEditText(col_, row_);
}

// A pending edit is committed when focus leaves. The base handler is skipped if committing
// destroyed the grid.
void TCustomGrid::DoExit() {
  TWeakRef<TControl> self(this);
  CommitCellEdit();
  if (self) TCustomControl::DoExit();
}

// Clamped to the valid range. OnTopLeftChanged fires only on a real change.
void TCustomGrid::SetTopRow(int r) {
  r = std::clamp(r, fixedRows_, MaxTopRow());
  if (r == topRow_) return;
  topRow_ = r;
  OnTopLeftChanged(this);
  Invalidate();
}

// Each row adds one pixel for its grid line: one fixed row of 24 gives 25.
int TCustomGrid::FixedRowsHeight() const {
  int h = 0;
  for (int i = 0; i < fixedRows_; ++i) h += RowHeights(i) + 1;
  return h;
}

int TCustomGrid::FixedColsWidth() const {
  int w = 0;
  for (int i = 0; i < fixedCols_; ++i) w += ColWidths(i) + 1;
  return w;
}

// Subtracts the two-pixel border on both sides (cells start at 2), the fixed rows and, when asked,
// the thickness of the horizontal bar. Example: Height 120 with one fixed row of 24 gives 120-4-25
// = 91 without the bar.
int TCustomGrid::RowsSpanFor(bool hbar) const {
  return std::max(0, Height() - 4 - FixedRowsHeight() - (hbar ? kVScrollWidth : 0));
}
int TCustomGrid::ColsSpanFor(bool vbar) const {
  return std::max(0, Width() - 4 - FixedColsWidth() - (vbar ? kVScrollWidth : 0));
}

// The bars depend on each other: the vertical bar narrows the columns and the horizontal bar
// shortens the rows. The vertical bar is checked first without a horizontal bar, then the
// horizontal bar given that result.
void TCustomGrid::Bars(bool& v, bool& h) const {
  v = MaxTopRowIn(RowsSpanFor(false)) > fixedRows_;
  h = MaxLeftColIn(ColsSpanFor(v)) > fixedCols_;
  // The horizontal bar takes room from the rows.
  if (h && !v) v = MaxTopRowIn(RowsSpanFor(true)) > fixedRows_;
}

// Each call works out the bars again, so the span matches the bars that are actually shown.
int TCustomGrid::RowsSpan() const {
  bool v, h;
  Bars(v, h);
  return RowsSpanFor(h);
}
int TCustomGrid::ColsSpan() const {
  bool v, h;
  Bars(v, h);
  return ColsSpanFor(v);
}

int TCustomGrid::MaxTopRow() const {
  return MaxTopRowIn(RowsSpan());
}

// Returns the smallest top row from which the rows through the last one all fit. Example: 10 rows
// of 24 with 1 fixed and span 91: used goes 25, 50, 75, then 75+24 > 91 stops, so top = 7. If
// everything fits, top reaches fixedRows_ and nothing scrolls.
int TCustomGrid::MaxTopRowIn(int span) const {
  // Back from the last row while the rows still fit.
  int used = 0, top = rowCount_;
  while (top > fixedRows_ && used + RowHeights(top - 1) <= span) used += RowHeights(--top) + 1;
  // The max keeps the range valid when no scrollable rows are left, which DeleteRow can cause.
  return std::clamp(top, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
}

int TCustomGrid::MaxLeftCol() const {
  return MaxLeftColIn(ColsSpan());
}

// Column counterpart of MaxTopRowIn, measured with ColWidths.
int TCustomGrid::MaxLeftColIn(int span) const {
  int used = 0, left = colCount_;
  while (left > fixedCols_ && used + ColWidths(left - 1) <= span) used += ColWidths(--left) + 1;
  return std::clamp(left, fixedCols_, std::max(fixedCols_, colCount_ - 1));
}

// Counts the whole columns from leftCol_ that fit in the span, and reports at least 1 even when
// the first one does not fit.
int TCustomGrid::VisibleColCount() const {
  int span = ColsSpan(), used = 0, n = 0;
  for (int c = leftCol_; c < colCount_ && used + ColWidths(c) <= span; ++c, ++n) used += ColWidths(c) + 1;
  return std::max(1, n);
}

bool TCustomGrid::HasHScrollBar() const {
  bool v, h;
  Bars(v, h);
  return h;
}

// Runs along the bottom inside the border and stops short of the vertical bar. The top is held at
// 2 or more on very short grids.
TRect TCustomGrid::HScrollBar() const {
  bool v, h;
  Bars(v, h);
  if (!h) return TRect{0, 0, 0, 0};
  return TRect{2, std::max(2, Height() - 2 - kVScrollWidth), Width() - 2 - (v ? kVScrollWidth : 0),
               Height() - 2};
}

void TCustomGrid::SetLeftCol(int c) {
  c = std::clamp(c, fixedCols_, MaxLeftCol());
  if (c == leftCol_) return;
  leftCol_ = c;
  OnTopLeftChanged(this);
  Invalidate();
}

// A column left of the view becomes the left column. Otherwise the loop walks back from `col`
// while columns fit. Example: leftCol_ 1, widths 64, span 200, col 4: used goes 65, 130, 195, then
// stops, so left = 2 and columns 2 to 4 show. The view scrolls only if `col` lies past the right
// edge.
void TCustomGrid::MakeColVisible(int col) {
  if (col < fixedCols_ || col >= colCount_) return;
  if (col < leftCol_) {
    SetLeftCol(col);
    return;
  }
  // The left column that shows `col` as the last whole column, if it is right of the view.
  int span = ColsSpan(), used = ColWidths(col) + 1, left = col;
  while (left > leftCol_ && used + ColWidths(left - 1) <= span) used += ColWidths(--left) + 1;
  if (left > leftCol_) SetLeftCol(left);
}

// Row counterpart of VisibleColCount, used by Page Up and Page Down to size a page.
int TCustomGrid::VisibleRowCount() const {
  int span = RowsSpan(), used = 0, n = 0;
  for (int r = topRow_; r < rowCount_ && used + RowHeights(r) <= span; ++r, ++n) used += RowHeights(r) + 1;
  return std::max(1, n);
}

bool TCustomGrid::HasVScrollBar() const {
  return MaxTopRow() > fixedRows_;
}

// Hands the area inside the border, shortened by the horizontal bar if one shows, to
// VScrollBarRect to place the bar.
TRect TCustomGrid::VScrollBar() const {
  bool v, h;
  Bars(v, h);
  if (!v) return TRect{0, 0, 0, 0};
  return VScrollBarRect(TRect{2, 2, Width() - 2, Height() - 2 - (h ? kVScrollWidth : 0)});
}

// Mirrors MakeColVisible for rows.
void TCustomGrid::MakeRowVisible(int row) {
  if (row < fixedRows_ || row >= rowCount_) return;
  if (row < topRow_) {
    SetTopRow(row);
    return;
  }
  // The top row that shows `row` as the last whole row, if it is below.
  int span = RowsSpan(), used = RowHeights(row) + 1, top = row;
  while (top > topRow_ && used + RowHeights(top - 1) <= span) used += RowHeights(--top) + 1;
  if (top > topRow_) SetTopRow(top);
}

// Works in offsets from the first scrollable row. The page is the number of rows seen at the
// furthest scroll: 9 scrollable rows with a maximum top of 7 (1 fixed) give 9-6 = 3. When the
// wheel cannot move the view, the base handler gets the event.
bool TCustomGrid::MouseWheel(TShiftState shift, int delta, int x, int y) {
  int count = rowCount_ - fixedRows_;
  int top =
      fixedRows_ + TopRowAfterWheel(delta, topRow_ - fixedRows_, count - (MaxTopRow() - fixedRows_), count);
  if (top == topRow_) return TCustomControl::MouseWheel(shift, delta, x, y);
  SetTopRow(top);
  return true;
}

// Opening is refused without goEditing, and closing commits the pending edit. On opening,
// GetEditText supplies the text and OnGetEditText may change it. That value becomes editStart_,
// which Escape restores.
void TCustomGrid::SetEditorMode(bool v) {
  if (v && !(options_ & goEditing)) return;
  if (v == editorMode_) return;
  if (!v) CommitCellEdit();
  editorMode_ = v;
  if (v) {
    editStart_ = GetEditText(col_, row_);
    OnGetEditText(this, col_, row_, editStart_);
    editTyped_ = false;
  }
  Invalidate();
}

// The base grid stores no cell text and returns empty for every cell.
std::string TCustomGrid::GetEditText(int, int) {
  return std::string();
}
// Only raises OnSetEditText; TStringGrid also stores the text.
void TCustomGrid::SetEditText(int col, int row, const std::string& text) {
  OnSetEditText(this, col, row, text);
}

// An index past either end is clamped, so the row is prepended or appended. The vector is resized
// first so its indices match the rows. The current and top rows are not shifted.
void TCustomGrid::InsertRow(int index) {
  index = std::clamp(index, 0, rowCount_);
  rowHeights_.resize(size_t(rowCount_), defaultRowHeight_);
  rowHeights_.insert(rowHeights_.begin() + index, defaultRowHeight_);
  ++rowCount_;
  RowInserted(index);
  Invalidate();
}

// A typed but uncommitted edit is discarded, not committed. The grid never drops below one row.
void TCustomGrid::DeleteRow(int index) {
  if (index < 0 || index >= rowCount_ || rowCount_ <= 1) return;  // a grid keeps at least one row
  editTyped_ = false;
  rowHeights_.resize(size_t(rowCount_), defaultRowHeight_);
  rowHeights_.erase(rowHeights_.begin() + index);
  --rowCount_;
  // Deleting the last row below the fixed ones leaves the fixed rows alone:
  // no current cell until a row is added.
  fixedRows_ = std::min(fixedRows_, rowCount_);
  RowDeleted(index);
  row_ = std::clamp(row_, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
  topRow_ = std::clamp(topRow_, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
  // The editor reloads the start text of whatever cell is now current.
  if (editorMode_) editStart_ = GetEditText(col_, row_);
  Invalidate();
}

// The height moves with its row. Erasing first and then inserting into the shorter vector puts the
// row at `to`: moving 1 to 3 turns [a,b,c,d,e] into [a,c,d,b,e]. The current cell stays at its
// index.
void TCustomGrid::MoveRow(int from, int to) {
  if (from < 0 || from >= rowCount_ || to < 0 || to >= rowCount_ || from == to) return;
  rowHeights_.resize(size_t(rowCount_), defaultRowHeight_);
  int h = rowHeights_[size_t(from)];
  rowHeights_.erase(rowHeights_.begin() + from);
  rowHeights_.insert(rowHeights_.begin() + to, h);
  RowMoved(from, to);
  Invalidate();
}

// Fixed cells are placed first, then scrolled cells from leftCol_/topRow_, each followed by a
// one-pixel line, and everything offset by the border of 2. Example: fixed column 0 of 64,
// leftCol_ 3, column 4 of 64: x = 65 + 65 + 2 = 132, and the right edge is 196. Scrolled-out cells
// give an empty rect. Cells past the right edge still get a rect, which Paint skips.
TRect TCustomGrid::CellRect(int col, int row) const {
  auto xOf = [&](int c) {
    int x = 0;
    for (int i = 0; i < fixedCols_ && i < c; ++i) x += ColWidths(i) + 1;
    for (int i = std::max(fixedCols_, leftCol_); i < c; ++i) x += ColWidths(i) + 1;
    return x;
  };
  auto yOf = [&](int r) {
    int y = 0;
    for (int i = 0; i < fixedRows_ && i < r; ++i) y += RowHeights(i) + 1;
    for (int i = std::max(fixedRows_, topRow_); i < r; ++i) y += RowHeights(i) + 1;
    return y;
  };
  if ((col >= fixedCols_ && col < leftCol_) || (row >= fixedRows_ && row < topRow_)) return TRect{};
  int x = xOf(col) + 2, y = yOf(row) + 2;
  return TRect{x, y, x + ColWidths(col), y + RowHeights(row)};
}

// Walks cells the same way CellRect places them. A point on a grid-line pixel or in the border
// belongs to no cell, so the call returns false with both set to -1.
bool TCustomGrid::MouseToCell(int x, int y, int& col, int& row) const {
  col = row = -1;
  // Rows and columns shown, each walked once: fixed ones, then from the
  // first scrolled one.
  auto find = [](int at, int fixed, int first, int count, auto size) {
    int pos = 2;
    for (int i = 0; i < count && pos <= at; ++i) {
      if (i == fixed) i = std::max(i, first);
      if (i >= count) break;
      if (at < pos + size(i)) return i;
      pos += size(i) + 1;
    }
    return -1;
  };
  int c = find(x, fixedCols_, leftCol_, colCount_, [this](int i) { return ColWidths(i); });
  int r = find(y, fixedRows_, topRow_, rowCount_, [this](int i) { return RowHeights(i); });
  if (c < 0 || r < 0) return false;
  col = c;
  row = r;
  return true;
}

// A left press focuses the grid, then checks the vertical bar, the horizontal bar, the corner
// between them, and the cells, in that order. Presses on fixed cells select nothing. Focusing can
// run other controls' handlers, hence the weak-reference checks. The base handler runs for every
// button while the grid survives.
void TCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TWeakRef<TControl> self(this);
  if (button == mbLeft) {
    TryFocus(this);
    if (!self) return;
    TRect bar = VScrollBar();
    int c, r;
    TRect hbar = HScrollBar();
    if (HasVScrollBar() && x >= bar.Left && x < bar.Right && y >= bar.Top && y < bar.Bottom) {
      int count = rowCount_ - fixedRows_, page = count - (MaxTopRow() - fixedRows_);
      SetTopRow(fixedRows_ + VScrollBarPress(bar, topRow_ - fixedRows_, page, count, y));
    } else if (hbar.Width() > 0 && x >= hbar.Left && x < hbar.Right && y >= hbar.Top && y < hbar.Bottom) {
      int count = colCount_ - fixedCols_, page = count - (MaxLeftCol() - fixedCols_);
      SetLeftCol(fixedCols_ + HScrollBarPress(hbar, leftCol_ - fixedCols_, page, count, x));
    } else if (x >= Width() - 2 - kVScrollWidth && y >= Height() - 2 - kVScrollWidth && HasVScrollBar() &&
               HasHScrollBar()) {
      // the corner between the bars
    } else if (MouseToCell(x, y, c, r) && c >= fixedCols_ && r >= fixedRows_) {
      FocusCell(c, r);
    }
  }
  if (self) TCustomControl::MouseDown(button, shift, x, y);
}

// Decides which keys the grid keeps from dialog navigation: Tab only with goTabs, Enter and Escape
// only while editing, the arrows always, and Page Up/Down unless Ctrl is held.
bool TCustomGrid::WantsKey(uint16_t key, TShiftState shift) const {
  if (key == VK_TAB) return (options_ & goTabs) != 0;
  if (key == VK_RETURN || key == VK_ESCAPE) return editorMode_;
  return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT ||
         ((key == VK_PRIOR || key == VK_NEXT) && !(shift & ssCtrl));
}

// Every move goes through FocusCell, so clamping at the edges and the OnSelectCell veto apply to
// keys too.
void TCustomGrid::DefaultKeyDown(uint16_t key, TShiftState shift) {
  switch (key) {
    case VK_UP:
      FocusCell(col_, row_ - 1);
      break;
    case VK_DOWN:
      FocusCell(col_, row_ + 1);
      break;
    // In the editor the arrows move the caret; they leave the cell while its
    // text is still wholly selected (nothing typed), and Right from the end
    // of the text, where typing leaves the caret.
    case VK_LEFT:
      if (!editorMode_ || !editTyped_) FocusCell(col_ - 1, row_);
      break;
    case VK_RIGHT:
      FocusCell(col_ + 1, row_);
      break;
    case VK_PRIOR:
    case VK_NEXT: {
      // A page moves by the rows shown less one, so one row stays in view.
      int step = std::max(1, VisibleRowCount() - 1);
      FocusCell(col_, key == VK_NEXT ? row_ + step : row_ - step);
      break;
    }
    // While editing, plain Home and End do nothing here; Ctrl+Home and Ctrl+End still jump to the
    // first scrollable row or the last row.
    case VK_HOME:
      if (shift & ssCtrl)
        FocusCell(col_, fixedRows_);
      else if (!editorMode_)
        FocusCell(fixedCols_, row_);
      break;
    case VK_END:
      if (shift & ssCtrl)
        FocusCell(col_, rowCount_ - 1);
      else if (!editorMode_)
        FocusCell(colCount_ - 1, row_);
      break;
    case VK_F2:
      SetEditorMode(true);
      break;
    case VK_RETURN:
      if (editorMode_) SetEditorMode(false);
      break;
    // Puts back editStart_ through SetEditText, so OnSetEditText fires. The editor is closed
    // directly rather than through SetEditorMode, so nothing is committed.
    case VK_ESCAPE:
      if (editorMode_) {
        SetEditText(col_, row_, editStart_);
        editorMode_ = false;
        editTyped_ = false;
        Invalidate();
      }
      break;
    // Tab wraps by rows: past the last column it goes to the first scrollable column of the next
    // row, and Shift+Tab does the reverse. In the last or first cell it stays put.
    case VK_TAB:
      if (shift & ssShift) {
        if (col_ > fixedCols_)
          FocusCell(col_ - 1, row_);
        else if (row_ > fixedRows_)
          FocusCell(colCount_ - 1, row_ - 1);
      } else {
        if (col_ < colCount_ - 1)
          FocusCell(col_ + 1, row_);
        else if (row_ < rowCount_ - 1)
          FocusCell(fixedCols_, row_ + 1);
      }
      break;
    default:
      break;
  }
}

// Enter, Tab and Escape are left to the key handler. Typing opens the editor if it is closed. The
// first character replaces the cell's text, and later ones append to the text read back. Backspace
// removes the last byte.
void TCustomGrid::DefaultChar(const std::string& ch) {
  if (!(options_ & goEditing) || ch.empty() || rowCount_ <= fixedRows_) return;
  if (ch == "\r" || ch == "\t" || ch == "\x1b") return;
  bool fresh = !editorMode_;
  if (fresh) SetEditorMode(true);
  std::string text = GetEditText(col_, row_);
  // The first character typed into a cell replaces its text.
  if (fresh || !editTyped_) text.clear();
  editTyped_ = true;
  if (ch == "\b") {
    if (!text.empty()) text.pop_back();
  } else if ((unsigned char)ch[0] >= 0x20) {
    text += ch;
  }
  SetEditText(col_, row_, text);
}

// The base grid draws no content and leaves each cell to OnDrawCell.
void TCustomGrid::DrawCell(TCanvas& canvas, int col, int row, const TRect& rect, TGridDrawState state) {
  OnDrawCell(this, col, row, rect, state);
}

// paintCanvas_ is set only while cells draw. When a bar shows, cells are clipped so they cannot
// paint under it. Selected cells take the highlight colours only while the grid has focus; fixed
// cells use fixedColor_ and a raised edge.
void TCustomGrid::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  BeginSunkenWell(canvas, r, Color());
  paintCanvas_ = &canvas;
  bool bar, hbar;
  Bars(bar, hbar);
  if (bar || hbar) {
    canvas.Save();
    canvas.IntersectClip(TRect{r.Left, r.Top, r.Right - (bar ? 2 + kVScrollWidth : 0),
                               r.Bottom - (hbar ? 2 + kVScrollWidth : 0)});
  }
  // Rows shown: the fixed ones, then from the top row while they reach in.
  std::vector<int> rows;
  // Rows are listed until one starts at or below the bottom edge, so a partly shown last row is
  // painted. Columns are filtered per cell below.
  for (int row = 0, y = 2; row < rowCount_ && y < r.Bottom; ++row) {
    if (row == fixedRows_) row = std::max(row, topRow_);
    if (row >= rowCount_) break;
    rows.push_back(row);
    y += RowHeights(row) + 1;
  }
  for (int row : rows) {
    for (int col = 0; col < colCount_; ++col) {
      TRect cr = CellRect(col, row);
      if (cr.Width() <= 0 || cr.Left >= r.Right || cr.Top >= r.Bottom) continue;
      bool fixed = col < fixedCols_ || row < fixedRows_;
      bool focused = col == col_ && row == row_;
      bool selected = !fixed && (focused || ((options_ & goRowSelect) && row == row_));
      TGridDrawState state = TGridDrawState((fixed ? gdFixed : 0) | (selected ? gdSelected : 0) |
                                            (focused && Focused() ? gdFocused : 0));
      canvas.Brush().SetStyle(bsSolid);
      canvas.Brush().SetColor(fixed ? fixedColor_
                              : selected && !(focused && !(options_ & goRowSelect) && !Focused()) && Focused()
                                  ? clHighlight
                                  : Color());
      canvas.FillRect(cr);
      // Drawn one pixel larger so the raised edge also covers the grid-line pixels.
      if (fixed) DrawEdgeRaised(canvas, Rect(cr.Left, cr.Top, cr.Right + 1, cr.Bottom + 1));
      UseControlFont(canvas, *this);
      if (selected && Focused() && !fixed) canvas.Font().SetColor(clHighlightText);
      // Clipped to the cell, so custom drawing cannot spill into its neighbours.
      canvas.Save();
      canvas.IntersectClip(cr);
      DrawCell(canvas, col, row, cr, state);
      canvas.Restore();
      // Grid lines.
      canvas.Brush().SetStyle(bsSolid);
      canvas.Brush().SetColor(clBtnFace);
      // Grid lines fill the one-pixel gaps the layout leaves at cr.Right and cr.Bottom, each kind
      // only when its option bit is set.
      if ((options_ & (fixed ? goFixedVertLine : goVertLine)))
        canvas.FillRect(Rect(cr.Right, cr.Top, cr.Right + 1, cr.Bottom + 1));
      if ((options_ & (fixed ? goFixedHorzLine : goHorzLine)))
        canvas.FillRect(Rect(cr.Left, cr.Bottom, cr.Right + 1, cr.Bottom + 1));
      if (focused && Focused() && !(options_ & goRowSelect)) canvas.DrawFocusRect(cr);
    }
  }
  paintCanvas_ = nullptr;
  if (bar || hbar) canvas.Restore();
  // Bars are drawn after the clip is lifted, with the same offset, page and count that the wheel
  // and mouse handlers use.
  if (bar) {
    int count = rowCount_ - fixedRows_;
    DrawVScrollBar(canvas, VScrollBar(), topRow_ - fixedRows_, count - (MaxTopRow() - fixedRows_), count,
                   Enabled());
  }
  if (hbar) {
    int count = colCount_ - fixedCols_;
    DrawHScrollBar(canvas, HScrollBar(), leftCol_ - fixedCols_, count - (MaxLeftCol() - fixedCols_), count,
                   Enabled());
  }
  // Fills the square where the two bars meet.
  if (bar && hbar) {
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect(
        TRect{r.Right - 2 - kVScrollWidth, r.Bottom - 2 - kVScrollWidth, r.Right - 2, r.Bottom - 2});
  }
  canvas.Restore();
}

// ---- TStringGrid -----------------------------------------------------------

TStringGrid::TStringGrid(TComponent* owner) : TDrawGrid(owner) {
  Fit();
}
TStringGrid::~TStringGrid() = default;

// Reshapes cells_ to RowCount rows by ColCount columns. Cells already there keep their contents
// and indices, and new cells start default.
void TStringGrid::Fit() {
  cells_.resize(size_t(RowCount()));
  for (auto& row : cells_) row.resize(size_t(ColCount()));
}

// The base runs first, so the new (clamped) count is in place before Fit reads it.
void TStringGrid::SetColCount(int n) {
  TDrawGrid::SetColCount(n);
  Fit();
}
void TStringGrid::SetRowCount(int n) {
  TDrawGrid::SetRowCount(n);
  Fit();
}

// Indexed as cells_[row][col]. An index out of range gives an empty string.
std::string TStringGrid::Cells(int col, int row) const {
  if (row < 0 || row >= int(cells_.size()) || col < 0 || col >= int(cells_[size_t(row)].size()))
    return std::string();
  return cells_[size_t(row)][size_t(col)].text;
}

void TStringGrid::SetCells(int col, int row, const std::string& text) {
  if (row < 0 || row >= int(cells_.size()) || col < 0 || col >= int(cells_[size_t(row)].size())) return;
  cells_[size_t(row)][size_t(col)].text = text;
  Invalidate();
}

TObject* TStringGrid::Objects(int col, int row) const {
  if (row < 0 || row >= int(cells_.size()) || col < 0 || col >= int(cells_[size_t(row)].size()))
    return nullptr;
  return cells_[size_t(row)][size_t(col)].obj;
}

// The pointer is stored as given. There is no repaint, since DrawCell draws only the text.
void TStringGrid::SetObjects(int col, int row, TObject* obj) {
  if (row < 0 || row >= int(cells_.size()) || col < 0 || col >= int(cells_[size_t(row)].size())) return;
  cells_[size_t(row)][size_t(col)].obj = obj;
}

// One entry per column. A row out of range gives all empty strings.
std::vector<std::string> TStringGrid::Rows(int row) const {
  std::vector<std::string> out;
  out.reserve(size_t(std::max(0, ColCount())));
  for (int c = 0; c < ColCount(); ++c) out.push_back(Cells(c, row));
  return out;
}
// A short list clears the remaining columns, and extra entries are ignored.
void TStringGrid::SetRows(int row, const std::vector<std::string>& cells) {
  for (int c = 0; c < ColCount(); ++c)
    SetCells(c, row, c < int(cells.size()) ? cells[size_t(c)] : std::string());
}
std::vector<std::string> TStringGrid::Cols(int col) const {
  std::vector<std::string> out;
  out.reserve(size_t(std::max(0, RowCount())));
  for (int r = 0; r < RowCount(); ++r) out.push_back(Cells(col, r));
  return out;
}
void TStringGrid::SetCols(int col, const std::vector<std::string>& cells) {
  for (int r = 0; r < RowCount(); ++r)
    SetCells(col, r, r < int(cells.size()) ? cells[size_t(r)] : std::string());
}

// Stores first, so OnSetEditText already finds the new text in the cell.
void TStringGrid::SetEditText(int col, int row, const std::string& text) {
  SetCells(col, row, text);
  TDrawGrid::SetEditText(col, row, text);
}

// Called by InsertRow after the count grows. The index is clamped to cells_, and Fit then settles
// any remaining mismatch in shape.
void TStringGrid::RowInserted(int index) {
  cells_.insert(cells_.begin() + std::min<size_t>(size_t(index), cells_.size()),
                std::vector<Cell>(size_t(ColCount())));
  Fit();
}
void TStringGrid::RowDeleted(int index) {
  if (index >= 0 && index < int(cells_.size())) cells_.erase(cells_.begin() + index);
  Fit();
}
// Relies on MoveRow's bounds checks, and repeats its erase-then-insert, so text and heights stay
// on the same row.
void TStringGrid::RowMoved(int from, int to) {
  auto row = std::move(cells_[size_t(from)]);
  cells_.erase(cells_.begin() + from);
  cells_.insert(cells_.begin() + to, std::move(row));
}

// Default drawing puts the text on one line, vertically centred, with 2 pixels of padding, no &
// prefix handling and a clear brush over the filled background. OnDrawCell then runs, so a handler
// can draw over it.
void TStringGrid::DrawCell(TCanvas& canvas, int col, int row, const TRect& rect, TGridDrawState state) {
  if (DefaultDrawing()) {
    TRect tr = Rect(rect.Left + 2, rect.Top, rect.Right - 2, rect.Bottom);
    canvas.Brush().SetStyle(bsClear);
    DrawText(canvas, Cells(col, row), tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  TDrawGrid::DrawCell(canvas, col, row, rect, state);
}

}  // namespace qz
