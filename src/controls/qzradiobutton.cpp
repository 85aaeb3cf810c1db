#include "controls/qzradiobutton.h"

#include <vector>

#include "platform/ui/canvas.h"
#include "platform/ui/form.h"

namespace qz {

namespace {
void RegQzRadioButton(TClassInfo& ci) {
  TClassBuilder<TQzRadioButton>(ci)
      .Bool("Checked", &TQzRadioButton::Checked, &TQzRadioButton::SetChecked)
      .Enum("Alignment", &TQzRadioButton::Alignment, &TQzRadioButton::SetAlignment, AlignmentType())
      .Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TQzRadioButton, TButtonControl, RegQzRadioButton)

int RadioTextIndent(int size) {
  struct Step {
    int upTo, indent;
  };
  static const Step kSteps[] = {{8, 17},  {15, 19}, {17, 20}, {23, 21}, {29, 23},
                                {35, 25}, {41, 27}, {43, 29}, {60, 31}, {80, 39}};
  if (size < 1) return 44;
  for (const Step& s : kSteps)
    if (size <= s.upTo) return s.indent;
  return 44;
}

TQzRadioButton::TQzRadioButton(TComponent* owner) : TButtonControl(owner) {
  SetBounds(0, 0, 113, 17);
  SetTabStop(false);
}

void TQzRadioButton::SetChecked(bool v) {
  SetRadioChecked<TQzRadioButton>(checked_, v);
}

void TQzRadioButton::SetAlignment(TAlignment a) {
  a = a == taLeftJustify ? taLeftJustify : taRightJustify;
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

void TQzRadioButton::Click() {
  SetChecked(true);
}

bool TQzRadioButton::DialogChar(char ch, TShiftState shift) {
  if (!IsAccel(ch, Caption()) || !CanFocus()) return false;
  try {
    SetFocus();
  } catch (const EInvalidOperation&) {
    // A hidden form takes no focus.
  }
  return true;
}

void TQzRadioButton::DefaultKeyDown(uint16_t key, TShiftState shift) {
  if (key == VK_SPACE && shift == 0) SetChecked(true);
}

void TQzRadioButton::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  // The mark as the system draws it.
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(r);
  int markTop = (r.Height() - 12) / 2;
  bool right = alignment_ == taLeftJustify;
  DrawRadioMark(canvas, right ? r.Right - 12 : 0, markTop, checked_, Enabled());
  // Then the caption again, in the control's own font.
  int x = right ? r.Left + 4 : r.Left + RadioTextIndent(Font()->Size());
  int fillRight = right ? r.Right - 16 : r.Right + 4;
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetColor(Color());
  canvas.Brush().SetColor(Color());
  canvas.Rectangle(x - 4, r.Top - 4, fillRight, r.Bottom + 4);
  TRect text{x, r.Top, right ? r.Right - 16 : r.Right, r.Bottom};
  DrawMarkCaption(canvas, *this, Caption(), text, Focused());
}

}  // namespace qz
