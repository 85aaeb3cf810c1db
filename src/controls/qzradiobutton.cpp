/*
 * Draws a radio button whose caption is painted by the control itself, after the mark, in the
 * control's own font. The left edge of the caption comes from RadioTextIndent and depends on the
 * font size. DialogChar makes an accelerator key focus the button without checking it. The class
 * is registered with a factory, so it can be created by class name.
 */
#include "controls/qzradiobutton.h"

#include <vector>

#include "platform/ui/canvas.h"
#include "platform/ui/form.h"

namespace qz {

namespace {
void RegQzRadioButton(TClassInfo& ci) {
  TClassBuilder<TQzRadioButton>(ci).Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TQzRadioButton, TRadioButton, RegQzRadioButton)

int RadioTextIndent(int size) {
  struct Step {
    int upTo, indent;
  };
  // The first step whose upTo is at least the size gives the indent. Size 16 skips {8,17} and
  // {15,19}, then stops at {17,20}, giving 20. Sizes below 1 or above 80 fall to 44.
  static const Step kSteps[] = {{8, 17},  {15, 19}, {17, 20}, {23, 21}, {29, 23},
                                {35, 25}, {41, 27}, {43, 29}, {60, 31}, {80, 39}};
  if (size < 1) return 44;
  for (const Step& s : kSteps)
    if (size <= s.upTo) return s.indent;
  return 44;
}

bool TQzRadioButton::DialogChar(char ch, TShiftState shift) {
  // The key is claimed only when it is this caption's accelerator and the button can take focus.
  // Otherwise it goes on to other controls.
  if (!IsAccel(ch, Caption()) || !CanFocus()) return false;
  try {
    SetFocus();
  } catch (const EInvalidOperation&) {
    // A hidden form takes no focus.
  }
  // The key counts as handled even when SetFocus threw.
  return true;
}

void TQzRadioButton::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  // The mark as the system draws it.
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(r);
  // This centres a 12-pixel mark vertically. A client height of 20 gives a top of 4.
  int markTop = (r.Height() - 12) / 2;
  // With taLeftJustify the caption sits on the left and the mark is drawn at the right edge.
  bool right = Alignment() == taLeftJustify;
  DrawRadioMark(canvas, right ? r.Right - 12 : 0, markTop, Checked(), Enabled());
  // Then the caption again, in the control's own font.
  int x = right ? r.Left + 4 : r.Left + RadioTextIndent(Font()->Size());
  int fillRight = right ? r.Right - 16 : r.Right + 4;
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetColor(Color());
  canvas.Brush().SetColor(Color());
  // This blanks the caption area in the background colour, 4 pixels beyond the text's left edge
  // and beyond the top and bottom. Without it, the caption the mark drawing left would show
  // through.
  canvas.Rectangle(x - 4, r.Top - 4, fillRight, r.Bottom + 4);
  TRect text{x, r.Top, right ? r.Right - 16 : r.Right, r.Bottom};
  DrawMarkCaption(canvas, *this, Caption(), text, Focused());
}

}  // namespace qz
