// TGSpeedButton: a speed button whose picture comes by number from the
// glyph library instead of being stored with the form.
#pragma once
#include "platform/ui/buttons.h"

namespace qz {

class TGSpeedButton : public TSpeedButton {
  QZ_CLASS(TGSpeedButton)
 public:
  explicit TGSpeedButton(TComponent* owner);

  // 0 = no picture. A number the library does not draw leaves the number
  // as the caption.
  int GlyphIndex() const { return glyphIndex_; }
  void SetGlyphIndex(int n);
  // Kept with the form; nothing more.
  int HintIndex() const { return hintIndex_; }
  void SetHintIndex(int n) { hintIndex_ = n; }

 private:
  int glyphIndex_ = 0;
  int hintIndex_ = 0;
};

}  // namespace qz
