// TQzRadioButton: a radio button that paints its caption itself, with its
// own font, after the classic mark.
#pragma once
#include "platform/ui/stdctrls.h"

namespace qz {

// Where the caption starts, by font size in points.
int RadioTextIndent(int fontSize);

class TQzRadioButton : public TButtonControl {
  QZ_CLASS(TQzRadioButton)
 public:
  explicit TQzRadioButton(TComponent* owner);

  bool Checked() const override { return checked_; }
  // Checking unchecks the other TQzRadioButtons of the same parent, then
  // raises OnClick (unless clicks are suppressed).
  void SetChecked(bool v) override;
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);

  void Click() override;
  bool DialogChar(char ch, TShiftState shift) override;
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;
  void Paint(TCanvas& canvas) override;

 protected:
  void EnabledChanged() override { Invalidate(); }

 private:
  bool checked_ = false;
  TAlignment alignment_ = taRightJustify;
};

}  // namespace qz
