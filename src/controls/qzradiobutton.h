// TQzRadioButton: a radio button that paints its caption itself, with its
// own font, after the classic mark. An accelerator only focuses it, and a
// check unchecks only the TQzRadioButtons beside it.
#pragma once
#include "platform/ui/stdctrls.h"

namespace qz {

// Where the caption starts, by font size in points.
int RadioTextIndent(int fontSize);

class TQzRadioButton : public TRadioButton {
  QZ_CLASS(TQzRadioButton)
 public:
  explicit TQzRadioButton(TComponent* owner) : TRadioButton(owner) {}

  // Checking unchecks the other TQzRadioButtons of the same parent, then
  // raises OnClick (unless clicks are suppressed).
  void SetChecked(bool v) override { SetCheckedAmong<TQzRadioButton>(v); }
  bool DialogChar(char ch, TShiftState shift) override;
  void Paint(TCanvas& canvas) override;

 protected:
  void EnabledChanged() override { Invalidate(); }
};

}  // namespace qz
