// Menus: menu items (captions, checks, radio groups, images, bitmaps,
// owner drawing), pop-up menus shown at a point, main menus.
#pragma once
#include <memory>
#include <vector>

#include "platform/ui/bitmap.h"
#include "platform/ui/canvas.h"
#include "platform/ui/component.h"
#include "platform/ui/imagelist.h"

namespace qz {

class TMenu;

using TMenuDrawItemEvent = TEvent<TObject*, TCanvas*, TRect, bool>;  // item, canvas, rect, selected
using TMenuMeasureItemEvent = TEvent<TObject*, TCanvas*, int&, int&>;

class TMenuItem : public TComponent {
  QZ_CLASS(TMenuItem)
 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;
  void BeforeDestruction() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& c) { caption_ = c; }
  bool Checked() const { return checked_; }
  // Checking a radio item unchecks the radio items of its group among its siblings.
  void SetChecked(bool v);
  bool RadioItem() const { return radioItem_; }
  void SetRadioItem(bool v) { radioItem_ = v; }
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int g) { groupIndex_ = g; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  bool Default() const { return default_; }
  void SetDefault(bool v) { default_ = v; }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i) { imageIndex_ = i; }
  TBitmap* Bitmap() const { return bitmap_.get(); }
  void SetBitmap(TBitmap* b);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& h) { hint_ = h; }
  int ShortCut() const { return shortCut_; }
  void SetShortCut(int s) { shortCut_ = s; }
  bool IsLine() const { return caption_ == "-"; }

  // Sub-items in order (owned by the item's owner, placed here).
  int Count() const { return int(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(size_t(index)); }
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);
  void Delete(int index);  // frees the item
  void Clear();            // frees every sub-item
  int IndexOf(const TMenuItem* item) const;
  TMenuItem* Parent() const { return parent_; }
  int MenuIndex() const { return parent_ ? parent_->IndexOf(this) : -1; }
  // The item of that caption (accelerator marks ignored), or nullptr.
  TMenuItem* Find(const std::string& caption) const;
  TMenu* GetParentMenu() const;

  // Runs OnClick when enabled.
  virtual void Click();
  // A person clicks the item where its open pop-up menu shows it, through
  // the application's mouse routing; false when its menu is not open.
  bool UserClick() override;

  TNotifyEvent OnClick;
  TMenuDrawItemEvent OnDrawItem;
  TMenuMeasureItemEvent OnMeasureItem;

 private:
  friend class TMenu;
  std::string caption_;
  bool checked_ = false;
  bool radioItem_ = false;
  int groupIndex_ = 0;
  bool enabled_ = true;
  bool visible_ = true;
  bool default_ = false;
  int imageIndex_ = -1;
  std::unique_ptr<TBitmap> bitmap_;
  std::string hint_;
  int shortCut_ = 0;
  std::vector<TMenuItem*> items_;
  TMenuItem* parent_ = nullptr;
  TMenu* menu_ = nullptr;
};

class TMenu : public TComponent {
  QZ_CLASS(TMenu)
 public:
  explicit TMenu(TComponent* owner);
  ~TMenu() override;
  TMenuItem* Items() const { return items_; }
  TCustomImageList* Images() const { return images_.Get(); }
  void SetImages(TCustomImageList* l) { images_ = l; }
  bool OwnerDraw() const { return ownerDraw_; }
  void SetOwnerDraw(bool v) { ownerDraw_ = v; }
  // The item whose caption or shortcut matches, searched depth first.
  TMenuItem* FindItem(const std::string& caption) const;

 private:
  TMenuItem* items_;
  TWeakRef<TCustomImageList> images_;
  bool ownerDraw_ = false;
};

class TMainMenu : public TMenu {
  QZ_CLASS(TMainMenu)
 public:
  explicit TMainMenu(TComponent* owner) : TMenu(owner) {}
};

enum TPopupAlignment { paLeft, paRight, paCenter };

class TPopupMenu : public TMenu {
  QZ_CLASS(TPopupMenu)
 public:
  explicit TPopupMenu(TComponent* owner);
  bool AutoPopup() const { return autoPopup_; }
  void SetAutoPopup(bool v) { autoPopup_ = v; }
  TPopupAlignment Alignment() const { return alignment_; }
  void SetAlignment(TPopupAlignment a) { alignment_ = a; }
  TComponent* PopupComponent() const { return popupComponent_.Get(); }
  void SetPopupComponent(TComponent* c) { popupComponent_ = c; }

  // Shows the menu at a screen point: OnPopup runs, the menu is open until
  // an item is chosen or it is closed. While it is open it is the
  // application's open menu: the keyboard and the mouse go to it (arrows,
  // Enter, Esc, accelerators; a click on an item chooses it, a click beside
  // the menu closes it). Nothing waits for it.
  virtual void Popup(int x, int y);
  bool IsOpen() const { return open_; }
  TPoint PopupPoint() const { return point_; }
  int PopupCount() const { return popups_; }
  // The user picks an item of the open menu: closes it and clicks the item.
  bool ChooseItem(TMenuItem* item);
  void CloseMenu();

  // Where the open menu lies on the screen, and where each item lies in it.
  TRect MenuRect() const;
  TRect ItemRect(int index) const;  // screen coordinates; empty for a hidden item
  int ItemAt(TPoint screen) const;  // a visible item (separators too), or -1
  int Highlighted() const { return highlighted_; }
  // Input while it is open (screen coordinates); each answers whether the
  // menu took it.
  bool MenuKey(uint16_t key, TShiftState shift);
  bool MenuChar(char ch);
  void MenuMouseDown(TPoint screen);
  void MenuMouseUp(TPoint screen);
  void MenuMouseMove(TPoint screen);

  TNotifyEvent OnPopup;

 private:
  bool autoPopup_ = true;
  TPopupAlignment alignment_ = paLeft;
  TWeakRef<TComponent> popupComponent_;
  bool open_ = false;
  TPoint point_;
  int popups_ = 0;
  int highlighted_ = -1;
  bool pressedInside_ = false;  // the button went down on the menu
  // The next item up or down that a person can land on (no separator,
  // visible), wrapping; -1 when there is none.
  int NextSelectable(int from, int step) const;
};

// Draws an open pop-up menu (items, checks, images, separators) at the
// canvas origin; returns its size.
TSize PaintMenu(TCanvas& canvas, TMenu& menu, TMenuItem& parent, int highlighted = -1);

// Where PaintMenu puts things: the menu's size and each item's row
// (relative to the menu's top left; an empty row for a hidden item).
struct TMenuLayout {
  TSize size;
  std::vector<TRect> rows;
};
TMenuLayout LayoutMenu(TMenuItem& parent);

}  // namespace qz
