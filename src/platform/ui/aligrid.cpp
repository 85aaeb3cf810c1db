/*
 * Gives a string grid a kind per column (edit button, pick list or check box), kept in a column
 * table that grows only when a column is set; a column never set reads as plain text with an empty
 * list. While a pick list is open (dropped_, with the highlighted item in dropIndex_), it takes
 * mouse presses and keys before the base grid does. Drawing adds the check mark or the button at
 * the cell's right edge, and Paint draws the open list over the cells. DropListRect and
 * CellButtonRect serve both drawing and hit testing, so both agree on where the list and the
 * button are.
 */
#include "platform/ui/aligrid.h"

#include <algorithm>

#include "platform/sys/textutil.h"
#include "platform/ui/classinfo.h"
#include "platform/ui/listbox.h"

namespace qz {

namespace {
// Registers both event properties, naming the cell hint's event type, and a factory for the class.
void RegAlignGrid(TClassInfo& ci) {
  TClassBuilder<TStringAlignGrid>(ci)
      .Event("OnEditButtonClick", &TStringAlignGrid::OnEditButtonClick)
      .Event("OnCellHint", &TStringAlignGrid::OnCellHint, "TCellHintEvent")
      .Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TStringAlignGrid, TStringGrid, RegAlignGrid)

TStringAlignGrid::TStringAlignGrid(TComponent* owner) : TStringGrid(owner) {}

// A negative or past-the-end column gives null, so readers fall back to the defaults without
// growing the table.
const TStringAlignGrid::TColumn* TStringAlignGrid::Column(int col) const {
  return col >= 0 && size_t(col) < columns_.size() ? &columns_[size_t(col)] : nullptr;
}

// New columns take the TColumn defaults (text kind, "Y" and "N"). Every caller checks col >= 0
// first, because a negative col cast to size_t would ask for a huge resize.
TStringAlignGrid::TColumn& TStringAlignGrid::EnsureColumn(int col) {
  if (size_t(col) >= columns_.size()) columns_.resize(size_t(col) + 1);
  return columns_[size_t(col)];
}

TAlignColumnKind TStringAlignGrid::ColumnKind(int col) const {
  const TColumn* c = Column(col);
  return c ? c->kind : ckText;
}

void TStringAlignGrid::SetColumnKind(int col, TAlignColumnKind kind) {
  if (col >= 0) EnsureColumn(col).kind = kind;
}

const std::vector<std::string>& TStringAlignGrid::PickList(int col) const {
  // A static empty list, so unset columns can still be returned by reference.
  static const std::vector<std::string> none;
  const TColumn* c = Column(col);
  return c ? c->items : none;
}

void TStringAlignGrid::SetPickList(int col, const std::vector<std::string>& items) {
  if (col >= 0) EnsureColumn(col).items = items;
}

void TStringAlignGrid::SetCheckValues(int col, const std::string& checked, const std::string& unchecked) {
  if (col < 0) return;
  TColumn& c = EnsureColumn(col);
  c.checked = checked;
  c.unchecked = unchecked;
}

bool TStringAlignGrid::Checked(int col, int row) const {
  const TColumn* c = Column(col);
  // The stored text must equal the checked text exactly, case included; any other text, even a
  // blank one, reads as unchecked.
  return c && c->kind == ckCheckBox && Cells(col, row) == c->checked;
}

std::string TStringAlignGrid::CellValue(int col, int row) const {
  const TColumn* c = Column(col);
  if (!c || c->kind != ckCheckBox) return Cells(col, row);
  // With the values "Y" and "N", a stored "maybe" reads as "N".
  return Checked(col, row) ? c->checked : c->unchecked;
}

void TStringAlignGrid::SetChecked(int col, int row, bool checked) {
  const TColumn* c = Column(col);
  if (c && c->kind == ckCheckBox) SetCells(col, row, checked ? c->checked : c->unchecked);
}

void TStringAlignGrid::ClickEditButton() {
  if (ColumnKind(Col()) == ckEditButton && OnEditButtonClick) OnEditButtonClick(this);
}

bool TStringAlignGrid::ShowsButton(int col, int row) const {
  const TAlignColumnKind kind = ColumnKind(col);
  // A button shows only in the current, non-fixed cell of an editable grid whose column has an
  // edit button or a pick list.
  return (kind == ckEditButton || kind == ckPickList) && (Options() & goEditing) && col == Col() &&
         row == Row() && row >= FixedRows() && row < RowCount();
}

TRect TStringAlignGrid::CellButtonRect(int col, int row) const {
  if (!ShowsButton(col, row)) return TRect{};
  const TRect cell = CellRect(col, row);
  if (cell.Width() <= 0) return TRect{};
  // The button is 16 pixels wide at the cell's right edge, clipped to the cell: a cell from 100 to
  // 180 gives 164..180, and one from 100 to 110 gives 100..110.
  return TRect{std::max(cell.Left, cell.Right - 16), cell.Top, cell.Right, cell.Bottom};
}

int TStringAlignGrid::DropItemHeight() const {
  // At least 16 pixels, or else the font's text height plus 2: a text height of 18 gives 20.
  return std::max(16, MeasureText(*Font(), "Ag").cy + 2);
}

TRect TStringAlignGrid::DropListRect() const {
  if (!dropped_) return TRect{};
  const TRect cell = CellRect(Col(), Row());
  const auto& items = PickList(Col());
  int w = cell.Width();
  for (const std::string& t : items) w = std::max(w, MeasureText(*Font(), t).cx + 8);
  // There is one row even for an empty list, and 2 pixels for the frame: 3 items at 16 pixels each
  // give 50.
  const int h = int(std::max<size_t>(items.size(), 1)) * DropItemHeight() + 2;
  // Below the cell, or above it when the grid has no room below.
  int top = cell.Bottom + 1;
  // The list opens above only when it fits there with a 2-pixel margin; otherwise it stays below
  // even if it runs past the grid.
  if (top + h > Height() - 2 && cell.Top - 1 - h >= 2) top = cell.Top - 1 - h;
  return TRect{cell.Left, top, cell.Left + w, top + h};
}

void TStringAlignGrid::SetDroppedDown(bool v) {
  // Opening is refused unless the current column is a pick list, the grid is editable and the row
  // lies inside the grid.
  if (v && (ColumnKind(Col()) != ckPickList || !(Options() & goEditing) || Row() >= RowCount())) v = false;
  if (v == dropped_) return;
  dropped_ = v;
  if (v) {
    const auto& items = PickList(Col());
    auto it = std::find(items.begin(), items.end(), Cells(Col(), Row()));
    // The highlight starts on the item equal to the cell's text, or else on the first item, or at
    // -1 when the list is empty.
    dropIndex_ = it == items.end() ? (items.empty() ? -1 : 0) : int(it - items.begin());
  }
  Invalidate();
}

void TStringAlignGrid::ChooseDropItem(int index) {
  const auto& items = PickList(Col());
  // The list closes first; an index out of range, such as -1 from an empty list, only closes it.
  SetDroppedDown(false);
  if (index < 0 || index >= int(items.size())) return;
  TStringGrid::SetEditText(Col(), Row(), items[size_t(index)]);
}

void TStringAlignGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // The base handler may free the grid; the weak reference shows afterwards whether it still
  // exists.
  TWeakRef<TControl> self(this);
  if (dropped_) {
    // The open list takes the press: an item is chosen, anywhere else closes it.
    const TRect list = DropListRect();
    // The 1-pixel frame is left out. With Top 100 and an item height of 16, y 120 gives
    // (120-100-1)/16 = 1, the second item.
    if (button == mbLeft && x >= list.Left && x < list.Right && y >= list.Top + 1 && y < list.Bottom - 1) {
      ChooseDropItem((y - list.Top - 1) / DropItemHeight());
      return;
    }
    // The button's place is taken before the list closes. A press on it returns without reaching
    // the base grid, so it closes the list and does not reopen it.
    const TRect drop = CellButtonRect(Col(), Row());
    SetDroppedDown(false);
    if (x >= drop.Left && x < drop.Right && y >= drop.Top && y < drop.Bottom) return;  // the button closes it
  }
  TStringGrid::MouseDown(button, shift, x, y);
  if (!self || button != mbLeft) return;
  int c, r;
  // Acts only on a left press in the cell that is now current, after the base grid has moved the
  // selection.
  if (!MouseToCell(x, y, c, r) || r < FixedRows() || c != Col() || r != Row()) return;
  const TRect button_ = CellButtonRect(c, r);
  const bool onButton = x >= button_.Left && x < button_.Right && y >= button_.Top && y < button_.Bottom;
  // A check box toggles on a press anywhere in its cell; the edit button and the pick list react
  // only to a press on the button.
  if (ColumnKind(c) == ckCheckBox && (Options() & goEditing))
    SetChecked(c, r, !Checked(c, r));
  else if (ColumnKind(c) == ckEditButton && onButton)
    ClickEditButton();
  else if (ColumnKind(c) == ckPickList && onButton)
    SetDroppedDown(true);
}

void TStringAlignGrid::MouseMove(TShiftState shift, int x, int y) {
  // A grid with cell hints shows the hint of the cell under the pointer;
  // without, its own hint stays.
  if (OnCellHint) {
    int c, r;
    // The hint starts empty, so a pointer outside the cells, or a handler that sets nothing,
    // clears the grid's hint.
    std::string hint;
    if (MouseToCell(x, y, c, r)) OnCellHint(this, c, r, hint);
    SetHint(hint);
  }
  TStringGrid::MouseMove(shift, x, y);
}

bool TStringAlignGrid::WantsKey(uint16_t key, TShiftState shift) const {
  // While the list is open, Return, Escape and Tab come to the grid instead of acting as dialog
  // keys.
  if (dropped_ && (key == VK_RETURN || key == VK_ESCAPE || key == VK_TAB)) return true;
  return TStringGrid::WantsKey(key, shift);
}

void TStringAlignGrid::KeyDown(uint16_t& key, TShiftState shift) {
  // The open list has the keys to itself.
  if (dropped_) {
    const int n = int(PickList(Col()).size());
    switch (key) {
      case VK_UP:
      case VK_DOWN:
        if (shift & ssAlt) {
          ChooseDropItem(dropIndex_);
        } else if (n > 0) {
          // The highlight moves within the list and stops at its ends: with 3 items, Down on index
          // 2 stays at 2.
          dropIndex_ = std::clamp(dropIndex_ + (key == VK_DOWN ? 1 : -1), 0, n - 1);
          Invalidate();
        }
        break;
      case VK_RETURN:
      case VK_F4:
        ChooseDropItem(dropIndex_);
        break;
      case VK_ESCAPE:
      case VK_TAB:
        SetDroppedDown(false);
        break;
      default:
        // Other keys are passed on to the application's handling unchanged.
        return;
    }
    // A zeroed key tells the caller that the key was used.
    key = 0;
    return;
  }
  TStringGrid::KeyDown(key, shift);
}

void TStringAlignGrid::DefaultKeyDown(uint16_t key, TShiftState shift) {
  // F4, Alt+Down or Alt+Up opens the list; SetDroppedDown still refuses when the grid is not
  // editable.
  if (ColumnKind(Col()) == ckPickList &&
      (key == VK_F4 || ((shift & ssAlt) && (key == VK_DOWN || key == VK_UP)))) {
    SetDroppedDown(true);
    return;
  }
  TStringGrid::DefaultKeyDown(key, shift);
}

void TStringAlignGrid::DefaultChar(const std::string& ch) {
  // A check box toggles with the space bar and takes no typing.
  if (ColumnKind(Col()) == ckCheckBox) {
    if (ch == " " && (Options() & goEditing)) SetChecked(Col(), Row(), !Checked(Col(), Row()));
    return;
  }
  TStringGrid::DefaultChar(ch);
}

void TStringAlignGrid::DoExit() {
  // The list closes when the focus leaves the grid.
  SetDroppedDown(false);
  TStringGrid::DoExit();
}

void TStringAlignGrid::EditCommitted(int col, int row, const std::string& before) {
  if (ColumnKind(col) != ckPickList) return;
  const std::string typed = Cells(col, row);
  if (typed.empty()) return;
  // Items are tried in list order, ignoring case: with "Apple" and "Banana", "ba" becomes
  // "Banana", while "c" brings back the text from before. An empty cell stays empty.
  for (const std::string& item : PickList(col))
    if (StartsWithNoCase(item, typed)) {
      if (item != typed) TStringGrid::SetEditText(col, row, item);
      return;
    }
  TStringGrid::SetEditText(col, row, before);
}

void TStringAlignGrid::DrawCell(TCanvas& canvas, int col, int row, const TRect& rect, TGridDrawState state) {
  if (row >= FixedRows() && ColumnKind(col) == ckCheckBox) {
    // A check box, centred; the cell's text is only its value.
    DrawCheckMark(canvas, (rect.Left + rect.Right - 13) / 2, (rect.Top + rect.Bottom - 13) / 2,
                  Checked(col, row) ? cbChecked : cbUnchecked, Enabled());
    // The plain grid's part (the handler), not the string grid's text.
    TDrawGrid::DrawCell(canvas, col, row, rect, state);  // NOLINT(bugprone-parent-virtual-call)
    return;
  }
  const TRect button = CellButtonRect(col, row);
  // A cell without a button is drawn as the base grid draws it.
  if (button.Width() <= 0) {
    TStringGrid::DrawCell(canvas, col, row, rect, state);
    return;
  }
  canvas.Save();
  // The text is clipped to the part left of the button, and Save and Restore keep that clip within
  // this cell.
  canvas.IntersectClip(TRect{rect.Left, rect.Top, button.Left, rect.Bottom});
  TStringGrid::DrawCell(canvas, col, row, rect, state);
  canvas.Restore();
  if (ColumnKind(col) == ckPickList) {
    DrawDropButton(canvas, button, Enabled());
    return;
  }
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(button);
  DrawEdgeRaised(canvas, button);
  // The ellipsis: three dots.
  canvas.Brush().SetColor(Enabled() ? clBtnText : clGrayText);
  // Three 2x2 dots 3 pixels apart, 2 pixels below the middle: with cx 172 they cover 168..170,
  // 171..173 and 174..176.
  const int cy = (button.Top + button.Bottom) / 2 + 2, cx = (button.Left + button.Right) / 2;
  for (int k = -1; k <= 1; ++k) canvas.FillRect(TRect{cx + 3 * k - 1, cy, cx + 3 * k + 1, cy + 2});
}

void TStringAlignGrid::Paint(TCanvas& canvas) {
  // The list is painted after the cells, so it lies on top of them.
  TStringGrid::Paint(canvas);
  if (!dropped_) return;
  // The open list over the cells: a black frame, the item under the keys
  // in the selection colours.
  const TRect list = DropListRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBlack);
  canvas.FillRect(list);
  canvas.Brush().SetColor(clWindow);
  canvas.FillRect(TRect{list.Left + 1, list.Top + 1, list.Right - 1, list.Bottom - 1});
  const auto& items = PickList(Col());
  const int h = DropItemHeight();
  for (int i = 0; i < int(items.size()); ++i) {
    // Item i starts at Top + 1 + i * h, inside the frame; the same sum is used in MouseDown to
    // turn a press into an index.
    TRect item{list.Left + 1, list.Top + 1 + i * h, list.Right - 1, list.Top + 1 + (i + 1) * h};
    // The control's font is set again for each item, because the highlighted item changes the font
    // colour.
    UseControlFont(canvas, *this);
    if (i == dropIndex_) {
      canvas.Brush().SetStyle(bsSolid);
      canvas.Brush().SetColor(clHighlight);
      canvas.FillRect(item);
      canvas.Font().SetColor(clHighlightText);
    }
    TRect text{item.Left + 2, item.Top, item.Right - 2, item.Bottom};
    // A clear brush keeps the text from painting over the highlight.
    canvas.Brush().SetStyle(bsClear);
    DrawText(canvas, items[size_t(i)], text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    canvas.Brush().SetStyle(bsSolid);
  }
}

}  // namespace qz
