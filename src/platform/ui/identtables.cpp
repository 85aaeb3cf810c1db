/*
 * Holds the name tables for colours, cursors and character sets and the conversions built on them.
 * Each table is a function-local static, built on the first call and shared after that, so callers
 * always get the same object. Writing a value looks for its name first and falls back to a number:
 * hex for colours, decimal for cursors and character sets. Reading a colour tries the name table,
 * then TryStrToInt. That function reads hex as a 32-bit pattern, so the "$%08X" text that
 * ColorToString writes comes back as the same value.
 */
#include "platform/ui/identtables.h"

#include <cctype>
#include <cstdio>

namespace qz {

const TIdentTable& ColorIdents() {
  static const TIdentTable t{"TColor",
                             {{"clBlack", clBlack},
                              {"clMaroon", clMaroon},
                              {"clGreen", clGreen},
                              {"clOlive", clOlive},
                              {"clNavy", clNavy},
                              {"clPurple", clPurple},
                              {"clTeal", clTeal},
                              {"clGray", clGray},
                              {"clSilver", clSilver},
                              {"clRed", clRed},
                              {"clLime", clLime},
                              {"clYellow", clYellow},
                              {"clBlue", clBlue},
                              {"clFuchsia", clFuchsia},
                              {"clAqua", clAqua},
                              {"clWhite", clWhite},
                              {"clScrollBar", clScrollBar},
                              {"clBackground", clBackground},
                              {"clActiveCaption", clActiveCaption},
                              {"clInactiveCaption", clInactiveCaption},
                              {"clMenu", clMenu},
                              {"clWindow", clWindow},
                              {"clWindowFrame", clWindowFrame},
                              {"clMenuText", clMenuText},
                              {"clWindowText", clWindowText},
                              {"clCaptionText", clCaptionText},
                              {"clActiveBorder", clActiveBorder},
                              {"clInactiveBorder", clInactiveBorder},
                              {"clAppWorkSpace", clAppWorkSpace},
                              {"clHighlight", clHighlight},
                              {"clHighlightText", clHighlightText},
                              {"clBtnFace", clBtnFace},
                              {"clBtnShadow", clBtnShadow},
                              {"clGrayText", clGrayText},
                              {"clBtnText", clBtnText},
                              {"clInactiveCaptionText", clInactiveCaptionText},
                              {"clBtnHighlight", clBtnHighlight},
                              {"cl3DDkShadow", cl3DDkShadow},
                              {"cl3DLight", cl3DLight},
                              {"clInfoText", clInfoText},
                              {"clInfoBk", clInfoBk},
                              {"clNone", clNone},
                              {"clDefault", clDefault},
                              // Aliases read but never written (the first name of a value wins).
                              {"clLtGray", clLtGray},
                              {"clDkGray", clDkGray}}};
  return t;
}

// crSize is a second name for crSizeAll's value and is listed after it, as the colour aliases are.
const TIdentTable& CursorIdents() {
  static const TIdentTable t{
      "TCursor", {{"crDefault", crDefault},     {"crNone", crNone},           {"crArrow", crArrow},
                  {"crCross", crCross},         {"crIBeam", crIBeam},         {"crSizeNESW", crSizeNESW},
                  {"crSizeNS", crSizeNS},       {"crSizeNWSE", crSizeNWSE},   {"crSizeWE", crSizeWE},
                  {"crUpArrow", crUpArrow},     {"crHourGlass", crHourGlass}, {"crDrag", crDrag},
                  {"crNoDrop", crNoDrop},       {"crHSplit", crHSplit},       {"crVSplit", crVSplit},
                  {"crMultiDrag", crMultiDrag}, {"crSQLWait", crSQLWait},     {"crNo", crNo},
                  {"crAppStart", crAppStart},   {"crHelp", crHelp},           {"crHandPoint", crHandPoint},
                  {"crSizeAll", crSizeAll},     {"crSize", crSizeAll}}};
  return t;
}

const TIdentTable& CharsetIdents() {
  static const TIdentTable t{"TFontCharset",
                             {{"ANSI_CHARSET", ANSI_CHARSET},
                              {"DEFAULT_CHARSET", DEFAULT_CHARSET},
                              {"SYMBOL_CHARSET", SYMBOL_CHARSET},
                              {"MAC_CHARSET", MAC_CHARSET},
                              {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET},
                              {"HANGEUL_CHARSET", HANGEUL_CHARSET},
                              {"JOHAB_CHARSET", JOHAB_CHARSET},
                              {"GB2312_CHARSET", GB2312_CHARSET},
                              {"CHINESEBIG5_CHARSET", CHINESEBIG5_CHARSET},
                              {"GREEK_CHARSET", GREEK_CHARSET},
                              {"TURKISH_CHARSET", TURKISH_CHARSET},
                              {"VIETNAMESE_CHARSET", VIETNAMESE_CHARSET},
                              {"HEBREW_CHARSET", HEBREW_CHARSET},
                              {"ARABIC_CHARSET", ARABIC_CHARSET},
                              {"BALTIC_CHARSET", BALTIC_CHARSET},
                              {"RUSSIAN_CHARSET", RUSSIAN_CHARSET},
                              {"THAI_CHARSET", THAI_CHARSET},
                              {"EASTEUROPE_CHARSET", EASTEUROPE_CHARSET},
                              {"OEM_CHARSET", OEM_CHARSET}}};
  return t;
}

// Trims blanks at both ends, then takes one sign, then a "$", "0x" or "0X" prefix. The text fails
// on a sign after the prefix, a blank between the sign and the digits, or no digits at all ("",
// "-", "0x"). On failure value is left unchanged.
bool TryStrToInt(std::string_view text, int64_t& value) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string_view t = text.substr(b, e - b);
  bool neg = false;
  // A sign comes before the prefix, so "-$10" gives -16 while "$-10" fails at the '-'.
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (!t.empty() && t[0] == '$') {
    base = 16;
    t.remove_prefix(1);
  } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  // A bare "0" is decimal zero, because the "0x" test needs at least two characters.
  if (t.empty()) return false;
  uint64_t v = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * uint64_t(base) + uint64_t(d);
    // The check runs after each digit, so v is at most 0xFFFFFFFF before the next multiply and
    // cannot wrap 64 bits. Leading zeros are harmless: "$000000001" still gives 1.
    if (v > 0xFFFFFFFFull) return false;
  }
  // Hex texts are bit patterns ("$80000000" is a system colour).
  int64_t r = base == 16 ? int64_t(int32_t(uint32_t(v))) : int64_t(v);
  // A decimal number must fit int32. "2147483647" and "-2147483648" pass, but "2147483648" fails.
  // Hex is only limited to 32 bits, so "$FFFFFFFF" gives -1, and "-$1" also gives -1.
  if (base == 10 && v > 0x7FFFFFFFull + (neg ? 1 : 0)) return false;
  value = neg ? -r : r;
  return true;
}

// A colour with no name prints as eight hex digits of its 32-bit pattern. For example,
// SysColor(30) gives "$8000001E" and 0x00AFFFFF gives "$00AFFFFF".
std::string ColorToString(TColor color) {
  std::string name;
  if (ColorIdents().IntToIdent(color, name)) return name;
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08X", uint32_t(color));
  return buf;
}

// Names are tried before numbers. When both fail, color keeps whatever it held.
bool IdentToColor(std::string_view text, TColor& color) {
  int32_t v;
  if (ColorIdents().IdentToInt(text, v)) {
    color = v;
    return true;
  }
  int64_t n;
  if (!TryStrToInt(text, n)) return false;
  // A number is taken as it is, with no name lookup: "255" and "$FF" both give clRed's value,
  // 0x0000FF.
  color = TColor(n);
  return true;
}

// A cursor with no name prints in decimal. For example, -5 has no entry and gives "-5".
std::string CursorToString(TCursor cursor) {
  std::string name;
  return CursorIdents().IntToIdent(cursor, name) ? name : std::to_string(cursor);
}

// Character sets follow the same pattern: 200 has no name and gives "200".
std::string CharsetToString(int charset) {
  std::string name;
  return CharsetIdents().IntToIdent(charset, name) ? name : std::to_string(charset);
}

}  // namespace qz
