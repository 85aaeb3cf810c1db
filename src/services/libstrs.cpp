/*
 * Implements the string, date, variant and code-page helpers declared in libstrs.h. Small parsers
 * (ParseInt, IntOr, Mid) turn pieces of text into numbers without throwing. The date functions
 * build on them and on the platform's DecodeDate and TryEncodeDate, and treat date 0 as no date.
 * The code-page converters fall back to the process code page. The Variant converters pass each
 * wide-text element of an array through ConvertArray, and on any exception they log it to the
 * alert log and return the value as it came.
 */
#include "services/libstrs.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <stdexcept>

#include "platform/sys/codepage.h"
#include "platform/sys/textutil.h"
#include "services/alertlog.h"

namespace qz {

namespace {

// Decimal integer with optional sign, nothing else; false otherwise.
bool ParseInt(std::string_view s, int& out) {
  // A single leading "+" is skipped by hand because from_chars accepts only "-"; a lone sign or
  // empty text fails, and so does a value outside int range.
  if (s.empty()) return false;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (*first == '+') ++first;
  if (first == last || (*first == '-' && first + 1 == last)) return false;
  auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && ptr == last;
}

int IntOr(std::string_view s, int def) {
  int v;
  return ParseInt(s, v) ? v : def;
}

// A position past the end gives empty text instead of substr's exception; a short tail is returned
// as it is.
std::string_view Mid(std::string_view s, size_t pos, size_t len) {
  if (pos >= s.size()) return {};
  return s.substr(pos, len);
}

// Output longer than 95 characters is cut off by snprintf.
std::string Printf(const char* fmt, int a, const std::string& s1, int b, const std::string& s2, int c) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, a, s1.c_str(), b, s2.c_str(), c);
  return buf;
}

std::string Ymd(int y, int m, int d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4d%.2d%.2d", y, m, d);
  return buf;
}

// Steps the day back until the date is real; empty when the year is out of range.
std::string YmdClamped(int y, int m, int d) {
  // For example (2023, 2, 31) becomes "20230228"; a year outside 1..9999 or a bad month gives
  // empty text.
  if (y < 1 || y > 9999 || m < 1 || m > 12) return {};
  int last = DaysInMonth(y, m);
  if (d > last) d = last;
  if (d < 1) return {};
  return Ymd(y, m, d);
}

// Array conversion shared by both directions: only wide-text elements are
// converted; one-dimensional arrays are walked into nested arrays.
template <typename Conv>
Variant ConvertArray(const Variant& value, Conv conv) {
  const VarArray& src = value.Array();
  const int dims = src.DimCount();
  // Arrays of any other rank come back unconverted.
  if (dims != 1 && dims != 2) return value;
  VarArray dst = dims == 1 ? VarArray(src.LowBound(1), src.HighBound(1))
                           : VarArray(src.LowBound(1), src.HighBound(1), src.LowBound(2), src.HighBound(2));
  const std::vector<Variant>& in = src.Elements();
  // Filled in storage order rather than assigned over empty elements: these
  // arrays can be large.
  std::vector<Variant>& out = dst.Elements();
  // Cleared and refilled with one element per source element, so dst keeps the source's element
  // count in the same storage order.
  out.clear();
  out.reserve(in.size());
  for (const Variant& e : in) {
    if (e.Kind() == VarKind::OleStr)
      out.push_back(conv(e.RawWide()));
    else if (dims == 1 && e.IsArray())
      out.push_back(ConvertArray(e, conv));
    else
      out.push_back(e);
  }
  return Variant::FromArray(std::move(dst));
}

}  // namespace

std::string TrimText(std::string_view text) {
  return Trim(text, kBlankAndControlChars);
}

std::string GetField(std::string_view text, std::string_view sep, int n) {
  if (n < 1 || text.empty()) return {};
  // With no separator the whole text is field 1, and no other field exists.
  if (sep.empty()) return n == 1 ? std::string(text) : std::string();
  size_t start = 0;
  // Skips n-1 separators: for "a,b,c" with n=2 the field starts at 2 and ends at the next comma,
  // giving "b"; n=4 finds no third comma and gives empty text.
  for (int i = 1; i < n; ++i) {
    size_t p = text.find(sep, start);
    if (p == std::string_view::npos) return {};
    start = p + sep.size();
  }
  size_t end = text.find(sep, start);
  return std::string(
      text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

int FieldCount(std::string_view text, std::string_view sep) {
  // Separators plus one, empty fields included: "a,,b" gives 3 and "," gives 2.
  if (text.empty()) return 0;
  if (sep.empty()) return 1;
  int count = 1;
  for (size_t p = text.find(sep); p != std::string_view::npos; p = text.find(sep, p + sep.size())) ++count;
  return count;
}

std::string TakeToken(std::string& text, std::string_view sep) {
  // Without a separator the whole text becomes the token and text is left empty; otherwise the
  // token and its separator are both removed from text.
  size_t p = sep.empty() ? std::string::npos : text.find(sep);
  std::string token;
  if (p == std::string::npos) {
    token.swap(text);
    return token;
  }
  token = text.substr(0, p);
  text.erase(0, p + sep.size());
  return token;
}

std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText,
                       bool trimResult) {
  std::string s(text);
  if (!oldText.empty() && !SameText(oldText, newText)) {
    // Searching from the start after each replacement would never end when
    // the replacement holds the searched text; then one pass is made.
    const bool onePass = newText.find(oldText) != std::string_view::npos;
    size_t from = 0;
    for (size_t p = s.find(oldText); p != std::string::npos; p = s.find(oldText, from)) {
      s.replace(p, oldText.size(), newText);
      // Nothing before p matched, so a new match can only start where the
      // replaced text can reach.
      from = onePass ? p + newText.size() : (p >= oldText.size() - 1 ? p - (oldText.size() - 1) : 0);
    }
  }
  return trimResult ? TrimText(s) : s;
}

std::u16string PackList(const std::u16string& prefix, const Variant& list) {
  const std::u16string sep(1, u'\x03');
  const int count = list[0].AsInt();
  if (count > 0 && count > list.HighBound(1))
    throw std::out_of_range("PackList: count " + std::to_string(count) + " beyond the list's high bound " +
                            std::to_string(list.HighBound(1)));
  std::u16string out = prefix + sep + list[0].AsWide() + sep;
  // list[0] is packed as text as well as read as the count: prefix "P" with list {2, "x", "y"}
  // gives P, 2, x and y, each followed by U+0003; a count of 0 or less adds no items.
  for (int i = 1; i <= count; ++i) out += list[i].AsWide() + sep;
  return out;
}

std::u16string PackList(const std::string& prefix, const Variant& list) {
  return PackList(AnsiToWide(prefix), list);
}

std::string FormatDateSep(int kind, std::string_view sep, TDateTime date) {
  if (date == 0 || kind < 1 || kind > 5) return {};
  int y, m, d;
  DecodeDate(date, y, m, d);
  // Kind 1 with sep "/-" gives "2024/03/05"; with an empty sep it gives "20240305".
  const std::string s = sep.empty() ? std::string() : std::string(1, sep[0]);
  switch (kind) {
    case 1:
      return Printf("%.4d%s%.2d%s%.2d", y, s, m, s, d);
    case 2:
      return Printf("%.2d%s%.2d%s%.4d", m, s, d, s, y);
    case 3:
      return Printf("%.2d%s%.2d%s%.4d", d, s, m, s, y);
    case 4:
      // At least two digits: 2024 gives "113" and 1999 gives "88"; kind 5 pads to three digits,
      // "088".
      return Printf("%.2d%s%.2d%s%.2d", y - 1911, s, m, s, d);
    default:
      return Printf("%.3d%s%.2d%s%.2d", y - 1911, s, m, s, d);
  }
}

std::string FormatYearMonthSep(int kind, std::string_view sep, TDateTime date) {
  if (date == 0 || kind < 1 || kind > 5) return {};
  int y, m, d;
  DecodeDate(date, y, m, d);
  const std::string s = sep.empty() ? std::string() : std::string(1, sep[0]);
  char buf[64];
  switch (kind) {
    case 1:
      std::snprintf(buf, sizeof buf, "%.4d%s%.2d", y, s.c_str(), m);
      break;
    case 2:
    // Kinds 2 and 3 differ only in where the day goes, so without a day both give month then year.
    case 3:
      std::snprintf(buf, sizeof buf, "%.2d%s%.4d", m, s.c_str(), y);
      break;
    case 4:
      std::snprintf(buf, sizeof buf, "%.2d%s%.2d", y - 1911, s.c_str(), m);
      break;
    default:
      std::snprintf(buf, sizeof buf, "%.3d%s%.2d", y - 1911, s.c_str(), m);
      break;
  }
  return buf;
}

TDateTime ParseDateSep(std::string_view text, int kind, std::string_view sep) {
  std::string rest = TrimText(text);
  if (rest.empty()) return 0;
  int part[3];
  // Missing or non-numeric parts become -1, which the next check rejects; any tokens after the
  // third are ignored.
  for (int& p : part) p = IntOr(TrimText(TakeToken(rest, sep)), -1);
  const int a = part[0], b = part[1], c = part[2];
  if (a <= 0 || b <= 0 || c <= 0 || kind < 1 || kind > 5) return 0;
  int year, month, day;
  switch (kind) {
    case 1:
      year = a, month = b, day = c;
      break;
    case 2:
      year = c, month = a, day = b;
      break;
    case 3:
      year = c, month = b, day = a;
      break;
    default:
      year = a + 1911, month = b, day = c;
      break;
  }
  TDateTime first;
  if (!TryEncodeDate(year, month, 1, first)) return 0;
  // The day is not checked against the month: a day past its end rolls on.
  return first + (static_cast<double>(day) - 1);
}

TDateTime YmdToDate(std::string_view ymd) {
  if (ymd.size() != 8) return 0;
  // Non-numeric parts become 0; they are rejected below, together with any date TryEncodeDate
  // refuses.
  const int y = IntOr(ymd.substr(0, 4), 0), m = IntOr(ymd.substr(4, 2), 0), d = IntOr(ymd.substr(6, 2), 0);
  TDateTime out;
  if (y == 0 || m == 0 || d == 0 || !TryEncodeDate(y, m, d, out)) return 0;
  return out;
}

bool IsValidYmd(std::string_view ymd) {
  if (ymd.empty()) return true;
  int y, m, d;
  if (!ParseInt(Mid(ymd, 0, 4), y) || !ParseInt(Mid(ymd, 4, 2), m) || !ParseInt(Mid(ymd, 6, 2), d))
    return false;
  if (!IsValidDate(y, m, d)) return false;
  // Comparing texts works as comparing dates only for eight-digit texts, where "17521231" sorts
  // before "17530101".
  return ymd >= std::string_view("17530101") && ymd <= std::string_view("99991231");
}

std::string ShiftDate(TDateTime date, std::string_view unit, int n) {
  if (date == 0) return {};
  int y, m, d;
  try {
    if (SameText(unit, "D")) {
      // Days move the serial date itself; YmdClamped then only checks that the year is in range.
      DecodeDate(date + n, y, m, d);
      return YmdClamped(y, m, d);
    }
    DecodeDate(date, y, m, d);
    if (SameText(unit, "M")) {
      // Months are counted from year 0: 31 January 2024 plus 1 gives t = 24290, so month 2 of year
      // 2024, and the day is clamped to 29.
      const long long t = static_cast<long long>(y) * 12 + m + n;
      long long month = t % 12, year = t / 12;
      // A multiple of 12 means December of the year before: t = 24300 gives December 2024.
      if (month == 0) month = 12, year = t / 12 - 1;
      if (year < 1 || year > 9999 || month < 1) return {};
      return YmdClamped(static_cast<int>(year), static_cast<int>(month), d);
    }
    if (SameText(unit, "Y")) {
      const long long year = static_cast<long long>(y) + n;
      if (year < 1 || year > 9999) return {};
      // 29 February into a common year gives 28 February, as months do.
      return YmdClamped(static_cast<int>(year), m, d);
    }
  } catch (const std::exception&) {
  }
  // An unknown unit, or an exception while decoding, gives empty text.
  return {};
}

std::string ShiftDate(const Variant& date, std::string_view unit, int n) {
  switch (date.Kind()) {
    case VarKind::String:
    case VarKind::OleStr:
      // Text is read as "yyyymmdd"; anything else becomes date 0 and so gives empty text.
      return ShiftDate(YmdToDate(date.AsString()), unit, n);
    case VarKind::Date:
      return ShiftDate(date.AsDate(), unit, n);
    default:
      return {};
  }
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

Variant IfThenVar(bool condition, const Variant& a, const Variant& b) {
  return condition ? a : b;
}

bool IsEmptyOrNull(const Variant& v) {
  return v.IsEmpty() || v.IsNull();
}

double StrToFloatDef(std::string_view text, double def) {
  std::string s = TrimText(text);
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // One sign at most: "+-5" is not a number.
  if (first != last && *first == '+') ++first;
  // first has moved only when a "+" was skipped, so this check fires only for a sign that comes
  // right after that "+".
  if (first != last && first != s.data() && (*first == '-' || *first == '+')) return def;
  if (first == last || (*first == '-' && first + 1 == last)) return def;
  // Only digits, a period, signs and an exponent: no "inf", "nan" or hex.
  for (const char* p = first; p != last; ++p) {
    const char c = *p;
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' && c != 'e' &&
        c != 'E')
      return def;
  }
  double v;
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  // Text that passes the filter can still fail, for example "." or "1-2", and an out-of-range
  // value fails too; each gives def.
  return ec == std::errc() && ptr == last ? v : def;
}

std::string WideToCodePage(std::u16string_view text, int codePage) {
  std::string out;
  // A failed conversion is retried in the process code page, and the result of that second try is
  // returned whether or not it succeeds.
  if (!SysWideToCodePage(text, codePage, out)) {
    out.clear();
    SysWideToCodePage(text, GetProcessCodePage(), out);
  }
  return out;
}

std::u16string CodePageToWide(std::string_view bytes, int codePage) {
  std::u16string out;
  // Also retried when the given code page yields no characters, which for empty input gives empty
  // text again.
  if (!SysCodePageToWide(bytes, codePage, out) || out.empty()) {
    out.clear();
    SysCodePageToWide(bytes, GetProcessCodePage(), out);
  }
  return out;
}

Variant VariantToCodePage(const Variant& value, int codePage) {
  if (value.IsEmpty() || value.IsNull()) return value;
  try {
    auto conv = [codePage](const std::u16string& w) { return Variant(WideToCodePage(w, codePage)); };
    // Single text goes through AsWide; values of other kinds, such as numbers, come back
    // unchanged.
    if (value.IsArray()) return ConvertArray(value, conv);
    if (value.IsText()) return Variant(WideToCodePage(value.AsWide(), codePage));
  } catch (const std::exception& e) {
    // Written to the day-rotated "libstrs" alert log; the value then falls through unconverted.
    WriteAlertLog("libstrs", std::string("LINE[2735] ") + e.what(), "D");
  }
  return value;
}

Variant VariantFromCodePage(const Variant& value, int codePage) {
  if (value.IsEmpty() || value.IsNull()) return value;
  try {
    // One buffer for the bytes in between: this runs on whole parameter arrays.
    const int systemCodePage = GetProcessCodePage();
    std::string bytes;
    auto conv = [&](const std::u16string& w) {
      // Read back in the code page it was written in: one step.
      if (codePage == systemCodePage) {
        std::u16string back;
        // When the round trip fails, the element takes the two-step path below.
        if (SysWideRoundTrip(w, codePage, back)) return Variant(std::move(back));
      }
      bytes.clear();
      // Otherwise the wide text is narrowed in the process code page and those bytes are read back
      // as codePage.
      SysWideToCodePage(w, systemCodePage, bytes);
      return Variant(CodePageToWide(bytes, codePage));
    };
    if (value.IsArray()) return ConvertArray(value, conv);
    // Single text is taken as bytes through AsString and decoded from codePage directly, with no
    // process-code-page step.
    if (value.IsText()) return Variant(CodePageToWide(value.AsString(), codePage));
  } catch (const std::exception& e) {
    WriteAlertLog("libstrs", std::string("LINE[115] ") + e.what(), "D");
  }
  return value;
}

}  // namespace qz
