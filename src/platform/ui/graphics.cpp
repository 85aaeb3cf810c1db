#include "platform/ui/graphics.h"

#include <cairo.h>
#include <pango/pango.h>

#include <cmath>

#include "platform/sys/codepage.h"
#include "platform/ui/textdecode.h"

namespace qz {

uint32_t GetSysColor(int index) {
  // The standard classic scheme.
  static const uint32_t kPalette[] = {
      RGB(192, 192, 192),  // 0 scroll bar
      RGB(0, 128, 128),    // 1 desktop
      RGB(0, 0, 128),      // 2 active caption
      RGB(128, 128, 128),  // 3 inactive caption
      RGB(192, 192, 192),  // 4 menu
      RGB(255, 255, 255),  // 5 window
      RGB(0, 0, 0),        // 6 window frame
      RGB(0, 0, 0),        // 7 menu text
      RGB(0, 0, 0),        // 8 window text
      RGB(255, 255, 255),  // 9 caption text
      RGB(192, 192, 192),  // 10 active border
      RGB(192, 192, 192),  // 11 inactive border
      RGB(128, 128, 128),  // 12 application workspace
      RGB(0, 0, 128),      // 13 highlight
      RGB(255, 255, 255),  // 14 highlight text
      RGB(192, 192, 192),  // 15 button face
      RGB(128, 128, 128),  // 16 button shadow
      RGB(128, 128, 128),  // 17 grey text
      RGB(0, 0, 0),        // 18 button text
      RGB(192, 192, 192),  // 19 inactive caption text
      RGB(255, 255, 255),  // 20 button highlight
      RGB(0, 0, 0),        // 21 3-D dark shadow
      RGB(223, 223, 223),  // 22 3-D light
      RGB(0, 0, 0),        // 23 info text
      RGB(255, 255, 225),  // 24 info background
      RGB(192, 192, 192),  // 25 (unused)
      RGB(0, 0, 255),      // 26 hot light
      RGB(16, 132, 208),   // 27 gradient active caption
      RGB(181, 181, 181),  // 28 gradient inactive caption
  };
  if (index < 0 || index >= int(sizeof(kPalette) / sizeof(kPalette[0]))) return 0;
  return kPalette[index];
}

uint32_t ColorToRGB(int32_t color) {
  if (color < 0) return GetSysColor(color & 0xFF);
  if (color == kColorNone) return 0;
  if (color == kColorDefault) return GetSysColor(5);
  return uint32_t(color) & 0xFFFFFF;
}

void CairoSetColor(cairo_t* cr, int32_t color) {
  uint32_t rgb = ColorToRGB(color);
  cairo_set_source_rgb(cr, GetRValue(rgb) / 255.0, GetGValue(rgb) / 255.0, GetBValue(rgb) / 255.0);
}

std::string MapFontFamily(const std::string& name, int charset) {
  std::u16string wide = DisplayTextWide(name, charset);
  // The design font may arrive as GB bytes whatever the process code page.
  std::u16string gb = DisplayTextWide(name, 134);
  auto is = [&](const char16_t* s) { return wide == s || gb == s; };
  if (is(u"宋体") || is(u"新宋体") || is(u"SimSun") || is(u"NSimSun") || is(u"細明體") || is(u"新細明體") ||
      is(u"MingLiU") || is(u"PMingLiU"))
    return charset == 136 ? "AR PL UMing TW" : "AR PL UMing CN";
  if (is(u"Tahoma") || is(u"MS Sans Serif") || is(u"Arial") || is(u"MS Shell Dlg") ||
      is(u"Microsoft Sans Serif") || is(u"Verdana") || wide.empty())
    return "DejaVu Sans";
  if (is(u"Courier New") || is(u"Courier")) return "DejaVu Sans Mono";
  if (is(u"Times New Roman")) return "DejaVu Serif";
  return WideToUtf8(wide);
}

PangoFontDescription* MakeFontDescription(const FontSpec& font) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, MapFontFamily(font.name, font.charset).c_str());
  // A negative height is the character (em) height; a positive one the cell
  // height, of which the em takes about seven eighths.
  double px = font.height < 0 ? -font.height : font.height > 0 ? font.height * 0.875 : 11;
  pango_font_description_set_absolute_size(desc, px * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return desc;
}

}  // namespace qz

#if defined(__SANITIZE_ADDRESS__)
// The font configuration library keeps its caches for the life of the
// process; the leak checker is told so, instead of every test failing on it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango-1.0.so\n";
}
#endif
