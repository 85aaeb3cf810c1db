/*
 * Implements the combo box and list box controls, each over its own TStringList, and registers
 * their published properties and style enums for streaming. A list's OnChange handler keeps the
 * selected index, the shown text and the selection flags in step with the items. Keys, typed
 * characters, mouse clicks and wheel turns become selection changes and scrolling. The combo box's
 * drop-down state only toggles a flag and raises events. The list box paints rows from TopIndex
 * and uses the shared row-scrolling helpers (ClampTopRow, TopRowShowing, VScrollBarPress).
 */
#include "platform/ui/listbox.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/scrollbar.h"

namespace qz {

// A function-local static, built on first call, so it exists whenever a registration asks for it.
// The names are listed in the same order as the TComboBoxStyle enumerators.
const TEnumType& ComboBoxStyleType() {
  static const TEnumType t{
      "TComboBoxStyle",
      {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable"}};
  return t;
}
const TEnumType& ListBoxStyleType() {
  static const TEnumType t{"TListBoxStyle", {"lbStandard", "lbOwnerDrawFixed", "lbOwnerDrawVariable"}};
  return t;
}

namespace {
// Publishes Text first, then the combo box properties. Each entry pairs a getter with a setter, so
// a streamed value goes through the setter's side effects: SetItems copies, and SetItemIndex also
// sets the text.
void RegCombo(TClassInfo& ci) {
  PublishText(ci);
  TClassBuilder<TCustomComboBox>(ci)
      .Obj("Items", &TCustomComboBox::Items, &TCustomComboBox::SetItems, "TStrings")
      .Int("ItemIndex", &TCustomComboBox::ItemIndex, &TCustomComboBox::SetItemIndex)
      .Enum("Style", &TCustomComboBox::Style, &TCustomComboBox::SetStyle, ComboBoxStyleType())
      .Int("DropDownCount", &TCustomComboBox::DropDownCount, &TCustomComboBox::SetDropDownCount)
      .Int("ItemHeight", &TCustomComboBox::ItemHeight, &TCustomComboBox::SetItemHeight)
      .Bool("Sorted", &TCustomComboBox::Sorted, &TCustomComboBox::SetSorted)
      .Int("MaxLength", &TCustomComboBox::MaxLength, &TCustomComboBox::SetMaxLength)
      .Str("ImeName", &TCustomComboBox::ImeName, &TCustomComboBox::SetImeName)
      .Event("OnChange", &TCustomComboBox::OnChange)
      .Event("OnDropDown", &TCustomComboBox::OnDropDown)
      .Event("OnCloseUp", &TCustomComboBox::OnCloseUp)
      .Event("OnDrawItem", &TCustomComboBox::OnDrawItem, "TDrawItemEvent")
      .Event("OnMeasureItem", &TCustomComboBox::OnMeasureItem, "TMeasureItemEvent");
}
// The same scheme as the combo box, without PublishText. The list box publishes no Text.
void RegListBox(TClassInfo& ci) {
  TClassBuilder<TCustomListBox>(ci)
      .Obj("Items", &TCustomListBox::Items, &TCustomListBox::SetItems, "TStrings")
      .Int("ItemIndex", &TCustomListBox::ItemIndex, &TCustomListBox::SetItemIndex)
      .Enum("Style", &TCustomListBox::Style, &TCustomListBox::SetStyle, ListBoxStyleType())
      .Bool("MultiSelect", &TCustomListBox::MultiSelect, &TCustomListBox::SetMultiSelect)
      .Bool("Sorted", &TCustomListBox::Sorted, &TCustomListBox::SetSorted)
      .Int("ItemHeight", &TCustomListBox::ItemHeight, &TCustomListBox::SetItemHeight)
      .Int("Columns", &TCustomListBox::Columns, &TCustomListBox::SetColumns)
      .Str("ImeName", &TCustomListBox::ImeName, &TCustomListBox::SetImeName)
      .Event("OnDrawItem", &TCustomListBox::OnDrawItem, "TDrawItemEvent")
      .Event("OnMeasureItem", &TCustomListBox::OnMeasureItem, "TMeasureItemEvent");
}
// Registers only a factory, for the concrete classes, which add nothing but a constructor.
template <class C>
void RegFactory(TClassInfo& ci) {
  TClassBuilder<C>(ci).Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TCustomComboBox, TWinControl, RegCombo)
QZ_IMPLEMENT_CLASS(TComboBox, TCustomComboBox, RegFactory<TComboBox>)
QZ_IMPLEMENT_CLASS(TCustomListBox, TWinControl, RegListBox)
QZ_IMPLEMENT_CLASS(TListBox, TCustomListBox, RegFactory<TListBox>)

// ---- Combo box -------------------------------------------------------------

TCustomComboBox::TCustomComboBox(TComponent* owner) : TWinControl(owner), items_(new TStringList) {
  SetBounds(0, 0, 145, 21);
  SetTabStop(true);
  SetColor(clWindow);
  // The owned list calls back into this control on every change. The destructor clears the binding
  // so that destroying items_ makes no call into a control already being torn down.
  items_->OnChange = TNotifyEvent::Bind<&TCustomComboBox::ItemsChanged>(this);
}
TCustomComboBox::~TCustomComboBox() {
  items_->OnChange.Clear();
}

void TCustomComboBox::SetItems(TStrings* items) {
  if (items) items_->Assign(items);
}

void TCustomComboBox::ItemsChanged(TObject*) {
  // An index that now points past the end after a deletion drops to -1. An index still in range is
  // kept as it is.
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  // A list shows its chosen item: an item replaced (a language's texts)
  // shows its new text at once.
  if (style_ != csDropDown && style_ != csSimple)
    TControl::SetText(itemIndex_ >= 0 ? items_->Get(itemIndex_) : std::string());
  Invalidate();
}

void TCustomComboBox::SetItemIndex(int index) {
  // Any index below -1, or at or past Count, selects nothing. For example, 5 on a three-item list
  // becomes -1 and clears the text.
  if (index < -1 || index >= items_->Count()) index = -1;
  itemIndex_ = index;
  // Goes through TControl::SetText, not this class's override, which would look the text up again
  // and could choose a different duplicate.
  TControl::SetText(index >= 0 ? items_->Get(index) : std::string());
  Invalidate();
}

void TCustomComboBox::SetStyle(TComboBoxStyle s) {
  style_ = s;
  Invalidate();
}

void TCustomComboBox::SetSorted(bool v) {
  sorted_ = v;
  // The chosen text is kept by value because sorting moves the items; IndexOf then finds its new
  // place. For example, "b" at 0 in [b, a] is at 1 after sorting.
  std::string keep = itemIndex_ >= 0 ? items_->Get(itemIndex_) : std::string();
  items_->SetSorted(v);
  if (!keep.empty()) itemIndex_ = items_->IndexOf(keep);
}

void TCustomComboBox::SetDroppedDown(bool v) {
  // Setting the same state again raises neither OnDropDown nor OnCloseUp.
  if (v == droppedDown_) return;
  droppedDown_ = v;
  if (v)
    OnDropDown(this);
  else
    OnCloseUp(this);
}

void TCustomComboBox::SetText(const std::string& text) {
  int found = items_->IndexOf(text);
  // In the list styles, text can only choose an item. Unknown non-empty text is ignored, so the
  // shown text is always an item's text or empty.
  if (style_ != csDropDown && style_ != csSimple) {
    if (found >= 0)
      SetItemIndex(found);
    else if (text.empty())
      SetItemIndex(-1);
    return;
  }
  // In an editable style, the index follows the typed text and is -1 when no item has exactly that
  // text.
  itemIndex_ = found;
  TControl::SetText(text);
}

void TCustomComboBox::Change() {
  OnChange(this);
}

void TCustomComboBox::Select(int index) {
  // An out-of-range or unchanged index returns without events. Down on the last item therefore
  // raises nothing.
  if (index < 0 || index >= items_->Count() || index == itemIndex_) return;
  // An OnClick handler may free the control, so OnChange runs only if the control still exists.
  TWeakRef<TControl> self(this);
  SetItemIndex(index);
  TControl::Click();
  if (self) Change();
}

void TCustomComboBox::Clear() {
  items_->Clear();
  SetItemIndex(-1);
}

bool TCustomComboBox::WantsKey(uint16_t key, TShiftState shift) const {
  // Up and Down always belong to the combo box. Return and Escape are taken only while the box is
  // dropped down, to close it; otherwise they are left to other handling.
  return key == VK_UP || key == VK_DOWN || (key == VK_RETURN && droppedDown_) ||
         (key == VK_ESCAPE && droppedDown_);
}

void TCustomComboBox::DefaultKeyDown(uint16_t key, TShiftState shift) {
  // F4, Alt+Down and Alt+Up all toggle the drop-down.
  if (key == VK_F4 || ((shift & ssAlt) && (key == VK_DOWN || key == VK_UP))) {
    SetDroppedDown(!droppedDown_);
    return;
  }
  if ((key == VK_RETURN || key == VK_ESCAPE) && droppedDown_) {
    SetDroppedDown(false);
    return;
  }
  // With no selection (-1), Down gives min(0, n-1) = 0 and Up gives max(-2, 0) = 0, so both select
  // the first item. On an empty list Down gives -1, which Select ignores.
  if (key == VK_DOWN)
    Select(std::min(itemIndex_ + 1, items_->Count() - 1));
  else if (key == VK_UP)
    Select(std::max(itemIndex_ - 1, 0));
  else if (key == VK_HOME)
    Select(0);
  else if (key == VK_END)
    Select(items_->Count() - 1);
}

void TCustomComboBox::DefaultChar(const std::string& ch) {
  // An empty character is ignored.
  if (ch.empty()) return;
  if (style_ == csDropDown || style_ == csSimple) {
    std::string t = TControl::GetText();
    // Backspace removes the last byte of the text; on empty text it does nothing and raises no
    // change.
    if (ch == "\b") {
      if (t.empty()) return;
      t.pop_back();
    } else if ((unsigned char)ch[0] < 0x20) {
      return;
    } else {
      // MaxLength 0 means no limit, and the length is counted in bytes. With MaxLength 3, "abc"
      // plus "d" makes 4, which is more than 3, so the character is dropped.
      if (maxLength_ > 0 && int(t.size() + ch.size()) > maxLength_) return;
      t += ch;
    }
    itemIndex_ = items_->IndexOf(t);
    TControl::SetText(t);
    Change();
    return;
  }
  // A list: the next item starting with the character.
  int n = items_->Count();
  // The search starts after the current item and wraps around, ending at the current item itself
  // when k = n. Only the first byte is compared, without regard to case. For [apple, banana,
  // avocado] at index 0, typing "a" tries banana, then avocado, and selects 2. On an empty list
  // the loop never runs, which avoids taking a modulus by zero.
  for (int k = 1; k <= n; ++k) {
    int i = (itemIndex_ + k) % n;
    if (StartsWithNoCase(items_->Get(i), std::string_view(ch).substr(0, 1))) {
      Select(i);
      return;
    }
  }
}

void TCustomComboBox::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Enabled() ? Color() : clBtnFace);
  canvas.FillRect(r);
  DrawEdgeSunken(canvas, r);
  // The drop button is 16 pixels wide, inset 2 from the right edge. The text box runs from 3
  // pixels in to just left of the button.
  TRect button{r.Right - 18, r.Top + 2, r.Right - 2, r.Bottom - 2};
  DrawDropButton(canvas, button, Enabled());
  TRect text{r.Left + 3, r.Top + 2, button.Left - 1, r.Bottom - 2};
  bool ownerDraw = style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable;
  bool list = style_ != csDropDown && style_ != csSimple;
  // Only the list styles show the focused selection as a highlight bar; editable styles do not.
  if (Focused() && list) {
    canvas.Brush().SetColor(clHighlight);
    canvas.FillRect(TRect{text.Left - 1, text.Top + 1, text.Right, text.Bottom - 1});
  }
  // An owner-draw style hands the item to OnDrawItem, clipped to the text box, but only when a
  // handler is set and an item is chosen. Otherwise the plain text is drawn.
  if (ownerDraw && OnDrawItem && itemIndex_ >= 0) {
    UseControlFont(canvas, *this);
    canvas.Save();
    canvas.IntersectClip(text);
    OnDrawItem(this, itemIndex_, text, TOwnerDrawState(odFocused | (Focused() ? odSelected : 0)));
    canvas.Restore();
    return;
  }
  UseControlFont(canvas, *this);
  if (Focused() && list) canvas.Font().SetColor(clHighlightText);
  // Checked after the highlight colour, so a disabled control always draws grey text.
  if (!Enabled()) canvas.Font().SetColor(clGrayText);
  DrawText(canvas, TControl::GetText(), text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// ---- List box --------------------------------------------------------------

TCustomListBox::TCustomListBox(TComponent* owner) : TWinControl(owner), items_(new TStringList) {
  SetBounds(0, 0, 121, 97);
  SetTabStop(true);
  SetColor(clWindow);
  items_->OnChange = TNotifyEvent::Bind<&TCustomListBox::ItemsChanged>(this);
}
TCustomListBox::~TCustomListBox() {
  items_->OnChange.Clear();
}

void TCustomListBox::SetItems(TStrings* items) {
  if (items) items_->Assign(items);
}

void TCustomListBox::ItemsChanged(TObject*) {
  // Keeps selected_ exactly as long as the list, with new positions unselected, so Selected,
  // MouseDown and Paint can index it by item position.
  selected_.resize(size_t(items_->Count()), false);
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  // After a deletion the top row is pulled back into range, so the view never starts past the
  // items.
  topIndex_ = ClampTopRow(topIndex_, VisibleItemCount(), items_->Count());
  Invalidate();
}

void TCustomListBox::SetItemIndex(int index) {
  if (index < -1 || index >= items_->Count()) index = -1;
  itemIndex_ = index;
  // Single selection clears every flag first. Multi-selection keeps the other flags and only adds
  // the new index.
  if (!multiSelect_) std::fill(selected_.begin(), selected_.end(), false);
  if (index >= 0) selected_[size_t(index)] = true;
  // Choosing an item scrolls the least distance that puts it in view.
  if (index >= 0) SetTopIndex(TopRowShowing(index, topIndex_, VisibleItemCount(), items_->Count()));
  Invalidate();
}

void TCustomListBox::SetTopIndex(int i) {
  topIndex_ = ClampTopRow(i, VisibleItemCount(), items_->Count());
  Invalidate();
}

int TCustomListBox::VisibleItemCount() const {
  // The height less the two 2-pixel borders, divided by the row height, and at least 1. The
  // default 97-pixel box with 16-pixel rows gives 93 / 16 = 5 rows.
  return std::max(1, (Height() - 4) / std::max(1, itemHeight_));
}

bool TCustomListBox::HasVScrollBar() const {
  // A scroll bar appears only when the items outnumber the rows that can be shown.
  return items_->Count() > VisibleItemCount();
}

TRect TCustomListBox::VScrollBar() const {
  if (!HasVScrollBar()) return TRect{0, 0, 0, 0};
  // The bar is laid out inside the 2-pixel border of the client area.
  return VScrollBarRect(TRect{2, 2, Width() - 2, Height() - 2});
}

bool TCustomListBox::MouseWheel(TShiftState shift, int delta, int x, int y) {
  // When the wheel cannot move the list further, the base class gets the event and the list is not
  // changed.
  int top = TopRowAfterWheel(delta, topIndex_, VisibleItemCount(), items_->Count());
  if (top == topIndex_) return TWinControl::MouseWheel(shift, delta, x, y);
  SetTopIndex(top);
  return true;
}

void TCustomListBox::SetMultiSelect(bool v) {
  multiSelect_ = v;
  // Leaving multi-selection reduces the flags to the current item alone, through SetItemIndex.
  if (!v) SetItemIndex(itemIndex_);
}

bool TCustomListBox::Selected(int index) const {
  // An out-of-range index throws the same error type and text that the string lists use.
  if (index < 0 || index >= int(selected_.size()))
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return selected_[size_t(index)];
}

void TCustomListBox::SetSelected(int index, bool v) {
  if (index < 0 || index >= int(selected_.size()))
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  // In single selection, true chooses the item. False clears the choice only when the item is the
  // current one; any other current item stays chosen.
  if (!multiSelect_) {
    SetItemIndex(v ? index : (itemIndex_ == index ? -1 : itemIndex_));
    return;
  }
  selected_[size_t(index)] = v;
  Invalidate();
}

int TCustomListBox::SelCount() const {
  if (!multiSelect_) return -1;  // as the platform answers for single selection
  return int(std::count(selected_.begin(), selected_.end(), true));
}

void TCustomListBox::SetSorted(bool v) {
  sorted_ = v;
  // The chosen text is kept across the sort, as in the combo box. Here SetItemIndex is used so
  // that the flags and the scroll position follow the item too.
  std::string keep = itemIndex_ >= 0 ? items_->Get(itemIndex_) : std::string();
  items_->SetSorted(v);
  if (!keep.empty()) SetItemIndex(items_->IndexOf(keep));
}

void TCustomListBox::Clear() {
  items_->Clear();
  // The item list's change handler has already resized selected_ to zero.
  itemIndex_ = -1;
}

TRect TCustomListBox::ItemRect(int index) const {
  // Rows above the top item get a negative y. For example, top 3, index 5 and 16-pixel rows give y
  // = 2 + 2 * 16 = 34.
  int y = 2 + (index - topIndex_) * itemHeight_;
  return TRect{2, y, Width() - 2 - (HasVScrollBar() ? kVScrollWidth : 0), y + itemHeight_};
}

int TCustomListBox::ItemAtPos(TPoint p) const {
  // Points in the border, or over the scroll bar when one is shown, hit no item.
  if (p.X < 0 || p.X >= Width() - (HasVScrollBar() ? 2 + kVScrollWidth : 0) || p.Y < 2 || p.Y >= Height() - 2)
    return -1;
  // For example, y = 40 with top 3 and 16-pixel rows gives 3 + 38 / 16 = 5, and 5 is returned only
  // if it is below Count.
  int index = topIndex_ + (p.Y - 2) / itemHeight_;
  return index < items_->Count() ? index : -1;
}

void TCustomListBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TRect bar = VScrollBar();
  // A left press on the scroll bar scrolls the list and leaves the selection unchanged.
  if (button == mbLeft && HasVScrollBar() && x >= bar.Left && x < bar.Right && y >= bar.Top &&
      y < bar.Bottom) {
    TryFocus(this);
    SetTopIndex(VScrollBarPress(bar, topIndex_, VisibleItemCount(), items_->Count(), y));
  } else if (button == mbLeft) {
    TryFocus(this);
    int index = ItemAtPos(TPoint{x, y});
    if (index >= 0) {
      // Ctrl toggles one item and moves the current index without clearing the others. Shift
      // selects the range between the current index and the clicked item, clearing everything
      // outside it. A plain click selects the clicked item alone.
      if (multiSelect_ && (shift & ssCtrl)) {
        selected_[size_t(index)] = !selected_[size_t(index)];
        itemIndex_ = index;
      } else if (multiSelect_ && (shift & ssShift) && itemIndex_ >= 0) {
        int a = std::min(itemIndex_, index), b = std::max(itemIndex_, index);
        std::fill(selected_.begin(), selected_.end(), false);
        for (int i = a; i <= b; ++i) selected_[size_t(i)] = true;
        itemIndex_ = index;
      } else {
        std::fill(selected_.begin(), selected_.end(), false);
        SetItemIndex(index);
      }
      Invalidate();
    }
  }
  // The base class always gets the press, whether or not an item or the bar was hit.
  TWinControl::MouseDown(button, shift, x, y);
}

bool TCustomListBox::WantsKey(uint16_t key, TShiftState shift) const {
  // PageUp and PageDown are taken only without Ctrl; with Ctrl they are left to other handling.
  return key == VK_UP || key == VK_DOWN || ((key == VK_PRIOR || key == VK_NEXT) && !(shift & ssCtrl));
}

void TCustomListBox::DefaultKeyDown(uint16_t key, TShiftState shift) {
  int n = items_->Count();
  // An empty list ignores every key.
  if (n == 0) return;
  int next = itemIndex_;
  if (key == VK_DOWN)
    next = std::min(itemIndex_ + 1, n - 1);
  else if (key == VK_UP)
    next = std::max(itemIndex_ - 1, 0);
  else if (key == VK_HOME)
    next = 0;
  else if (key == VK_END)
    next = n - 1;
  else if (key == VK_NEXT || key == VK_PRIOR) {
    // A page moves by the items shown less one, so one stays in view.
    int step = std::max(1, VisibleItemCount() - 1);
    // With 5 visible rows the step is 4. PageDown from index 2 on a 5-item list gives 6, clamped
    // to 4. PageUp with no selection starts from max(-1, 0) = 0, and 0 - 4 clamps to 0.
    next = std::clamp(key == VK_NEXT ? itemIndex_ + step : std::max(itemIndex_, 0) - step, 0, n - 1);
  } else
    return;
  // A key that does not move the selection raises no click.
  if (next == itemIndex_) return;
  // Moving by key collapses a multiple selection to the one new item.
  if (multiSelect_) std::fill(selected_.begin(), selected_.end(), false);
  SetItemIndex(next);
  TControl::Click();
}

void TCustomListBox::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  BeginSunkenWell(canvas, r, Color());
  // Rows are painted from the top item down until one starts below the client area.
  for (int i = topIndex_; i < items_->Count(); ++i) {
    TRect ir = ItemRect(i);
    if (ir.Top >= r.Bottom) break;
    bool sel = selected_[size_t(i)];
    TOwnerDrawState state =
        TOwnerDrawState((sel ? odSelected : 0) | (Focused() && i == itemIndex_ ? odFocused : 0));
    UseControlFont(canvas, *this);
    // An owner-drawn row gets a solid brush in the selection or background colour, then the
    // handler draws it; no text or focus rectangle is added.
    if (style_ != lbStandard && OnDrawItem) {
      canvas.Brush().SetStyle(bsSolid);
      canvas.Brush().SetColor(sel ? clHighlight : Color());
      OnDrawItem(this, i, ir, state);
      continue;
    }
    if (sel) {
      canvas.Brush().SetStyle(bsSolid);
      canvas.Brush().SetColor(clHighlight);
      canvas.FillRect(ir);
      canvas.Font().SetColor(clHighlightText);
    }
    TRect tr{ir.Left + 2, ir.Top, ir.Right, ir.Bottom};
    canvas.Brush().SetStyle(bsClear);
    DrawText(canvas, items_->Get(i), tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The focus rectangle marks the current item, and only while the control has focus.
    if (state & odFocused) canvas.DrawFocusRect(ir);
  }
  canvas.Restore();
  if (HasVScrollBar())
    DrawVScrollBar(canvas, VScrollBar(), topIndex_, VisibleItemCount(), items_->Count(), Enabled());
}

// The classic drop-down button is an arrow button that is not pressed.
void DrawDropButton(TCanvas& canvas, const TRect& r, bool enabled) {
  DrawArrowButton(canvas, r, false, enabled);
}

}  // namespace qz
