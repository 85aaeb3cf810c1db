// List view: items with a caption, sub-items, an image and a selection,
// shown as icons, a list or a report with columns; sorting, in-place
// caption editing and the change events.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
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
  // The line itself, without a copy.
  const std::string& Text(int index) const { return At(index).s; }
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
  // Sub-item index (0-based) without a copy; empty when there is none.
  const std::string& SubItemText(int index) const {
    return index >= 0 && index < subItems_.Count() ? subItems_.Text(index) : NoText();
  }
  // Bits a sort may keep about the item's texts (what it learnt about them
  // once, instead of on every comparison); cleared whenever the caption or
  // a sub-item changes.
  uint64_t SortNotes() const { return sortNotes_; }
  void SetSortNotes(uint64_t notes) const { sortNotes_ = notes; }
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
  static const std::string& NoText();
  TListItems* owner_;
  std::string caption_;
  // Beside the caption: a sort reads both at once.
  mutable uint64_t sortNotes_ = 0;
  mutable TListSubItems subItems_;
  int imageIndex_ = -1;
  int stateIndex_ = -1;
  bool selected_ = false;
  bool checked_ = false;
  void* data_ = nullptr;
};

// A sequence held in blocks of a few hundred: putting an element in the
// middle of a long sequence, or taking one out, moves one block's elements
// and not half the sequence's, and a sorted sequence is searched block by
// block. No block is empty. The items of a list are held so, in display
// order.
// It keeps the standard containers' names (begin, insert, erase,
// partition_point ...): it stands where a vector stood, and the algorithms
// of the standard library meet it so.
// NOLINTBEGIN(readability-identifier-naming)
template <class T, size_t kBlock = 256>
class TBlockList {
 public:
  using Block = std::vector<T>;
  // A whole sequence is laid out in blocks of kBlock; a block that grows
  // past kMaxBlock is split in two.
  static constexpr size_t kMaxBlock = 2 * kBlock;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    const_iterator() = default;
    const_iterator(const std::vector<Block>* blocks, size_t block, size_t pos)
        : blocks_(blocks), block_(block), pos_(pos) {}
    reference operator*() const { return (*blocks_)[block_][pos_]; }
    const_iterator& operator++() {
      if (++pos_ == (*blocks_)[block_].size()) {
        ++block_;
        pos_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& o) const { return block_ == o.block_ && pos_ == o.pos_; }

   private:
    const std::vector<Block>* blocks_ = nullptr;
    size_t block_ = 0, pos_ = 0;
  };

  const_iterator begin() const { return {&blocks_, 0, 0}; }
  const_iterator end() const { return {&blocks_, blocks_.size(), 0}; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t index) const {
    if (blocks_.size() == 1) return blocks_[0][index];
    size_t b = BlockOf(index);
    return blocks_[b][index - starts_[b]];
  }
  T& operator[](size_t index) { return const_cast<T&>(static_cast<const TBlockList&>(*this)[index]); }
  const T& back() const { return blocks_.back().back(); }

  void insert(size_t index, T value) {
    if (blocks_.empty()) {
      blocks_.push_back(Block{std::move(value)});
      starts_.push_back(0);
      size_ = 1;
      return;
    }
    // At the end: into the last block.
    const size_t b = index >= size_ ? blocks_.size() - 1 : BlockOf(index);
    Block& block = blocks_[b];
    block.insert(block.begin() + std::ptrdiff_t(std::min(index - starts_[b], block.size())),
                 std::move(value));
    ++size_;
    for (size_t j = b + 1; j < starts_.size(); ++j) ++starts_[j];
    if (block.size() > kMaxBlock) {
      Block upper(block.begin() + std::ptrdiff_t(kBlock), block.end());
      block.resize(kBlock);
      blocks_.insert(blocks_.begin() + std::ptrdiff_t(b + 1), std::move(upper));
      starts_.insert(starts_.begin() + std::ptrdiff_t(b + 1), starts_[b] + kBlock);
    }
  }

  void erase(size_t index) {
    const size_t b = BlockOf(index);
    Block& block = blocks_[b];
    block.erase(block.begin() + std::ptrdiff_t(index - starts_[b]));
    --size_;
    for (size_t j = b + 1; j < starts_.size(); ++j) --starts_[j];
    if (block.empty()) {
      blocks_.erase(blocks_.begin() + std::ptrdiff_t(b));
      starts_.erase(starts_.begin() + std::ptrdiff_t(b));
    }
  }

  void pop_back() {
    blocks_.back().pop_back();
    --size_;
    if (blocks_.back().empty()) {
      blocks_.pop_back();
      starts_.pop_back();
    }
  }

  void clear() {
    blocks_.clear();
    starts_.clear();
    size_ = 0;
  }

  // The whole sequence at once, and back as one vector.
  void assign(const std::vector<T>& values) {
    clear();
    size_ = values.size();
    for (size_t i = 0; i < values.size(); i += kBlock) {
      starts_.push_back(i);
      blocks_.emplace_back(values.begin() + std::ptrdiff_t(i),
                           values.begin() + std::ptrdiff_t(std::min(values.size(), i + kBlock)));
    }
  }
  std::vector<T> flat() const {
    std::vector<T> out;
    out.reserve(size_);
    for (const Block& b : blocks_) out.insert(out.end(), b.begin(), b.end());
    return out;
  }

  // Index of the first element equal to value, or -1.
  int find(const T& value) const {
    for (size_t b = 0; b < blocks_.size(); ++b)
      for (size_t i = 0; i < blocks_[b].size(); ++i)
        if (blocks_[b][i] == value) return int(starts_[b] + i);
    return -1;
  }

  // The first index whose element pred refuses, for a pred that holds for
  // a leading run of the elements and then never again.
  template <class Pred>
  size_t partition_point(Pred pred) const {
    if (blocks_.empty() || pred(blocks_.back().back())) return size_;
    // The first block whose last element pred refuses, then the first
    // such element in it (there is one: the block's last). Halving without
    // a branch on the answer: a search's answers are unpredictable, and a
    // mispredicted branch costs more than the comparison.
    size_t first = 0;
    for (size_t n = blocks_.size(); n > 1;) {
      const size_t half = n / 2;
      first = pred(blocks_[first + half - 1].back()) ? first + half : first;
      n -= half;
    }
    hint_ = first;
    const Block& b = blocks_[first];
    const T* base = b.data();
    for (size_t n = b.size(); n > 1;) {
      const size_t half = n / 2;
      base = pred(base[half - 1]) ? base + half : base;
      n -= half;
    }
    return starts_[first] + size_t(base - b.data());
  }

 private:
  size_t BlockOf(size_t index) const {
    // Look-ups come in runs near one place (a search, then its neighbours,
    // then the insertion): the block of the last one first.
    if (hint_ < blocks_.size() && index >= starts_[hint_] && index - starts_[hint_] < blocks_[hint_].size())
      return hint_;
    hint_ = size_t(std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin()) - 1;
    return hint_;
  }
  std::vector<Block> blocks_;
  std::vector<size_t> starts_;  // the index of each block's first element
  size_t size_ = 0;
  mutable size_t hint_ = 0;
};
// NOLINTEND(readability-identifier-naming)

// An item's place in its list, with a word that a sorted list view may
// keep there: what its comparisons need most, read without the item. The
// word is 0 for an item placed by anyone else and for every item after a
// sort.
struct TListItemPlace {
  TListItem* item = nullptr;
  uint64_t word = 0;
  operator TListItem*() const { return item; }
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
  // The first index whose place pred refuses, for a pred that holds for a
  // leading run of the places and then never again (where a sorted list
  // would take a new item).
  template <class Pred>
  int PartitionPoint(Pred pred) const {
    return int(items_.partition_point(pred));
  }
  const TListItemPlace& Place(int index) const;  // raises for a bad index
  void SetPlaceWord(int index, uint64_t word);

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
  TBlockList<TListItemPlace, 128> items_;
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
  // item where it is. index, when known, is where the item is now.
  int SettleItem(TListItem* item, int index = -1);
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
  // The order of every sort: OnCompare when assigned, else by the sort type.
  virtual int CompareItems(TListItem* a, TListItem* b) const;
  // For a subclass that put a new or changed item where SettleItem would:
  // the list is in order again, without comparing. False (and nothing
  // done) when the list's order was not known but for this item.
  bool ItemPlaced(TListItem* item);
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
