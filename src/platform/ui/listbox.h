// Combo box and list box: item lists with a selected index, plain or
// owner-drawn.
#pragma once
#include <memory>
#include <vector>

#include "platform/ui/stdctrls.h"

namespace qz {

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };
using TOwnerDrawState = uint16_t;
enum : uint16_t { odSelected = 1, odGrayed = 2, odDisabled = 4, odChecked = 8, odFocused = 16 };

const TEnumType& ComboBoxStyleType();  // "TComboBoxStyle"
const TEnumType& ListBoxStyleType();   // "TListBoxStyle"

using TDrawItemEvent = TEvent<TObject*, int, TRect, TOwnerDrawState>;  // control, index, rect, state
using TMeasureItemEvent = TEvent<TObject*, int, int&>;

class TCustomComboBox : public TWinControl {
  QZ_CLASS(TCustomComboBox)
 public:
  explicit TCustomComboBox(TComponent* owner);
  ~TCustomComboBox() override;

  TStrings* Items() const { return items_.get(); }
  void SetItems(TStrings* items);  // copies
  // -1 .. Count-1; an index outside the list selects nothing (-1).
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle s);
  int DropDownCount() const { return dropDownCount_; }
  void SetDropDownCount(int n) { dropDownCount_ = n; }
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int h) { itemHeight_ = h; }
  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int v) { maxLength_ = v; }
  const std::string& ImeName() const { return imeName_; }
  void SetImeName(const std::string& v) { imeName_ = v; }
  bool DroppedDown() const { return droppedDown_; }
  void SetDroppedDown(bool v);

  // A drop-down list shows the selected item; other styles their own text,
  // which selects the item of that text when there is one.
  void SetText(const std::string& text) override;

  bool WantsKey(uint16_t key, TShiftState shift) const override;
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;
  void DefaultChar(const std::string& ch) override;
  void Paint(TCanvas& canvas) override;
  void Clear();

  TNotifyEvent OnChange;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;
  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

 protected:
  virtual void Change();
  // A user's choice: selects and raises OnChange (and OnClick, as the platform).
  void Select(int index);

 private:
  void ItemsChanged(TObject*);
  std::unique_ptr<TStringList> items_;
  int itemIndex_ = -1;
  TComboBoxStyle style_ = csDropDown;
  int dropDownCount_ = 8;
  int itemHeight_ = 16;
  bool sorted_ = false;
  int maxLength_ = 0;
  std::string imeName_;
  bool droppedDown_ = false;
};

class TComboBox : public TCustomComboBox {
  QZ_CLASS(TComboBox)
 public:
  explicit TComboBox(TComponent* owner) : TCustomComboBox(owner) {}
};

class TCustomListBox : public TWinControl {
  QZ_CLASS(TCustomListBox)
 public:
  explicit TCustomListBox(TComponent* owner);
  ~TCustomListBox() override;

  TStrings* Items() const { return items_.get(); }
  void SetItems(TStrings* items);
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  TListBoxStyle Style() const { return style_; }
  void SetStyle(TListBoxStyle s) {
    style_ = s;
    Invalidate();
  }
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool v);
  bool Selected(int index) const;
  void SetSelected(int index, bool v);
  int SelCount() const;
  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int h) { itemHeight_ = h > 0 ? h : itemHeight_; }
  // The first visible item, kept in range; choosing an item scrolls it
  // into view.
  int TopIndex() const { return topIndex_; }
  void SetTopIndex(int i);
  int VisibleItemCount() const;
  bool HasVScrollBar() const;
  TRect VScrollBar() const;
  bool MouseWheel(TShiftState shift, int delta, int x, int y) override;
  int Columns() const { return columns_; }
  void SetColumns(int c) { columns_ = std::max(0, c); }
  const std::string& ImeName() const { return imeName_; }
  void SetImeName(const std::string& v) { imeName_ = v; }
  // The item under a client point, or -1.
  int ItemAtPos(TPoint p) const;
  TRect ItemRect(int index) const;
  void Clear();

  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  bool WantsKey(uint16_t key, TShiftState shift) const override;
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;
  void Paint(TCanvas& canvas) override;

  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

 private:
  void ItemsChanged(TObject*);
  std::unique_ptr<TStringList> items_;
  std::vector<bool> selected_;
  int itemIndex_ = -1;
  TListBoxStyle style_ = lbStandard;
  bool multiSelect_ = false;
  bool sorted_ = false;
  int itemHeight_ = 16;
  int topIndex_ = 0;
  int columns_ = 0;
  std::string imeName_;
};

class TListBox : public TCustomListBox {
  QZ_CLASS(TListBox)
 public:
  explicit TListBox(TComponent* owner) : TCustomListBox(owner) {}
};

// The drop-down arrow button of the classic look in r.
void DrawDropButton(TCanvas& canvas, const TRect& r, bool enabled);

}  // namespace qz
