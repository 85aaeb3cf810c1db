/*
 * Registers the published properties of menu items, menus, main menus and pop-up menus, and
 * implements the item tree, pop-up input handling, layout and painting. Each TMenuItem holds a
 * vector of child pointers and a pointer to its parent. A TMenu's root item also points back to
 * that menu, so GetParentMenu climbs parents to the root to find it. A TPopupMenu opened with
 * Popup becomes the application's open menu; key and mouse calls then move its highlighted index
 * and pick items through ChooseItem, which closes the menu before clicking the item. LayoutMenu
 * supplies the rows that ItemRect, ItemAt and PaintMenu all use, so hit testing and drawing share
 * one geometry.
 */
#include "platform/ui/menus.h"

#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/textdecode.h"

namespace qz {

namespace {
// Names of the three TPopupAlignment values, in the enum's declaration order so a position maps to
// its enumerator; built once as a function-local static.
const TEnumType& PopupAlignmentType() {
  static const TEnumType t{"TPopupAlignment", {"paLeft", "paRight", "paCenter"}};
  return t;
}
void RegMenuItem(TClassInfo& ci) {
  TClassBuilder<TMenuItem>(ci)
      .Str("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption)
      .Bool("Checked", &TMenuItem::Checked, &TMenuItem::SetChecked)
      .Bool("RadioItem", &TMenuItem::RadioItem, &TMenuItem::SetRadioItem)
      .Int("GroupIndex", &TMenuItem::GroupIndex, &TMenuItem::SetGroupIndex, "Byte")
      .Bool("Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled)
      .Bool("Visible", &TMenuItem::Visible, &TMenuItem::SetVisible)
      .Bool("Default", &TMenuItem::Default, &TMenuItem::SetDefault)
      .Int("ImageIndex", &TMenuItem::ImageIndex, &TMenuItem::SetImageIndex, "TImageIndex")
      .Obj("Bitmap", &TMenuItem::Bitmap, &TMenuItem::SetBitmap, "TBitmap")
      .Str("Hint", &TMenuItem::Hint, &TMenuItem::SetHint)
      .Int("ShortCut", &TMenuItem::ShortCut, &TMenuItem::SetShortCut, "TShortCut")
      .Event("OnClick", &TMenuItem::OnClick)
      .Event("OnDrawItem", &TMenuItem::OnDrawItem, "TMenuDrawItemEvent")
      .Event("OnMeasureItem", &TMenuItem::OnMeasureItem, "TMenuMeasureItemEvent")
      .Factory();
}
// Items is published with a getter only, and TMenu registers no Factory, unlike the two subclasses
// below.
void RegMenu(TClassInfo& ci) {
  TClassBuilder<TMenu>(ci)
      .Obj("Images", &TMenu::Images, &TMenu::SetImages, "TCustomImageList")
      .Bool("OwnerDraw", &TMenu::OwnerDraw, &TMenu::SetOwnerDraw)
      .Obj("Items", &TMenu::Items, "TMenuItem");
}
void RegMainMenu(TClassInfo& ci) {
  TClassBuilder<TMainMenu>(ci).Factory();
}
// Alignment is stored and read through the names of PopupAlignmentType.
void RegPopup(TClassInfo& ci) {
  TClassBuilder<TPopupMenu>(ci)
      .Bool("AutoPopup", &TPopupMenu::AutoPopup, &TPopupMenu::SetAutoPopup)
      .Enum("Alignment", &TPopupMenu::Alignment, &TPopupMenu::SetAlignment, PopupAlignmentType())
      .Event("OnPopup", &TPopupMenu::OnPopup)
      .Factory();
}
}  // namespace

// Each line ties a class to its base in the class model and to the registration function above
// that publishes its properties.
QZ_IMPLEMENT_CLASS(TMenuItem, TComponent, RegMenuItem)
QZ_IMPLEMENT_CLASS(TMenu, TComponent, RegMenu)
QZ_IMPLEMENT_CLASS(TMainMenu, TMenu, RegMainMenu)
QZ_IMPLEMENT_CLASS(TPopupMenu, TMenu, RegPopup)

// ---- TMenuItem -------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), bitmap_(new TBitmap) {}

// Children are only detached, not freed, so none of them later calls Remove on this destroyed
// item; then the item leaves its own parent's list.
TMenuItem::~TMenuItem() {
  for (TMenuItem* child : items_) child->parent_ = nullptr;
  if (parent_) parent_->Remove(this);
}

// Works on a copy of items_ and clears the original first, so freeing a child never touches the
// vector being walked. A child owned by some other component is only unparented and stays alive;
// one with no owner or owned by this item is freed.
void TMenuItem::BeforeDestruction() {
  if (parent_) parent_->Remove(this);
  // Sub-items that nobody else owns go with their item.
  std::vector<TMenuItem*> kids = items_;
  items_.clear();
  for (TMenuItem* child : kids) {
    child->parent_ = nullptr;
    if (child->Owner() == nullptr || child->Owner() == this) child->Free();
  }
  TComponent::BeforeDestruction();
}

// No-op when unchanged. Checking a radio item that has a parent clears checked_ on every other
// radio sibling with the same GroupIndex by writing the field directly, so their setters do not
// run again. Example: radio siblings A, B, C in group 1 with B checked; A.SetChecked(true) leaves
// only A checked. Unchecking never checks another item.
void TMenuItem::SetChecked(bool v) {
  if (v == checked_) return;
  checked_ = v;
  if (v && radioItem_ && parent_)
    for (TMenuItem* s : parent_->items_)
      if (s != this && s->radioItem_ && s->groupIndex_ == groupIndex_) s->checked_ = false;
}

// The item keeps its own bitmap: a non-null argument is copied in with Assign and the caller keeps
// b, while null empties the bitmap rather than dropping it, so Bitmap() stays non-null.
void TMenuItem::SetBitmap(TBitmap* b) {
  if (b)
    bitmap_->Assign(*b);
  else
    bitmap_->Clear();
}

// Count() is the past-the-end index, so Insert appends.
void TMenuItem::Add(TMenuItem* item) {
  Insert(Count(), item);
}

// Null and self are ignored. The item first leaves any parent, including this one, so it sits in
// one list at most. The index is clamped after that removal. Example: children [a,b,c],
// Insert(2,a) removes a to give [b,c], clamps 2 to 2 and yields [b,c,a]; Insert(10,x) on three
// children puts x at index 3.
void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item || item == this) return;
  if (item->parent_) item->parent_->Remove(item);
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

// Items not in the list are ignored; the item is detached, not freed.
void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
}

// Out-of-range indices are ignored. The item is detached before Free, so its own teardown finds no
// parent to leave.
void TMenuItem::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  TMenuItem* item = items_[size_t(index)];
  Remove(item);
  item->Free();
}

// Deleting the last element each time means no remaining index shifts.
void TMenuItem::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

// Looks only at direct children, with accelerator marks stripped on both sides; the first match in
// list order wins.
TMenuItem* TMenuItem::Find(const std::string& caption) const {
  std::string want = StripAccelerator(caption);
  for (TMenuItem* item : items_)
    if (StripAccelerator(item->caption_) == want) return item;
  return nullptr;
}

// Only a TMenu's root item has menu_ set, so an item whose top ancestor is not a menu root yields
// nullptr.
TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* top = this;
  while (top->parent_) top = top->parent_;
  return top->menu_;
}

// Only enabled_ is checked; visibility is not.
void TMenuItem::Click() {
  if (enabled_) OnClick(this);
}

// Works only for a direct child of an open pop-up menu's root whose row has width. It presses and
// releases at the row's centre through the application's menu mouse calls, so the same press and
// release handling as a real click chooses the item. Example: layout row {3,3,77,22} at popup
// point (100,50) becomes {103,53,177,72}, centre (140,62).
bool TMenuItem::UserClick() {
  auto* menu = dynamic_cast<TPopupMenu*>(GetParentMenu());
  if (!menu || !menu->IsOpen() || parent_ != menu->Items()) return false;
  TRect r = menu->ItemRect(MenuIndex());
  if (r.Width() <= 0) return false;
  TPoint centre{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  Application().MenuMouseDown(centre);
  Application().MenuMouseUp(centre);
  return true;
}

// ---- TMenu -----------------------------------------------------------------

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(this)) {
  // Sets the root item's back pointer so GetParentMenu finds this menu from any descendant.
  items_->menu_ = this;
}

TMenu::~TMenu() = default;

// Depth-first pre-order walk of the whole tree with an explicit stack. Children are pushed in
// reverse, so the first child pops next. Example: root with [File with [Open], Edit] visits File,
// Open, Edit. The root itself is never matched. Matching compares stripped captions only.
TMenuItem* TMenu::FindItem(const std::string& caption) const {
  std::vector<TMenuItem*> stack{items_};
  std::string want = StripAccelerator(caption);
  while (!stack.empty()) {
    TMenuItem* m = stack.back();
    stack.pop_back();
    for (int i = m->Count() - 1; i >= 0; --i) stack.push_back(m->Items(i));
    if (m != items_ && StripAccelerator(m->Caption()) == want) return m;
  }
  return nullptr;
}

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {}

// The point and count are recorded before OnPopup so the handler sees them. The weak reference
// detects a handler that frees the menu, in which case nothing is opened. Otherwise highlight and
// press state are reset and the menu registers itself, then the call returns at once.
void TPopupMenu::Popup(int x, int y) {
  point_ = TPoint{x, y};
  ++popups_;
  TWeakRef<TComponent> self(this);
  OnPopup(this);
  if (!self) return;
  open_ = true;
  highlighted_ = -1;
  pressedInside_ = false;
  Application().SetOpenMenu(this);
}

// Unregisters only when the application's open menu is still this one, so it never clears another
// menu opened since.
void TPopupMenu::CloseMenu() {
  open_ = false;
  highlighted_ = -1;
  pressedInside_ = false;
  if (Application().OpenMenu() == this) Application().SetOpenMenu(nullptr);
}

// The item must belong to this menu's tree at any depth. The menu closes before Click, so the
// click handler runs with no open menu and may open another.
bool TPopupMenu::ChooseItem(TMenuItem* item) {
  if (!open_ || !item || !item->Enabled() || !item->Visible() || item->GetParentMenu() != this) return false;
  CloseMenu();
  item->Click();
  return true;
}

// Sized from the layout of the top-level items, with its top left at the popup point.
TRect TPopupMenu::MenuRect() const {
  TSize size = LayoutMenu(*Items()).size;
  return TRect{point_.X, point_.Y, point_.X + size.cx, point_.Y + size.cy};
}

// The layout is recomputed on every call. A hidden item's row has zero height and yields an empty
// rect, as does an out-of-range index; other rows are shifted by the popup point.
TRect TPopupMenu::ItemRect(int index) const {
  TMenuLayout layout = LayoutMenu(*Items());
  if (index < 0 || index >= int(layout.rows.size())) return TRect{};
  TRect r = layout.rows[size_t(index)];
  if (r.Height() <= 0) return TRect{};
  return TRect{r.Left + point_.X, r.Top + point_.Y, r.Right + point_.X, r.Bottom + point_.Y};
}

// Converts to menu-relative coordinates; zero-height rows of hidden items are skipped, separators
// are not.
int TPopupMenu::ItemAt(TPoint screen) const {
  TMenuLayout layout = LayoutMenu(*Items());
  TPoint p{screen.X - point_.X, screen.Y - point_.Y};
  for (size_t i = 0; i < layout.rows.size(); ++i)
    if (layout.rows[i].Height() > 0 && layout.rows[i].Contains(p)) return int(i);
  return -1;
}

// A negative start sits just outside the ends, so step 1 first reaches index 0 and step -1 reaches
// n-1. The double modulo keeps the index non-negative: n=4, i=0, step -1 gives ((-1)%4+4)%4 = 3.
// At most n steps are tried, and with n=0 the loop never runs, so no modulo by zero happens.
int TPopupMenu::NextSelectable(int from, int step) const {
  const int n = Items()->Count();
  int i = from >= 0 ? from : step > 0 ? -1 : n;
  for (int k = 0; k < n; ++k) {
    i = ((i + step) % n + n) % n;
    TMenuItem* item = Items()->Items(i);
    if (item->Visible() && !item->IsLine()) return i;
  }
  return -1;
}

// Returns false only when closed. Arrows wrap through selectable items; Home and End start from
// outside the list; Esc and Left close; Enter and Space choose the highlighted item only when it
// is enabled.
bool TPopupMenu::MenuKey(uint16_t key, TShiftState shift) {
  if (!open_) return false;
  switch (key) {
    case VK_DOWN:
    case VK_UP:
      highlighted_ = NextSelectable(highlighted_, key == VK_DOWN ? 1 : -1);
      return true;
    case VK_HOME:
      highlighted_ = NextSelectable(-1, 1);
      return true;
    case VK_END:
      highlighted_ = NextSelectable(-1, -1);
      return true;
    case VK_ESCAPE:
    case VK_LEFT:
      CloseMenu();
      return true;
    case VK_RETURN:
    case VK_SPACE:
      if (highlighted_ >= 0 && highlighted_ < Items()->Count()) {
        TMenuItem* item = Items()->Items(highlighted_);
        if (item->Enabled()) ChooseItem(item);
      }
      return true;
    default:
      break;
  }
  // Alt with a letter, or the letter alone: the item it is the accelerator of.
  const bool letterOrDigit = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');  // not F1 (0x70)
  // Letter and digit key codes equal their ASCII capitals, so char(key) passes an uppercase
  // character; Ctrl combinations are swallowed without choosing.
  if (letterOrDigit && !(shift & ssCtrl)) return MenuChar(char(key));
  return true;  // a menu takes every key while it is open
}

// Scans top-level items only and chooses the first visible, enabled one for which IsAccel accepts
// ch; returns true even without a match.
bool TPopupMenu::MenuChar(char ch) {
  if (!open_) return false;
  for (int i = 0; i < Items()->Count(); ++i) {
    TMenuItem* item = Items()->Items(i);
    if (item->Visible() && item->Enabled() && IsAccel(ch, item->Caption())) {
      ChooseItem(item);
      return true;
    }
  }
  return true;
}

void TPopupMenu::MenuMouseDown(TPoint screen) {
  if (!open_) return;
  if (!MenuRect().Contains(screen)) {
    CloseMenu();  // a press beside the menu closes it and goes no further
    return;
  }
  // The press is remembered so the later release may choose, and the highlight follows the press
  // point.
  pressedInside_ = true;
  MenuMouseMove(screen);
}

void TPopupMenu::MenuMouseUp(TPoint screen) {
  if (!open_) return;
  int i = ItemAt(screen);
  // The release that ends the press which opened the menu does not choose.
  if (!pressedInside_ && i < 0) return;
  // Any other release clears the press flag. A release over an item chooses it even if the press
  // began outside the menu, so dragging from the opening press onto an item picks it.
  pressedInside_ = false;
  if (i < 0) return;
  TMenuItem* item = Items()->Items(i);
  if (item->Enabled() && !item->IsLine()) ChooseItem(item);
}

void TPopupMenu::MenuMouseMove(TPoint screen) {
  if (!open_) return;
  int i = ItemAt(screen);
  // Separators and points off every row clear the highlight to -1.
  highlighted_ = i >= 0 && !Items()->Items(i)->IsLine() ? i : -1;
}

// Row height is text height plus 6, at least 19; width is the widest stripped caption plus 50, at
// least 80. Rows start 3 px down and are inset 3 px each side. A separator gets 8 px and a hidden
// item 0 px, but each item still has a row, so row indices match item indices. Example: text
// height 13 gives rowH 19; an item then a separator give rows y 3–22 and 22–30, and a total height
// of 33.
TMenuLayout LayoutMenu(TMenuItem& parent) {
  // Menus are drawn in the screen's menu font, whose character set the
  // language's conversion sets (a Big5 interface's captions read as Big5).
  const TFont& font = *Screen().MenuFont();
  int th = MeasureText(font, "Wg").cy;
  int rowH = std::max(th + 6, 19);
  int width = 80;
  for (int i = 0; i < parent.Count(); ++i)
    width = std::max(width, MeasureText(font, StripAccelerator(parent.Items(i)->Caption())).cx + 50);
  TMenuLayout layout;
  int y = 3;
  for (int i = 0; i < parent.Count(); ++i) {
    TMenuItem* item = parent.Items(i);
    int h = item->Visible() ? (item->IsLine() ? 8 : rowH) : 0;
    layout.rows.push_back(TRect{3, y, width - 3, y + h});
    y += h;
  }
  layout.size = TSize{width, y + 3};
  return layout;
}

// Fills and frames the whole layout size, then draws each visible row. A separator is two 1 px
// lines, shadow then highlight, at 3 and 4 px into its 8 px row.
TSize PaintMenu(TCanvas& canvas, TMenu& menu, TMenuItem& parent, int highlighted) {
  const TFont& font = *Screen().MenuFont();
  const TMenuLayout layout = LayoutMenu(parent);
  const TSize size = layout.size;
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clMenu);
  canvas.FillRect(Rect(0, 0, size.cx, size.cy));
  DrawEdgeRaised(canvas, Rect(0, 0, size.cx, size.cy));
  for (int i = 0; i < parent.Count(); ++i) {
    TMenuItem* item = parent.Items(i);
    if (!item->Visible()) continue;
    TRect r = layout.rows[size_t(i)];
    if (item->IsLine()) {
      canvas.Brush().SetColor(clBtnShadow);
      canvas.FillRect(Rect(r.Left + 1, r.Top + 3, r.Right - 1, r.Top + 4));
      canvas.Brush().SetColor(clBtnHighlight);
      canvas.FillRect(Rect(r.Left + 1, r.Top + 4, r.Right - 1, r.Top + 5));
      continue;
    }
    bool sel = i == highlighted;
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(sel ? clHighlight : clMenu);
    canvas.FillRect(r);
    // Owner drawing takes over after the background fill, and the rest of the row is skipped.
    if (menu.OwnerDraw() && item->OnDrawItem) {
      item->OnDrawItem(item, &canvas, r, sel);
      continue;
    }
    // Only one mark is drawn: an image-list image, else the item's bitmap, else a check or radio
    // dot.
    if (menu.Images() && item->ImageIndex() >= 0) {
      menu.Images()->Draw(canvas, r.Left + 2, r.Top + (r.Height() - menu.Images()->Height()) / 2,
                          item->ImageIndex(), item->Enabled());
    } else if (!item->Bitmap()->Empty()) {
      TBitmap& b = *item->Bitmap();
      // The bitmap's bottom-left pixel is used as its transparent colour.
      canvas.DrawTransparent(r.Left + 2, r.Top + (r.Height() - b.Height()) / 2, b,
                             Rect(0, 0, b.Width(), b.Height()), b.GetPixel(0, b.Height() - 1));
    } else if (item->Checked()) {
      canvas.Brush().SetColor(sel ? clHighlightText : clMenuText);
      int cx = r.Left + 9, cy = r.Top + r.Height() / 2;
      if (item->RadioItem()) {
        canvas.Pen().SetStyle(psClear);
        canvas.Ellipse(cx - 3, cy - 3, cx + 3, cy + 3);
        canvas.Pen().SetStyle(psSolid);
      } else {
        canvas.Pen().SetColor(sel ? clHighlightText : clMenuText);
        // Three two-segment lines stacked one pixel apart draw a tick three pixels thick.
        for (int k = 0; k < 3; ++k) {
          canvas.MoveTo(cx - 3, cy - 1 + k);
          canvas.LineTo(cx - 1, cy + 1 + k);
          canvas.LineTo(cx + 4, cy - 4 + k);
        }
      }
    }
    // Assigning the menu font here also resets the style on each row, so the bold of a default
    // item does not carry to the next caption.
    canvas.Font().Assign(&font);
    canvas.Font().SetColor(!item->Enabled() ? clGrayText : sel ? clHighlightText : clMenuText);
    if (item->Default()) canvas.Font().SetStyle(fsBold);
    canvas.Brush().SetStyle(bsClear);
    // The caption starts 22 px into the row, past the mark column.
    TRect tr = Rect(r.Left + 22, r.Top, r.Right - 4, r.Bottom);
    DrawText(canvas, item->Caption(), tr, DT_SINGLELINE | DT_VCENTER);
    if (item->Count() > 0) {
      canvas.Brush().SetStyle(bsSolid);
      canvas.Brush().SetColor(canvas.Font().Color());
      int cx = r.Right - 8, cy = r.Top + r.Height() / 2;
      // Draws a right-pointing triangle as four shrinking vertical bars: k=0 spans cy-3 to cy+4,
      // seven pixels, and k=3 spans cy to cy+1, one pixel.
      for (int k = 0; k < 4; ++k) canvas.FillRect(Rect(cx - 3 + k, cy - 3 + k, cx - 2 + k, cy + 4 - k));
    }
  }
  return size;
}

}  // namespace qz
