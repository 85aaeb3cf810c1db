// TStringAlignGrid: a string grid whose columns may be of a kind: text with
// an edit button, a pick list of fixed texts, or a check box with its
// checked and unchecked texts. The current cell of an editable grid shows
// its edit button or its drop-down button; a pick list drops down below the
// cell (the button, F4 or Alt+Down) and is chosen from by mouse or keys.
// Cells may have hints of their own (OnCellHint), shown for the cell under
// the pointer.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/grids.h"

namespace qz {

enum TAlignColumnKind { ckText, ckEditButton, ckPickList, ckCheckBox };
using TCellHintEvent = TEvent<TObject*, int, int, std::string&>;  // grid, column, row, hint

class TStringAlignGrid : public TStringGrid {
  QZ_CLASS(TStringAlignGrid)
 public:
  explicit TStringAlignGrid(TComponent* owner);

  TAlignColumnKind ColumnKind(int col) const;
  void SetColumnKind(int col, TAlignColumnKind kind);
  const std::vector<std::string>& PickList(int col) const;
  void SetPickList(int col, const std::vector<std::string>& items);
  void SetCheckValues(int col, const std::string& checked, const std::string& unchecked);

  // A check-box cell reads as its checked or its unchecked text, whatever
  // was stored; any other cell as stored.
  std::string CellValue(int col, int row) const;
  void SetChecked(int col, int row, bool checked);
  bool Checked(int col, int row) const;

  // The edit button of the current cell, as a click on it.
  void ClickEditButton();
  TNotifyEvent OnEditButtonClick;
  // The hint of the cell under the pointer (empty: none).
  TCellHintEvent OnCellHint;

  // The pick list of the current cell, dropped down below it; the item the
  // keys or the pointer point at.
  bool DroppedDown() const { return dropped_; }
  void SetDroppedDown(bool v);
  int DropIndex() const { return dropIndex_; }
  TRect DropListRect() const;
  TRect CellButtonRect(int col, int row) const;  // the edit or drop-down button, or empty

  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  bool WantsKey(uint16_t key, TShiftState shift) const override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;
  void DefaultChar(const std::string& ch) override;
  void Paint(TCanvas& canvas) override;
  void DoExit() override;

 protected:
  void DrawCell(TCanvas& canvas, int col, int row, const TRect& rect, TGridDrawState state) override;
  // A pick-list cell keeps what is typed while it is typed; when the typing
  // ends the text becomes the first item it begins, or the cell gets back
  // what it had.
  void EditCommitted(int col, int row, const std::string& before) override;

 private:
  struct TColumn {
    TAlignColumnKind kind = ckText;
    std::vector<std::string> items;
    std::string checked = "Y", unchecked = "N";
  };
  const TColumn* Column(int col) const;
  TColumn& EnsureColumn(int col);
  std::vector<TColumn> columns_;
  bool dropped_ = false;
  int dropIndex_ = -1;
  int DropItemHeight() const;
  void ChooseDropItem(int index);
  bool ShowsButton(int col, int row) const;
};

}  // namespace qz
