// List view: items with a caption, sub-items, an image and a selection,
// shown as icons, a list or a report with columns; sorting, in-place
// caption editing and the change events.
#pragma once
#include <functional>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/imagelist.h"
#include "platform/ui/stdctrls.h"

namespace qz {

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TSortType { stNone, stData, stText, stBoth };
enum TItemChange { ctText, ctImage, ctState };
const TEnumType& ViewStyleType();
const TEnumType& SortTypeType();

class TCustomListView;
class TListItems;
class TListColumns;

class TListColumn : public TPersistent {
  QZ_CLASS(TListColumn)
 public:
  explicit TListColumn(TListColumns* owner) : owner_(owner) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& c);
  int Width() const { return width_; }
  void SetWidth(int w);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a) { alignment_ = a; }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v) { autoSize_ = v; }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i) { imageIndex_ = i; }
  int Index() const;
  TListColumns* Collection() const { return owner_; }

 private:
  TListColumns* owner_;
  std::string caption_;
  int width_ = 50;
  TAlignment alignment_ = taLeftJustify;
  bool autoSize_ = false;
  int imageIndex_ = -1;
};

class TListColumns : public TPersistent {
  QZ_CLASS(TListColumns)
 public:
  explicit TListColumns(TCustomListView* owner) : owner_(owner) {}
  ~TListColumns() override;
  TListColumn* Add();
  int Count() const { return int(columns_.size()); }
  TListColumn* Items(int index) const;  // raises for a bad index
  TListColumn* operator[](int index) const { return Items(index); }
  void Delete(int index);
  void Clear();
  int IndexOf(const TListColumn* c) const;
  void Assign(const TPersistent* source) override;
  TCustomListView* Owner() const { return owner_; }
  void Changed();

 private:
  TCustomListView* owner_;
  std::vector<std::unique_ptr<TListColumn>> columns_;
};

class TListItem;

// An item's sub-items. Most items have one or two: those are held in the
// item itself, and a change tells the item directly, so an item costs no
// heap block and no bound handler for them.
class TListSubItems : public TStrings {
  QZ_CLASS(TListSubItems)
 public:
  explicit TListSubItems(TListItem* owner) : owner_(owner) {}
  int Count() const override { return count_; }
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* obj) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;

 protected:
  void SetUpdateState(bool updating) override;

 private:
  struct Line {
    std::string s;
    TObject* obj = nullptr;
  };
  static constexpr int kInline = 2;
  Line* Lines() { return spilled_ ? spill_.data() : inline_; }
  const Line* Lines() const { return spilled_ ? spill_.data() : inline_; }
  const Line& At(int index) const;
  void Changed();
  TListItem* owner_;
  Line inline_[kInline];
  std::vector<Line> spill_;  // every line, once there are more than kInline
  int count_ = 0;
  bool spilled_ = false;
};

class TListItem : public TPersistent {
  QZ_CLASS(TListItem)
 public:
  explicit TListItem(TListItems* owner);

  const std::string& Caption() const { return caption_; }
  // Asks OnChanging, sets, raises OnChange; a sorted list re-sorts.
  void SetCaption(const std::string& c);
  TStrings* SubItems() const { return &subItems_; }
  void SetSubItems(TStrings* s);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i);
  int StateIndex() const { return stateIndex_; }
  void SetStateIndex(int i) { stateIndex_ = i; }
  bool Selected() const { return selected_; }
  void SetSelected(bool v);
  bool Focused() const;
  void SetFocused(bool v);
  bool Checked() const { return checked_; }
  void SetChecked(bool v) { checked_ = v; }
  void* Data() const { return data_; }
  void SetData(void* d);
  int Index() const;
  TListItems* Owner() const { return owner_; }
  TCustomListView* ListView() const;
  // Removes the item from its list and frees it.
  void Delete();
  bool EditCaption();
  void Assign(const TPersistent* source) override;

 private:
  friend class TCustomListView;
  friend class TListItems;
  friend class TListSubItems;
  // Items live in their list's store: only the list destroys one.
  ~TListItem() override = default;
  void SubItemsChanged();
  TListItems* owner_;
  std::string caption_;
  mutable TListSubItems subItems_;
  int imageIndex_ = -1;
  int stateIndex_ = -1;
  bool selected_ = false;
  bool checked_ = false;
  void* data_ = nullptr;
};

class TListItems : public TPersistent {
  QZ_CLASS(TListItems)
 public:
  explicit TListItems(TCustomListView* owner) : owner_(owner) {}
  ~TListItems() override;

  TListItem* Add();
  TListItem* Insert(int index);
  int Count() const { return int(items_.size()); }
  TListItem* Item(int index) const;  // raises for a bad index
  TListItem* operator[](int index) const { return Item(index); }
  int IndexOf(const TListItem* item) const;
  void Delete(int index);
  void Clear();
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return updateCount_ > 0; }
  void Assign(const TPersistent* source) override;
  TCustomListView* Owner() const { return owner_; }

 private:
  friend class TCustomListView;
  friend class TListItem;
  // Items are made in blocks of slots the list keeps (a deleted item's slot
  // serves the next one), so filling a list costs a heap block per block of
  // items, not per item. An emptied list outside an update hands them back.
  struct alignas(TListItem) TSlot {
    unsigned char bytes[sizeof(TListItem)];
  };
  struct TFreeItem {
    void operator()(TListItem* item) const;
  };
  TListItem* NewItem();
  void ReleaseSlots();
  TCustomListView* owner_;
  // Plain pointers in display order, so that inserting in the middle of a
  // long list is one memory move.
  std::vector<TListItem*> items_;
  std::vector<std::unique_ptr<TSlot[]>> blocks_;
  std::vector<TSlot*> freeSlots_;
  size_t slotCount_ = 0;
  int updateCount_ = 0;
};

using TLVCompareEvent = TEvent<TObject*, TListItem*, TListItem*, int, int&>;
using TLVColumnClickEvent = TEvent<TObject*, TListColumn*>;
using TLVEditingEvent = TEvent<TObject*, TListItem*, bool&>;
using TLVEditedEvent = TEvent<TObject*, TListItem*, std::string&>;
using TLVSelectItemEvent = TEvent<TObject*, TListItem*, bool>;
using TLVChangeEvent = TEvent<TObject*, TListItem*, TItemChange>;
using TLVChangingEvent = TEvent<TObject*, TListItem*, TItemChange, bool&>;
using TLVDeletedEvent = TEvent<TObject*, TListItem*>;
using TLVCompareFunc = std::function<int(TListItem*, TListItem*, int)>;

class TCustomListView : public TWinControl {
  QZ_CLASS(TCustomListView)
 public:
  explicit TCustomListView(TComponent* owner);
  ~TCustomListView() override;
  void BeforeDestruction() override;

  TListColumns* Columns() const { return columns_.get(); }
  void SetColumns(TListColumns* c) {
    if (c) columns_->Assign(c);
  }
  TListItems* Items() const { return items_.get(); }
  void SetItems(TListItems* i) {
    if (i) items_->Assign(i);
  }

  TViewStyle ViewStyle() const { return viewStyle_; }
  void SetViewStyle(TViewStyle v) {
    viewStyle_ = v;
    Invalidate();
  }
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool v);
  bool RowSelect() const { return rowSelect_; }
  void SetRowSelect(bool v) {
    rowSelect_ = v;
    Invalidate();
  }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool ShowColumnHeaders() const { return showColumnHeaders_; }
  void SetShowColumnHeaders(bool v) {
    showColumnHeaders_ = v;
    Invalidate();
  }
  bool HideSelection() const { return hideSelection_; }
  void SetHideSelection(bool v) {
    hideSelection_ = v;
    Invalidate();
  }
  bool ColumnClick() const { return columnClick_; }
  void SetColumnClick(bool v) { columnClick_ = v; }
  bool GridLines() const { return gridLines_; }
  void SetGridLines(bool v) {
    gridLines_ = v;
    Invalidate();
  }
  bool Checkboxes() const { return checkboxes_; }
  void SetCheckboxes(bool v) {
    checkboxes_ = v;
    Invalidate();
  }
  TSortType SortType() const { return sortType_; }
  // A sort type other than stNone sorts at once and keeps the list sorted.
  void SetSortType(TSortType s);
  TCustomImageList* SmallImages() const { return smallImages_.Get(); }
  void SetSmallImages(TCustomImageList* l) {
    smallImages_ = l;
    Invalidate();
  }
  TCustomImageList* LargeImages() const { return largeImages_.Get(); }
  void SetLargeImages(TCustomImageList* l) {
    largeImages_ = l;
    Invalidate();
  }

  // The first selected item, or nullptr; setting selects only that item.
  TListItem* Selected() const;
  void SetSelected(TListItem* item);
  int SelCount() const;
  TListItem* ItemFocused() const { return focused_.Get(); }
  void SetItemFocused(TListItem* item);
  // Selects (or deselects) every item.
  void SelectAll(bool select = true);

  // Sorting: by OnCompare when assigned, else by the sort type (captions
  // case-insensitively, data by address). Stable. A sorted list trusts the
  // order of its last sort until an item changes: a handler that changes
  // its comparison sorts again with AlphaSort.
  bool AlphaSort();
  bool CustomSort(const TLVCompareFunc& compare, int data);
  // Moves item to its place in a sorted list that is in order but for this
  // one new or changed item (where a full stable sort would put it) and
  // returns its index; -1 when the list's order is not known, and the list
  // sorts itself fully when the update ends. An unsorted list leaves the
  // item where it is.
  int SettleItem(TListItem* item);
  // Changes with every change to the rows' content or order.
  uint64_t ItemsStamp() const { return itemsStamp_; }

  // Scrolling (report and list views): the first visible row, kept in range.
  int TopIndex() const { return topIndex_; }
  void SetTopIndex(int index);
  // Rows that fit below the header.
  int VisibleRowCount() const;
  // Scrolls as little as possible to show the item.
  void MakeVisible(TListItem* item);
  bool HasVScrollBar() const;
  TRect VScrollBar() const;
  bool MouseWheel(TShiftState shift, int delta, int x, int y) override;

  // In-place editing of an item's caption: OnEditing may refuse; the
  // editor takes the focus; Enter (or leaving it) ends with OnEdited, which
  // may change the text, Esc cancels.
  bool EditCaption(TListItem* item);
  bool IsEditing() const { return editing_.Get() != nullptr; }
  TCustomEdit* Editor() const { return editor_.Get(); }
  void EndEdit(bool accept);

  // Geometry of the report view (client coordinates).
  int HeaderHeight() const;
  int RowHeight() const;
  TRect ItemRect(int index) const;
  TListItem* GetItemAt(int x, int y) const;
  int ColumnAtX(int x) const;

  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  bool WantsKey(uint16_t key, TShiftState shift) const override;
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;
  void Paint(TCanvas& canvas) override;

  TLVCompareEvent OnCompare;
  TLVColumnClickEvent OnColumnClick;
  TLVEditingEvent OnEditing;
  TLVEditedEvent OnEdited;
  TLVSelectItemEvent OnSelectItem;
  TLVChangeEvent OnChange;
  TLVChangingEvent OnChanging;
  TLVDeletedEvent OnDeletion;
  TLVDeletedEvent OnInsert;

 protected:
  virtual void ColClick(TListColumn* column);
  // Change protocol of items.
  bool CanChange(TListItem* item, TItemChange change);
  void Change(TListItem* item, TItemChange change);
  void ColumnsChanged() { Invalidate(); }

 private:
  friend class TListItem;
  friend class TListItems;
  friend class TListColumns;
  void ItemSelectChanged(TListItem* item, bool selected);
  void ItemDeleting(TListItem* item);
  void ItemInserted(TListItem* item);
  // An item's caption, sub-items or data changed.
  void ItemContentChanged(TListItem* item);
  // Whether a handler runs when an item changes (one could free the item).
  bool ItemHandlersAssigned() const {
    return OnChanging.Assigned() || OnChange.Assigned() || OnCompare.Assigned();
  }
  void KeepSorted();
  void SortDone(bool byOwnOrder);
  bool SortBy(const TLVCompareFunc& compare, int data, bool ownOrder);
  int CompareItems(TListItem* a, TListItem* b) const;

  std::unique_ptr<TListColumns> columns_;
  std::unique_ptr<TListItems> items_;
  TViewStyle viewStyle_ = vsIcon;
  bool multiSelect_ = false;
  bool rowSelect_ = false;
  bool readOnly_ = false;
  bool showColumnHeaders_ = true;
  bool hideSelection_ = true;
  bool columnClick_ = true;
  bool gridLines_ = false;
  bool checkboxes_ = false;
  TSortType sortType_ = stNone;
  TWeakRef<TCustomImageList> smallImages_;
  TWeakRef<TCustomImageList> largeImages_;
  TWeakRef<TListItem> focused_;
  TWeakRef<TListItem> editing_;
  TWeakRef<TCustomEdit> editor_;
  TWeakRef<TListItem> anchor_;
  bool sorting_ = false;
  // The rows are in the order of the last AlphaSort but for stray_ (an item
  // added or changed since).
  bool inOrder_ = false;
  TListItem* stray_ = nullptr;
  uint64_t itemsStamp_ = 0;
  int topIndex_ = 0;
};

class TListView : public TCustomListView {
  QZ_CLASS(TListView)
 public:
  explicit TListView(TComponent* owner) : TCustomListView(owner) {}
};

}  // namespace qz
