/*
 * Implements a check box that draws one bitmap glyph per state (unchecked, checked, grayed) beside
 * its caption, and registers its published properties with the class system. Setters store the
 * value and invalidate; Paint then fills the background, draws the caption (etched when disabled),
 * adds a focus rectangle, and finally draws the glyph frame for the current state. Mouse clicks,
 * the space key and the caption's accelerator all change state through NextCheckBoxState. A glyph
 * bitmap may be a strip of two frames, where the second frame is drawn while the control is
 * disabled.
 */
#include "controls/btchkbox.h"

#include <algorithm>

#include "controls/glyphlib.h"
#include "platform/ui/canvas.h"

namespace qz {

namespace {
void RegBitCheckBox(TClassInfo& ci) {
  PublishCaption(ci);
  TClassBuilder<TBitCheckBox>(ci)
      .Enum("State", &TBitCheckBox::State, &TBitCheckBox::SetState, CheckBoxStateType())
      .Bool("Checked", &TBitCheckBox::Checked, &TBitCheckBox::SetChecked)
      .Bool("AllowGrayed", &TBitCheckBox::AllowGrayed, &TBitCheckBox::SetAllowGrayed)
      .Enum("Alignment", &TBitCheckBox::Alignment, &TBitCheckBox::SetAlignment, AlignmentType())
      .Obj("CheckedGlyph", &TBitCheckBox::CheckedGlyph, &TBitCheckBox::SetCheckedGlyph, "TBitmap")
      .Obj("GrayedGlyph", &TBitCheckBox::GrayedGlyph, &TBitCheckBox::SetGrayedGlyph, "TBitmap")
      .Obj("UncheckedGlyph", &TBitCheckBox::UncheckedGlyph, &TBitCheckBox::SetUncheckedGlyph, "TBitmap")
      .Int("CheckedNumGlyphs", &TBitCheckBox::CheckedNumGlyphs, &TBitCheckBox::SetCheckedNumGlyphs,
           "TNumGlyphs")
      .Int("GrayedNumGlyphs", &TBitCheckBox::GrayedNumGlyphs, &TBitCheckBox::SetGrayedNumGlyphs, "TNumGlyphs")
      .Int("UncheckedNumGlyphs", &TBitCheckBox::UncheckedNumGlyphs, &TBitCheckBox::SetUncheckedNumGlyphs,
           "TNumGlyphs")
      .Factory();
}
void RegWexCheckBox(TClassInfo& ci) {
  TClassBuilder<TWexCheckBox>(ci).Factory();
}

// Indexed by state value. The constructor passes 0, 1 and 2 as TCheckBoxState, so this order must
// match the enum.
const int kDefaultPicture[3] = {kGlyphUnchecked, kGlyphChecked, kGlyphGrayed};
}  // namespace

QZ_IMPLEMENT_CLASS(TBitCheckBox, TCustomControl, RegBitCheckBox)
QZ_IMPLEMENT_CLASS(TWexCheckBox, TBitCheckBox, RegWexCheckBox)

TRect BitCheckBoxTextRect(int clientWidth, int clientHeight, int imageWidth, TAlignment alignment,
                          int textWidth, int textHeight) {
  TRect r;
  // Right-justified text sits after an image drawn at x 0, with a 4-pixel gap. Example: client
  // 97x17, image 13, text 50x13 gives Left 17, Right 67, Top (17-13)/2-2 = 0, Bottom 16, all
  // within the client area.
  r.Left = alignment == taRightJustify ? imageWidth + 4 : 1;
  r.Right = r.Left + textWidth;
  r.Top = (clientHeight - textHeight) / 2 - 2;
  r.Bottom = r.Top + textHeight + 3;
  r.Left = std::clamp(r.Left, 0, clientWidth);
  r.Right = std::clamp(r.Right, 0, clientWidth);
  r.Top = std::clamp(r.Top, 0, clientHeight);
  r.Bottom = std::clamp(r.Bottom, 0, clientHeight);
  return r;
}

TBitCheckBox::TBitCheckBox(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 97, 17);
  SetTabStop(true);
  SetParentColor(true);
  // Every state gets a bitmap here, and SetGlyph always stores a new one. ImageWidth and Paint
  // dereference glyphs_[state_] without a null check and rely on this.
  for (int s = 0; s < 3; ++s) SetGlyph(TCheckBoxState(s), nullptr);
}

TBitCheckBox::~TBitCheckBox() = default;

void TBitCheckBox::SetState(TCheckBoxState s) {
  if (s == state_) return;
  state_ = s;
  Invalidate();
}

void TBitCheckBox::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

void TBitCheckBox::SetGlyph(TCheckBoxState s, TBitmap* bmp) {
  auto fresh = std::make_unique<TBitmap>();
  if (bmp) {
    fresh->Assign(*bmp);
  } else {
    // The default picture of the state; none when the library lacks it.
    try {
      // Any failure to load the default picture leaves an empty bitmap, which ImageWidth reports
      // as width 0, so no image is drawn.
      if (!LoadGlyph(fresh.get(), kDefaultPicture[s])) fresh->Clear();
    } catch (...) {
      fresh->Clear();
    }
  }
  int w = fresh->Width(), h = fresh->Height();
  // The frame count changes only when the width is an exact multiple of the height. A 26x13 bitmap
  // gives 2 frames, 39x13 clamps to 2, and 20x13 keeps the previous count.
  if (h > 0 && w > 0 && w % h == 0) numGlyphs_[s] = std::clamp(w / h, 1, 2);
  glyphs_[s] = std::move(fresh);
  Invalidate();
}

void TBitCheckBox::SetNumGlyphs(TCheckBoxState s, int n) {
  numGlyphs_[s] = std::clamp(n, 1, 2);
  Invalidate();
}

void TBitCheckBox::Toggle() {
  SetState(NextCheckBoxState(state_, allowGrayed_));
}

int TBitCheckBox::ImageWidth() const {
  const TBitmap* g = glyphs_[state_].get();
  return g->Empty() ? 0 : g->Width() / numGlyphs_[state_];
}

int TBitCheckBox::ImageIndex() const {
  // The second frame is used only while disabled, and only for a two-frame strip.
  return !Enabled() && numGlyphs_[state_] == 2 ? 1 : 0;
}

TRect TBitCheckBox::TextRect() {
  std::string caption = Caption();
  TSize size = MeasureText(*Font(), caption);
  int tw = size.cx;
  // Takes off the width of one '&', since DrawText shows the accelerator marker as an underline,
  // not as a character.
  if (caption.find('&') != std::string::npos) tw -= MeasureText(*Font(), "&").cx;
  // An empty caption still gets a text height, so the focus rectangle keeps its height.
  if (caption.empty()) size.cy = FontTextHeight(*Font());
  return BitCheckBoxTextRect(ClientWidth(), ClientHeight(), ImageWidth(), alignment_, std::max(tw, 0),
                             size.cy);
}

void TBitCheckBox::Click() {
  // Click handlers called through TCustomControl::Click may destroy this control, so the weak
  // reference is checked before focusing.
  TWeakRef<TBitCheckBox> self(this);
  Toggle();
  TCustomControl::Click();
  if (!self || !CanFocus()) return;
  try {
    SetFocus();
  } catch (const EInvalidOperation&) {
    // Hidden form: the box stays unfocused.
  }
}

bool TBitCheckBox::DialogChar(char ch, TShiftState shift) {
  if (!IsAccel(ch, Caption()) || !CanFocus()) return false;
  TWeakRef<TBitCheckBox> self(this);
  try {
    SetFocus();
  } catch (const EInvalidOperation&) {
    // The accelerator counts as handled even when focus could not be set, but the box is not
    // toggled.
    return true;
  }
  // Toggles only if focus really arrived and the control survived SetFocus.
  if (self && Focused()) Toggle();
  return true;
}

void TBitCheckBox::DefaultKeyDown(uint16_t key, TShiftState shift) {
  if (key == VK_SPACE && shift == 0) Click();
}

void TBitCheckBox::DoEnter() {
  TCustomControl::DoEnter();
  // Repaints so the focus rectangle appears or disappears.
  Invalidate();
}

void TBitCheckBox::DoExit() {
  TCustomControl::DoExit();
  Invalidate();
}

void TBitCheckBox::TextChanged() {
  Invalidate();
}

void TBitCheckBox::FontChanged() {
  TCustomControl::FontChanged();
  Invalidate();
}

void TBitCheckBox::EnabledChanged() {
  Invalidate();
}

void TBitCheckBox::Paint(TCanvas& canvas) {
  TRect client = ClientRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(client);

  TRect tr = TextRect();
  std::string caption = Caption();
  UseControlFont(canvas, *this);
  uint32_t flags = DT_SINGLELINE | DT_VCENTER;
  if (Enabled()) {
    TRect r = tr;
    DrawText(canvas, caption, r, flags);
  } else {
    // Draws a highlight copy one pixel down and right, then gray text on top, which gives an
    // etched look.
    if (Ctl3D()) {
      TRect r{tr.Left + 1, tr.Top + 1, tr.Right + 1, tr.Bottom + 1};
      canvas.Font().SetColor(clBtnHighlight);
      DrawText(canvas, caption, r, flags);
    }
    TRect r = tr;
    canvas.Font().SetColor(clGrayText);
    DrawText(canvas, caption, r, flags);
  }
  if (Focused()) {
    // The text rectangle grown by one pixel, clipped to the client area.
    TRect f{std::max(tr.Left - 1, 0), std::max(tr.Top - 1, 0), std::min(tr.Right + 1, client.Right),
            std::min(tr.Bottom + 1, client.Bottom)};
    canvas.DrawFocusRect(f);
  }

  TBitmap& g = *glyphs_[state_];
  int w = ImageWidth();
  if (w <= 0) return;
  int x = alignment_ == taLeftJustify ? client.Width() - w : 0;
  int y = (client.Height() - g.Height()) / 2;
  int index = ImageIndex();
  // Selects frame `index` from the strip. For example, a disabled 26x13 strip copies source
  // columns 13 to 26.
  canvas.DrawTransparent(x, y, g, TRect{index * w, 0, index * w + w, g.Height()}, g.TransparentColor());
}

}  // namespace qz
