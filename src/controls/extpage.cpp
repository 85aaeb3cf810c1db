/*
 * Draws a page control's tabs itself unless an OnDrawTab handler is set, in which case the base
 * drawing runs instead. The active tab is filled inset by two pixels in the active caption colours
 * with bold text. The other tabs fill their whole rectangle in the inactive colours, with their
 * text two pixels lower.
 */
#include "controls/extpage.h"

#include "platform/ui/canvas.h"

namespace qz {

namespace {
void RegExtPageControl(TClassInfo& ci) {
  TClassBuilder<TExtPageControl>(ci).Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TExtPageControl, TPageControl, RegExtPageControl)

TExtPageControl::TExtPageControl(TComponent* owner) : TPageControl(owner) {
  SetOwnerDraw(true);
}

void TExtPageControl::DrawTab(TCanvas& canvas, int tabIndex, const TRect& rect, bool active) {
  if (OnDrawTab) {
    TPageControl::DrawTab(canvas, tabIndex, rect, active);
    return;
  }
  std::vector<TTabSheet*> tabs = VisibleTabs();
  // tabIndex counts visible tabs only, so it is checked against that list.
  if (tabIndex < 0 || tabIndex >= int(tabs.size())) return;
  TRect r = rect;
  canvas.Font().Assign(Font());
  canvas.Brush().SetStyle(bsSolid);
  if (active) {
    r = TRect{r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2};
    canvas.Brush().SetColor(clActiveCaption);
    canvas.Font().SetColor(clCaptionText);
    canvas.Font().SetStyle(canvas.Font().Style() | fsBold);
  } else {
    canvas.Brush().SetColor(clInactiveCaption);
    canvas.Font().SetColor(clInactiveCaptionText);
    canvas.Font().SetStyle(canvas.Font().Style() & ~fsBold);
  }
  canvas.FillRect(r);
  TRect text = active ? r : TRect{r.Left, r.Top + 2, r.Right, r.Bottom + 2};
  // A clear brush keeps DrawText from painting over the fill.
  canvas.Brush().SetStyle(bsClear);
  DrawText(canvas, tabs[size_t(tabIndex)]->Caption(), text, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
}

}  // namespace qz
