/*
 * Implements the spin edit, an integer edit whose text is its value. Value parses the text on
 * every call and clamps it through CheckValue. SetValue writes the clamped number back as text, so
 * UpClick, DownClick, the arrow keys and presses on the right-hand buttons all pass through that
 * one clamp. Typing is limited to single digits, signs and backspace. Leaving the control rewrites
 * any text that is not an in-range number.
 */
#include "platform/ui/spin.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/identtables.h"

namespace qz {

namespace {
// Registers the five streamable properties; the three integer ones are typed LongInt for the
// property system.
void RegSpin(TClassInfo& ci) {
  TClassBuilder<TSpinEdit>(ci)
      .Int("MinValue", &TSpinEdit::MinValue, &TSpinEdit::SetMinValue, "LongInt")
      .Int("MaxValue", &TSpinEdit::MaxValue, &TSpinEdit::SetMaxValue, "LongInt")
      .Int("Increment", &TSpinEdit::Increment, &TSpinEdit::SetIncrement, "LongInt")
      .Int("Value", &TSpinEdit::Value, &TSpinEdit::SetValue, "LongInt")
      .Bool("EditorEnabled", &TSpinEdit::EditorEnabled, &TSpinEdit::SetEditorEnabled)
      .Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TSpinEdit, TCustomEdit, RegSpin)

TSpinEdit::TSpinEdit(TComponent* owner) : TCustomEdit(owner) {
  SetBounds(0, 0, 121, 22);
  // The text starts as "0", so Value reads 0 before anything is set and is then clamped into
  // whatever range is given.
  SetText("0");
}

// The bounds are taken in either order: with MinValue 10 and MaxValue 1, 15 clamps to 10 and -3
// clamps to 1. Equal bounds, including the default 0 and 0, leave v untouched.
int TSpinEdit::CheckValue(int v) const {
  if (maxValue_ != minValue_)
    v = std::clamp(v, std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));
  return v;
}

int TSpinEdit::Value() const {
  int64_t v = 0;
  // An unreadable text counts as MinValue before the clamp, so with MinValue 5 and MaxValue 9 an
  // empty text reads 5.
  if (!TryStrToInt(GetText(), v)) v = minValue_;
  return CheckValue(int(v));
}

void TSpinEdit::SetValue(int v) {
  SetText(std::to_string(CheckValue(v)));
}

void TSpinEdit::DefaultKeyDown(uint16_t key, TShiftState shift) {
  // A read-only spin edit ignores every key here, including the caret keys that the base edit
  // would otherwise handle.
  if (ReadOnly()) return;
  if (key == VK_UP)
    UpClick();
  else if (key == VK_DOWN)
    DownClick();
  else
    TCustomEdit::DefaultKeyDown(key, shift);
}

void TSpinEdit::DefaultChar(const std::string& ch) {
  // When the editor is disabled, typed characters never reach the edit, but the arrow keys and the
  // buttons still change the value.
  if (!editorEnabled_) return;
  // Only what can make a number: digits, signs, and editing keys.
  if (ch.size() == 1) {
    unsigned char c = (unsigned char)ch[0];
    // The byte is cast to unsigned char so isdigit gets a valid argument for bytes above 127.
    // Multi-byte input is rejected below, so a double-byte character can never start.
    if (!(std::isdigit(c) || c == '+' || c == '-' || c == '\b')) return;
  } else {
    return;
  }
  TCustomEdit::DefaultChar(ch);
}

void TSpinEdit::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // The buttons take the right 15 pixels: the upper half counts up.
  if (button == mbLeft && x >= Width() - 17 && !ReadOnly()) {
    // Half the height splits the two buttons: with Height 22, y from 0 to 10 counts up and y from
    // 11 to 21 counts down.
    if (y < Height() / 2)
      UpClick();
    else
      DownClick();
  }
  // The base MouseDown runs after the step, even when the press landed on a button.
  TCustomEdit::MouseDown(button, shift, x, y);
}

void TSpinEdit::DoExit() {
  // The platform puts a value back when the text left is not a number.
  int64_t v = 0;
  // Rewrites the text when it does not parse or lies outside the range. With range 1..10, "25"
  // becomes "10" and "abc" becomes "1", because Value falls back to MinValue.
  if (!TryStrToInt(GetText(), v) || CheckValue(int(v)) != v) SetValue(Value());
  TCustomEdit::DoExit();
}

void TSpinEdit::Paint(TCanvas& canvas) {
  TCustomEdit::Paint(canvas);
  // Both button rectangles lie in the same strip from Width - 17 that MouseDown tests, and they
  // are split at half height.
  TRect up{Width() - 17, 2, Width() - 2, Height() / 2};
  TRect down{Width() - 17, Height() / 2, Width() - 2, Height() - 2};
  for (int k = 0; k < 2; ++k) {
    TRect b = k == 0 ? up : down;
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect(b);
    DrawEdgeRaised(canvas, b);
    int cx = (b.Left + b.Right) / 2, cy = (b.Top + b.Bottom) / 2;
    canvas.Brush().SetColor(Enabled() ? clBtnText : clGrayText);
    // Each arrow is three rows, 1, 3 and 5 pixels wide and centred on cx. The up arrow widens
    // downward from cy - 1, so its point is on top. The down arrow widens upward from cy + 1, so
    // its point is at the bottom.
    for (int i = 0; i < 3; ++i) {
      int row = k == 0 ? cy - 1 + i : cy + 1 - i;
      canvas.FillRect(TRect{cx - i, row, cx + i + 1, row + 1});
    }
  }
}

}  // namespace qz
