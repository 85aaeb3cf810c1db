/*
 * Implements tool buttons as graphic controls and the tool bar window that lays them out. A button
 * finds its bar only through its parent, and uses it for the flat look, the image list and
 * captions when painting, and for the sibling list when a grouped check button goes down. The bar
 * keeps no list of its own: ButtonCount and Buttons filter its child controls for tool buttons,
 * and ArrangeButtons places them in that order whenever a child is added or removed, a button's
 * style changes, or the bar's size or indent changes.
 */
#include "platform/ui/toolbar.h"

namespace qz {

const TEnumType& ToolButtonStyleType() {
  // The names are listed in the same order as the TToolButtonStyle enumerators.
  static const TEnumType t{"TToolButtonStyle",
                           {"tbsButton", "tbsCheck", "tbsDropDown", "tbsSeparator", "tbsDivider"}};
  return t;
}

namespace {
void RegToolButton(TClassInfo& ci) {
  PublishCaption(ci);
  TClassBuilder<TToolButton>(ci)
      .Int("ImageIndex", &TToolButton::ImageIndex, &TToolButton::SetImageIndex, "TImageIndex")
      .Enum("Style", &TToolButton::Style, &TToolButton::SetStyle, ToolButtonStyleType())
      .Bool("Down", &TToolButton::Down, &TToolButton::SetDown)
      .Bool("Grouped", &TToolButton::Grouped, &TToolButton::SetGrouped)
      .Bool("AllowAllUp", &TToolButton::AllowAllUp, &TToolButton::SetAllowAllUp)
      .Bool("Marked", &TToolButton::Marked, &TToolButton::SetMarked)
      .Bool("Indeterminate", &TToolButton::Indeterminate, &TToolButton::SetIndeterminate)
      .Bool("Wrap", &TToolButton::Wrap, &TToolButton::SetWrap)
      .Obj("DropdownMenu", &TToolButton::DropdownMenu, &TToolButton::SetDropdownMenu, "TPopupMenu")
      .Obj("MenuItem", &TToolButton::MenuItem, &TToolButton::SetMenuItem, "TMenuItem")
      .Factory();
}
void RegToolBar(TClassInfo& ci) {
  TClassBuilder<TToolBar>(ci)
      .Int("ButtonWidth", &TToolBar::ButtonWidth, &TToolBar::SetButtonWidth)
      .Int("ButtonHeight", &TToolBar::ButtonHeight, &TToolBar::SetButtonHeight)
      .Bool("Flat", &TToolBar::Flat, &TToolBar::SetFlat)
      .Bool("ShowCaptions", &TToolBar::ShowCaptions, &TToolBar::SetShowCaptions)
      .Obj("Images", &TToolBar::Images, &TToolBar::SetImages, "TCustomImageList")
      .Int("Indent", &TToolBar::Indent, &TToolBar::SetIndent)
      .Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TToolButton, TGraphicControl, RegToolButton)
QZ_IMPLEMENT_CLASS(TToolBar, TWinControl, RegToolBar)

TToolButton::TToolButton(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 23, 22);
}

TToolBar* TToolButton::ToolBar() const {
  // Null when the button's parent is not a tool bar; every caller checks for this.
  return dynamic_cast<TToolBar*>(Parent());
}

void TToolButton::SetStyle(TToolButtonStyle s) {
  style_ = s;
  // Style decides a button's width in ArrangeButtons (8 for separators, 12 extra for drop-downs),
  // so the bar lays out again.
  if (TToolBar* tb = ToolBar()) tb->ArrangeButtons();
  Invalidate();
}

void TToolButton::SetDown(bool v) {
  // Returning early keeps a repeated SetDown(true) from running the group scan again.
  if (v == down_) return;
  down_ = v;
  // Grouped check buttons next to each other act as radio buttons.
  if (v && grouped_ && style_ == tbsCheck)
    if (TToolBar* tb = ToolBar()) {
      // The button's position among the bar's tool buttons, hidden ones included.
      int me = -1;
      for (int i = 0; i < tb->ButtonCount(); ++i)
        if (tb->Buttons(i) == this) me = i;
      // Walks left and then right, stopping at the first neighbour that is not a grouped check
      // button. With A grouped, a separator, then grouped C, D and E, pressing D clears C and E
      // but never A.
      for (int dir : {-1, 1})
        for (int i = me + dir; i >= 0 && i < tb->ButtonCount(); i += dir) {
          TToolButton* b = tb->Buttons(i);
          if (!b->grouped_ || b->style_ != tbsCheck) break;
          if (b->down_) {
            // Neighbours are cleared directly rather than through SetDown, so no nested group scan
            // runs.
            b->down_ = false;
            b->Invalidate();
          }
        }
    }
  Invalidate();
}

bool TToolButton::CheckMenuDropdown() {
  // The weak reference yields null once the menu has been destroyed.
  TPopupMenu* menu = dropdownMenu_.Get();
  if (!menu) return false;
  // The menu opens at the button's bottom-left corner in screen coordinates.
  TPoint p = ClientToScreen(TPoint{0, Height()});
  menu->SetPopupComponent(this);
  menu->Popup(p.X, p.Y);
  return true;
}

void TToolButton::Click() {
  // A check button that is up goes down. One that is down comes back up only when it is not
  // grouped or AllowAllUp is set, so a grouped button without it stays down when clicked again.
  if (style_ == tbsCheck) {
    if (!down_)
      SetDown(true);
    else if (!grouped_ || allowAllUp_)
      SetDown(false);
  }
  TWeakRef<TControl> self(this);
  TGraphicControl::Click();
  // The linked menu item is clicked only if the button survived its own Click handlers.
  if (self && menuItem_) menuItem_->Click();
}

void TToolButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TWeakRef<TControl> self(this);
  TGraphicControl::MouseDown(button, shift, x, y);
  if (!self || button != mbLeft || !Enabled()) return;
  // The arrow part of a drop-down button, or any part of a plain button
  // with a menu, opens the menu.
  if ((style_ == tbsDropDown && x >= Width() - 12) || (style_ == tbsButton && dropdownMenu_)) {
    // Clearing clicked_ keeps Paint from drawing the button sunk on that account while the menu is
    // open.
    clicked_ = false;
    CheckMenuDropdown();
  }
}

void TToolButton::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  if (style_ == tbsSeparator || style_ == tbsDivider) {
    // Separators draw nothing; a divider draws a two-pixel groove, dark then light, down its
    // middle.
    if (style_ == tbsDivider) {
      int x = r.Width() / 2;
      canvas.Brush().SetColor(clBtnShadow);
      canvas.FillRect(Rect(x - 1, 1, x, r.Bottom - 1));
      canvas.Brush().SetColor(clBtnHighlight);
      canvas.FillRect(Rect(x, 1, x + 1, r.Bottom - 1));
    }
    return;
  }
  TToolBar* tb = ToolBar();
  bool flat = tb && tb->Flat();
  // A button that is down but not being pressed gets the lighter brush. On a flat bar, the
  // background is filled only while the button is sunk.
  bool sunk = down_ || clicked_;
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(down_ && !clicked_ ? cl3DLight : clBtnFace);
  if (!flat || sunk) canvas.FillRect(r);
  TRect face = r;
  // Drop-down buttons keep their rightmost 12 px for the arrow, framed as a separate raised part.
  int arrow = style_ == tbsDropDown ? 12 : 0;
  if (sunk) {
    TRect x = r;
    Frame3D(canvas, x, clBtnShadow, clBtnHighlight, 1);
  } else if (!flat) {
    DrawEdgeRaised(canvas, Rect(r.Left, r.Top, r.Right - arrow, r.Bottom));
    if (arrow) DrawEdgeRaised(canvas, Rect(r.Right - arrow, r.Top, r.Right, r.Bottom));
  }
  face.Right -= arrow;
  // Sunk buttons shift their image and text by one pixel down and to the right.
  int off = sunk ? 1 : 0;
  TCustomImageList* images = tb ? tb->Images() : nullptr;
  int textTop = face.Top + 2;
  if (images && imageIndex_ >= 0) {
    int ix = face.Left + (face.Width() - images->Width()) / 2;
    // With captions shown, the image sits near the top and the text goes below it; otherwise the
    // image is centred vertically.
    int iy = tb->ShowCaptions() ? face.Top + 3 : face.Top + (face.Height() - images->Height()) / 2;
    images->Draw(canvas, ix + off, iy + off, imageIndex_, Enabled());
    textTop = iy + images->Height() + 1;
  }
  // The caption is drawn when there is no image list (including when the parent is not a tool bar)
  // or when the bar shows captions.
  if (!images || (tb && tb->ShowCaptions())) {
    TRect tr = Rect(face.Left + off, textTop + off, face.Right + off, face.Bottom + off);
    DrawControlText(canvas, *this, Caption(), tr, DT_CENTER | DT_SINGLELINE | (images ? 0u : DT_VCENTER));
  }
  if (arrow) {
    int cx = r.Right - arrow / 2, cy = r.Height() / 2;
    canvas.Brush().SetColor(Enabled() ? clBtnText : clGrayText);
    // Three rows 5, 3 and 1 px wide, one below the other, form a downward arrow centred in the
    // arrow part.
    for (int k = 0; k < 3; ++k) canvas.FillRect(Rect(cx - 2 + k, cy - 1 + k, cx + 3 - k, cy + k));
  }
}

TToolBar::TToolBar(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 150, 29);
  SetAlign(alTop);
  SetColor(clBtnFace);
  // Lets tool buttons be placed in the bar as child controls.
  SetControlStyle(ControlStyle() | csAcceptsControls);
}

int TToolBar::ButtonCount() const {
  int n = 0;
  for (TControl* c : ControlList()) n += dynamic_cast<TToolButton*>(c) ? 1 : 0;
  return n;
}

// Linear scan that counts only tool buttons; null when index is out of range.
TToolButton* TToolBar::Buttons(int index) const {
  int n = 0;
  for (TControl* c : ControlList())
    if (auto* b = dynamic_cast<TToolButton*>(c)) {
      if (n == index) return b;
      ++n;
    }
  return nullptr;
}

void TToolBar::ArrangeButtons() {
  // A nested call made while the layout is running returns at once.
  if (arranging_) return;
  arranging_ = true;
  int x = indent_, y = 2;
  // Iterates a copy, so the loop is not disturbed if the child list changes during SetBounds.
  for (TControl* c : std::vector<TControl*>(ControlList())) {
    auto* b = dynamic_cast<TToolButton*>(c);
    // Hidden buttons take up no space.
    if (!b || !b->Visible()) continue;
    // With ButtonWidth 23: plain and check buttons are 23 wide, drop-downs 35 and separators or
    // dividers 8.
    int w = b->Style() == tbsSeparator || b->Style() == tbsDivider ? 8
            : b->Style() == tbsDropDown                            ? buttonWidth_ + 12
                                                                   : buttonWidth_;
    b->SetBounds(x, y, w, buttonHeight_);
    x += w;
    // A wrapping button ends its row; the next button starts at Indent one ButtonHeight lower.
    if (b->Wrap()) {
      x = indent_;
      y += buttonHeight_;
    }
  }
  arranging_ = false;
}

void TToolBar::Paint(TCanvas& canvas) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
  canvas.Brush().SetColor(clBtnShadow);
  // Two one-pixel lines, shadow then highlight, etch the bar's top edge.
  canvas.FillRect(Rect(0, 0, Width(), 1));
  canvas.Brush().SetColor(clBtnHighlight);
  canvas.FillRect(Rect(0, 1, Width(), 2));
}

}  // namespace qz
