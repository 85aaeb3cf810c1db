#include "platform/ui/aligrid.h"

#include <algorithm>

#include "platform/ui/classinfo.h"

namespace qz {

namespace {
void RegAlignGrid(TClassInfo& ci) {
  TClassBuilder<TStringAlignGrid>(ci).Event("OnEditButtonClick", &TStringAlignGrid::OnEditButtonClick).Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TStringAlignGrid, TStringGrid, RegAlignGrid)

TStringAlignGrid::TStringAlignGrid(TComponent* owner) : TStringGrid(owner) {}

const TStringAlignGrid::TColumn* TStringAlignGrid::Column(int col) const {
  return col >= 0 && size_t(col) < columns_.size() ? &columns_[size_t(col)] : nullptr;
}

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
  return c && c->kind == ckCheckBox && Cells(col, row) == c->checked;
}

std::string TStringAlignGrid::CellValue(int col, int row) const {
  const TColumn* c = Column(col);
  if (!c || c->kind != ckCheckBox) return Cells(col, row);
  return Checked(col, row) ? c->checked : c->unchecked;
}

void TStringAlignGrid::SetChecked(int col, int row, bool checked) {
  const TColumn* c = Column(col);
  if (c && c->kind == ckCheckBox) SetCells(col, row, checked ? c->checked : c->unchecked);
}

void TStringAlignGrid::ClickEditButton() {
  if (ColumnKind(Col()) == ckEditButton && OnEditButtonClick) OnEditButtonClick(this);
}

void TStringAlignGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TWeakRef<TControl> self(this);
  TStringGrid::MouseDown(button, shift, x, y);
  if (!self || button != mbLeft) return;
  int c, r;
  if (!MouseToCell(x, y, c, r) || r < FixedRows() || c != Col() || r != Row()) return;
  const TRect rect = CellRect(c, r);
  if (ColumnKind(c) == ckCheckBox && (Options() & goEditing))
    SetChecked(c, r, !Checked(c, r));
  else if (ColumnKind(c) == ckEditButton && x >= rect.Right - 16)  // the button at the cell's right
    ClickEditButton();
}

void TStringAlignGrid::DefaultChar(const std::string& ch) {
  // A check box toggles with the space bar and takes no typing.
  if (ColumnKind(Col()) == ckCheckBox) {
    if (ch == " " && (Options() & goEditing)) SetChecked(Col(), Row(), !Checked(Col(), Row()));
    return;
  }
  TStringGrid::DefaultChar(ch);
}

void TStringAlignGrid::SetEditText(int col, int row, const std::string& text) {
  if (ColumnKind(col) == ckPickList && !text.empty()) {
    const auto& items = PickList(col);
    if (std::find(items.begin(), items.end(), text) == items.end()) return;
  }
  TStringGrid::SetEditText(col, row, text);
}

}  // namespace qz
