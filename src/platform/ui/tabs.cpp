/*
 * Implements a tab strip control that shows each line of an owned string list as a tab and keeps
 * one selected index. Tab geometry is not stored: TabRect works it out on each call from the font
 * width of each text, starting at FirstIndex, and ItemAtPos, MouseDown and Paint all rely on it.
 * Selection goes through SetTabIndex, which lets OnChange refuse it. Edits to the list come back
 * through TabsChanged, which clamps the index and repaints.
 */
#include "platform/ui/tabs.h"

#include <algorithm>

namespace qz {

namespace {
const TEnumType& TabSetStyleType() {
  static const TEnumType t{"TTabStyle", {"tsStandard", "tsOwnerDraw"}};
  return t;
}
void RegTabSet(TClassInfo& ci) {
  TClassBuilder<TTabSet>(ci)
      .Obj("Tabs", &TTabSet::Tabs, &TTabSet::SetTabs, "TStrings")
      .Int("TabIndex", &TTabSet::TabIndex, &TTabSet::SetTabIndex)
      .Enum("Style", &TTabSet::Style, &TTabSet::SetStyle, TabSetStyleType())
      .Int("FirstIndex", &TTabSet::FirstIndex, &TTabSet::SetFirstIndex)
      .Event("OnChange", &TTabSet::OnChange, "TTabChangeEvent")
      .Event("OnDrawTab", &TTabSet::OnDrawTab, "TDrawTabEvent")
      .Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TTabSet, TCustomControl, RegTabSet)

TTabSet::TTabSet(TComponent* owner) : TCustomControl(owner), tabs_(new TStringList) {
  SetBounds(0, 0, 185, 21);
  SetColor(clBtnFace);
  // Edits made through Tabs() reach TabsChanged, so the selected index never points past the end
  // of the list.
  tabs_->OnChange = TNotifyEvent::Bind<&TTabSet::TabsChanged>(this);
}
TTabSet::~TTabSet() {
  // Detaches the handler before tabs_ is destroyed, so the list no longer calls back into this
  // object.
  tabs_->OnChange.Clear();
}

void TTabSet::SetTabs(TStrings* t) {
  if (t) tabs_->Assign(t);
}

void TTabSet::TabsChanged(TObject*) {
  // With three tabs and index 2, deleting one leaves Count 2 and index 1; emptying the list leaves
  // -1.
  if (tabIndex_ >= tabs_->Count()) tabIndex_ = tabs_->Count() - 1;
  Invalidate();
}

void TTabSet::SetTabIndex(int index) {
  // -1 is accepted and means no selection; re-selecting the current tab returns without raising
  // OnChange.
  if (index < -1 || index >= tabs_->Count() || index == tabIndex_) return;
  bool allow = true;
  // The OnChange handler may destroy the control, so the weak reference is checked before any
  // member is touched again.
  TWeakRef<TControl> self(this);
  OnChange(this, index, allow);
  if (!self || !allow) return;
  tabIndex_ = index;
  Invalidate();
  Click();
}

void TTabSet::SelectNext(bool direction) {
  int n = tabs_->Count();
  if (n < 2) return;
  // The index wraps: with 4 tabs, forward from 3 gives 0 and backward from 0 gives 3.
  SetTabIndex(direction ? (tabIndex_ + 1) % n : (tabIndex_ + n - 1) % n);
}

TRect TTabSet::TabRect(int index) const {
  // Tabs start 8 px in, are text width plus 16 wide and overlap by 4: widths 40 and 50 give 8..48
  // and 44..94.
  int x = 8;
  for (int i = firstIndex_; i < tabs_->Count(); ++i) {
    int w = MeasureText(*Font(), tabs_->Get(i)).cx + 16;
    if (i == index) return Rect(x, 0, x + w, Height() - 2);
    x += w - 4;
  }
  // An empty rectangle is returned for tabs before FirstIndex or past the end.
  return TRect{};
}

int TTabSet::ItemAtPos(TPoint p) const {
  // Tabs are tested in order, so the 4 px overlap belongs to the earlier tab.
  for (int i = firstIndex_; i < tabs_->Count(); ++i)
    if (TabRect(i).Contains(p)) return i;
  return -1;
}

void TTabSet::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TWeakRef<TControl> self(this);
  if (button == mbLeft) {
    int i = ItemAtPos(TPoint{x, y});
    if (i >= 0) SetTabIndex(i);
  }
  if (self) TCustomControl::MouseDown(button, shift, x, y);
}

void TTabSet::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnShadow);
  canvas.FillRect(r);
  canvas.Brush().SetColor(cl3DDkShadow);
  canvas.FillRect(Rect(0, 0, r.Right, 1));
  // Unselected tabs first, the selected one over them.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = firstIndex_; i < tabs_->Count(); ++i) {
      bool sel = i == tabIndex_;
      // Pass 0 draws only unselected tabs and pass 1 only the selected one.
      if (sel != (pass == 1)) continue;
      TRect tr = TabRect(i);
      std::vector<TPoint> shape{
          {tr.Left, tr.Top}, {tr.Left + 4, tr.Bottom}, {tr.Right - 4, tr.Bottom}, {tr.Right, tr.Top}};
      canvas.Brush().SetColor(sel ? Color() : clBtnFace);
      canvas.Pen().SetColor(clWindowFrame);
      canvas.Polygon(shape);
      // The tab outline is already drawn; the handler draws only the contents, and the default
      // text is skipped.
      if (style_ == tsOwnerDraw && OnDrawTab) {
        OnDrawTab(this, &canvas, i, tr, sel);
        continue;
      }
      DrawControlText(canvas, *this, tabs_->Get(i), tr, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
}

}  // namespace qz
