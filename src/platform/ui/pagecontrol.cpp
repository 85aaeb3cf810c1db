/*
 * Implements tabbed pages: TTabSheet children attached to a TPageControl, which keeps them in
 * pages_ and shows the active page while hiding the others. Each sheet's pageControl_ and the
 * control's pages_ point at each other. InsertPage and RemovePage keep both sides in step whether
 * a sheet joins through SetPageControl or by being parented to the control, and whether it leaves
 * by reparenting or destruction. Page indexes count all sheets, while tab indexes count only
 * sheets with visible tabs. User-driven switches go through ChangeActivePage, which lets
 * OnChanging refuse and fires OnChange after. SetActivePage switches with neither event. Pages
 * take their bounds from DisplayRect, but placement waits while measuring is deferred and reruns
 * in FontSettled.
 */
#include "platform/ui/pagecontrol.h"

#include <algorithm>

namespace qz {

// Tab style names in the enum's declaration order.
const TEnumType& TabStyleType() {
  static const TEnumType t{"TTabStyle", {"tsTabs", "tsButtons", "tsFlatButtons"}};
  return t;
}
const TEnumType& TabPositionType() {
  static const TEnumType t{"TTabPosition", {"tpTop", "tpBottom", "tpLeft", "tpRight"}};
  return t;
}

namespace {
// Sheets publish Caption through PublishCaption besides their own properties; the PageControl
// property attaches a sheet through SetPageControl.
void RegSheet(TClassInfo& ci) {
  PublishCaption(ci);
  TClassBuilder<TTabSheet>(ci)
      .Obj("PageControl", &TTabSheet::PageControl, &TTabSheet::SetPageControl, "TPageControl")
      .Int("PageIndex", &TTabSheet::PageIndex, &TTabSheet::SetPageIndex)
      .Bool("TabVisible", &TTabSheet::TabVisible, &TTabSheet::SetTabVisible)
      .Int("ImageIndex", &TTabSheet::ImageIndex, &TTabSheet::SetImageIndex, "TImageIndex")
      .Bool("Highlighted", &TTabSheet::Highlighted, &TTabSheet::SetHighlighted)
      .Event("OnShow", &TTabSheet::OnShow)
      .Event("OnHide", &TTabSheet::OnHide)
      .Factory();
}
void RegPageControl(TClassInfo& ci) {
  // ActivePage and ActivePageIndex both end in SetActivePage, so setting either fires neither
  // OnChanging nor OnChange.
  TClassBuilder<TPageControl>(ci)
      .Obj("ActivePage", &TPageControl::ActivePage, &TPageControl::SetActivePage, "TTabSheet")
      .Int("ActivePageIndex", &TPageControl::ActivePageIndex, &TPageControl::SetActivePageIndex)
      .Bool("OwnerDraw", &TPageControl::OwnerDraw, &TPageControl::SetOwnerDraw)
      .Enum("Style", &TPageControl::Style, &TPageControl::SetStyle, TabStyleType())
      .Enum("TabPosition", &TPageControl::TabPosition, &TPageControl::SetTabPosition, TabPositionType())
      .Int("TabHeight", &TPageControl::TabHeight, &TPageControl::SetTabHeight, "Smallint")
      .Int("TabWidth", &TPageControl::TabWidth, &TPageControl::SetTabWidth, "Smallint")
      .Bool("MultiLine", &TPageControl::MultiLine, &TPageControl::SetMultiLine)
      .Bool("HotTrack", &TPageControl::HotTrack, &TPageControl::SetHotTrack)
      .Obj("Images", &TPageControl::Images, &TPageControl::SetImages, "TCustomImageList")
      .Event("OnChange", &TPageControl::OnChange)
      .Event("OnChanging", &TPageControl::OnChanging, "TTabChangingEvent")
      .Event("OnDrawTab", &TPageControl::OnDrawTab, "TDrawTabEvent")
      .Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TTabSheet, TWinControl, RegSheet)
QZ_IMPLEMENT_CLASS(TPageControl, TWinControl, RegPageControl)

// ---- TTabSheet -------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
  // Sheets start hidden; the control shows a sheet only when it becomes the active page.
  SetColor(clBtnFace);
  SetParentColor(true);
  SetVisible(false);
  SetControlStyle(ControlStyle() | csAcceptsControls);
}

TTabSheet::~TTabSheet() {
  // Detaches when still attached; after BeforeDestruction has run, pageControl_ is already null
  // here.
  if (pageControl_) pageControl_->RemovePage(this);
}

void TTabSheet::BeforeDestruction() {
  // Leaves the control while the sheet is still whole, so the control can pick and show another
  // page before base teardown.
  if (pageControl_) pageControl_->RemovePage(this);
  TWinControl::BeforeDestruction();
}

void TTabSheet::SetPageControl(TPageControl* pc) {
  if (pc == pageControl_) return;
  // RemovePage clears pageControl_ first. If reparenting reaches the new control's
  // ControlInserted, that call inserts the page. The check below inserts only if pageControl_ is
  // still null, so the page is not added twice. Passing null detaches and unparents.
  if (pageControl_) pageControl_->RemovePage(this);
  SetParent(pc);
  if (pc && !pageControl_) pc->InsertPage(this);
}

int TTabSheet::PageIndex() const {
  // Position among all pages, hidden tabs included; -1 when detached.
  if (!pageControl_) return -1;
  auto& v = pageControl_->pages_;
  return int(std::find(v.begin(), v.end(), this) - v.begin());
}

void TTabSheet::SetPageIndex(int index) {
  if (!pageControl_) return;
  auto& v = pageControl_->pages_;
  // Moves the sheet to the clamped position without changing which page is active. Example: pages
  // [a,b,c], b.SetPageIndex(5) clamps to 2 and yields [a,c,b].
  index = std::clamp(index, 0, int(v.size()) - 1);
  v.erase(std::find(v.begin(), v.end(), this));
  v.insert(v.begin() + index, this);
  pageControl_->Invalidate();
}

int TTabSheet::TabIndex() const {
  // Counts only visible tabs before this sheet. Example: [a, b with hidden tab, c] gives c a
  // TabIndex of 1 but a PageIndex of 2; b's TabIndex is -1.
  if (!pageControl_ || !tabVisible_) return -1;
  int i = 0;
  for (TTabSheet* p : pageControl_->pages_) {
    if (p == this) return i;
    if (p->tabVisible_) ++i;
  }
  return -1;
}

void TTabSheet::SetTabVisible(bool v) {
  if (v == tabVisible_) return;
  // tabVisible_ is updated first, so FindNextPage skips this sheet. With no other visible tab it
  // returns nullptr and the control is left with no active page; SetActivePage raises no change
  // events.
  tabVisible_ = v;
  if (pageControl_) {
    // A hidden tab cannot stay the active page.
    if (!v && pageControl_->ActivePage() == this)
      pageControl_->SetActivePage(pageControl_->FindNextPage(this, true, true));
    pageControl_->Invalidate();
  }
}

void TTabSheet::TextChanged() {
  // The caption is drawn on the tab and sets its width, so the control's strip is repainted.
  if (pageControl_) pageControl_->Invalidate();
}

void TTabSheet::Paint(TCanvas& canvas) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
}

// ---- TPageControl ----------------------------------------------------------

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) {
  // Default size 289 by 193; the control takes focus by tab.
  SetBounds(0, 0, 289, 193);
  SetTabStop(true);
  SetColor(clBtnFace);
  SetControlStyle(ControlStyle() | csAcceptsControls);
}

TPageControl::~TPageControl() {
  // Clears back pointers so sheets freed later do not call RemovePage on a destroyed control.
  for (TTabSheet* p : pages_) p->pageControl_ = nullptr;
}

void TPageControl::ControlInserted(TControl* c) {
  // Parenting a sheet to the control attaches it; the pageControl_ check skips sheets already
  // attached, such as those InsertPage has just handled.
  if (auto* sheet = dynamic_cast<TTabSheet*>(c); sheet && !sheet->pageControl_) InsertPage(sheet);
}

void TPageControl::ControlRemoved(TControl* c) {
  if (auto* sheet = dynamic_cast<TTabSheet*>(c); sheet && sheet->pageControl_ == this) RemovePage(sheet);
}

// Duplicates are ignored and new pages are appended. The first page becomes active; later ones are
// hidden. Bounds are set only when measuring is not deferred.
void TPageControl::InsertPage(TTabSheet* page) {
  if (std::find(pages_.begin(), pages_.end(), page) != pages_.end()) return;
  page->pageControl_ = this;
  pages_.push_back(page);
  if (PlacesPagesNow()) page->SetBoundsRect(DisplayRect());
  if (!active_)
    SetActivePage(page);
  else
    page->SetVisible(false);
  Invalidate();
}

void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  // The next page is found before the erase, while the removed page's position is still known.
  // active_ is cleared before SetActivePage, so ShowPage does not hide the departing sheet or fire
  // its OnHide.
  TTabSheet* next = active_.Get() == page ? FindNextPage(page, true, true) : nullptr;
  pages_.erase(it);
  page->pageControl_ = nullptr;
  if (active_.Get() == page) {
    active_ = nullptr;
    if (next && next != page) SetActivePage(next);
  }
  Invalidate();
}

void TPageControl::ShowPage(TTabSheet* page) {
  // Weak references because SetVisible, OnHide and OnShow may free either sheet; each is rechecked
  // before it is touched again. active_ is assigned first, so handlers already see the new page. A
  // null page hides the old one and leaves none active.
  TWeakRef<TTabSheet> old(active_.Get());
  TWeakRef<TTabSheet> now(page);
  active_ = page;
  if (old && old.Get() != page) {
    old->SetVisible(false);
    if (old) old->OnHide(old.Get());
  }
  if (now) {
    if (PlacesPagesNow()) now->SetBoundsRect(DisplayRect());
    now->SetVisible(true);
    now->BringToFront();
    if (now) now->OnShow(now.Get());
  }
  Invalidate();
}

void TPageControl::SetActivePage(TTabSheet* page) {
  // Pages of another control are silently ignored.
  if (page && page->pageControl_ != this) return;
  if (page == active_.Get()) return;
  ShowPage(page);
}

int TPageControl::ActivePageIndex() const {
  TTabSheet* p = active_.Get();
  return p ? p->PageIndex() : -1;
}

void TPageControl::SetActivePageIndex(int index) {
  // The index counts all pages, hidden tabs included; an out-of-range value clears the active page
  // rather than clamping.
  if (index < 0 || index >= PageCount())
    SetActivePage(nullptr);
  else
    SetActivePage(pages_[size_t(index)]);
}

std::vector<TTabSheet*> TPageControl::VisibleTabs() const {
  std::vector<TTabSheet*> v;
  for (TTabSheet* p : pages_)
    if (p->tabVisible_) v.push_back(p);
  return v;
}

int TPageControl::TabIndex() const {
  TTabSheet* p = active_.Get();
  return p ? p->TabIndex() : -1;
}

bool TPageControl::SelectTab(int tabIndex) {
  // The index counts visible tabs only; returns false when out of range or when OnChanging
  // refuses.
  std::vector<TTabSheet*> tabs = VisibleTabs();
  if (tabIndex < 0 || tabIndex >= int(tabs.size())) return false;
  return ChangeActivePage(tabs[size_t(tabIndex)]);
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* cur, bool goForward, bool checkTabVisible) const {
  int n = PageCount();
  if (n == 0) return nullptr;
  auto it = std::find(pages_.begin(), pages_.end(), cur);
  // A null or unknown cur starts at n-1 going forward or at 0 going backward, so the first
  // candidate is index 0 or n-1. cur itself is checked last, on the n-th step, so it is returned
  // when it is the only candidate. Example: three pages, cur at 1, forward checks 2, 0, then 1.
  int start = it == pages_.end() ? (goForward ? n - 1 : 0) : int(it - pages_.begin());
  int i = start;
  for (int k = 0; k < n; ++k) {
    i = goForward ? (i + 1) % n : (i + n - 1) % n;
    TTabSheet* p = pages_[size_t(i)];
    if (!checkTabVisible || p->tabVisible_) return p;
  }
  return nullptr;
}

bool TPageControl::CanChange() {
  bool allow = true;
  // A handler refuses the change by setting allow to false.
  OnChanging(this, allow);
  return allow;
}

void TPageControl::Change() {
  OnChange(this);
}

bool TPageControl::ChangeActivePage(TTabSheet* page) {
  // Refuses null, the current page and pages of other controls. Weak references because OnChanging
  // may free the control or the target. OnChange fires only if the control survives the switch.
  if (!page || page == active_.Get() || page->pageControl_ != this) return false;
  TWeakRef<TControl> self(this);
  TWeakRef<TTabSheet> target(page);
  if (!CanChange() || !self || !target) return false;
  SetActivePage(target.Get());
  if (self) Change();
  return true;
}

void TPageControl::SelectNextPage(bool goForward, bool checkTabVisible) {
  TTabSheet* next = FindNextPage(active_.Get(), goForward, checkTabVisible);
  // When only the active page qualifies, next is that page and ChangeActivePage refuses it.
  if (next) ChangeActivePage(next);
}

void TPageControl::SetTabHeight(int h) {
  // Negative values become 0, meaning a height taken from the font. The strip height moves the
  // page area, so pages are placed again; tab width only affects tabs, so it only repaints.
  tabHeight_ = std::max(0, h);
  PlacePages();
}
void TPageControl::SetTabWidth(int w) {
  tabWidth_ = std::max(0, w);
  Invalidate();
}

int TPageControl::TabStripHeight() const {
  // Font text height plus 6 when no fixed height is set.
  return tabHeight_ > 0 ? tabHeight_ : FontTextHeight(*Font()) + 6;
}

TRect TPageControl::TabRect(int tabIndex) const {
  std::vector<TTabSheet*> tabs = VisibleTabs();
  if (tabIndex < 0 || tabIndex >= int(tabs.size())) return TRect{};
  // Tabs run left to right from x=2, each of fixed width or caption width plus 12, plus image
  // width and 3 when an image shows. Example: captions 40 and 30 px wide with no images give tab 0
  // {2..54} and tab 1 {54..96}.
  int left = 2;
  int h = TabStripHeight();
  int top = tabPosition_ == tpBottom ? Height() - h - 2 : 2;
  for (int i = 0; i <= tabIndex; ++i) {
    int w = tabWidth_;
    if (w == 0) {
      w = MeasureText(*Font(), tabs[size_t(i)]->Caption()).cx + 12;
      if (images_ && tabs[size_t(i)]->ImageIndex() >= 0) w += images_->Width() + 3;
    }
    if (i == tabIndex) return TRect{left, top, left + w, top + h};
    left += w;
  }
  return TRect{};
}

TRect TPageControl::DisplayRect() const {
  int h = PageCount() > 0 || true ? TabStripHeight() : 0;
  // The page area is inset 4 px on every side and further by the strip height on the strip's side.
  // Example: 289 by 193 with a 19 px strip on top gives {4,23,285,189}.
  if (tabPosition_ == tpBottom) return TRect{4, 4, Width() - 4, Height() - h - 4};
  return TRect{4, h + 4, Width() - 4, Height() - 4};
}

int TPageControl::TabAtPos(TPoint p) const {
  int n = int(VisibleTabs().size());
  for (int i = 0; i < n; ++i)
    if (TabRect(i).Contains(p)) return i;
  return -1;
}

void TPageControl::PlacePages() {
  if (pages_.empty()) {  // nothing to place (and no font to measure the tabs in yet)
    Invalidate();
    return;
  }
  if (PlacesPagesNow()) {
    TRect r = DisplayRect();
    // Every page gets the same rect, visible or not.
    for (TTabSheet* p : pages_) p->SetBoundsRect(r);
  }
  Invalidate();
}

bool TPageControl::PlacesPagesNow() {
  // While measuring is deferred it asks for it to be put off and reports false; FontSettled later
  // reruns PlacePages.
  if (!DefersMeasuring()) return true;
  PutOffMeasuring();
  return false;
}

void TPageControl::FontSettled() {
  PlacePages();
}

void TPageControl::BoundsChanged() {
  TWinControl::BoundsChanged();
  // New bounds change the display rect, so the pages are placed again after the base class
  // updates.
  PlacePages();
}

void TPageControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // A left press on a tab focuses the control and then selects the tab. The weak reference guards
  // against focus or change handlers freeing the control, and the base handler runs only if it
  // survives.
  TWeakRef<TControl> self(this);
  if (button == mbLeft) {
    int tab = TabAtPos(TPoint{x, y});
    if (tab >= 0) {
      TryFocus(this);
      if (self) SelectTab(tab);
    }
  }
  if (self) TWinControl::MouseDown(button, shift, x, y);
}

bool TPageControl::WantsKey(uint16_t key, TShiftState shift) const {
  // The keys this control asks to receive: Left, Right and Ctrl+Tab.
  return key == VK_LEFT || key == VK_RIGHT || (key == VK_TAB && (shift & ssCtrl));
}

void TPageControl::DefaultKeyDown(uint16_t key, TShiftState shift) {
  // Right, Ctrl+Tab and Ctrl+PageDown go forward; Left, Ctrl+Shift+Tab and Ctrl+PageUp go back.
  // Both wrap and pass through ChangeActivePage, so OnChanging can refuse.
  if (key == VK_RIGHT || (key == VK_TAB && (shift & ssCtrl) && !(shift & ssShift)) ||
      (key == VK_NEXT && (shift & ssCtrl)))
    SelectNextPage(true);
  else if (key == VK_LEFT || (key == VK_TAB && (shift & ssCtrl) && (shift & ssShift)) ||
           (key == VK_PRIOR && (shift & ssCtrl)))
    SelectNextPage(false);
}

void TPageControl::DrawTab(TCanvas& canvas, int tabIndex, const TRect& rect, bool active) {
  // The handler receives index, rect and state but no canvas; Paint holds paintCanvas_ for the
  // duration of its tab loop.
  OnDrawTab(this, tabIndex, rect, active);
}

void TPageControl::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(r);
  int strip = TabStripHeight();
  TRect body = tabPosition_ == tpBottom ? TRect{0, 0, r.Right, r.Bottom - strip - 2}
                                        : TRect{0, strip + 2, r.Right, r.Bottom};
  // Only the tsTabs style frames the page body.
  if (style_ == tsTabs) DrawEdgeRaised(canvas, body);
  std::vector<TTabSheet*> tabs = VisibleTabs();
  int activeTab = TabIndex();
  paintCanvas_ = &canvas;
  for (int i = 0; i < int(tabs.size()); ++i) {
    TRect tr = TabRect(i);
    bool active = i == activeTab;
    // The active tab grows 2 px left, right and up and 1 px down, so it overlaps its neighbours
    // and the body's top edge.
    if (active) tr = TRect{tr.Left - 2, tr.Top - 2, tr.Right + 2, tr.Bottom + 1};
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect(tr);
    // Tab outline: highlight left and top, shadows right.
    canvas.Brush().SetColor(clBtnHighlight);
    // Highlight on the left and top edges with a one-pixel corner step; dark shadow on the outer
    // right and plain shadow just inside it.
    canvas.FillRect(TRect{tr.Left, tr.Top + 2, tr.Left + 1, tr.Bottom});
    canvas.FillRect(TRect{tr.Left + 2, tr.Top, tr.Right - 2, tr.Top + 1});
    canvas.FillRect(TRect{tr.Left + 1, tr.Top + 1, tr.Left + 2, tr.Top + 2});
    canvas.Brush().SetColor(cl3DDkShadow);
    canvas.FillRect(TRect{tr.Right - 1, tr.Top + 2, tr.Right, tr.Bottom});
    canvas.FillRect(TRect{tr.Right - 2, tr.Top + 1, tr.Right - 1, tr.Top + 2});
    canvas.Brush().SetColor(clBtnShadow);
    canvas.FillRect(TRect{tr.Right - 2, tr.Top + 2, tr.Right - 1, tr.Bottom});
    TRect inner{tr.Left + 2, tr.Top + 2, tr.Right - 2, tr.Bottom};
    if (ownerDraw_) {
      UseControlFont(canvas, *this);
      canvas.Save();
      // Owner drawing is clipped to the tab's inner rect, and the saved canvas state is restored
      // before the next tab.
      canvas.IntersectClip(inner);
      DrawTab(canvas, i, inner, active);
      canvas.Restore();
      continue;
    }
    int textLeft = inner.Left;
    if (images_ && tabs[size_t(i)]->ImageIndex() >= 0) {
      images_->Draw(canvas, inner.Left + 4, inner.Top + (inner.Height() - images_->Height()) / 2,
                    tabs[size_t(i)]->ImageIndex());
      // The image sits 4 px in and vertically centred; the caption is centred in the space right
      // of it.
      textLeft += images_->Width() + 3;
    }
    DrawControlText(canvas, *this, tabs[size_t(i)]->Caption(),
                    TRect{textLeft, inner.Top, inner.Right, inner.Bottom},
                    DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    // The focus rectangle marks only the active tab, and only while the control has focus.
    if (active && Focused())
      canvas.DrawFocusRect(TRect{inner.Left + 1, inner.Top + 1, inner.Right - 1, inner.Bottom - 1});
  }
  paintCanvas_ = nullptr;
}

}  // namespace qz
