/*
 * Registers TFont's published properties and implements a font whose setters store a value and
 * raise OnChange through Changed only when the stored value really differs. Assign copies all six
 * fields while updating_ is raised, so listeners hear one notification instead of one per field.
 * Size is never stored: it is derived from height_ at a fixed 96 pixels per inch.
 */
#include "platform/ui/font.h"

#include <cmath>

namespace qz {

const char* const kDefaultFontName = "宋体";

const TEnumType& FontStyleType() {
  static const TEnumType t{"TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}};
  return t;
}

const TEnumType& FontPitchType() {
  static const TEnumType t{"TFontPitch", {"fpDefault", "fpVariable", "fpFixed"}};
  return t;
}

static void RegisterFontProps(TClassInfo& ci) {
  TClassBuilder<TFont>(ci)
      .Int("Charset", &TFont::Charset, &TFont::SetCharset, "TFontCharset", &CharsetIdents())
      .Int("Color", &TFont::Color, &TFont::SetColor, "TColor", &ColorIdents())
      .Int("Height", &TFont::Height, &TFont::SetHeight)
      .Str("Name", &TFont::Name, &TFont::SetName)
      .Enum("Pitch", &TFont::Pitch, &TFont::SetPitch, FontPitchType())
      .Int("Size", &TFont::Size, &TFont::SetSize)
      .Set("Style", &TFont::Style, &TFont::SetStyle, FontStyleType(), "TFontStyles");
}

QZ_IMPLEMENT_CLASS(TFont, TPersistent, RegisterFontProps)

TFont::TFont() : name_(kDefaultFontName) {}

// Points and pixels convert with rounding half away from zero, 96 per inch.
static int MulDiv(int a, int b, int c) {
  // SetSize(9) gives MulDiv(9, 96, 72) = 12, so the height becomes -12; SetSize(10) gives 13.33,
  // which rounds to 13.
  return int(std::lround(double(a) * b / c));
}

int TFont::Size() const {
  // Rounding makes Size and SetSize not exact inverses: height -14 gives -lround(-10.5) = 11
  // points, and SetSize(11) stores -15, not -14.
  return -MulDiv(height_, 72, PixelsPerInch());
}
void TFont::SetSize(int points) {
  SetHeight(-MulDiv(points, PixelsPerInch(), 72));
}

void TFont::SetName(const std::string& name) {
  // An empty name is ignored, so name_ keeps the previous (at first the design) font name.
  if (name.empty() || name == name_) return;
  name_ = name;
  Changed();
}
void TFont::SetHeight(int height) {
  if (height == height_) return;
  height_ = height;
  Changed();
}
void TFont::SetCharset(int charset) {
  // Only the low byte survives, so values above 255 wrap into 0..255.
  charset = charset & 0xFF;
  if (charset == charset_) return;
  charset_ = charset;
  Changed();
}
void TFont::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}
void TFont::SetStyle(TFontStyles style) {
  // Only the four bits fsBold to fsStrikeOut are kept; other bits are dropped before the
  // comparison.
  style &= 0x0F;
  if (style == style_) return;
  style_ = style;
  Changed();
}
void TFont::SetPitch(TFontPitch pitch) {
  if (pitch == pitch_) return;
  pitch_ = pitch;
  Changed();
}

void TFont::Changed() {
  // While Assign holds updating_ above zero, field changes stay silent; Assign raises the single
  // notification itself.
  if (updating_ == 0) OnChange(this);
}

bool TFont::SameAs(const TFont& o) const {
  return name_ == o.name_ && height_ == o.height_ && charset_ == o.charset_ && color_ == o.color_ &&
         style_ == o.style_ && pitch_ == o.pitch_;
}

void TFont::Assign(const TPersistent* source) {
  if (auto* f = dynamic_cast<const TFont*>(source)) {
    // Assigning a font to itself, or one that matches in every field, raises no OnChange.
    if (f == this || SameAs(*f)) return;
    ++updating_;
    name_ = f->name_;
    height_ = f->height_;
    charset_ = f->charset_;
    color_ = f->color_;
    style_ = f->style_;
    pitch_ = f->pitch_;
    --updating_;
    Changed();
    return;
  }
  // Sources that are not fonts go to the base class's Assign.
  TPersistent::Assign(source);
}

}  // namespace qz
