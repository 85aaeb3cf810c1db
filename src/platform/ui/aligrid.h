// TStringAlignGrid: a string grid whose columns may be of a kind: text with
// an edit button, a pick list of fixed texts, or a check box with its
// checked and unchecked texts.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/grids.h"

namespace qz {

enum TAlignColumnKind { ckText, ckEditButton, ckPickList, ckCheckBox };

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

  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void DefaultChar(const std::string& ch) override;

 protected:
  // A pick-list cell takes one of its texts or nothing.
  void SetEditText(int col, int row, const std::string& text) override;

 private:
  struct TColumn {
    TAlignColumnKind kind = ckText;
    std::vector<std::string> items;
    std::string checked = "Y", unchecked = "N";
  };
  const TColumn* Column(int col) const;
  TColumn& EnsureColumn(int col);
  std::vector<TColumn> columns_;
};

}  // namespace qz
