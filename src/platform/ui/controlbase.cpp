/*
 * Implements the painting and focus helpers shared by the standard controls, and the enumeration
 * descriptors their properties use. Every drawing helper starts with UseControlFont, so text is
 * drawn in the control's own font and colour on a clear brush. DrawMarkCaption builds on
 * DrawControlText, which builds on UseControlFont.
 */
#include "platform/ui/controlbase.h"

namespace qz {

// The names are listed in the order of the enum's values, so a name's position in the list is its
// value.
const TEnumType& AlignmentType() {
  static const TEnumType t{"TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"}};
  return t;
}
const TEnumType& TextLayoutType() {
  static const TEnumType t{"TTextLayout", {"tlTop", "tlCenter", "tlBottom"}};
  return t;
}
const TEnumType& BorderStyleType() {
  static const TEnumType t{"TBorderStyle", {"bsNone", "bsSingle"}};
  return t;
}

namespace {
void RegNothing(TClassInfo&) {}
}  // namespace

QZ_IMPLEMENT_CLASS(TGraphicControl, TControl, RegNothing)
QZ_IMPLEMENT_CLASS(TCustomControl, TWinControl, RegNothing)

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {}
TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {}

// A clear brush draws the text without filling its background, leaving whatever the caller painted
// under it.
void UseControlFont(TCanvas& canvas, const TControl& control) {
  canvas.Font().Assign(control.Font());
  canvas.Brush().SetColor(control.Color());
  canvas.Brush().SetStyle(bsClear);
}

void DrawControlText(TCanvas& canvas, const TControl& control, const std::string& text, TRect r,
                     uint32_t flags) {
  UseControlFont(canvas, control);
  if (control.Enabled()) {
    DrawText(canvas, text, r, flags);
    return;
  }
  // A disabled control's text is drawn twice: first in the highlight colour one pixel right and
  // down, then in the shadow colour at r. The shadow pass goes on top, which gives the embossed
  // look.
  TRect shifted{r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
  canvas.Font().SetColor(clBtnHighlight);
  DrawText(canvas, text, shifted, flags);
  canvas.Font().SetColor(clBtnShadow);
  DrawText(canvas, text, r, flags);
}

void DrawMarkCaption(TCanvas& canvas, const TControl& control, const std::string& caption, TRect r,
                     bool focused) {
  DrawControlText(canvas, control, caption, r, DT_SINGLELINE | DT_VCENTER);
  if (!focused) return;
  TRect calc = r;
  UseControlFont(canvas, control);
  // DT_CALCRECT only measures the caption into calc and draws nothing. The focus rectangle is then
  // centred on the client height: a client 17 high with 13-pixel text gives top 2.
  DrawText(canvas, caption, calc, DT_SINGLELINE | DT_CALCRECT);
  int top = (control.ClientRect().Height() - calc.Height()) / 2;
  canvas.DrawFocusRect(TRect{r.Left - 1, top - 1, r.Left + calc.Width() + 1, top + calc.Height() + 1});
}

bool TryFocus(TWinControl* control) {
  if (!control) return false;
  if (control->Focused()) return true;
  if (!control->CanFocus() || !control->Showing()) return false;
  // The weak reference shows whether the control still exists after SetFocus before Focused is
  // asked of it.
  TWeakRef<TWinControl> keep(control);
  control->SetFocus();
  return keep && keep->Focused();
}

int FontTextHeight(const TFont& font) {
  // The sample has an ascender and a descender, so the measured height covers both.
  return MeasureText(font, "Wg").cy;
}

}  // namespace qz
