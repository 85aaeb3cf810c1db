/*
 * Panels, radio groups and splitters, and how their properties are registered. A panel paints a
 * fill, then an optional single frame, an outer bevel, a border gap and an inner bevel. It insets
 * the area left to aligned children by the same amounts. A radio group keeps one button per line
 * of its string list, and the list's OnChange rebuilds the buttons' captions and checks; checking
 * a button sets ItemIndex and calls the group's Click. A splitter finds the visible sibling with
 * its own alignment that touches it, and a left-button drag resizes that sibling by the mouse's
 * travel.
 */
#include "platform/ui/extctrls.h"

#include <algorithm>

namespace qz {

const TEnumType& BevelCutType() {
  static const TEnumType t{"TBevelCut", {"bvNone", "bvLowered", "bvRaised", "bvSpace"}};
  return t;
}

namespace {
// Describes the panel's published properties (getter, setter and type) to its class info, next to
// the shared Caption.
void RegPanel(TClassInfo& ci) {
  PublishCaption(ci);
  TClassBuilder<TCustomPanel>(ci)
      .Enum("BevelInner", &TCustomPanel::BevelInner, &TCustomPanel::SetBevelInner, BevelCutType())
      .Enum("BevelOuter", &TCustomPanel::BevelOuter, &TCustomPanel::SetBevelOuter, BevelCutType())
      .Int("BevelWidth", &TCustomPanel::BevelWidth, &TCustomPanel::SetBevelWidth, "TBevelWidth")
      .Int("BorderWidth", &TCustomPanel::BorderWidth, &TCustomPanel::SetBorderWidth, "TBorderWidth")
      .Enum("BorderStyle", &TCustomPanel::BorderStyle, &TCustomPanel::SetBorderStyle, BorderStyleType())
      .Enum("Alignment", &TCustomPanel::Alignment, &TCustomPanel::SetAlignment, AlignmentType());
}
void RegRadioGroup(TClassInfo& ci) {
  TClassBuilder<TCustomRadioGroup>(ci)
      .Obj("Items", &TCustomRadioGroup::Items, &TCustomRadioGroup::SetItems, "TStrings")
      .Int("ItemIndex", &TCustomRadioGroup::ItemIndex, &TCustomRadioGroup::SetItemIndex)
      .Int("Columns", &TCustomRadioGroup::Columns, &TCustomRadioGroup::SetColumns);
}
// Factory() is also called here, so the splitter can be created by class name like TPanel and
// TRadioGroup.
void RegSplitter(TClassInfo& ci) {
  TClassBuilder<TSplitter>(ci)
      .Int("MinSize", &TSplitter::MinSize, &TSplitter::SetMinSize, "NaturalNumber")
      .Bool("Beveled", &TSplitter::Beveled, &TSplitter::SetBeveled)
      .Event("OnMoved", &TSplitter::OnMoved)
      .Event("OnCanResize", &TSplitter::OnCanResize, "TCanResizeEvent")
      .Factory();
}
// Registers no properties and no factory for TGroupButton.
void RegNothing(TClassInfo&) {}
template <class C>
void RegFactory(TClassInfo& ci) {
  TClassBuilder<C>(ci).Factory();
}

void Bevel(TCanvas& canvas, TRect& r, TBevelCut cut, int width) {
  if (cut == bvNone) return;
  if (cut == bvSpace) {
    r = TRect{r.Left + width, r.Top + width, r.Right - width, r.Bottom - width};
    return;
  }
  TColor tl = cut == bvLowered ? clBtnShadow : clBtnHighlight;
  TColor br = cut == bvLowered ? clBtnHighlight : clBtnShadow;
  Frame3D(canvas, r, tl, br, width);
}
}  // namespace

QZ_IMPLEMENT_CLASS(TCustomPanel, TCustomControl, RegPanel)
QZ_IMPLEMENT_CLASS(TPanel, TCustomPanel, RegFactory<TPanel>)
QZ_IMPLEMENT_CLASS(TCustomRadioGroup, TCustomGroupBox, RegRadioGroup)
QZ_IMPLEMENT_CLASS(TRadioGroup, TCustomRadioGroup, RegFactory<TRadioGroup>)
QZ_IMPLEMENT_CLASS(TSplitter, TGraphicControl, RegSplitter)
QZ_IMPLEMENT_CLASS(TGroupButton, TRadioButton, RegNothing)

TGroupButton::TGroupButton(TCustomRadioGroup* group) : TRadioButton(group) {}

// A descendant group whose CanModify returns false makes a click do nothing at all, so the check
// and OnClick stay unchanged.
void TGroupButton::Click() {
  auto* group = dynamic_cast<TCustomRadioGroup*>(Parent());
  if (group && !group->CanModify()) return;
  TRadioButton::Click();
}

// ---- Panel -----------------------------------------------------------------

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 185, 41);
  SetColor(clBtnFace);
  SetControlStyle(ControlStyle() | csAcceptsControls | csOpaque);
}

// The inset is the sum of every layer Paint draws. For example, BorderWidth 2, both bevels raised
// at width 1 and bsSingle give 2+1+1+1 = 5 pixels on each side, so aligned children sit inside the
// frames.
void TCustomPanel::AlignControls(TRect& rect) {
  int inset = borderWidth_;
  if (bevelOuter_ != bvNone) inset += bevelWidth_;
  if (bevelInner_ != bvNone) inset += bevelWidth_;
  if (borderStyle_ == bsSingle) inset += 1;
  rect = TRect{rect.Left + inset, rect.Top + inset, rect.Right - inset, rect.Bottom - inset};
  TCustomControl::AlignControls(rect);
}

void TCustomPanel::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(r);
  if (borderStyle_ == bsSingle) {
    canvas.Brush().SetColor(clWindowFrame);
    canvas.FrameRect(r);
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
  // The outer bevel is drawn first and the border gap comes after it. A bvSpace bevel only shrinks
  // r by the bevel width without drawing.
  Bevel(canvas, r, bevelOuter_, bevelWidth_);
  r = TRect{r.Left + borderWidth_, r.Top + borderWidth_, r.Right - borderWidth_, r.Bottom - borderWidth_};
  Bevel(canvas, r, bevelInner_, bevelWidth_);
  // taLeftJustify adds neither DT_CENTER nor DT_RIGHT, so the caption is drawn at the left of what
  // remains inside the bevels.
  uint32_t flags = DT_SINGLELINE | DT_VCENTER | (alignment_ == taCenter ? DT_CENTER : 0u) |
                   (alignment_ == taRightJustify ? DT_RIGHT : 0u);
  DrawControlText(canvas, *this, Caption(), r, flags);
}

// ---- Radio group -----------------------------------------------------------

TCustomRadioGroup::TCustomRadioGroup(TComponent* owner) : TCustomGroupBox(owner), items_(new TStringList) {
  // The string list's changes drive the buttons: each OnChange ends in UpdateButtons.
  items_->OnChange = TNotifyEvent::Bind<&TCustomRadioGroup::ItemsChanged>(this);
}

TCustomRadioGroup::~TCustomRadioGroup() {
  // The string list outlives this body (it is a member), so its handler is cleared first and
  // nothing the list raises during teardown reaches ItemsChanged.
  items_->OnChange.Clear();
}

void TCustomRadioGroup::SetItems(TStrings* items) {
  if (items) items_->Assign(items);
}

TButtonControl* TCustomRadioGroup::CreateButton() {
  return new TGroupButton(this);
}

void TCustomRadioGroup::Notification(TComponent* c, TOperation op) {
  TCustomGroupBox::Notification(c, op);
  // A freed button must leave buttons_, or later loops would touch a dangling pointer.
  if (op == opRemove) buttons_.erase(std::remove(buttons_.begin(), buttons_.end(), c), buttons_.end());
}

void TCustomRadioGroup::ItemsChanged(TObject*) {
  // Keeps the index inside the shorter list. For example, index 4 with the count dropping to 3
  // becomes 2, and an empty list gives -1.
  if (itemIndex_ >= items_->Count()) itemIndex_ = items_->Count() - 1;
  UpdateButtons();
}

void TCustomRadioGroup::UpdateButtons() {
  // updating_ makes ButtonClicked ignore the clicks that SetChecked raises while captions and
  // checks are rewritten. Buttons are removed from the back, so the remaining ones keep their
  // indexes.
  updating_ = true;
  // Buttons are owned by the group; drop the extra ones, add missing ones.
  while (int(buttons_.size()) > items_->Count()) {
    TButtonControl* b = buttons_.back();
    buttons_.pop_back();
    b->Free();
  }
  while (int(buttons_.size()) < items_->Count()) {
    TButtonControl* b = CreateButton();
    // Each new button reports its clicks back to the group, which maps the sender to its index in
    // buttons_.
    b->OnClick = TNotifyEvent::Bind<&TCustomRadioGroup::ButtonClicked>(this);
    b->SetParent(this);
    buttons_.push_back(b);
  }
  for (int i = 0; i < int(buttons_.size()); ++i) {
    buttons_[size_t(i)]->SetCaption(items_->Get(i));
    buttons_[size_t(i)]->SetChecked(i == itemIndex_);
    buttons_[size_t(i)]->SetEnabled(Enabled());
  }
  updating_ = false;
  ArrangeButtons();
  Invalidate();
}

// Only a button that ends up checked changes the choice. Its position in buttons_ becomes
// ItemIndex, and the group's Click runs after that.
void TCustomRadioGroup::ButtonClicked(TObject* sender) {
  if (updating_) return;
  auto it = std::find(buttons_.begin(), buttons_.end(), sender);
  if (it == buttons_.end()) return;
  int index = int(it - buttons_.begin());
  if (!(*it)->Checked()) return;
  itemIndex_ = index;
  Click();
}

void TCustomRadioGroup::SetItemIndex(int index) {
  // Out-of-range indexes are pinned. With 3 items, 7 becomes 2 and -5 becomes -1; with no items
  // every index becomes -1.
  index = std::clamp(index, -1, items_->Count() - 1);
  if (index == itemIndex_) return;
  TWeakRef<TControl> self(this);
  if (itemIndex_ >= 0 && itemIndex_ < int(buttons_.size())) {
    // The old button is unchecked with updating_ set so its click is ignored. The new one is
    // checked with updating_ clear, so ButtonClicked stores the index and calls Click.
    updating_ = true;
    buttons_[size_t(itemIndex_)]->SetChecked(false);
    updating_ = false;
  }
  itemIndex_ = index;
  if (index >= 0 && index < int(buttons_.size()))
    buttons_[size_t(index)]->SetChecked(true);  // raises OnClick
}

void TCustomRadioGroup::SetColumns(int c) {
  c = std::clamp(c, 1, 16);
  if (c == columns_) return;
  columns_ = c;
  ArrangeButtons();
}

void TCustomRadioGroup::ArrangeButtons() {
  int count = int(buttons_.size());
  if (count == 0) return;
  int fontHeight = FontTextHeight(*Font());
  // Rows are the ceiling of count/columns and buttons fill column by column. For 5 buttons, 2
  // columns, width 190, height 100 and font height 15: rows 3, width 90, freeHeight 80, height 26,
  // topMargin 15+1+1 = 17. Button 4 then lands at x 98, y 43.
  int rows = (count + columns_ - 1) / columns_;
  int buttonWidth = (Width() - 10) / columns_;
  int freeHeight = Height() - fontHeight - 5;
  int buttonHeight = freeHeight / rows;
  int topMargin = fontHeight + 1 + (freeHeight % rows) / 2;
  for (int i = 0; i < count; ++i)
    buttons_[size_t(i)]->SetBounds((i / rows) * buttonWidth + 8, (i % rows) * buttonHeight + topMargin,
                                   buttonWidth, buttonHeight);
}

void TCustomRadioGroup::BoundsChanged() {
  TCustomGroupBox::BoundsChanged();
  ArrangeButtons();
}

void TCustomRadioGroup::FontChanged() {
  TCustomGroupBox::FontChanged();
  ArrangeButtons();
}

// ---- Splitter --------------------------------------------------------------

TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 3, 100);
  SetAlign(alLeft);
  SetCursor(crHSplit);
  SetParentColor(true);
}

// Returns the first visible sibling in the parent's list that has the same alignment and whose
// edge touches the splitter. For alLeft, a control at Left 0 with Width 120 matches a splitter at
// Left 120. No neighbour is looked for with alNone or alClient.
TControl* TSplitter::FindControl() const {
  TWinControl* parent = Parent();
  if (!parent || Align() == alNone || Align() == alClient) return nullptr;
  for (TControl* c : parent->ControlList()) {
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    switch (Align()) {
      case alLeft:
        if (c->Left() + c->Width() == Left()) return c;
        break;
      case alRight:
        if (c->Left() == Left() + Width()) return c;
        break;
      case alTop:
        if (c->Top() + c->Height() == Top()) return c;
        break;
      case alBottom:
        if (c->Top() == Top() + Height()) return c;
        break;
      default:
        break;
    }
  }
  return nullptr;
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  TControl* c = FindControl();
  if (!c) return;
  target_ = c;
  dragging_ = true;
  // The press is kept in screen coordinates, so the delta does not depend on where the splitter
  // sits after its neighbour resizes.
  down_ = ClientToScreen(TPoint{x, y});
  startSize_ = (Align() == alLeft || Align() == alRight) ? c->Width() : c->Height();
}

void TSplitter::MouseMove(TShiftState shift, int x, int y) {
  TGraphicControl::MouseMove(shift, x, y);
  TControl* c = target_.Get();
  if (!dragging_ || !c) return;
  TPoint p = ClientToScreen(TPoint{x, y});
  int delta = 0;
  switch (Align()) {
    // The sign makes outward travel grow the target. For alRight with startSize 150, pressed at X
    // 500 and moved to 480, delta is 20 and size is 170.
    case alLeft:
      delta = p.X - down_.X;
      break;
    case alRight:
      delta = down_.X - p.X;
      break;
    case alTop:
      delta = p.Y - down_.Y;
      break;
    case alBottom:
      delta = down_.Y - p.Y;
      break;
    default:
      break;
  }
  // MinSize is a floor: startSize 100 with delta -90 gives 30. OnCanResize may then change size or
  // refuse it.
  int size = std::max(minSize_, startSize_ + delta);
  bool accept = true;
  OnCanResize(this, size, accept);
  // The handler may have freed the target, so the weak reference is checked again before resizing.
  if (!accept || !target_) return;
  if (Align() == alLeft || Align() == alRight)
    c->SetWidth(size);
  else
    c->SetHeight(size);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // dragging_ is cleared before the base class runs, and OnMoved fires only if the splitter
  // survived that call and a left-button drag was under way.
  bool wasDragging = dragging_;
  dragging_ = false;
  TWeakRef<TControl> self(this);
  TGraphicControl::MouseUp(button, shift, x, y);
  if (self && wasDragging && button == mbLeft) OnMoved(this);
}

void TSplitter::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(r);
  if (beveled_) DrawEdgeRaised(canvas, r);
}

}  // namespace qz
