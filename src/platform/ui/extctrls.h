// Panels, radio groups and splitters.
#pragma once
#include <memory>
#include <vector>

#include "platform/ui/stdctrls.h"

namespace qz {

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
const TEnumType& BevelCutType();

class TCustomPanel : public TCustomControl {
  QZ_CLASS(TCustomPanel)
 public:
  explicit TCustomPanel(TComponent* owner);

  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut b) {
    bevelInner_ = b;
    Realign();
    Invalidate();
  }
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut b) {
    bevelOuter_ = b;
    Realign();
    Invalidate();
  }
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int w) {
    bevelWidth_ = std::max(1, w);
    Realign();
    Invalidate();
  }
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int w) {
    borderWidth_ = std::max(0, w);
    Realign();
    Invalidate();
  }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle b) {
    borderStyle_ = b == bsSingle ? bsSingle : bsNone;
    Invalidate();
  }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a) {
    alignment_ = a;
    Invalidate();
  }

  void Paint(TCanvas& canvas) override;

 protected:
  void AlignControls(TRect& rect) override;

 private:
  TBevelCut bevelInner_ = bvNone;
  TBevelCut bevelOuter_ = bvRaised;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TFormBorderStyle borderStyle_ = bsNone;
  TAlignment alignment_ = taCenter;
};

class TPanel : public TCustomPanel {
  QZ_CLASS(TPanel)
 public:
  explicit TPanel(TComponent* owner) : TCustomPanel(owner) {}
};

// A group box of radio buttons, one per item.
class TCustomRadioGroup : public TCustomGroupBox {
  QZ_CLASS(TCustomRadioGroup)
 public:
  explicit TCustomRadioGroup(TComponent* owner);
  ~TCustomRadioGroup() override;

  TStrings* Items() const { return items_.get(); }
  void SetItems(TStrings* items);
  // Clamped to -1 .. Count-1; checks that button; raises OnClick.
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  int Columns() const { return columns_; }
  void SetColumns(int c);  // 1..16
  int ButtonCount() const { return int(buttons_.size()); }
  TButtonControl* Buttons(int index) const { return buttons_.at(size_t(index)); }
  // May the user change the choice (descendants veto).
  virtual bool CanModify() const { return true; }
  // Places the buttons: rows = ceil(count / columns), filled column by column.
  void ArrangeButtons();

 protected:
  // The button of one item; descendants make their own kind.
  virtual TButtonControl* CreateButton();
  void BoundsChanged() override;
  void FontChanged() override;
  void ButtonClicked(TObject* sender);
  void Notification(TComponent* c, TOperation op) override;

 private:
  void ItemsChanged(TObject*);
  void UpdateButtons();
  std::unique_ptr<TStringList> items_;
  std::vector<TButtonControl*> buttons_;
  int itemIndex_ = -1;
  int columns_ = 1;
  bool updating_ = false;
};

// The buttons of a radio group: a click runs only when the group allows changes.
class TGroupButton : public TRadioButton {
  QZ_CLASS(TGroupButton)
 public:
  explicit TGroupButton(TCustomRadioGroup* group);
  void Click() override;
};

class TRadioGroup : public TCustomRadioGroup {
  QZ_CLASS(TRadioGroup)
 public:
  explicit TRadioGroup(TComponent* owner) : TCustomRadioGroup(owner) {}
};

using TCanResizeEvent = TEvent<TObject*, int&, bool&>;

// Drag bar between aligned controls: dragging resizes the control it
// borders.
class TSplitter : public TGraphicControl {
  QZ_CLASS(TSplitter)
 public:
  explicit TSplitter(TComponent* owner);

  int MinSize() const { return minSize_; }
  void SetMinSize(int v) { minSize_ = std::max(1, v); }
  bool Beveled() const { return beveled_; }
  void SetBeveled(bool v) {
    beveled_ = v;
    Invalidate();
  }
  // The control the splitter resizes (the aligned neighbour), or nullptr.
  TControl* FindControl() const;

  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void Paint(TCanvas& canvas) override;

  TNotifyEvent OnMoved;
  TCanResizeEvent OnCanResize;

 private:
  TWeakRef<TControl> target_;
  TPoint down_;
  int startSize_ = 0;
  int minSize_ = 30;
  bool beveled_ = false;
  bool dragging_ = false;
};

}  // namespace qz
