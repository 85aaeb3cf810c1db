/*
 * Implements the list view: its columns, its items with their sub-items, the control that owns
 * both, and their streaming registration. Items live in fixed-size slots carved from blocks that
 * TListItems owns and reuses through a free list. Changes to an item's caption, image or selection
 * go through the owning view, which asks OnChanging and raises OnChange; caption, data and
 * sub-item changes also feed the sort bookkeeping. When the view is sorted, it re-sorts in full or
 * moves a single changed item into place: inOrder_ and stray_ record whether the rows are in order
 * apart from at most one item, and sorting_ guards against re-entry. In-place caption editing uses
 * a private edit control that reports Return, Escape and loss of focus back through EndEdit.
 */
#include "platform/ui/listview.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Under AddressSanitizer, free slots are poisoned, so any access to a freed item is reported. In
// other builds the macros only evaluate their arguments.
#define QZ_SLOT_FREED(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QZ_SLOT_TAKEN(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QZ_SLOT_FREED(p, n) ((void)(p), (void)(n))
#define QZ_SLOT_TAKEN(p, n) ((void)(p), (void)(n))
#endif

#include "platform/sys/textutil.h"
#include "platform/ui/application.h"
#include "platform/ui/scrollbar.h"

namespace qz {

const TEnumType& ViewStyleType() {
  static const TEnumType t{"TViewStyle", {"vsIcon", "vsSmallIcon", "vsList", "vsReport"}};
  return t;
}
const TEnumType& SortTypeType() {
  static const TEnumType t{"TSortType", {"stNone", "stData", "stText", "stBoth"}};
  return t;
}

namespace {

// The editor of in-place caption editing.
class TListViewEditor : public TCustomEdit {
 public:
  // The list view is both the editor's owner and, after EditCaption, its parent.
  TListViewEditor(TCustomListView* lv) : TCustomEdit(lv), lv_(lv) {}
  // Return and Escape are claimed so that they reach DefaultKeyDown, where they accept or cancel
  // the edit.
  bool WantsKey(uint16_t key, TShiftState shift) const override {
    return key == VK_RETURN || key == VK_ESCAPE || TCustomEdit::WantsKey(key, shift);
  }
  void DefaultKeyDown(uint16_t key, TShiftState shift) override {
    if (key == VK_RETURN)
      lv_->EndEdit(true);
    else if (key == VK_ESCAPE)
      lv_->EndEdit(false);
    else
      TCustomEdit::DefaultKeyDown(key, shift);
  }
  void DefaultChar(const std::string& ch) override {
    // Return and Escape also arrive as characters; they are dropped so they never enter the
    // caption text.
    if (ch == "\r" || ch == "\x1b") return;
    TCustomEdit::DefaultChar(ch);
  }
  // Leaving the editor accepts the edit. The weak reference covers exit handlers that free the
  // editor, and the IsEditing check skips the case where EndEdit itself moved the focus away.
  void DoExit() override {
    TWeakRef<TControl> self(this);
    TCustomEdit::DoExit();
    if (self && lv_->IsEditing()) lv_->EndEdit(true);
  }

 private:
  TCustomListView* lv_;
};

void RegColumn(TClassInfo& ci) {
  TClassBuilder<TListColumn>(ci)
      .Str("Caption", &TListColumn::Caption, &TListColumn::SetCaption)
      .Int("Width", &TListColumn::Width, &TListColumn::SetWidth, "TWidth")
      .Enum("Alignment", &TListColumn::Alignment, &TListColumn::SetAlignment, AlignmentType())
      .Bool("AutoSize", &TListColumn::AutoSize, &TListColumn::SetAutoSize)
      .Int("ImageIndex", &TListColumn::ImageIndex, &TListColumn::SetImageIndex, "TImageIndex");
}
void RegItem(TClassInfo& ci) {
  TClassBuilder<TListItem>(ci)
      .Str("Caption", &TListItem::Caption, &TListItem::SetCaption)
      .Obj("SubItems", &TListItem::SubItems, &TListItem::SetSubItems, "TStrings")
      .Int("ImageIndex", &TListItem::ImageIndex, &TListItem::SetImageIndex, "TImageIndex")
      .Int("StateIndex", &TListItem::StateIndex, &TListItem::SetStateIndex, "TImageIndex")
      .Bool("Selected", &TListItem::Selected, &TListItem::SetSelected)
      .Bool("Checked", &TListItem::Checked, &TListItem::SetChecked);
}
// For the collection classes, which publish nothing of their own.
void RegNothing(TClassInfo&) {}
void RegListView(TClassInfo& ci) {
  TClassBuilder<TCustomListView>(ci)
      .Obj("Columns", &TCustomListView::Columns, &TCustomListView::SetColumns, "TListColumns")
      .Obj("Items", &TCustomListView::Items, &TCustomListView::SetItems, "TListItems")
      .Enum("ViewStyle", &TCustomListView::ViewStyle, &TCustomListView::SetViewStyle, ViewStyleType())
      .Bool("MultiSelect", &TCustomListView::MultiSelect, &TCustomListView::SetMultiSelect)
      .Bool("RowSelect", &TCustomListView::RowSelect, &TCustomListView::SetRowSelect)
      .Bool("ReadOnly", &TCustomListView::ReadOnly, &TCustomListView::SetReadOnly)
      .Bool("ShowColumnHeaders", &TCustomListView::ShowColumnHeaders, &TCustomListView::SetShowColumnHeaders)
      .Bool("HideSelection", &TCustomListView::HideSelection, &TCustomListView::SetHideSelection)
      .Bool("ColumnClick", &TCustomListView::ColumnClick, &TCustomListView::SetColumnClick)
      .Bool("GridLines", &TCustomListView::GridLines, &TCustomListView::SetGridLines)
      .Bool("Checkboxes", &TCustomListView::Checkboxes, &TCustomListView::SetCheckboxes)
      .Enum("SortType", &TCustomListView::SortType, &TCustomListView::SetSortType, SortTypeType())
      .Obj("SmallImages", &TCustomListView::SmallImages, &TCustomListView::SetSmallImages, "TCustomImageList")
      .Obj("LargeImages", &TCustomListView::LargeImages, &TCustomListView::SetLargeImages, "TCustomImageList")
      .Event("OnCompare", &TCustomListView::OnCompare, "TLVCompareEvent")
      .Event("OnColumnClick", &TCustomListView::OnColumnClick, "TLVColumnClickEvent")
      .Event("OnEditing", &TCustomListView::OnEditing, "TLVEditingEvent")
      .Event("OnEdited", &TCustomListView::OnEdited, "TLVEditedEvent")
      .Event("OnSelectItem", &TCustomListView::OnSelectItem, "TLVSelectItemEvent")
      .Event("OnChange", &TCustomListView::OnChange, "TLVChangeEvent")
      .Event("OnChanging", &TCustomListView::OnChanging, "TLVChangingEvent")
      .Event("OnDeletion", &TCustomListView::OnDeletion, "TLVDeletedEvent")
      .Event("OnInsert", &TCustomListView::OnInsert, "TLVDeletedEvent");
}
void RegListViewFinal(TClassInfo& ci) {
  TClassBuilder<TListView>(ci).Factory();
}

std::string IndexError(int index) {
  return "List index out of bounds (" + std::to_string(index) + ")";
}

}  // namespace

QZ_IMPLEMENT_CLASS(TListColumn, TPersistent, RegColumn)
QZ_IMPLEMENT_CLASS(TListColumns, TPersistent, RegNothing)
QZ_IMPLEMENT_CLASS(TListSubItems, TStrings, RegNothing)
QZ_IMPLEMENT_CLASS(TListItem, TPersistent, RegItem)
QZ_IMPLEMENT_CLASS(TListItems, TPersistent, RegNothing)
QZ_IMPLEMENT_CLASS(TCustomListView, TWinControl, RegListView)
QZ_IMPLEMENT_CLASS(TListView, TCustomListView, RegListViewFinal)

// ---- Columns ---------------------------------------------------------------

void TListColumn::SetCaption(const std::string& c) {
  // Any change to a column reaches the list view through the collection's Changed.
  caption_ = c;
  if (owner_) owner_->Changed();
}
void TListColumn::SetWidth(int w) {
  // A negative width is stored as 0.
  width_ = std::max(0, w);
  if (owner_) owner_->Changed();
}
int TListColumn::Index() const {
  // A linear search of the collection. A column without a collection has index -1.
  return owner_ ? owner_->IndexOf(this) : -1;
}

TListColumns::~TListColumns() = default;

TListColumn* TListColumns::Add() {
  // Each column holds a back pointer to its collection, so its setters can report changes.
  columns_.push_back(std::make_unique<TListColumn>(this));
  Changed();
  return columns_.back().get();
}
TListColumn* TListColumns::Items(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError(IndexError(index));
  return columns_[size_t(index)].get();
}
void TListColumns::Delete(int index) {
  if (index < 0 || index >= Count()) throw EStringListError(IndexError(index));
  columns_.erase(columns_.begin() + index);
  Changed();
}
void TListColumns::Clear() {
  columns_.clear();
  Changed();
}
int TListColumns::IndexOf(const TListColumn* c) const {
  for (int i = 0; i < Count(); ++i)
    if (columns_[size_t(i)].get() == c) return i;
  return -1;
}
void TListColumns::Assign(const TPersistent* source) {
  // A source that is not a column collection is handed to the base Assign.
  auto* src = dynamic_cast<const TListColumns*>(source);
  if (!src) {
    TPersistent::Assign(source);
    return;
  }
  // Assigning a collection to itself stops here, because clearing first would destroy the source's
  // columns.
  if (src == this) return;
  columns_.clear();
  // Each Add and each setter reports a change as it goes, and one more report follows at the end.
  for (int i = 0; i < src->Count(); ++i) {
    TListColumn* c = Add();
    const TListColumn* s = src->Items(i);
    c->SetCaption(s->Caption());
    c->SetWidth(s->Width());
    c->SetAlignment(s->Alignment());
    c->SetAutoSize(s->AutoSize());
    c->SetImageIndex(s->ImageIndex());
  }
  Changed();
}
void TListColumns::Changed() {
  if (owner_) owner_->ColumnsChanged();
}

// ---- Sub-items -------------------------------------------------------------

const TListSubItems::Line& TListSubItems::At(int index) const {
  // The single bounds check shared by every accessor; Lines() is indexed only after it passes.
  if (index < 0 || index >= count_) throw EStringListError(IndexError(index));
  return Lines()[index];
}

std::string TListSubItems::Get(int index) const {
  return At(index).s;
}

void TListSubItems::Put(int index, const std::string& s) {
  // At is const, but this object is not, so writing through the cast is allowed.
  const_cast<Line&>(At(index)).s = s;
  Changed();
}

TObject* TListSubItems::GetObject(int index) const {
  return At(index).obj;
}

void TListSubItems::PutObject(int index, TObject* obj) {
  const_cast<Line&>(At(index)).obj = obj;
  Changed();
}

void TListSubItems::Insert(int index, const std::string& s) {
  if (index < 0 || index > count_) throw EStringListError(IndexError(index));
  // Up to kInline lines live in inline_. Inserting one more moves them all into spill_ once, and
  // the storage stays spilled until Clear.
  if (!spilled_ && count_ == kInline) {
    spill_.reserve(kInline * 2);
    for (Line& l : inline_) spill_.push_back(std::move(l));
    spilled_ = true;
  }
  if (spilled_) {
    spill_.insert(spill_.begin() + index, Line{s, nullptr});
  } else {
    std::move_backward(inline_ + index, inline_ + count_, inline_ + count_ + 1);
    inline_[index] = Line{s, nullptr};
  }
  ++count_;
  Changed();
}

void TListSubItems::Delete(int index) {
  // Called only for its bounds check; it throws before anything changes.
  At(index);
  if (spilled_) {
    spill_.erase(spill_.begin() + index);
  } else {
    std::move(inline_ + index + 1, inline_ + count_, inline_ + index);
    // The vacated last inline slot is reset so it keeps no text or object.
    inline_[count_ - 1] = Line{};
  }
  --count_;
  Changed();
}

void TListSubItems::Clear() {
  // Clearing an empty list reports no change.
  if (count_ == 0) return;
  for (Line& l : inline_) l = Line{};
  spill_.clear();
  spilled_ = false;
  count_ = 0;
  Changed();
}

void TListSubItems::Changed() {
  // What a sort noted about the texts goes at once, update or not.
  owner_->sortNotes_ = 0;
  // Inside an update the owner hears nothing per line; SetUpdateState(false) sends one notice when
  // the update ends.
  if (UpdateCount() == 0) owner_->SubItemsChanged();
}

void TListSubItems::SetUpdateState(bool updating) {
  if (!updating) owner_->SubItemsChanged();
}

// ---- Items -----------------------------------------------------------------

TListItem::TListItem(TListItems* owner) : owner_(owner), subItems_(this) {}

// An item that has left its list has no view, and then none of its setters raise events.
TCustomListView* TListItem::ListView() const {
  return owner_ ? owner_->Owner() : nullptr;
}

// A sub-item change marks the item for the sort bookkeeping and repaints the view.
void TListItem::SubItemsChanged() {
  if (TCustomListView* lv = ListView()) {
    lv->ItemContentChanged(this);
    lv->Invalidate();
  }
}

void TListItem::SetCaption(const std::string& c) {
  // Setting the same caption raises no events.
  if (c == caption_) return;
  TCustomListView* lv = ListView();
  // Only a handler can free the item on the way: without one, no weak
  // reference (and no life token) is made. Inside an update none runs
  // before the change, and the list sorts when the update ends, so the
  // item is not touched after the change handler.
  const bool updating = owner_ && owner_->Updating();
  const bool guarded = lv && !updating && lv->ItemHandlersAssigned();
  TWeakRef<TListItem> self(guarded ? this : nullptr);
  // OnChanging may veto the change. It may also free the item, which the weak reference detects on
  // the next line.
  if (lv && !lv->CanChange(this, ctText)) return;
  if (guarded && !self) return;
  caption_ = c;
  // The cached sort notes describe the old caption, so they are dropped.
  sortNotes_ = 0;
  if (lv) {
    lv->ItemContentChanged(this);
    lv->Change(this, ctText);
    // ItemContentChanged has already marked the item as the one out of place; KeepSorted then
    // moves it, or re-sorts the whole list.
    if (!updating && (!guarded || self) && (lv->SortType() == stText || lv->SortType() == stBoth))
      lv->KeepSorted();
  }
}

void TListItem::SetSubItems(TStrings* s) {
  if (s) subItems_.Assign(s);
}

// A single static empty string, so a caller can be given a reference that outlives any item.
const std::string& TListItem::NoText() {
  static const std::string none;
  return none;
}

void TListItem::SetImageIndex(int i) {
  if (i == imageIndex_) return;
  TCustomListView* lv = ListView();
  // An image change is vetoable and reported, but it never re-sorts, since images play no part in
  // the order.
  if (lv && !lv->CanChange(this, ctImage)) return;
  imageIndex_ = i;
  if (lv) lv->Change(this, ctImage);
}

void TListItem::SetSelected(bool v) {
  if (v == selected_) return;
  TCustomListView* lv = ListView();
  // Handlers run here in every case, so the item is always guarded.
  TWeakRef<TListItem> self(this);
  if (lv && !lv->CanChange(this, ctState)) return;
  if (!self) return;
  if (v && lv && !lv->MultiSelect()) {
    // Other items are cleared over a snapshot of the rows, because each deselection runs handlers
    // that may add, delete or reorder items.
    for (auto& other : std::vector<TListItem*>([&] {
           std::vector<TListItem*> v2;
           for (TListItem* p : owner_->items_) v2.push_back(p);
           return v2;
         }()))
      if (other != this && other->selected_) other->SetSelected(false);
    if (!self) return;
  }
  selected_ = v;
  if (lv) {
    // Selecting makes the item focused by setting the field directly, which does not scroll it
    // into view.
    if (v) lv->focused_ = this;
    lv->Change(this, ctState);
    // OnSelectItem runs only if the OnChange handler left the item alive.
    if (self) lv->ItemSelectChanged(this, v);
  }
}

bool TListItem::Focused() const {
  TCustomListView* lv = ListView();
  return lv && lv->ItemFocused() == this;
}
void TListItem::SetFocused(bool v) {
  // Clearing focus on an item that does not have it keeps the current focus.
  if (TCustomListView* lv = ListView())
    lv->SetItemFocused(v ? this : (Focused() ? nullptr : lv->ItemFocused()));
}

void TListItem::SetData(void* d) {
  // Data is stored without asking OnChanging. It is still reported as content, because stData and
  // stBoth order by it.
  data_ = d;
  TCustomListView* lv = ListView();
  if (lv) lv->ItemContentChanged(this);
  if (lv && (lv->SortType() == stData || lv->SortType() == stBoth)) lv->KeepSorted();
}

int TListItem::Index() const {
  return owner_ ? owner_->IndexOf(this) : -1;
}

// An item without a list does nothing.
void TListItem::Delete() {
  if (owner_) owner_->Delete(Index());
}

bool TListItem::EditCaption() {
  TCustomListView* lv = ListView();
  return lv && lv->EditCaption(this);
}

void TListItem::Assign(const TPersistent* source) {
  auto* src = dynamic_cast<const TListItem*>(source);
  if (!src) {
    TPersistent::Assign(source);
    return;
  }
  // The caption goes through its setter, so events and sorting follow. The other fields are copied
  // directly without events, and the selected state is not copied.
  SetCaption(src->caption_);
  subItems_.Assign(&src->subItems_);
  imageIndex_ = src->imageIndex_;
  stateIndex_ = src->stateIndex_;
  checked_ = src->checked_;
  data_ = src->data_;
}

// ---- Item list -------------------------------------------------------------

TListItems::~TListItems() {
  // Each item is destroyed through TFreeItem, which also returns its slot to the free list.
  for (TListItem* p : items_) TFreeItem()(p);
}

TListItem* TListItems::NewItem() {
  if (freeSlots_.empty()) {
    // Blocks grow with the list: a thousand items take seven.
    const size_t size = std::clamp<size_t>(slotCount_, 16, 1024);
    blocks_.push_back(std::unique_ptr<TSlot[]>(new TSlot[size]));
    slotCount_ += size;
    freeSlots_.reserve(freeSlots_.size() + size);
    // Slots are pushed in reverse, so back() yields the block's first slot and items fill the
    // block in address order.
    for (size_t i = size; i-- > 0;) {
      TSlot* slot = &blocks_.back()[i];
      QZ_SLOT_FREED(slot, sizeof(TSlot));
      freeSlots_.push_back(slot);
    }
  }
  TSlot* slot = freeSlots_.back();
  // The slot is unpoisoned before construction but popped only after the constructor succeeds. A
  // throwing constructor therefore leaves the slot free and poisoned again.
  QZ_SLOT_TAKEN(slot, sizeof(TSlot));
  try {
    TListItem* item = new (slot->bytes) TListItem(this);
    freeSlots_.pop_back();
    return item;
  } catch (...) {
    QZ_SLOT_FREED(slot, sizeof(TSlot));
    throw;
  }
}

void TListItems::TFreeItem::operator()(TListItem* item) const {
  // The owner is read before the destructor runs, since the item's fields are gone afterwards. The
  // cast relies on the item having been built at the start of its slot.
  TListItems* list = item->owner_;
  item->~TListItem();
  TSlot* slot = reinterpret_cast<TSlot*>(item);
  QZ_SLOT_FREED(slot, sizeof(TSlot));
  list->freeSlots_.push_back(slot);
}

void TListItems::ReleaseSlots() {
  // Every slot free: no item is in the list, and none is still on its way
  // out (a deletion handler may empty the list while its own item lives).
  if (freeSlots_.size() != slotCount_ || Updating()) return;
  // Slots are unpoisoned before their blocks are freed. Resetting slotCount_ makes the next block
  // start again at 16.
  for (TSlot* slot : freeSlots_) QZ_SLOT_TAKEN(slot, sizeof(TSlot));
  freeSlots_.clear();
  freeSlots_.shrink_to_fit();
  blocks_.clear();
  slotCount_ = 0;
}

TListItem* TListItems::Add() {
  return Insert(Count());
}

TListItem* TListItems::Insert(int index) {
  // Out-of-range indexes are clamped: -5 inserts first, and anything past Count appends.
  index = std::clamp(index, 0, Count());
  // The guard returns the slot to the free list if the insert throws; it gives up ownership once
  // the item is in the rows.
  std::unique_ptr<TListItem, TFreeItem> made(NewItem());
  items_.insert(size_t(index), TListItemPlace{made.get()});
  TListItem* item = made.release();
  // OnInsert runs only after the item is in the rows.
  if (owner_) owner_->ItemInserted(item);
  return item;
}

TListItem* TListItems::Item(int index) const {
  return Place(index).item;
}

const TListItemPlace& TListItems::Place(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError(IndexError(index));
  return items_[size_t(index)];
}

void TListItems::SetPlaceWord(int index, uint64_t word) {
  // Called only for its bounds check.
  Place(index);
  items_[size_t(index)].word = word;
}

int TListItems::IndexOf(const TListItem* item) const {
  return items_.find(TListItemPlace{const_cast<TListItem*>(item)});
}

void TListItems::Delete(int index) {
  if (index < 0 || index >= Count()) throw EStringListError(IndexError(index));
  // Out of the list first, so handlers see a consistent list.
  {
    // The guard frees the item at the end of the block, after the deletion handlers, so OnDeletion
    // still sees a live item that is no longer in the rows.
    std::unique_ptr<TListItem, TFreeItem> gone(items_[size_t(index)]);
    items_.erase(size_t(index));
    if (owner_) owner_->ItemDeleting(gone.get());
  }
  // Slots can be released only after the guard has returned this item's slot.
  ReleaseSlots();
}

void TListItems::Clear() {
  // The update holds back slot release and sorting until the end. The catch keeps the update count
  // balanced if a deletion handler throws.
  BeginUpdate();
  try {
    // The last first, each out of the list before its handlers hear of it,
    // as Delete takes it; the slots go back once, at the end.
    while (!items_.empty()) {
      std::unique_ptr<TListItem, TFreeItem> gone(items_.back());
      items_.pop_back();
      if (owner_) owner_->ItemDeleting(gone.get());
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TListItems::BeginUpdate() {
  ++updateCount_;
}

void TListItems::EndUpdate() {
  // Extra EndUpdate calls at zero are ignored. The outermost one releases the slots, sorts and
  // repaints.
  if (updateCount_ > 0 && --updateCount_ == 0) {
    ReleaseSlots();
    if (owner_) {
      owner_->KeepSorted();
      owner_->Invalidate();
    }
  }
}

void TListItems::Assign(const TPersistent* source) {
  auto* src = dynamic_cast<const TListItems*>(source);
  if (!src) {
    TPersistent::Assign(source);
    return;
  }
  if (src == this) return;
  // Clear's own update nests inside this one, so the list is sorted and its slots released once,
  // at the end.
  BeginUpdate();
  Clear();
  // Each item is added before it is assigned, so its caption setter finds the view. Inside the
  // update, text changes are not offered to OnChanging.
  for (int i = 0; i < src->Count(); ++i) Add()->Assign(src->Item(i));
  EndUpdate();
}

// ---- TCustomListView -------------------------------------------------------

TCustomListView::TCustomListView(TComponent* owner)
    : TWinControl(owner), columns_(new TListColumns(this)), items_(new TListItems(this)) {
  SetBounds(0, 0, 250, 150);
  SetTabStop(true);
  SetColor(clWindow);
}

TCustomListView::~TCustomListView() = default;

void TCustomListView::BeforeDestruction() {
  // Items go without deletion events once the list itself is going.
  OnDeletion.Clear();
  OnChange.Clear();
  OnChanging.Clear();
  OnSelectItem.Clear();
  TWinControl::BeforeDestruction();
}

void TCustomListView::SetMultiSelect(bool v) {
  multiSelect_ = v;
  if (!v) {
    // Turning multi-selection off keeps the first selected item and clears the others directly,
    // without events.
    TListItem* first = Selected();
    for (TListItem* p : items_->items_)
      if (p != first) p->selected_ = false;
  }
  Invalidate();
}

void TCustomListView::SetSortType(TSortType s) {
  sortType_ = s;
  // A new sort type makes the current order unknown. Any type but stNone sorts at once.
  inOrder_ = false;
  if (s != stNone) AlphaSort();
}

TListItem* TCustomListView::Selected() const {
  // Returns the first selected item in row order, or null.
  for (TListItem* p : items_->items_)
    if (p->selected_) return p;
  return nullptr;
}

void TCustomListView::SetSelected(TListItem* item) {
  // A deselection handler may delete the item to be selected; the weak reference skips it then.
  // Passing null clears every selection.
  TWeakRef<TListItem> keep(item);
  for (TListItem* other : [&] {
         std::vector<TListItem*> v;
         for (TListItem* p : items_->items_) v.push_back(p);
         return v;
       }())
    if (other != item && other->selected_) other->SetSelected(false);
  if (keep) keep->SetSelected(true);
}

int TCustomListView::SelCount() const {
  int n = 0;
  for (TListItem* p : items_->items_) n += p->selected_ ? 1 : 0;
  return n;
}

void TCustomListView::SetItemFocused(TListItem* item) {
  // Focus is set directly and the item is scrolled into view; null only removes the focus.
  focused_ = item;
  if (item) MakeVisible(item);
  Invalidate();
}

void TCustomListView::SetTopIndex(int index) {
  int top = ClampTopRow(index, VisibleRowCount(), items_->Count());
  if (top == topIndex_) return;
  topIndex_ = top;
  Invalidate();
}

int TCustomListView::VisibleRowCount() const {
  // The client height less the borders and the header, divided by the row height, and at least 1.
  // For example, (150 - 4 - 19) / 16 = 7 rows.
  int h = Height() - 4 - HeaderHeight();
  return std::max(1, h / std::max(1, RowHeight()));
}

void TCustomListView::MakeVisible(TListItem* item) {
  // An item that is not in the rows (index -1) is ignored.
  int index = item ? item->Index() : -1;
  if (index < 0) return;
  SetTopIndex(TopRowShowing(index, topIndex_, VisibleRowCount(), items_->Count()));
}

bool TCustomListView::HasVScrollBar() const {
  return items_->Count() > VisibleRowCount();
}

TRect TCustomListView::VScrollBar() const {
  if (!HasVScrollBar()) return TRect{0, 0, 0, 0};
  // The scroll bar starts below the column header.
  return VScrollBarRect(TRect{2, 2 + HeaderHeight(), Width() - 2, Height() - 2});
}

bool TCustomListView::MouseWheel(TShiftState shift, int delta, int x, int y) {
  int top = TopRowAfterWheel(delta, topIndex_, VisibleRowCount(), items_->Count());
  if (top == topIndex_) return TWinControl::MouseWheel(shift, delta, x, y);
  SetTopIndex(top);
  return true;
}

void TCustomListView::SelectAll(bool select) {
  // Weak references are collected before any handler runs, so items freed along the way are
  // skipped. Selecting all is refused without multi-selection, but clearing all works in either
  // mode.
  std::vector<TWeakRef<TListItem>> all;
  for (TListItem* p : items_->items_) all.emplace_back(p);
  if (select && !multiSelect_) return;
  for (auto& r : all)
    if (TListItem* it = r.Get()) it->SetSelected(select);
}

bool TCustomListView::CanChange(TListItem* item, TItemChange change) {
  bool allow = true;
  // Inside an update only state changes ask OnChanging; text and image changes pass unasked.
  if (!items_->Updating() || change == ctState) OnChanging(this, item, change, allow);
  return allow;
}

void TCustomListView::Change(TListItem* item, TItemChange change) {
  OnChange(this, item, change);
  Invalidate();
}

void TCustomListView::ItemSelectChanged(TListItem* item, bool selected) {
  OnSelectItem(this, item, selected);
}

void TCustomListView::ItemInserted(TListItem* item) {
  // The stamp is bumped on every change to the rows or their order.
  ++itemsStamp_;
  // One new item in an ordered list can be put in its place alone.
  if (inOrder_ && !stray_)
    stray_ = item;
  else
    inOrder_ = false;
  OnInsert(this, item);
  Invalidate();
}

void TCustomListView::ItemContentChanged(TListItem* item) {
  ++itemsStamp_;
  // A further change to the item already out of place changes nothing. The first changed item
  // becomes the one out of place, and a second item marks the whole list unordered.
  if (item != stray_) {
    if (inOrder_ && !stray_)
      stray_ = item;
    else
      inOrder_ = false;
  }
}

void TCustomListView::ItemDeleting(TListItem* item) {
  ++itemsStamp_;
  // When the item out of place is deleted, the remaining rows are in order again.
  if (stray_ == item) stray_ = nullptr;
  // A list shown from its first row stays there (and the row height, a
  // font measure, is not asked for every row of a cleared list).
  if (topIndex_ > 0) topIndex_ = ClampTopRow(topIndex_, VisibleRowCount(), items_->Count());
  // Deleting the item being edited cancels the edit before OnDeletion runs.
  if (editing_.Get() == item) EndEdit(false);
  OnDeletion(this, item);
  Invalidate();
}

void TCustomListView::KeepSorted() {
  // Inside an update, sorting waits for the outermost EndUpdate.
  if (sortType_ == stNone || items_->Updating()) return;
  if (!inOrder_)
    AlphaSort();
  else if (stray_)
    SettleItem(stray_);
}

void TCustomListView::SortDone(bool byOwnOrder) {
  ++itemsStamp_;
  inOrder_ = byOwnOrder;
  stray_ = nullptr;
}

// Returns the item's new index. It returns -1 when the item is not in the rows, or when it cannot
// be placed on its own and a full sort is needed.
int TCustomListView::SettleItem(TListItem* item, int index) {
  auto& rows = items_->items_;
  int n = int(rows.size());
  // New rows come at the end: look there first.
  int k = index >= 0 && index < n && rows[size_t(index)] == item ? index
          : n > 0 && rows.back() == item                         ? n - 1
                                                                 : items_->IndexOf(item);
  if (k < 0) return -1;
  if (sortType_ == stNone) return k;
  // Refused while sorting, while the rows are unordered, or when a different item is the one out
  // of place.
  if (sorting_ || !inOrder_ || (stray_ && stray_ != item)) return -1;
  sorting_ = true;
  // Where a stable sort puts it: after the equal rows before it, before the
  // equal rows after it. An item put in its place already (by one who knew
  // the order) is found so by its two neighbours.
  if ((k == 0 || CompareItems(item, rows[size_t(k) - 1]) >= 0) &&
      (k + 1 == n || CompareItems(rows[size_t(k) + 1], item) >= 0)) {
    sorting_ = false;
    SortDone(true);
    Invalidate();
    return k;
  }
  // An upper-bound search among the rows before k finds the first row that sorts after the item.
  // For rows [a, c, d, b] with b at k = 3, it gives 1, and the move leaves [a, b, c, d].
  int lo = 0, hi = k;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (CompareItems(item, rows[size_t(mid)]) < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  int place = lo;
  // An item that sorts after every row before it belongs further down. A lower-bound search over
  // the rows after k follows, less one, because erasing k shifts them down. For [c, a, b, d] with
  // c at 0: lo = 3, so place = 2, giving [a, b, c, d].
  if (place == k) {
    lo = k + 1, hi = n;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (CompareItems(rows[size_t(mid)], item) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    place = lo - 1;
  }
  sorting_ = false;
  if (place != k) {
    rows.erase(size_t(k));
    rows.insert(size_t(place), TListItemPlace{item});
  }
  SortDone(true);
  Invalidate();
  return place;
}

bool TCustomListView::ItemPlaced(TListItem* item) {
  // The caller declares that the item is already in place. It is accepted under the same
  // conditions as SettleItem, with no comparisons.
  if (sortType_ == stNone) return true;
  if (sorting_ || !inOrder_ || (stray_ && stray_ != item)) return false;
  SortDone(true);
  Invalidate();
  return true;
}

int TCustomListView::CompareItems(TListItem* a, TListItem* b) const {
  // OnCompare replaces the built-in order completely and is given 0 as its data.
  if (OnCompare) {
    int result = 0;
    OnCompare(const_cast<TCustomListView*>(this), a, b, 0, result);
    return result;
  }
  int r = 0;
  // stBoth compares captions first and the data pointers only when the captions tie. stData
  // compares the pointers alone.
  if (sortType_ == stText || sortType_ == stBoth) r = CompareText(a->Caption(), b->Caption());
  if (r == 0 && (sortType_ == stData || sortType_ == stBoth))
    r = a->Data() < b->Data() ? -1 : a->Data() > b->Data() ? 1 : 0;
  return r;
}

bool TCustomListView::AlphaSort() {
  // Rows already in the built-in order (a list filled from sorted records)
  // are left as they are: the stable sort would not move one.
  if (!OnCompare && !sorting_ &&
      std::is_sorted(items_->items_.begin(), items_->items_.end(),
                     [this](TListItem* a, TListItem* b) { return CompareItems(a, b) < 0; })) {
    SortDone(true);
    Invalidate();
    return true;
  }
  // The result counts as the list's own order, so later changes can settle one item; CustomSort
  // passes false.
  return SortBy([this](TListItem* a, TListItem* b, int) { return CompareItems(a, b); }, 0, true);
}

bool TCustomListView::CustomSort(const TLVCompareFunc& compare, int data) {
  return SortBy(compare, data, false);
}

bool TCustomListView::SortBy(const TLVCompareFunc& compare, int data, bool ownOrder) {
  // A compare handler that starts another sort gets false back, and nothing is changed.
  if (sorting_) return false;
  sorting_ = true;
  // Sort positions of a copy of the order: a compare handler sees an
  // unchanged list.
  auto& rows = items_->items_;
  auto current = [&rows] { return std::vector<TListItem*>(rows.begin(), rows.end()); };
  auto place = [&rows](const std::vector<TListItem*>& order) {
    std::vector<TListItemPlace> places;
    places.reserve(order.size());
    for (TListItem* it : order) places.push_back(TListItemPlace{it});
    rows.assign(places);
  };
  const std::vector<TListItem*> before = current();
  std::vector<TListItem*> order = before;
  std::stable_sort(order.begin(), order.end(),
                   [&](TListItem* a, TListItem* b) { return compare(a, b, data) < 0; });
  // The rows are checked against the snapshot to find out whether a compare handler added or
  // deleted any.
  if (current() == before) {
    place(order);
  } else {
    // A handler added or deleted rows: the rows still there in sorted
    // order, anything added during the sort at the end.
    std::unordered_set<TListItem*> present(rows.begin(), rows.end());
    std::vector<TListItem*> sorted;
    for (TListItem* it : order)
      if (present.erase(it)) sorted.push_back(it);
    for (TListItem* it : rows)
      if (present.count(it)) sorted.push_back(it);
    place(sorted);
  }
  sorting_ = false;
  SortDone(ownOrder);
  Invalidate();
  return true;
}

bool TCustomListView::EditCaption(TListItem* item) {
  // Refused for null, for an item of another view, and for a read-only view.
  if (!item || item->ListView() != this || readOnly_) return false;
  // An edit already open is accepted before the new one starts.
  if (IsEditing()) EndEdit(true);
  TWeakRef<TListItem> target(item);
  bool allow = true;
  OnEditing(this, item, allow);
  // OnEditing may veto the edit or free the item.
  if (!allow || !target) return false;
  TCustomEdit* editor = editor_.Get();
  // The editor is made once and reused; editor_ is a weak reference, so a freed editor is made
  // again.
  if (!editor) {
    editor = new TListViewEditor(this);
    editor->SetParent(this);
    editor_ = editor;
  }
  editing_ = item;
  TRect r = ItemRect(item->Index());
  // The editor is as wide as the first column, or the row when there are no columns, but at least
  // 40 pixels, and two pixels taller than the row.
  int width = columns_->Count() > 0 ? columns_->Items(0)->Width() : r.Width();
  editor->SetBounds(r.Left, r.Top, std::max(40, width), r.Height() + 2);
  editor->SetText(item->Caption());
  editor->SetVisible(true);
  TryFocus(editor);
  editor->SelectAll();
  return true;
}

void TCustomListView::EndEdit(bool accept) {
  TListItem* item = editing_.Get();
  TCustomEdit* editor = editor_.Get();
  editing_ = nullptr;  // before any event, so leaving the editor does not end twice
  if (!editor) return;
  std::string text = editor->Text();
  // Read before hiding, since hiding may move the focus away.
  bool hadFocus = editor->Focused();
  TWeakRef<TCustomListView> self(this);
  editor->SetVisible(false);
  // Focus comes back to the view only if the editor had it, so a click on another control keeps
  // that control focused.
  if (hadFocus && self) TryFocus(this);
  if (!self || !accept || !item) return;
  TWeakRef<TListItem> target(item);
  OnEdited(this, item, text);
  // The caption goes through SetCaption, so OnChanging can still veto it and sorting follows. Both
  // weak references cover an OnEdited handler that frees the view or the item.
  if (self && target) target->SetCaption(text);
}

int TCustomListView::HeaderHeight() const {
  if (viewStyle_ != vsReport || !showColumnHeaders_) return 0;
  // Only a report view with headers shown has a header: the font height plus 6.
  return FontTextHeight(*Font()) + 6;
}

int TCustomListView::RowHeight() const {
  // The font height plus 3, or the small image height plus 1 when that is taller.
  int h = FontTextHeight(*Font()) + 3;
  if (TCustomImageList* il = smallImages_.Get()) h = std::max(h, il->Height() + 1);
  return h;
}

TRect TCustomListView::ItemRect(int index) const {
  // For example, top 0, index 2, a 19-pixel header and 16-pixel rows give 2 + 19 + 32 = 53.
  int top = 2 + HeaderHeight() + (index - topIndex_) * RowHeight();
  int right = Width() - 2 - (HasVScrollBar() ? kVScrollWidth : 0);
  if (viewStyle_ == vsReport && columns_->Count() > 0) {
    int w = 0;
    for (int i = 0; i < columns_->Count(); ++i) w += columns_->Items(i)->Width();
    // In a report view, rows end where the last column ends.
    right = std::min(right, 2 + w);
  }
  return TRect{2, top, right, top + RowHeight()};
}

TListItem* TCustomListView::GetItemAt(int x, int y) const {
  int top = 2 + HeaderHeight();
  int right = Width() - 2 - (HasVScrollBar() ? kVScrollWidth : 0);
  if (y < top || x < 2 || x >= right || y >= Height() - 2) return nullptr;
  // For example, y = 60 below a header ending at 21, with 16-pixel rows, gives topIndex_ + 39 / 16
  // = topIndex_ + 2.
  int index = topIndex_ + (y - top) / RowHeight();
  if (index >= items_->Count()) return nullptr;
  TRect r = ItemRect(index);
  // In a report view without row select, clicks to the right of the columns hit no item.
  if (!rowSelect_ && viewStyle_ == vsReport && x >= r.Right) return nullptr;
  return items_->Item(index);
}

int TCustomListView::ColumnAtX(int x) const {
  int left = 2;
  for (int i = 0; i < columns_->Count(); ++i) {
    int w = columns_->Items(i)->Width();
    // Column edges start at x = 2. An x beyond every column gives -1.
    if (x >= left && x < left + w) return i;
    left += w;
  }
  return -1;
}

void TCustomListView::ColClick(TListColumn* column) {
  OnColumnClick(this, column);
}

void TCustomListView::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TWeakRef<TControl> self(this);
  // Any click accepts an open edit. That may free the view, so the check follows.
  if (IsEditing()) EndEdit(true);
  if (!self) return;
  if (button == mbLeft) {
    TryFocus(this);
    if (!self) return;
    TRect bar = VScrollBar();
    if (HasVScrollBar() && x >= bar.Left && x < bar.Right && y >= bar.Top && y < bar.Bottom) {
      SetTopIndex(VScrollBarPress(bar, topIndex_, VisibleRowCount(), items_->Count(), y));
    } else if (y < 2 + HeaderHeight() && HeaderHeight() > 0) {
      int col = ColumnAtX(x);
      if (col >= 0 && columnClick_) ColClick(columns_->Items(col));
    } else if (TListItem* item = GetItemAt(x, y)) {
      TWeakRef<TListItem> target(item);
      // Ctrl toggles the clicked item and makes it the anchor. Shift selects the rows between the
      // anchor and the clicked item and deselects all others, each through SetSelected. A plain
      // click selects the clicked item alone.
      if (multiSelect_ && (shift & ssCtrl)) {
        item->SetSelected(!item->Selected());
        anchor_ = target.Get();
      } else if (multiSelect_ && (shift & ssShift) && anchor_) {
        int a = anchor_->Index(), b = item->Index();
        if (a > b) std::swap(a, b);
        for (int i = 0; i < items_->Count(); ++i) items_->Item(i)->SetSelected(i >= a && i <= b);
      } else {
        SetSelected(item);
        anchor_ = target.Get();
      }
      // Focus follows the clicked item if the handlers left it alive.
      if (target) SetItemFocused(target.Get());
    } else if (!(shift & (ssCtrl | ssShift))) {
      // A click on empty space without Ctrl or Shift clears the selection.
      SetSelected(nullptr);
    }
  }
  if (self) TWinControl::MouseDown(button, shift, x, y);
}

bool TCustomListView::WantsKey(uint16_t key, TShiftState shift) const {
  return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT ||
         ((key == VK_PRIOR || key == VK_NEXT) && !(shift & ssCtrl));
}

void TCustomListView::DefaultKeyDown(uint16_t key, TShiftState shift) {
  if (key == VK_F2) {
    // F2 edits the focused item, or the selected one when no item has focus.
    if (TListItem* item = ItemFocused() ? ItemFocused() : Selected()) EditCaption(item);
    return;
  }
  if (key == 'A' && (shift & ssCtrl)) {
    SelectAll(true);
    return;
  }
  int n = items_->Count();
  if (n == 0) return;
  // Keys move from the focused item, or else from the selected one. With neither, the index is -1,
  // and Down and Up both go to row 0.
  TListItem* cur = ItemFocused() ? ItemFocused() : Selected();
  int index = cur ? cur->Index() : -1;
  int next;
  switch (key) {
    case VK_DOWN:
      next = std::min(index + 1, n - 1);
      break;
    case VK_UP:
      next = std::max(index - 1, 0);
      break;
    case VK_HOME:
      next = 0;
      break;
    case VK_END:
      next = n - 1;
      break;
    case VK_PRIOR:
    case VK_NEXT: {
      // A page moves by the rows shown less one, so one row stays in view.
      int step = std::max(1, VisibleRowCount() - 1);
      // The same paging rule as the list box: the rows shown less one, clamped to the list.
      next = std::clamp(key == VK_NEXT ? index + step : std::max(index, 0) - step, 0, n - 1);
      break;
    }
    default:
      return;
  }
  TListItem* item = items_->Item(next);
  // A key move selects a single item, even with multi-selection, and focuses it.
  SetSelected(item);
  SetItemFocused(item);
}

void TCustomListView::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  BeginSunkenWell(canvas, r, Color());
  UseControlFont(canvas, *this);
  bool report = viewStyle_ == vsReport;
  int header = HeaderHeight();
  if (header > 0) {
    int left = 2;
    for (int i = 0; i < columns_->Count(); ++i) {
      TListColumn* col = columns_->Items(i);
      TRect hr{left, 2, left + col->Width(), 2 + header};
      canvas.Brush().SetStyle(bsSolid);
      canvas.Brush().SetColor(clBtnFace);
      canvas.FillRect(hr);
      DrawEdgeRaised(canvas, hr);
      UseControlFont(canvas, *this);
      TRect tr{hr.Left + 4, hr.Top, hr.Right - 4, hr.Bottom};
      DrawText(canvas, col->Caption(), tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
      left += col->Width();
    }
    if (left < r.Right - 2) {
      TRect rest{left, 2, r.Right - 2, 2 + header};
      canvas.Brush().SetStyle(bsSolid);
      canvas.Brush().SetColor(clBtnFace);
      canvas.FillRect(rest);
      DrawEdgeRaised(canvas, rest);
    }
  }
  // With HideSelection set, an unfocused view shows no selection.
  bool showSel = Focused() || !hideSelection_;
  TCustomImageList* images = smallImages_.Get();
  canvas.Save();
  int rowsRight = r.Right - 2 - (HasVScrollBar() ? kVScrollWidth : 0);
  // Rows are clipped below the header and to the left of the scroll bar.
  canvas.IntersectClip(TRect{2, 2 + header, rowsRight, r.Bottom - 2});
  for (int i = topIndex_; i < items_->Count(); ++i) {
    TListItem* item = items_->Item(i);
    TRect ir = ItemRect(i);
    if (ir.Top >= r.Bottom) break;
    int left = ir.Left;
    // Views other than report draw a single cell, the caption, across the row.
    int ncols = report ? std::max(1, columns_->Count()) : 1;
    for (int c = 0; c < ncols; ++c) {
      int w = report && columns_->Count() > 0 ? columns_->Items(c)->Width() : ir.Width();
      TRect cell{left, ir.Top, left + w, ir.Bottom};
      std::string text =
          c == 0 ? item->Caption()
                 : (c - 1 < item->SubItems()->Count() ? item->SubItems()->Get(c - 1) : std::string());
      int textLeft = cell.Left + 2;
      // The small image is drawn only in the first cell, and it moves that cell's text to the
      // right.
      if (c == 0 && images && item->ImageIndex() >= 0) {
        images->Draw(canvas, cell.Left + 2, cell.Top + (cell.Height() - images->Height()) / 2,
                     item->ImageIndex());
        textLeft += images->Width() + 2;
      }
      // Only the first cell is highlighted, unless row select highlights every cell.
      bool highlight = item->Selected() && showSel && (c == 0 || rowSelect_);
      UseControlFont(canvas, *this);
      if (highlight) {
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(Focused() ? clHighlight : clBtnFace);
        canvas.FillRect(TRect{
            textLeft - 1, cell.Top,
            c == 0 && !rowSelect_ ? std::min(cell.Right, textLeft + canvas.TextWidth(text) + 3) : cell.Right,
            cell.Bottom});
        if (Focused()) canvas.Font().SetColor(clHighlightText);
        canvas.Brush().SetStyle(bsClear);
      }
      TRect tr{textLeft, cell.Top, cell.Right - 2, cell.Bottom};
      DrawText(canvas, text, tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
      // Grid lines are the bottom and right one-pixel edges of each cell.
      if (gridLines_) {
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(clBtnFace);
        canvas.FillRect(TRect{cell.Left, cell.Bottom - 1, cell.Right, cell.Bottom});
        canvas.FillRect(TRect{cell.Right - 1, cell.Top, cell.Right, cell.Bottom});
      }
      left += w;
    }
    // The focus rectangle covers the whole row with row select; otherwise it covers the first
    // column, or the row when there are no columns.
    if (Focused() && ItemFocused() == item)
      canvas.DrawFocusRect(rowSelect_ ? ir
                                      : TRect{ir.Left, ir.Top,
                                              std::min(ir.Right, ir.Left + (report && columns_->Count()
                                                                                ? columns_->Items(0)->Width()
                                                                                : ir.Width())),
                                              ir.Bottom});
  }
  canvas.Restore();
  if (HasVScrollBar())
    DrawVScrollBar(canvas, VScrollBar(), topIndex_, VisibleRowCount(), items_->Count(), Enabled());
  canvas.Restore();
}

}  // namespace qz
