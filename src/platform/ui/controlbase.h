// Bases of the standard controls: graphic (non-windowed) and custom-drawn
// windowed controls, and the small enumerations they share.
#pragma once
#include <string>

#include "platform/ui/canvas.h"
#include "platform/ui/control.h"
#include "platform/ui/form.h"

namespace qz {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

const TEnumType& AlignmentType();   // TAlignment
const TEnumType& TextLayoutType();  // TTextLayout
// TBorderStyle of edits and panels: bsNone, bsSingle (the form's values 0 and 1).
const TEnumType& BorderStyleType();

// A control without a window of its own: painted by its parent.
class TGraphicControl : public TControl {
  QZ_CLASS(TGraphicControl)
 public:
  explicit TGraphicControl(TComponent* owner);
};

// A windowed control that paints itself.
class TCustomControl : public TWinControl {
  QZ_CLASS(TCustomControl)
 public:
  explicit TCustomControl(TComponent* owner);
};

// Shared painting helpers of the classic look.
// Prepares the canvas font and brush from a control.
void UseControlFont(TCanvas& canvas, const TControl& control);
// Text as the platform draws it for a control: greyed and embossed when the
// control is disabled.
void DrawControlText(TCanvas& canvas, const TControl& control, const std::string& text, TRect r,
                     uint32_t flags);
// The caption beside a check or radio mark: one line, centred vertically in
// r; when the control has the focus, the focus rectangle around the text.
void DrawMarkCaption(TCanvas& canvas, const TControl& control, const std::string& caption, TRect r,
                     bool focused);
// Focuses a control when it can take the focus now (shown, enabled);
// true when it then holds the focus. Never raises.
bool TryFocus(TWinControl* control);

// The height of one line of text in a font.
int FontTextHeight(const TFont& font);

}  // namespace qz
