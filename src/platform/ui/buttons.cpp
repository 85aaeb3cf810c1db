/*
 * Implements the glyph buttons: TButtonGlyph holds a strip bitmap of up to four equal images and
 * picks one by button state, DrawButtonContent lays a glyph and caption out on a face rectangle,
 * and TBitBtn and TSpeedButton paint through both. TSpeedButton adds group behaviour: buttons
 * under one parent that share a nonzero GroupIndex act like radio buttons with at most one down,
 * and AllowAllUp is copied across the group. The enum types and class registrations make the
 * published properties available by name.
 */
#include "platform/ui/buttons.h"

#include <algorithm>

namespace qz {

const TEnumType& ButtonLayoutType() {
  // The names are listed in enum order; the function-local static is built once on first use.
  static const TEnumType t{"TButtonLayout", {"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"}};
  return t;
}
const TEnumType& BitBtnKindType() {
  static const TEnumType t{"TBitBtnKind",
                           {"bkCustom", "bkOK", "bkCancel", "bkHelp", "bkYes", "bkNo", "bkClose", "bkAbort",
                            "bkRetry", "bkIgnore", "bkAll"}};
  return t;
}

namespace {
void RegBitBtn(TClassInfo& ci) {
  TClassBuilder<TBitBtn>(ci)
      .Obj("Glyph", &TBitBtn::Glyph, &TBitBtn::SetGlyph, "TBitmap")
      .Int("NumGlyphs", &TBitBtn::NumGlyphs, &TBitBtn::SetNumGlyphs, "TNumGlyphs")
      .Enum("Kind", &TBitBtn::Kind, &TBitBtn::SetKind, BitBtnKindType())
      .Enum("Layout", &TBitBtn::Layout, &TBitBtn::SetLayout, ButtonLayoutType())
      .Int("Margin", &TBitBtn::Margin, &TBitBtn::SetMargin)
      .Int("Spacing", &TBitBtn::Spacing, &TBitBtn::SetSpacing)
      .Factory();
}
void RegSpeedButton(TClassInfo& ci) {
  PublishCaption(ci);
  TClassBuilder<TSpeedButton>(ci)
      .Obj("Glyph", &TSpeedButton::Glyph, &TSpeedButton::SetGlyph, "TBitmap")
      .Int("NumGlyphs", &TSpeedButton::NumGlyphs, &TSpeedButton::SetNumGlyphs, "TNumGlyphs")
      .Bool("Down", &TSpeedButton::Down, &TSpeedButton::SetDown)
      .Int("GroupIndex", &TSpeedButton::GroupIndex, &TSpeedButton::SetGroupIndex)
      .Bool("AllowAllUp", &TSpeedButton::AllowAllUp, &TSpeedButton::SetAllowAllUp)
      .Bool("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat)
      .Bool("Transparent", &TSpeedButton::Transparent, &TSpeedButton::SetTransparent)
      .Enum("Layout", &TSpeedButton::Layout, &TSpeedButton::SetLayout, ButtonLayoutType())
      .Int("Margin", &TSpeedButton::Margin, &TSpeedButton::SetMargin)
      .Int("Spacing", &TSpeedButton::Spacing, &TSpeedButton::SetSpacing)
      .Factory();
}
}  // namespace

QZ_IMPLEMENT_CLASS(TBitBtn, TButton, RegBitBtn)
QZ_IMPLEMENT_CLASS(TSpeedButton, TGraphicControl, RegSpeedButton)

// ---- TButtonGlyph ----------------------------------------------------------

TButtonGlyph::TButtonGlyph() : glyph_(new TBitmap) {
  // Every change to the glyph bitmap (Assign, loading, resizing) recounts the images through this
  // hook.
  glyph_->SetOnChange([this] { GlyphChanged(); });
}

void TButtonGlyph::SetGlyph(TBitmap* source) {
  // The source's pixels and settings are copied into the glyph's own bitmap; null clears it.
  if (source)
    glyph_->Assign(*source);
  else
    glyph_->Assign(static_cast<const TPersistent*>(nullptr));
}

void TButtonGlyph::GlyphChanged() {
  int w = glyph_->Width(), h = glyph_->Height();
  // The image count is derived only from an exact width multiple. Example: 64x16 gives 4, 80x16
  // gives 5, which falls back to 1, and 30x16 keeps the old count; an empty bitmap gives 0 and
  // keeps it too.
  if (h > 0 && w % h == 0) {
    int n = w / h;
    if (n > 4) n = 1;
    if (n >= 1) numGlyphs_ = n;
  }
  if (OnChange) OnChange();
}

void TButtonGlyph::SetNumGlyphs(int n) {
  // Example: 7 becomes 4 and 0 becomes 1, so ImageWidth never divides by zero.
  numGlyphs_ = std::clamp(n, 1, 4);
  if (OnChange) OnChange();
}

int TButtonGlyph::ImageWidth() const {
  return glyph_->Empty() ? 0 : glyph_->Width() / numGlyphs_;
}
int TButtonGlyph::ImageHeight() const {
  return glyph_->Empty() ? 0 : glyph_->Height();
}

void TButtonGlyph::Draw(TCanvas& canvas, int x, int y, TButtonState state) const {
  if (glyph_->Empty()) return;
  int w = ImageWidth();
  if (w <= 0) return;
  int index = 0;
  // A state whose image the strip lacks falls back to image 0.
  if (state == bsDisabled && numGlyphs_ > 1)
    index = 1;
  else if (state == bsDown && numGlyphs_ > 2)
    index = 2;
  else if (state == bsExclusive && numGlyphs_ > 3)
    index = 3;
  // The transparent colour comes from the bottom-left pixel of the whole strip, not of the chosen
  // image.
  TColor transparent = glyph_->GetPixel(0, glyph_->Height() - 1);
  TRect src{index * w, 0, index * w + w, glyph_->Height()};
  // A disabled button with one image gets an embossed version of that image instead.
  if (state == bsDisabled && numGlyphs_ == 1) {
    DrawEmbossed(canvas, x, y, *glyph_, src, transparent);
    return;
  }
  canvas.DrawTransparent(x, y, *glyph_, src, transparent);
}

void DrawEmbossed(TCanvas& canvas, int x, int y, TBitmap& bmp, const TRect& src, TColor transparent) {
  // Dark pixels of the picture become a white shape offset by one pixel
  // with a grey shape over it.
  for (int pass = 0; pass < 2; ++pass) {
    // The highlight pass offset by (1, 1) is drawn first so the shadow pass lies on top of it.
    TColor c = pass == 0 ? clBtnHighlight : clBtnShadow;
    int off = pass == 0 ? 1 : 0;
    for (int j = src.Top; j < src.Bottom; ++j)
      for (int i = src.Left; i < src.Right; ++i) {
        int32_t p = bmp.GetPixel(i, j);
        if (p < 0 || p == transparent) continue;
        uint32_t rgb = uint32_t(p);
        // Dark means a channel sum under 384. Example: (100,100,100) sums to 300 and is drawn,
        // (200,200,200) to 600 and is skipped.
        if (GetRValue(rgb) + GetGValue(rgb) + GetBValue(rgb) >= 384) continue;
        canvas.SetPixel(x + i - src.Left + off, y + j - src.Top + off, c);
      }
  }
}

TRect DrawButtonContent(TCanvas& canvas, const TControl& button, const TButtonGlyph& glyph, const TRect& face,
                        TButtonLayout layout, int margin, int spacing, TButtonState state,
                        bool pressedOffset) {
  UseControlFont(canvas, button);
  TRect calc{0, 0, 0, 0};
  std::string caption = button.Caption();
  if (!caption.empty()) DrawText(canvas, caption, calc, DT_SINGLELINE | DT_CALCRECT);
  int gw = glyph.ImageWidth(), gh = glyph.ImageHeight();
  int tw = calc.Width(), th = calc.Height();
  bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;
  // The spacing counts only when both a glyph and a caption are there.
  int gap = (gw > 0 && tw > 0) ? spacing : 0;
  int total = horizontal ? gw + gap + tw : gh + gap + th;
  int extent = horizontal ? face.Width() : face.Height();
  // A negative margin centres the block. Example: face width 71, glyph 16, caption 30, spacing 4
  // gives total 50 and start (71 - 50) / 2 = 10.
  int start = margin < 0 ? (extent - total) / 2 : margin;
  int off = pressedOffset ? 1 : 0;
  int gx, gy, tx, ty;
  if (horizontal) {
    gy = face.Top + (face.Height() - gh) / 2;
    ty = face.Top + (face.Height() - th) / 2;
    if (layout == blGlyphLeft) {
      gx = face.Left + start;
      tx = gx + gw + gap;
    } else {
      tx = face.Left + start;
      gx = tx + tw + gap;
    }
  } else {
    gx = face.Left + (face.Width() - gw) / 2;
    tx = face.Left + (face.Width() - tw) / 2;
    if (layout == blGlyphTop) {
      gy = face.Top + start;
      ty = gy + gh + gap;
    } else {
      ty = face.Top + start;
      gy = ty + th + gap;
    }
  }
  glyph.Draw(canvas, gx + off, gy + off, state);
  TRect tr{tx + off, ty + off, tx + tw + off, ty + th + off};
  if (!caption.empty()) DrawControlText(canvas, button, caption, tr, DT_SINGLELINE | DT_NOCLIP);
  // The text rectangle is returned so callers can place the focus rectangle around the caption.
  return tr;
}

// ---- TBitBtn ---------------------------------------------------------------

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner) {
  glyph_.OnChange = [this] { Invalidate(); };
}

void TBitBtn::SetKind(TBitBtnKind k) {
  kind_ = k;
  struct KindInfo {
    const char* caption;
    TModalResult result;
  };
  // The table is indexed by the kind's value, so its order must match BitBtnKindType.
  static const KindInfo kInfo[] = {{"", mrNone},          {"OK", mrOk},       {"Cancel", mrCancel},
                                   {"&Help", mrNone},     {"&Yes", mrYes},    {"&No", mrNo},
                                   {"&Close", mrNone},    {"Abort", mrAbort}, {"&Retry", mrRetry},
                                   {"&Ignore", mrIgnore}, {"&All", mrAll}};
  // bkCustom leaves caption and modal result as they are.
  if (k == bkCustom) return;
  SetCaption(kInfo[k].caption);
  SetModalResult(kInfo[k].result);
  // Default and Cancel are only ever set here, never cleared when the kind changes.
  if (k == bkOK || k == bkYes) SetDefault(true);
  if (k == bkCancel || k == bkNo) SetCancel(true);
}

void TBitBtn::Paint(TCanvas& canvas) {
  bool pressed = clicked_;
  PaintFace(canvas, pressed);
  TRect face{2, 2, Width() - 2, Height() - 2};
  TButtonState state = !Enabled() ? bsDisabled : pressed ? bsDown : bsUp;
  TRect tr = DrawButtonContent(canvas, *this, glyph_, face, layout_, margin_, spacing_, state, pressed);
  if (Focused()) canvas.DrawFocusRect(TRect{tr.Left - 2, tr.Top - 1, tr.Right + 2, tr.Bottom + 1});
}

// ---- TSpeedButton ----------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 23, 22);
  SetParentColor(true);
  glyph_.OnChange = [this] { Invalidate(); };
}

void TSpeedButton::SetDown(bool v) {
  if (groupIndex_ == 0) v = false;
  if (v == down_) return;
  // A down button cannot be released while AllowAllUp is off; going down from up is not affected
  // by this check.
  if (down_ && !allowAllUp_) return;  // one of the group stays down
  down_ = v;
  // Going down releases any other down button of the group.
  if (v) UpdateExclusive();
  Invalidate();
}

void TSpeedButton::SetGroupIndex(int g) {
  groupIndex_ = g;
  // Group 0 forces the button up; UpdateExclusive then releases the others of a new group if this
  // one is down and passes its AllowAllUp to them.
  if (g == 0) down_ = false;
  UpdateExclusive();
}

void TSpeedButton::SetAllowAllUp(bool v) {
  allowAllUp_ = v;
  // The whole group shares the setting.
  if (TWinControl* parent = Parent(); parent && groupIndex_ != 0)
    for (TControl* c : parent->ControlList())
      if (auto* b = dynamic_cast<TSpeedButton*>(c); b && b != this && b->groupIndex_ == groupIndex_)
        b->allowAllUp_ = v;
}

void TSpeedButton::UpdateExclusive() {
  TWinControl* parent = Parent();
  if (!parent || groupIndex_ == 0) return;
  // Only siblings under the same parent form a group.
  for (TControl* c : parent->ControlList()) {
    auto* b = dynamic_cast<TSpeedButton*>(c);
    if (!b || b == this || b->groupIndex_ != groupIndex_) continue;
    if (down_ && b->down_) {
      b->down_ = false;
      b->Invalidate();
    }
    b->allowAllUp_ = allowAllUp_;
  }
}

void TSpeedButton::Click() {
  // If the button is freed while its down state changes, the inherited Click is skipped.
  TWeakRef<TControl> self(this);
  if (groupIndex_ != 0) {
    // Up goes down; down goes up only when AllowAllUp allows it, else it stays down.
    if (!down_)
      SetDown(true);
    else if (allowAllUp_)
      SetDown(false);
  }
  if (self) TGraphicControl::Click();
}

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && Enabled()) {
    // pressing_ draws the button sunk while the left button is held; an up-and-down toggle happens
    // only in Click.
    pressing_ = true;
    Invalidate();
  }
  TGraphicControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && pressing_) {
    pressing_ = false;
    Invalidate();
  }
  TGraphicControl::MouseUp(button, shift, x, y);
}

bool TSpeedButton::DialogChar(char ch, TShiftState shift) {
  // The caption's accelerator character clicks an enabled, visible button.
  if (!IsAccel(ch, Caption()) || !Enabled() || !Visible()) return false;
  Click();
  return true;
}

void TSpeedButton::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  bool sunk = down_ || pressing_;
  // A flat transparent button that is not sunk is not filled, so the parent shows through.
  if (!transparent_ || !flat_ || sunk) {
    canvas.Brush().SetStyle(bsSolid);
    // A button that is down but not being pressed is filled with the lighter colour.
    canvas.Brush().SetColor(down_ && !pressing_ ? cl3DLight : clBtnFace);
    canvas.FillRect(r);
  }
  if (flat_) {
    if (sunk) {
      TRect x = r;
      Frame3D(canvas, x, clBtnShadow, clBtnHighlight, 1);
    }
  } else if (sunk) {
    TRect x = r;
    Frame3D(canvas, x, cl3DDkShadow, clBtnHighlight, 1);
    Frame3D(canvas, x, clBtnShadow, cl3DLight, 1);
  } else {
    DrawEdgeRaised(canvas, r);
  }
  // A held press shows the down image, a button left down shows the exclusive image.
  TButtonState state = !Enabled() ? bsDisabled : pressing_ ? bsDown : down_ ? bsExclusive : bsUp;
  DrawButtonContent(canvas, *this, glyph_, TRect{1, 1, r.Right - 1, r.Bottom - 1}, layout_, margin_, spacing_,
                    state, sunk);
}

}  // namespace qz
