// TFont: the font of a control, a persistent data object with change
// notification. The drawing layer maps its name to the installed fonts.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ui/identtables.h"
#include "platform/ui/persistent.h"

namespace qz {

using TFontStyles = uint8_t;
enum : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
enum TFontPitch { fpDefault, fpVariable, fpFixed };

const TEnumType& FontStyleType();  // TFontStyle: fsBold, fsItalic, fsUnderline, fsStrikeOut
const TEnumType& FontPitchType();

// The design font of the forms.
extern const char* const kDefaultFontName;  // "宋体"
constexpr int kDefaultFontHeight = -12;     // 9 points at 96 pixels per inch
constexpr int kFormFontHeight = -13;        // the forms' own: 10 points

class TFont : public TPersistent {
  QZ_CLASS(TFont)
 public:
  TFont();

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  // Negative: character height in pixels; Size is in points (96 per inch).
  int Height() const { return height_; }
  void SetHeight(int height);
  int Size() const;
  void SetSize(int points);
  int Charset() const { return charset_; }
  void SetCharset(int charset);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch pitch);
  int PixelsPerInch() const { return 96; }

  void Assign(const TPersistent* source) override;
  bool SameAs(const TFont& other) const;

  // Raised after every change (once per Assign).
  TNotifyEvent OnChange;

 private:
  void Changed();
  std::string name_;
  int height_ = kDefaultFontHeight;
  int charset_ = 1;
  TColor color_ = clWindowText;
  TFontStyles style_ = 0;
  TFontPitch pitch_ = fpDefault;
  int updating_ = 0;
};

}  // namespace qz
