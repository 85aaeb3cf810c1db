// Page control and tab sheets: pages in order, one active, tabs that can be
// hidden, change and changing events, owner-drawn tabs.
#pragma once
#include <vector>

#include "platform/ui/imagelist.h"
#include "platform/ui/stdctrls.h"

namespace qz {

class TPageControl;

enum TTabStyle { tsTabs, tsButtons, tsFlatButtons };
enum TTabPosition { tpTop, tpBottom, tpLeft, tpRight };
const TEnumType& TabStyleType();
const TEnumType& TabPositionType();

using TTabChangingEvent = TEvent<TObject*, bool&>;
// Control, tab index (among visible tabs), rectangle, active.
using TDrawTabEvent = TEvent<TObject*, int, const TRect&, bool>;

class TTabSheet : public TWinControl {
  QZ_CLASS(TTabSheet)
 public:
  explicit TTabSheet(TComponent* owner);
  ~TTabSheet() override;
  void BeforeDestruction() override;

  TPageControl* PageControl() const { return pageControl_; }
  void SetPageControl(TPageControl* pc);
  // Position among all pages of the control.
  int PageIndex() const;
  void SetPageIndex(int index);
  // Position among the visible tabs, or -1 when the tab is hidden.
  int TabIndex() const;
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool v);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i) { imageIndex_ = i; }
  bool Highlighted() const { return highlighted_; }
  void SetHighlighted(bool v) { highlighted_ = v; }

  void Paint(TCanvas& canvas) override;

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;

 protected:
  void TextChanged() override;

 private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
  bool tabVisible_ = true;
  int imageIndex_ = -1;
  bool highlighted_ = false;
};

class TPageControl : public TWinControl {
  QZ_CLASS(TPageControl)
 public:
  explicit TPageControl(TComponent* owner);
  ~TPageControl() override;

  int PageCount() const { return int(pages_.size()); }
  TTabSheet* Pages(int index) const { return pages_.at(size_t(index)); }
  TTabSheet* ActivePage() const { return active_.Get(); }
  // Set by code: no OnChanging/OnChange (as the platform); the sheets'
  // OnHide/OnShow run.
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const;
  void SetActivePageIndex(int index);
  // The active page's index among the visible tabs; setting it acts as the
  // user's choice of that tab (events included).
  int TabIndex() const;
  bool SelectTab(int tabIndex);

  // The next (or previous) page after cur, wrapping; only pages with a
  // visible tab when checkTabVisible.
  TTabSheet* FindNextPage(TTabSheet* cur, bool goForward, bool checkTabVisible) const;
  // As the user moves on: asks OnChanging (a refusal keeps the page), then
  // changes and raises OnChange.
  void SelectNextPage(bool goForward, bool checkTabVisible = true);
  // The user's change of page; false when vetoed or nothing changed.
  bool ChangeActivePage(TTabSheet* page);

  bool OwnerDraw() const { return ownerDraw_; }
  void SetOwnerDraw(bool v) {
    ownerDraw_ = v;
    Invalidate();
  }
  TTabStyle Style() const { return style_; }
  void SetStyle(TTabStyle s) {
    style_ = s;
    Invalidate();
  }
  TTabPosition TabPosition() const { return tabPosition_; }
  void SetTabPosition(TTabPosition p) {
    tabPosition_ = p;
    Realign();
  }
  int TabHeight() const { return tabHeight_; }
  void SetTabHeight(int h);
  int TabWidth() const { return tabWidth_; }
  void SetTabWidth(int w);
  bool MultiLine() const { return multiLine_; }
  void SetMultiLine(bool v) { multiLine_ = v; }
  bool HotTrack() const { return hotTrack_; }
  void SetHotTrack(bool v) { hotTrack_ = v; }
  TCustomImageList* Images() const { return images_.Get(); }
  void SetImages(TCustomImageList* l) {
    images_ = l;
    Invalidate();
  }

  // Geometry: the strip of tabs and the area the pages fill.
  int TabStripHeight() const;
  TRect TabRect(int tabIndex) const;
  TRect DisplayRect() const;
  int TabAtPos(TPoint p) const;
  // Visible tabs in order.
  std::vector<TTabSheet*> VisibleTabs() const;

  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  bool WantsKey(uint16_t key, TShiftState shift) const override;
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;
  void Paint(TCanvas& canvas) override;

  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;
  TDrawTabEvent OnDrawTab;

 protected:
  virtual bool CanChange();
  virtual void Change();
  // Draws one tab when the control is owner-drawn (OnDrawTab by default).
  virtual void DrawTab(TCanvas& canvas, int tabIndex, const TRect& rect, bool active);
  void BoundsChanged() override;
  void ControlInserted(TControl* c) override;
  void ControlRemoved(TControl* c) override;
  void FontSettled() override;

 private:
  friend class TTabSheet;
  // Whether the pages may be placed now. Placing them measures the tab strip
  // in the control's font; while the control defers measuring
  // (TControl::DefersMeasuring) they stay where they are and are placed when
  // the font settles.
  bool PlacesPagesNow();
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  void PlacePages();
  void ShowPage(TTabSheet* page);
  std::vector<TTabSheet*> pages_;
  TWeakRef<TTabSheet> active_;
  bool ownerDraw_ = false;
  TTabStyle style_ = tsTabs;
  TTabPosition tabPosition_ = tpTop;
  int tabHeight_ = 0;
  int tabWidth_ = 0;
  bool multiLine_ = false;
  bool hotTrack_ = false;
  TWeakRef<TCustomImageList> images_;
  // The canvas of the paint in progress, for owner drawing.
  TCanvas* paintCanvas_ = nullptr;

 public:
  // The canvas an OnDrawTab handler draws on (valid during painting only).
  TCanvas* Canvas() const { return paintCanvas_; }
};

}  // namespace qz
