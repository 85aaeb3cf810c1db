// TBitCheckBox: a check box drawn with pictures (one per state, each a
// strip of one or two images: normal and disabled).
#pragma once
#include <memory>

#include "platform/ui/bitmap.h"
#include "platform/ui/stdctrls.h"

namespace qz {

// The caption rectangle of a glyph check box, clipped to the client area.
// imageWidth is the width of one image of the state's picture; textWidth
// leaves out the "&" of an accelerator.
TRect BitCheckBoxTextRect(int clientWidth, int clientHeight, int imageWidth, TAlignment alignment,
                          int textWidth, int textHeight);

class TBitCheckBox : public TCustomControl {
  QZ_CLASS(TBitCheckBox)
 public:
  explicit TBitCheckBox(TComponent* owner);
  ~TBitCheckBox() override;

  // Setting State or Checked repaints only; no event.
  TCheckBoxState State() const { return state_; }
  void SetState(TCheckBoxState s);
  bool Checked() const { return state_ == cbChecked; }
  void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
  bool AllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool v) { allowGrayed_ = v; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);

  // nullptr loads the default picture of the state; otherwise copies.
  TBitmap* CheckedGlyph() const { return glyphs_[cbChecked].get(); }
  void SetCheckedGlyph(TBitmap* bmp) { SetGlyph(cbChecked, bmp); }
  TBitmap* GrayedGlyph() const { return glyphs_[cbGrayed].get(); }
  void SetGrayedGlyph(TBitmap* bmp) { SetGlyph(cbGrayed, bmp); }
  TBitmap* UncheckedGlyph() const { return glyphs_[cbUnchecked].get(); }
  void SetUncheckedGlyph(TBitmap* bmp) { SetGlyph(cbUnchecked, bmp); }
  // Images in each strip, 1..2.
  int CheckedNumGlyphs() const { return numGlyphs_[cbChecked]; }
  void SetCheckedNumGlyphs(int n) { SetNumGlyphs(cbChecked, n); }
  int GrayedNumGlyphs() const { return numGlyphs_[cbGrayed]; }
  void SetGrayedNumGlyphs(int n) { SetNumGlyphs(cbGrayed, n); }
  int UncheckedNumGlyphs() const { return numGlyphs_[cbUnchecked]; }
  void SetUncheckedNumGlyphs(int n) { SetNumGlyphs(cbUnchecked, n); }

  TBitmap* Glyph(TCheckBoxState s) const { return glyphs_[s].get(); }
  void SetGlyph(TCheckBoxState s, TBitmap* bmp);
  int NumGlyphs(TCheckBoxState s) const { return numGlyphs_[s]; }
  void SetNumGlyphs(TCheckBoxState s, int n);

  // unchecked -> grayed (AllowGrayed) or checked; checked -> unchecked;
  // grayed -> checked.
  virtual void Toggle();

  // The current state's image width and the caption rectangle.
  int ImageWidth() const;
  TRect TextRect();
  // Which image of the strip is drawn now (second when disabled and there are two).
  int ImageIndex() const;

  // Toggle, OnClick, then the focus.
  void Click() override;
  bool DialogChar(char ch, TShiftState shift) override;
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;  // space clicks
  void DoEnter() override;
  void DoExit() override;
  void Paint(TCanvas& canvas) override;

 protected:
  void TextChanged() override;
  void FontChanged() override;
  void EnabledChanged() override;

 private:
  std::unique_ptr<TBitmap> glyphs_[3];
  int numGlyphs_[3] = {1, 1, 1};
  TCheckBoxState state_ = cbUnchecked;
  bool allowGrayed_ = false;
  TAlignment alignment_ = taRightJustify;
};

// The selection panel's check box: a TBitCheckBox adding nothing.
class TWexCheckBox : public TBitCheckBox {
  QZ_CLASS(TWexCheckBox)
 public:
  explicit TWexCheckBox(TComponent* owner) : TBitCheckBox(owner) {}
};

}  // namespace qz
