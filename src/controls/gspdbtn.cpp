/*
 * Loads a speed button's picture by number from the glyph library, and shows the number as the
 * caption whenever no picture gets loaded.
 */
#include "controls/gspdbtn.h"

#include <exception>
#include <string>

#include "controls/glyphlib.h"
#include "platform/ui/dialogs.h"

namespace qz {

namespace {
void RegGSpeedButton(TClassInfo& ci) {
  TClassBuilder<TGSpeedButton>(ci)
      .Int("GlyphIndex", &TGSpeedButton::GlyphIndex, &TGSpeedButton::SetGlyphIndex)
      .Int("HintIndex", &TGSpeedButton::HintIndex, &TGSpeedButton::SetHintIndex)
      .Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TGSpeedButton, TSpeedButton, RegGSpeedButton)

TGSpeedButton::TGSpeedButton(TComponent* owner) : TSpeedButton(owner) {
  SetFlat(true);
}

void TGSpeedButton::SetGlyphIndex(int n) {
  if (n == glyphIndex_) return;
  glyphIndex_ = n;
  // Without a picture the button shows its number.
  SetCaption(std::to_string(n));
  try {
    TGlyphLibrary lib = GlyphLibrary();
    // A number out of range, 0 included, clears the picture and keeps the number as the caption.
    if (n <= 0 || n > lib.MaxBmpID()) {
      SetGlyph(nullptr);
      return;
    }
    if (LoadGlyph(Glyph(), n)) {
      SetCaption("");
      TBitmap* g = Glyph();
      // One image for each square of the strip: a 76 x 19 picture gives 4 images.
      if (g->Height() > 0) SetNumGlyphs(g->Width() / g->Height());
    }
    Invalidate();
  } catch (const std::exception&) {
    MessageDlg("读取 BMP 发生错误", mtError, DlgBtn(mbOK));
  } catch (...) {
    MessageDlg("读取 BMP 发生错误", mtError, DlgBtn(mbOK));
  }
}

}  // namespace qz
