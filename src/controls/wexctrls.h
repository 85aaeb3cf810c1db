// The inner controls of the selection panel: a masked edit whose change
// notification can be held back, and a report list view that adds rows of
// texts, keeps its columns sized and drops neighbouring duplicates.
#pragma once
#include <string>
#include <vector>

#include "controls/selectpnltypes.h"
#include "platform/ui/font.h"
#include "platform/ui/listview.h"
#include "platform/ui/mask.h"

namespace qz {

class TWexMaskEdit : public TMaskEdit {
  QZ_CLASS(TWexMaskEdit)
 public:
  explicit TWexMaskEdit(TComponent* owner) : TMaskEdit(owner) {}

  // While set, text changes raise no OnChange.
  bool SuppressChange() const { return suppressChange_; }
  void SetSuppressChange(bool v) { suppressChange_ = v; }

 protected:
  void Change() override;

 private:
  bool suppressChange_ = false;
};

class TWexListView : public TListView {
  QZ_CLASS(TWexListView)
 public:
  explicit TWexListView(TComponent* owner);

  bool ColumnsAutoSize() const { return columnsAutoSize_; }
  void SetColumnsAutoSize(bool v) { columnsAutoSize_ = v; }
  TCheckDuplicate CheckDuplicate() const { return checkDuplicate_; }
  // Only stores the rule; RemoveDuplicates applies it.
  void SetCheckDuplicate(TCheckDuplicate v) { checkDuplicate_ = v; }

  // values[0] is the caption, the rest the sub-items. Adds "DataN" columns
  // as needed, pads every row to the same sub-item count, drops duplicates
  // and sizes the columns. False on an empty array or any failure.
  // A row added to a list this method left unchanged is put in its place
  // alone: compared with its neighbours only, and the columns widened from
  // it alone; anything else runs the whole procedure.
  bool AddRow(const std::vector<std::string>& values);
  // Deletes each row whose caption equals the one just above it (by the
  // CheckDuplicate rule); nothing for cd_None.
  void RemoveDuplicates();
  // Each column as wide as "W" times its longest text (caption or cell),
  // plus the cell margins.
  void AutoSizeColumns();

  // The selection panel's row order (CompareListRows) for every sort of
  // this list, instead of the sort type's; an OnCompare handler still
  // decides when assigned. The list is not re-sorted here.
  void SetRowOrder(int sortColumn, bool ascending);

  // A left press first takes the focus and goes on only when it got it.
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

 protected:
  int CompareItems(TListItem* a, TListItem* b) const override;

 private:
  bool SameCaption(const TListItem* a, const TListItem* b) const;
  // Whether this list finds a new row's place itself, from its texts.
  bool PlacesRows() const;
  // AddRow to a list this method left unchanged: the row's place is found
  // (and a duplicate refused) before it is made.
  void AddInPlace(const std::vector<std::string>& values);
  // The longest text of each column's rows (not its caption).
  void MeasureRows();
  void CountRow(TListItem* row, int sign);
  void ApplyColumnWidths();
  // Takes the row at index out as a duplicate, keeping the measures true.
  void DropRow(int index);
  bool KnownState() const;
  void RememberState();

  // Each row's place word holds its key prefix (RowKeyOf), valid while
  // ItemsStamp() is indexStamp_ and the sort column indexColumn_: a new
  // row's place is searched among the words, and few rows are read.
  void IndexRows();
  bool IndexValid() const;
  bool indexed_ = false;
  uint64_t indexStamp_ = 0;
  int indexColumn_ = 0;

  bool columnsAutoSize_ = true;
  TCheckDuplicate checkDuplicate_ = cd_None;
  // What the last AddRow left, valid while ItemsStamp() is knownStamp_:
  // every row has widest_ sub-items, no row is a duplicate of the one above
  // under cleanRule_, and rowLongest_ holds each column's longest row text
  // and longestRows_ how many rows have that length.
  bool known_ = false;
  uint64_t knownStamp_ = 0;
  int widest_ = 0;
  TCheckDuplicate cleanRule_ = cd_None;
  std::vector<size_t> rowLongest_;
  std::vector<int> longestRows_;
  bool rowOrder_ = false;
  int sortColumn_ = 0;
  bool ascending_ = true;
  // The width of "W" in the font (and code page) it was measured in.
  int letterWidth_ = -1;
  int letterCodePage_ = 0;
  TFont letterFont_;
};

// Upper-cases a text of the process code page (ASCII, full-width and the
// Latin, Greek and Cyrillic letters); double-byte characters stay whole.
std::string AnsiUpperCaseText(const std::string& text);
// Case-insensitive comparison by the upper-cased texts: <0, 0, >0.
int AnsiCompareTextNoCase(const std::string& a, const std::string& b);

// The selection panel's row comparison: the key column of both rows by
// AnsiCompareTextNoCase (0 the caption, k the sub-item k-1, a missing one
// empty), sortColumn first; on a tie column 1 after the caption, the
// caption after any other column, and column 1 after that; negated when
// ascending is false.
int CompareListRows(const TListItem* a, const TListItem* b, int sortColumn, bool ascending);

}  // namespace qz
