// Picture buttons: the bit button (a push button with a glyph) and the
// speed button (a graphic button that can stay down in a group).
#pragma once
#include <memory>

#include "platform/ui/bitmap.h"
#include "platform/ui/stdctrls.h"

namespace qz {

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TBitBtnKind {
  bkCustom,
  bkOK,
  bkCancel,
  bkHelp,
  bkYes,
  bkNo,
  bkClose,
  bkAbort,
  bkRetry,
  bkIgnore,
  bkAll
};
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

const TEnumType& ButtonLayoutType();
const TEnumType& BitBtnKindType();

// A glyph strip of up to four square images: up, disabled, clicked, down.
class TButtonGlyph {
 public:
  TButtonGlyph();
  TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(TBitmap* source);  // copies; nullptr clears
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int n);  // 1..4
  // When the picture changes, a strip of whole squares sets the count.
  std::function<void()> OnChange;

  // Draws the image for the state at (x, y); the transparent colour is the
  // picture's bottom-left pixel. A disabled button without its own image
  // gets an embossed one.
  void Draw(TCanvas& canvas, int x, int y, TButtonState state) const;
  int ImageWidth() const;
  int ImageHeight() const;

 private:
  void GlyphChanged();
  std::unique_ptr<TBitmap> glyph_;
  int numGlyphs_ = 1;
};

// Lays out a glyph and a caption in a button face; returns the caption rectangle.
TRect DrawButtonContent(TCanvas& canvas, const TControl& button, const TButtonGlyph& glyph, const TRect& face,
                        TButtonLayout layout, int margin, int spacing, TButtonState state,
                        bool pressedOffset);

class TBitBtn : public TButton {
  QZ_CLASS(TBitBtn)
 public:
  explicit TBitBtn(TComponent* owner);

  TBitmap* Glyph() const { return glyph_.Glyph(); }
  void SetGlyph(TBitmap* bmp) { glyph_.SetGlyph(bmp); }
  int NumGlyphs() const { return glyph_.NumGlyphs(); }
  void SetNumGlyphs(int n) {
    glyph_.SetNumGlyphs(n);
    Invalidate();
  }
  TBitBtnKind Kind() const { return kind_; }
  // A standard kind sets the caption, modal result, default and cancel.
  void SetKind(TBitBtnKind k);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout l) {
    layout_ = l;
    Invalidate();
  }
  int Margin() const { return margin_; }
  void SetMargin(int m) {
    margin_ = m;
    Invalidate();
  }
  int Spacing() const { return spacing_; }
  void SetSpacing(int s) {
    spacing_ = s;
    Invalidate();
  }

  void Paint(TCanvas& canvas) override;

 private:
  TButtonGlyph glyph_;
  TBitBtnKind kind_ = bkCustom;
  TButtonLayout layout_ = blGlyphLeft;
  int margin_ = -1;
  int spacing_ = 4;
};

class TSpeedButton : public TGraphicControl {
  QZ_CLASS(TSpeedButton)
 public:
  explicit TSpeedButton(TComponent* owner);

  TBitmap* Glyph() const { return glyph_.Glyph(); }
  void SetGlyph(TBitmap* bmp) { glyph_.SetGlyph(bmp); }
  int NumGlyphs() const { return glyph_.NumGlyphs(); }
  void SetNumGlyphs(int n) {
    glyph_.SetNumGlyphs(n);
    Invalidate();
  }

  // Down stays only in a group (GroupIndex > 0); going down lets the other
  // buttons of the group (same parent) up; the last one down stays down
  // unless AllowAllUp.
  bool Down() const { return down_; }
  void SetDown(bool v);
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int g);
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool v);
  bool Flat() const { return flat_; }
  void SetFlat(bool v) {
    flat_ = v;
    Invalidate();
  }
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v) {
    transparent_ = v;
    Invalidate();
  }
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout l) {
    layout_ = l;
    Invalidate();
  }
  int Margin() const { return margin_; }
  void SetMargin(int m) {
    margin_ = m;
    Invalidate();
  }
  int Spacing() const { return spacing_; }
  void SetSpacing(int s) {
    spacing_ = s;
    Invalidate();
  }

  void Click() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  bool DialogChar(char ch, TShiftState shift) override;
  void Paint(TCanvas& canvas) override;

 private:
  void UpdateExclusive();
  TButtonGlyph glyph_;
  bool down_ = false;
  bool pressing_ = false;
  int groupIndex_ = 0;
  bool allowAllUp_ = false;
  bool flat_ = false;
  bool transparent_ = true;
  TButtonLayout layout_ = blGlyphLeft;
  int margin_ = -1;
  int spacing_ = 4;
};

// The embossed grey image of a picture (for disabled buttons).
void DrawEmbossed(TCanvas& canvas, int x, int y, TBitmap& bmp, const TRect& src, TColor transparent);

}  // namespace qz
