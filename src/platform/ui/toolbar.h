// Tool bar and tool buttons: image-list buttons in a row, check buttons,
// separators and buttons that drop down a pop-up menu.
#pragma once
#include "platform/ui/imagelist.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"

namespace qz {

// Forward declaration for TToolButton::ToolBar, which comes before TToolBar is defined.
class TToolBar;

enum TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };
// Gives the class registration the names of the style values for the Style property.
const TEnumType& ToolButtonStyleType();

class TToolButton : public TGraphicControl {
  QZ_CLASS(TToolButton)
 public:
  explicit TToolButton(TComponent* owner);

  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i) {
    imageIndex_ = i;
    Invalidate();
  }
  TToolButtonStyle Style() const { return style_; }
  // Re-lays out the parent bar, because width depends on style.
  void SetStyle(TToolButtonStyle s);
  bool Down() const { return down_; }
  // Pressing a grouped check button releases its adjacent grouped check neighbours.
  void SetDown(bool v);
  bool Grouped() const { return grouped_; }
  // Only affects tbsCheck buttons, through SetDown and Click.
  void SetGrouped(bool v) { grouped_ = v; }
  bool AllowAllUp() const { return allowAllUp_; }
  // Lets a grouped check button be clicked back up, leaving its group with no button down.
  void SetAllowAllUp(bool v) { allowAllUp_ = v; }
  bool Marked() const { return marked_; }
  void SetMarked(bool v) {
    marked_ = v;
    Invalidate();
  }
  bool Indeterminate() const { return indeterminate_; }
  void SetIndeterminate(bool v) {
    indeterminate_ = v;
    Invalidate();
  }
  bool Wrap() const { return wrap_; }
  // Does not re-lay out; the new row break shows on the next ArrangeButtons.
  void SetWrap(bool v) { wrap_ = v; }
  TPopupMenu* DropdownMenu() const { return dropdownMenu_.Get(); }
  // Held weakly, so DropdownMenu returns null once the menu is destroyed.
  void SetDropdownMenu(TPopupMenu* m) { dropdownMenu_ = m; }
  TMenuItem* MenuItem() const { return menuItem_.Get(); }
  // Clicked after the button's own Click, if the item still exists.
  void SetMenuItem(TMenuItem* m) { menuItem_ = m; }
  TToolBar* ToolBar() const;

  // Pops the drop-down menu up below the button; false without one.
  bool CheckMenuDropdown();
  void Click() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void Paint(TCanvas& canvas) override;

 private:
  // -1 means no image; Paint then draws only the caption.
  int imageIndex_ = -1;
  TToolButtonStyle style_ = tbsButton;
  bool down_ = false;
  bool grouped_ = false;
  bool allowAllUp_ = false;
  bool marked_ = false;
  bool indeterminate_ = false;
  bool wrap_ = false;
  TWeakRef<TPopupMenu> dropdownMenu_;
  TWeakRef<TMenuItem> menuItem_;
};

class TToolBar : public TWinControl {
  QZ_CLASS(TToolBar)
 public:
  explicit TToolBar(TComponent* owner);

  int ButtonWidth() const { return buttonWidth_; }
  // Size and indent setters re-lay out at once; Flat, ShowCaptions and Images only repaint.
  void SetButtonWidth(int w) {
    buttonWidth_ = w;
    ArrangeButtons();
  }
  int ButtonHeight() const { return buttonHeight_; }
  void SetButtonHeight(int h) {
    buttonHeight_ = h;
    ArrangeButtons();
  }
  bool Flat() const { return flat_; }
  void SetFlat(bool v) {
    flat_ = v;
    Invalidate();
  }
  bool ShowCaptions() const { return showCaptions_; }
  void SetShowCaptions(bool v) {
    showCaptions_ = v;
    Invalidate();
  }
  TCustomImageList* Images() const { return images_.Get(); }
  void SetImages(TCustomImageList* l) {
    images_ = l;
    Invalidate();
  }
  int Indent() const { return indent_; }
  void SetIndent(int i) {
    indent_ = i;
    ArrangeButtons();
  }

  int ButtonCount() const;
  // Counts tool buttons only, in child order; null when out of range.
  TToolButton* Buttons(int index) const;
  // Lays the buttons out left to right in their order.
  void ArrangeButtons();
  void Paint(TCanvas& canvas) override;

 protected:
  // Any child insertion or removal re-lays out the buttons.
  void ControlInserted(TControl* c) override { ArrangeButtons(); }
  void ControlRemoved(TControl* c) override { ArrangeButtons(); }

 private:
  int buttonWidth_ = 23;
  int buttonHeight_ = 22;
  bool flat_ = false;
  bool showCaptions_ = false;
  int indent_ = 0;
  TWeakRef<TCustomImageList> images_;
  // Set while ArrangeButtons runs so that nested calls return immediately.
  bool arranging_ = false;
};

}  // namespace qz
