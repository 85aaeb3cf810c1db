// TSelectPanel: the condition-entry group of the report forms. One
// condition is given as a range (begin and end edits, each with a lookup
// button) or as a list of values, or the user picks between the two with a
// check box. The panel checks and orders a range when the focus leaves it,
// keeps the list free of neighbouring duplicates, and saves and restores
// its value as one text of a condition scheme.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/selectpnltypes.h"
#include "controls/wexctrls.h"
#include "platform/sys/datetime.h"
#include "platform/ui/extctrls.h"

namespace qz {

class TBitCheckBox;
class TWexCheckBox;
class TF2Button;
class TGSpeedButton;

// Raised when a saved list cannot be filled back into the panel.
class EParseSaveValueError : public std::runtime_error {
 public:
  EParseSaveValueError() : std::runtime_error("parse spSaveValue error") {}
};

using TOpenWinClickEvent = TEvent<TObject* /*SenderParent*/, TObject* /*Sender*/>;
using TDeleteClickEvent = TEvent<TObject*, bool& /*Accept*/>;
using TStyleChangingEvent =
    TEvent<TObject*, TSelectStyle /*NowStyle*/, TSelectStyle& /*NewStyle*/, bool& /*Accept*/>;
using TStyleChangeEvent = TEvent<TObject*, TSelectStyle /*OldStyle*/, TSelectStyle /*NewStyle*/>;
using TListViewSelectItemEvent = TEvent<TObject*, TListItem*, int /*xIndex*/, bool /*xIsSelect*/>;
using TListViewDataChangeEvent = TLVChangeEvent;
using TListViewDataChangingEvent = TLVChangingEvent;

// The saved-value separators.
constexpr char kSaveFieldSep = '\x03';  // between fields
constexpr char kSaveRowEnd = '\x04';    // closes each list row
constexpr char kSaveCellSep = '\x01';   // between the values of a row

// A value inside a saved text: the separators (chr(1), chr(3), chr(4)), the
// line end of a scheme's value text (CR, LF) and the escape itself (chr(2))
// become chr(2) and a letter. A text without chr(2), as every text saved
// before the escape is, reads back unchanged.
std::string EscapeSavedText(const std::string& Text);
std::string UnescapeSavedText(const std::string& Text);

// A date typed in a panel edit, read by date type (year-months complete to
// the first day); false when it is no date. blankText is what an empty edit
// shows.
bool ParsePanelDate(const std::string& text, const std::string& sign, TDateType type,
                    const std::string& blankText, TDateTime& out);
// The canonical decimal form of a number text: integer part, ".", the
// fractional digits ("12" gives "12.0", " -1.50 " gives "-1.50", junk "0.0").
std::string CanonicalFloatText(const std::string& text);

class TSelectPanel : public TGroupBox {
  QZ_CLASS(TSelectPanel)
 public:
  explicit TSelectPanel(TComponent* owner);
  ~TSelectPanel() override;

  // Inner controls (owned by the panel, laid out by its description,
  // selectpnl.qzf).
  TWexCheckBox* chkChoice = nullptr;
  TPanel* pnlRange = nullptr;
  TLabel* lblBegin = nullptr;
  TWexMaskEdit* edBegin = nullptr;
  TF2Button* btnBegin = nullptr;
  TLabel* lblFinal = nullptr;
  TWexMaskEdit* edFinal = nullptr;
  TF2Button* btnFinal = nullptr;
  TPanel* pnlList = nullptr;
  TWexListView* lvList = nullptr;
  TF2Button* btnList = nullptr;
  TGSpeedButton* btnDelete = nullptr;
  TGSpeedButton* btnClear = nullptr;

  TSelectStyle Style() const { return style_; }
  void SetStyle(TSelectStyle v);
  bool UserChoice() const { return userChoice_; }
  void SetUserChoice(bool v);
  TValueType ValueType() const { return valueType_; }
  void SetValueType(TValueType v) { valueType_ = v; }
  const std::string& EditMask() const { return editMask_; }
  void SetEditMask(const std::string& mask);
  TDateType DateType() const { return dateType_; }
  void SetDateType(TDateType v) { dateType_ = v; }
  const std::string& DateSign() const { return dateSign_; }
  void SetDateSign(const std::string& v) { dateSign_ = v; }
  bool AutoChangeDateSite() const { return autoChangeDateSite_; }
  void SetAutoChangeDateSite(bool v) { autoChangeDateSite_ = v; }
  const std::string& Discard() const { return discard_; }
  void SetDiscard(const std::string& v) { discard_ = v; }
  bool UseDiscard() const { return useDiscard_; }
  void SetUseDiscard(bool v) { useDiscard_ = v; }
  bool CanOpenWin() const { return canOpenWin_; }
  void SetCanOpenWin(bool v);
  int GlyphIndex() const { return glyphIndex_; }
  void SetGlyphIndex(int v);
  const std::string& HintWord() const { return hintWord_; }
  void SetHintWord(const std::string& v);
  TStrings* BeginWords() const { return beginWords_.get(); }
  void SetBeginWords(TStrings* words);
  TStrings* FinalWords() const { return finalWords_.get(); }
  void SetFinalWords(TStrings* words);
  // Hints of chkChoice, edBegin, btnBegin, edFinal, btnFinal, lvList,
  // btnList, btnDelete, btnClear, in that order.
  TStrings* ChildHints() const { return childHints_.get(); }
  void SetChildHints(TStrings* hints);
  bool UseVertical() const { return useVertical_; }
  void SetUseVertical(bool v);
  int OtherWidth() const { return otherWidth_; }
  void SetOtherWidth(int v) { otherWidth_ = v; }
  int OtherHeight() const { return otherHeight_; }
  void SetOtherHeight(int v) { otherHeight_ = v; }
  TCheckDuplicate CheckDuplicate() const { return lvList->CheckDuplicate(); }
  void SetCheckDuplicate(TCheckDuplicate v);
  bool SortListBox() const { return sortListBox_; }
  void SetSortListBox(bool v);
  TListColumns* Columns() const;
  void SetColumns(TListColumns* c);
  // Read: every column's caption; write: one auto-sized column per text.
  TStrings* ColumnCaptions() const;
  void SetColumnCaptions(TStrings* captions);
  bool ColumnsAutoSize() const;
  void SetColumnsAutoSize(bool v);
  bool ShowColumnHeader() const;
  void SetShowColumnHeader(bool v);
  bool ListHideSelection() const;
  void SetListHideSelection(bool v);
  TListItems* Items() const;
  void SetItems(TListItems* items);

  int SortColumn() const { return sortColumn_; }
  bool SortAscending() const { return sortAscending_; }
  // What an empty edBegin shows under the current mask ("" without one).
  const std::string& BlankText() const { return blankText_; }

  // Range input: sp_Range, or sp_UserChoice with UserChoice on.
  bool IsRangeInput() const;
  // Focuses the panel, and the list when the input is a list.
  void SetFocus() override;
  // Passed down to every control inside, through nested containers.
  void SetEnabled(bool v) override;

  // List operations (also the buttons' work).
  bool AddRow(const std::vector<std::string>& values) { return lvList->AddRow(values); }
  void DeleteSelectedRows();  // asks OnDeleteClick first
  void ClearList();           // then focuses the list and raises OnClearClick
  // Row comparison of every sort: by SortColumn, then the tie chain.
  int CompareRows(TListItem* a, TListItem* b) const;
  // Column header click: sort by that column, or flip the direction.
  void SortByColumn(int column);

  // The value as one scheme text, and back. LoadValue leaves Style alone
  // and raises EParseSaveValueError for a list it cannot fill.
  std::string SaveValue() const;
  void LoadValue(const std::string& text);
  std::string ListText() const;
  // false when a row could not be added.
  bool FillListFromText(const std::string& text);

  // Orders the range (by ValueType) as leaving the panel does, without
  // raising OnExit.
  void CheckRange();
  // Lays the inner controls out for the current style.
  void Relayout();

  void DoExit() override;

  TOpenWinClickEvent OnOpenWinClick;
  TDeleteClickEvent OnDeleteClick;
  TNotifyEvent OnClearClick;
  TNotifyEvent OnTypeClick;
  TStyleChangingEvent OnStyleChanging;
  TStyleChangeEvent OnStyleChange;
  TListViewSelectItemEvent OnItemSelect;
  TListViewDataChangeEvent OnItemChange;
  TListViewDataChangingEvent OnItemChanging;

 protected:
  void Resize() override;
  void FontChanged() override;
  void Loaded() override;
  void FontSettled() override;
  // Forgets an inner control that is freed on its own.
  void Notification(TComponent* c, TOperation op) override;

 private:
  static void Register(TClassInfo& ci);
  // The inner controls' clicks, mouse, drag, dock and key events become
  // the panel's.
  void ForwardInnerEvents();
  bool RunTime() const { return !Designing(); }
  // Built and not being destroyed: the inner controls are all there.
  bool Whole() const;
  bool SkipSizeSwap() const;
  void SwapSize();
  void LayoutFor(TSelectStyle style);
  void ShowPanes(TSelectStyle style);
  void LayoutRangeOneLine();
  void LayoutRangeTwoLines();
  void LayoutList();
  void PlacePanes(TPanel* front, TPanel* back, int top, int height, int width);
  std::string Word(const TStrings& words, int entry, const std::string& current) const;
  void ApplyChildHints();
  void ApplyWords();
  bool ShouldSwap(const std::string& b, const std::string& e) const;
  bool IsBlankOrDiscard(const std::string& text) const;
  void EnableTree(TWinControl* parent, bool v);
  void ChoiceChanged();

  // Inner event handlers.
  void ChoiceClick(TObject* sender);
  void LookupClick(TObject* sender);
  void DeleteClick(TObject* sender);
  void ClearClick(TObject* sender);
  void InnerClick(TObject* sender);
  void InnerDblClick(TObject* sender);
  void InnerMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void InnerMouseMove(TObject* sender, TShiftState shift, int x, int y);
  void InnerMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void InnerKeyDown(TObject* sender, uint16_t& key, TShiftState shift);
  void InnerKeyUp(TObject* sender, uint16_t& key, TShiftState shift);
  void InnerKeyPress(TObject* sender, char& key);
  void InnerDragDrop(TObject* sender, TObject* source, int x, int y);
  void InnerDragOver(TObject* sender, TObject* source, int x, int y, TDragState state, bool& accept);
  void InnerEndDrag(TObject* sender, TObject* target, int x, int y);
  void InnerEndDock(TObject* sender, TObject* target, int x, int y);
  void InnerStartDrag(TObject* sender, TObject*& dragObject);
  void InnerStartDock(TObject* sender, TObject*& dragObject);
  void InnerDockDrop(TObject* sender, TObject* source, int x, int y);
  void InnerDockOver(TObject* sender, TObject* source, int x, int y, TDragState state, bool& accept);
  void InnerGetSiteInfo(TObject* sender, TControl* client, TRect& rect, TPoint pos, bool& canDock);
  void InnerUnDock(TObject* sender, TControl* client, TWinControl* target, bool& allow);
  void ListSelectItem(TObject* sender, TListItem* item, bool selected);
  void ListChange(TObject* sender, TListItem* item, TItemChange change);
  void ListChanging(TObject* sender, TListItem* item, TItemChange change, bool& allow);
  void ListColumnClick(TObject* sender, TListColumn* column);
  void HintsChanged(TObject* sender);
  // Inner controls whose own Sender reaches the panel's events.
  bool KeepsSender(TObject* sender) const;
  TPoint ToPanel(TObject* sender, int x, int y) const;

  TSelectStyle style_ = sp_Range;
  bool userChoice_ = true;
  TValueType valueType_ = vt_String;
  std::string editMask_;
  TDateType dateType_ = dt_NoneCare;
  std::string dateSign_ = "/";
  bool autoChangeDateSite_ = true;
  std::string discard_;
  bool useDiscard_ = false;
  bool canOpenWin_ = true;
  int glyphIndex_ = 8;
  std::string hintWord_;
  std::unique_ptr<TStringList> beginWords_;
  std::unique_ptr<TStringList> finalWords_;
  std::unique_ptr<TStringList> childHints_;
  std::unique_ptr<TStringList> columnCaptions_;
  bool useVertical_ = false;
  int otherWidth_ = 200;
  int otherHeight_ = 105;
  bool sortListBox_ = false;
  std::string blankText_;
  int sortColumn_ = 0;
  bool sortAscending_ = true;
  bool lastEnabled_ = true;
  bool built_ = false;
  int layingOut_ = 0;
};

// Builds the class records of the panel and its inner control classes, so
// forms can create and address them by name.
void RegisterSelectPanelClasses();

}  // namespace qz
