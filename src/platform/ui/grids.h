// Draw grid and string grid: rows and columns of cells, fixed rows and
// columns, a current cell, cell editing, appending and deleting rows.
#pragma once
#include <memory>
#include <vector>

#include "platform/ui/stdctrls.h"

namespace qz {

using TGridOptions = uint32_t;
enum : uint32_t {
  goFixedVertLine = 1,
  goFixedHorzLine = 2,
  goVertLine = 4,
  goHorzLine = 8,
  goRangeSelect = 16,
  goDrawFocusSelected = 32,
  goRowSizing = 64,
  goColSizing = 128,
  goRowMoving = 256,
  goColMoving = 512,
  goEditing = 1024,
  goTabs = 2048,
  goRowSelect = 4096,
  goAlwaysShowEditor = 8192,
  goThumbTracking = 16384,
};
const TEnumType& GridOptionType();  // element type of TGridOptions

using TGridDrawState = uint8_t;
enum : uint8_t { gdSelected = 1, gdFocused = 2, gdFixed = 4 };

using TDrawCellEvent = TEvent<TObject*, int, int, TRect, TGridDrawState>;
using TSelectCellEvent = TEvent<TObject*, int, int, bool&>;
using TSetEditEvent = TEvent<TObject*, int, int, const std::string&>;
using TGetEditEvent = TEvent<TObject*, int, int, std::string&>;

class TCustomGrid : public TCustomControl {
  QZ_CLASS(TCustomGrid)
 public:
  explicit TCustomGrid(TComponent* owner);

  int ColCount() const { return colCount_; }
  virtual void SetColCount(int n);
  int RowCount() const { return rowCount_; }
  virtual void SetRowCount(int n);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int n);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int n);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int w);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int h);
  int ColWidths(int col) const;
  void SetColWidths(int col, int w);
  // Every column's width, one number a line (a form description's
  // `ColWidths = ('47' '50')`); a line that is no number leaves its column.
  TStrings* ColWidthList() const;
  void SetColWidthList(TStrings* widths);
  int RowHeights(int row) const;
  void SetRowHeights(int row, int h);
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions o) {
    options_ = o;
    Invalidate();
  }
  TColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(TColor c) {
    fixedColor_ = c;
    Invalidate();
  }
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool v) { defaultDrawing_ = v; }

  // The current cell; moving asks OnSelectCell and keeps out of the fixed
  // cells. False when refused.
  int Col() const { return col_; }
  int Row() const { return row_; }
  void SetCol(int c) { FocusCell(c, row_); }
  void SetRow(int r) { FocusCell(col_, r); }
  bool FocusCell(int col, int row);
  // Scrolling: the first scrollable row shown, kept so that rows fill the
  // grid down to its last row; a vertical bar inside the border when the
  // rows do not fit.
  int TopRow() const { return topRow_; }
  void SetTopRow(int r);
  // Scrollable rows shown whole from the top row (at least one).
  int VisibleRowCount() const;
  bool HasVScrollBar() const;
  TRect VScrollBar() const;
  // Scrolls as little as possible to show the row.
  void MakeRowVisible(int row);
  bool MouseWheel(TShiftState shift, int delta, int x, int y) override;
  // Columns scroll as rows do: the first scrollable column shown, kept so
  // that columns fill the grid out to its last one; a horizontal bar along
  // the bottom inside the border when the columns do not fit.
  int LeftCol() const { return leftCol_; }
  void SetLeftCol(int c);
  int VisibleColCount() const;
  bool HasHScrollBar() const;
  TRect HScrollBar() const;
  void MakeColVisible(int col);
  bool EditorMode() const { return editorMode_; }
  void SetEditorMode(bool v);

  // Rows: insert, delete and move keep the cells with their rows.
  virtual void InsertRow(int index);
  virtual void DeleteRow(int index);
  virtual void MoveRow(int from, int to);
  void AppendRow() { InsertRow(rowCount_); }

  TRect CellRect(int col, int row) const;
  bool MouseToCell(int x, int y, int& col, int& row) const;

  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  bool WantsKey(uint16_t key, TShiftState shift) const override;
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;
  void DefaultChar(const std::string& ch) override;
  void Paint(TCanvas& canvas) override;

  TDrawCellEvent OnDrawCell;
  TSelectCellEvent OnSelectCell;
  TSetEditEvent OnSetEditText;
  TGetEditEvent OnGetEditText;
  TNotifyEvent OnTopLeftChanged;

  // The canvas an OnDrawCell handler draws on (valid during painting only).
  TCanvas* Canvas() const { return paintCanvas_; }

 protected:
  virtual void DrawCell(TCanvas& canvas, int col, int row, const TRect& rect, TGridDrawState state);
  // Cell text for the editor; the string grid keeps it.
  virtual std::string GetEditText(int col, int row);
  virtual void SetEditText(int col, int row, const std::string& text);
  virtual void RowMoved(int from, int to) {}
  virtual void RowInserted(int index) {}
  virtual void RowDeleted(int index) {}
  // The text typed into a cell is final: the editor leaves it (another
  // cell, Enter, the editor closed, the focus gone). `before` is the text
  // the cell had when the editor came to it.
  virtual void EditCommitted(int col, int row, const std::string& before) {}
  // Ends typing in the current cell (EditCommitted when something was typed).
  void CommitCellEdit();
  void DoExit() override;
  bool EditTyped() const { return editTyped_; }

 private:
  int colCount_ = 5, rowCount_ = 5;
  int fixedCols_ = 1, fixedRows_ = 1;
  int defaultColWidth_ = 64, defaultRowHeight_ = 24;
  std::vector<int> colWidths_, rowHeights_;
  std::unique_ptr<TStringList> colWidthList_ = std::make_unique<TStringList>();
  TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
  TColor fixedColor_ = clBtnFace;
  bool defaultDrawing_ = true;
  int col_ = 1, row_ = 1;
  int topRow_ = 1, leftCol_ = 1;
  bool editorMode_ = false;
  std::string editStart_;
  // Scrollable rows' (columns') pixels the grid shows, and the largest top
  // row (left column), with or without the other bar.
  int RowsSpan() const;
  int ColsSpan() const;
  int RowsSpanFor(bool hbar) const;
  int ColsSpanFor(bool vbar) const;
  int MaxTopRow() const;
  int MaxTopRowIn(int span) const;
  int MaxLeftCol() const;
  int MaxLeftColIn(int span) const;
  int FixedRowsHeight() const;
  int FixedColsWidth() const;
  // Which bars the grid shows (each narrows the other's room).
  void Bars(bool& v, bool& h) const;
  bool editTyped_ = false;
  TCanvas* paintCanvas_ = nullptr;
};

class TDrawGrid : public TCustomGrid {
  QZ_CLASS(TDrawGrid)
 public:
  explicit TDrawGrid(TComponent* owner) : TCustomGrid(owner) {}
};

class TStringGrid : public TDrawGrid {
  QZ_CLASS(TStringGrid)
 public:
  explicit TStringGrid(TComponent* owner);
  ~TStringGrid() override;

  // Cells outside the grid read empty and are not stored.
  std::string Cells(int col, int row) const;
  void SetCells(int col, int row, const std::string& text);
  TObject* Objects(int col, int row) const;
  void SetObjects(int col, int row, TObject* obj);
  // A copy of one row or column as lines.
  std::vector<std::string> Rows(int row) const;
  void SetRows(int row, const std::vector<std::string>& cells);
  std::vector<std::string> Cols(int col) const;
  void SetCols(int col, const std::vector<std::string>& cells);

  void SetColCount(int n) override;
  void SetRowCount(int n) override;

 protected:
  std::string GetEditText(int col, int row) override { return Cells(col, row); }
  void SetEditText(int col, int row, const std::string& text) override;
  void DrawCell(TCanvas& canvas, int col, int row, const TRect& rect, TGridDrawState state) override;
  void RowMoved(int from, int to) override;
  void RowInserted(int index) override;
  void RowDeleted(int index) override;

 private:
  struct Cell {
    std::string text;
    TObject* obj = nullptr;
  };
  std::vector<std::vector<Cell>> cells_;  // [row][col]
  void Fit();
};

}  // namespace qz
