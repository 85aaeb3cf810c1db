#pragma once
// Small text helpers shared by the whole tree: trimming, ASCII letter case,
// and comparing names without regard to case. Names of the class library,
// settings keys, option words and file extensions are ASCII, so these touch
// only 'A'..'Z' / 'a'..'z' and leave every other byte (GB lead and trail
// bytes included) as it is. For the case of a code page's own letters see
// AnsiUpperCaseText (controls) which goes through the code page.

#include <string>
#include <string_view>

namespace qz {

// What isspace() counts as blank in the C locale.
inline constexpr std::string_view kBlankChars = " \t\n\v\f\r";
// Blanks and control characters: every code up to 32.
inline constexpr char kBlankAndControlBytes[] =
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x20";
inline constexpr std::string_view kBlankAndControlChars{kBlankAndControlBytes, 33};
// Line-oriented readers (registry store, variant texts) trim only these.
inline constexpr std::string_view kLineBlankChars = " \t\r\n";

// The text without the given characters at either end.
std::string_view TrimView(std::string_view s, std::string_view chars = kBlankChars);
std::string Trim(std::string_view s, std::string_view chars = kBlankChars);

inline char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string LowerAscii(std::string_view s);
std::string UpperAscii(std::string_view s);

// Equal but for ASCII letter case, as the class library compares names.
bool SameText(std::string_view a, std::string_view b);
// Orders texts as the class library's CompareText does: ASCII letters upper
// cased, other bytes by their unsigned value; < 0, 0 or > 0.
int CompareText(std::string_view a, std::string_view b);
// A text between double quotes with \" \\ \n \r \t escaped; other control
// bytes as \u00XX (JSON) or \xHH (the shell's script notation, which also
// escapes DEL). Bytes from 0x80 up pass unchanged.
enum class TQuoteStyle { Json, Script };
void AppendQuoted(std::string& out, std::string_view text, TQuoteStyle style);

// Hash and equality of names without regard to ASCII letter case, for
// unordered containers looked up by string view (no copy per look-up).
struct TNoCaseHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept;
};
struct TNoCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return SameText(a, b); }
};

bool StartsWithNoCase(std::string_view s, std::string_view head);
bool EndsWithNoCase(std::string_view s, std::string_view tail);

}  // namespace qz
