// Tab set: a row of tabs (texts) with a selected index.
#pragma once
#include <memory>

#include "platform/ui/stdctrls.h"

namespace qz {

enum TTabSetStyle { tsStandard, tsOwnerDraw };
using TTabSetChangeEvent = TEvent<TObject*, int, bool&>;  // new tab, allow
using TTabSetDrawEvent = TEvent<TObject*, TCanvas*, int, const TRect&, bool>;

class TTabSet : public TCustomControl {
  QZ_CLASS(TTabSet)
 public:
  explicit TTabSet(TComponent* owner);
  ~TTabSet() override;

  TStrings* Tabs() const { return tabs_.get(); }
  void SetTabs(TStrings* t);
  int TabIndex() const { return tabIndex_; }
  // Asks OnChange (which may refuse), then selects and raises OnClick.
  void SetTabIndex(int index);
  TTabSetStyle Style() const { return style_; }
  void SetStyle(TTabSetStyle s) {
    style_ = s;
    Invalidate();
  }
  int FirstIndex() const { return firstIndex_; }
  void SetFirstIndex(int i) {
    firstIndex_ = std::max(0, i);
    Invalidate();
  }
  void SelectNext(bool direction);
  TRect TabRect(int index) const;
  int ItemAtPos(TPoint p) const;

  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void Paint(TCanvas& canvas) override;

  TTabSetChangeEvent OnChange;
  TTabSetDrawEvent OnDrawTab;

 private:
  void TabsChanged(TObject*);
  std::unique_ptr<TStringList> tabs_;
  int tabIndex_ = -1;
  TTabSetStyle style_ = tsStandard;
  int firstIndex_ = 0;
};

}  // namespace qz
