// Colour and font helpers of the drawing layer: system colours of the
// classic look, colour resolution, and the mapping of design fonts to the
// fonts installed here.
#pragma once
#include <cstdint>
#include <string>

typedef struct _cairo cairo_t;
typedef struct _PangoFontDescription PangoFontDescription;

namespace qz {

// A colour value is 0x00BBGGRR, or a system colour (0x80000000 | index), or
// one of the special values below. Kept as a plain integer so it converts
// freely to the TColor of the class model.
constexpr int32_t kSysColorFlag = int32_t(0x80000000u);
constexpr int32_t kColorNone = 0x1FFFFFFF;
constexpr int32_t kColorDefault = 0x20000000;

// The classic palette: index as the platform numbers system colours
// (15 = button face $C0C0C0, 16 = button shadow, 20 = button highlight ...).
uint32_t GetSysColor(int index);

// Resolves system colours; special values resolve to black (none) or window
// colour (default). Result is 0x00BBGGRR.
uint32_t ColorToRGB(int32_t color);
inline int GetRValue(uint32_t rgb) {
  return int(rgb & 0xFF);
}
inline int GetGValue(uint32_t rgb) {
  return int((rgb >> 8) & 0xFF);
}
inline int GetBValue(uint32_t rgb) {
  return int((rgb >> 16) & 0xFF);
}
inline uint32_t RGB(int r, int g, int b) {
  return uint32_t(r & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(b & 0xFF) << 16);
}

void CairoSetColor(cairo_t* cr, int32_t color);

// Font of the drawing layer, independent of the class model's TFont so that
// canvases of bitmaps work on their own.
struct FontSpec {
  std::string name = "MS Sans Serif";  // byte text as the forms give it
  int height = -11;                    // < 0: character height in pixels; > 0: cell height
  int charset = 1;                     // 134 GB2312, 136 Big5, 1 default ...
  int32_t color = 0;                   // text colour
  bool bold = false, italic = false, underline = false, strikeOut = false;
};

// "宋体"/"SimSun" -> AR PL UMing CN (TW for Big5), "Tahoma" and the classic
// sans serifs -> DejaVu Sans; other names pass through (decoded by charset).
std::string MapFontFamily(const std::string& name, int charset);

// A new description (caller frees with pango_font_description_free).
PangoFontDescription* MakeFontDescription(const FontSpec& font);

// Pixels per inch of the screen model (sizes in points <-> heights in pixels).
constexpr int kScreenPixelsPerInch = 96;

}  // namespace qz
