/*
 * Turns the run array into a TReportRequest and holds the small text helpers the report uses.
 * ReadRunArray picks the layout by element count and reads the job, user and company ids and the
 * output kinds. It then checks the nine option values and hands each to SelectionOption,
 * DateOption, BlockOption or NumberOf, and a malformed option raises EReportError naming it. Dates
 * are eight-digit yyyymmdd strings checked by SplitDate, so text that fails it comes back
 * unchanged from FormatReportDate and counts as 0 days in DaysBetween.
 */
#include "serverlib/reportrequest.h"

#include <cstdio>

#include "jobserver/varjson.h"
#include "platform/sys/datetime.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {

constexpr char kRangeMark = '\x04';
constexpr char kListMark = '\x05';

// Elements of a one-dimensional array, whatever its low bound. A scalar or a multi-dimensional
// array gives 0, which lets callers treat a scalar as a row without elements.
int ElementCount(const Variant& a) {
  return a.IsArray() && a.DimCount() == 1 ? a.HighBound() - a.LowBound() + 1 : 0;
}

// Zero-based access over a Variant array whose low bound may be any number; callers check the
// count first.
const Variant& Nth(const Variant& a, int i) {
  return a[a.LowBound() + i];
}

bool IsDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Runs for every date of every row: no allocation.
bool SplitDate(const std::string& ymd, int& y, int& m, int& d) {
  // Only eight digits pass, with no separators or signs. TryEncodeDate then refuses a month or day
  // out of range, such as month 13.
  if (ymd.size() != 8 || !IsDigits(ymd)) return false;
  auto num = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (ymd[i] - '0');
    return v;
  };
  y = num(0, 4);
  m = num(4, 2);
  d = num(6, 2);
  TDateTime unused;
  return TryEncodeDate(y, m, d, unused);
}

// An option's date: empty, or a real "yyyymmdd" date.
std::string DateOption(const Variant& v, const char* what) {
  // Blanks are trimmed before the check, and the trimmed text is what is kept.
  std::string t = Trim(TextOfValue(v), kLineBlankChars);
  int y, m, d;
  if (!t.empty() && !SplitDate(t, y, m, d))
    throw EReportError(std::string("KXVR24S: the ") + what + " \"" + t + "\" is not a date (yyyymmdd)");
  return t;
}

TSelection SelectionOption(const Variant& v, const char* what) {
  TSelection sel;
  // Empty or Null means nothing chosen, so the selection stays Kind::All.
  if (v.IsEmpty() || v.IsNull()) return sel;
  if (!v.IsArray() || v.DimCount() != 1 || ElementCount(v) < 1)
    throw EReportError(std::string("KXVR24S: the ") + what + " condition is neither a range nor a list");
  const std::string mark = TextOfValue(Nth(v, 0));
  // Element 0 is a single control character that tells the kind.
  if (mark.size() == 1 && mark[0] == kRangeMark) {
    if (ElementCount(v) != 3)
      throw EReportError(std::string("KXVR24S: the ") + what + " range has " +
                         std::to_string(ElementCount(v)) + " elements; 3 are expected");
    sel.from = Trim(TextOfValue(Nth(v, 1)), kLineBlankChars);
    sel.to = Trim(TextOfValue(Nth(v, 2)), kLineBlankChars);
    // A range whose two ends are both empty chooses nothing in particular and stays All.
    if (!sel.from.empty() || !sel.to.empty()) sel.kind = TSelection::Kind::Range;
    return sel;
  }
  if (mark.size() == 1 && mark[0] == kListMark) {
    for (int i = 1; i < ElementCount(v); ++i) {
      const Variant& row = Nth(v, i);
      // A row may be an array, whose first element is taken, or a plain value, taken whole; blank
      // values are dropped.
      const std::string value = Trim(TextOfValue(ElementCount(row) > 0 ? Nth(row, 0) : row), kLineBlankChars);
      if (!value.empty()) sel.values.push_back(value);
    }
    // A list without rows chooses nothing in particular: every value.
    if (!sel.values.empty()) sel.kind = TSelection::Kind::List;
    return sel;
  }
  throw EReportError(std::string("KXVR24S: the ") + what + " condition is neither a range nor a list");
}

TTextBlock BlockOption(const Variant& v, const char* what) {
  TTextBlock block;
  if (v.IsEmpty() || v.IsNull()) return block;
  // Element 0, the caption, is never read.
  if (ElementCount(v) != 6)
    throw EReportError(std::string("KXVR24S: the ") + what + " block has " + std::to_string(ElementCount(v)) +
                       " elements; 6 are expected");
  const Variant& every = Nth(v, 1);
  try {
    // A Boolean state is used as it is. Any other state counts as true when its trimmed text is Y
    // in either case or it converts to true. A state that fails to convert counts as false.
    block.everyPage = every.Kind() == VarKind::Boolean
                          ? every.AsBool()
                          : UpperAscii(Trim(TextOfValue(every), kLineBlankChars)) == "Y" || every.AsBool();
  } catch (const std::exception&) {
    block.everyPage = false;
  }
  block.code = Trim(TextOfValue(Nth(v, 2)), kLineBlankChars);
  // The three lines are kept untrimmed, blanks included.
  for (int i = 0; i < 3; ++i) block.lines[i] = TextOfValue(Nth(v, 3 + i));
  return block;
}

int NumberOf(const Variant& v, int fallback) {
  const std::string t = Trim(TextOfValue(v), kLineBlankChars);
  // At most eight digits are taken, so stoi cannot overflow an int. Text with a sign is not digits
  // and falls to the kind check.
  if (IsDigits(t) && t.size() < 9) return std::stoi(t);
  if (v.Kind() == VarKind::Integer || v.Kind() == VarKind::Int64 || v.Kind() == VarKind::Double) {
    try {
      // A number of a numeric kind that AsInt cannot convert gives the fallback.
      return v.AsInt();
    } catch (const std::exception&) {
    }
  }
  return fallback;
}

}  // namespace

std::string TextOfValue(const Variant& v) {
  // Conversion failures also give "", so a bad element reads as blank.
  if (v.IsArray() || v.IsEmpty() || v.IsNull()) return {};
  try {
    return VariantToUtf8(v);
  } catch (const std::exception&) {
    return {};
  }
}

TReportRequest ReadRunArray(const Variant& params) {
  TReportRequest r;
  const int count = ElementCount(params);
  // Only companyAt starts at -1; the short layout has no company id and leaves it so.
  int kindsAt, optionsAt, userAt, companyAt = -1;
  // Any count other than 12 is read as the short layout.
  if (count == 12) {
    r.layout = "R";
    kindsAt = 2, optionsAt = 3, userAt = 5, companyAt = 6;
  } else {
    r.layout = "B";
    kindsAt = 1, optionsAt = 2, userAt = 3;
  }
  r.jobNo = Trim(TextOfValue(Nth(params, 0)), kLineBlankChars);
  r.userId = Trim(TextOfValue(Nth(params, userAt)), kLineBlankChars);
  if (companyAt >= 0) r.companyId = Trim(TextOfValue(Nth(params, companyAt)), kLineBlankChars);
  // Only the three output bits are kept. A value of 9 becomes 1, and 8 becomes 0, which falls back
  // to the file.
  r.outputKinds = NumberOf(Nth(params, kindsAt), kOutputFile) & 7;
  if (r.outputKinds == 0) r.outputKinds = kOutputFile;

  const Variant& options = Nth(params, optionsAt);
  if (!options.IsArray())
    throw EReportError("KXVR24S: the run array carries no option values (element " +
                       std::to_string(optionsAt) + " is not an array)");
  if (ElementCount(options) != kReportOptions)
    throw EReportError("KXVR24S: the option values have " + std::to_string(ElementCount(options)) +
                       " entries; " + std::to_string(kReportOptions) + " are expected");
  r.items = SelectionOption(Nth(options, 0), "item");
  r.lots = SelectionOption(Nth(options, 1), "lot");
  const Variant& dates = Nth(options, 2);
  if (!dates.IsEmpty() && !dates.IsNull()) {
    // The date condition is read as a selection: a range gives its two ends, All leaves both open,
    // and a list is refused.
    const TSelection range = SelectionOption(dates, "expected maintenance date");
    if (range.kind == TSelection::Kind::List)
      throw EReportError("KXVR24S: the expected maintenance date condition must be a range");
    r.dateFrom = DateOption(Variant(range.from), "first expected maintenance date");
    r.dateTo = DateOption(Variant(range.to), "last expected maintenance date");
    // Both ends are eight-digit strings, so text order is date order; reversed ends are swapped
    // rather than refused.
    if (!r.dateFrom.empty() && !r.dateTo.empty() && r.dateFrom > r.dateTo) std::swap(r.dateFrom, r.dateTo);
  }
  r.makeSlips = UpperAscii(Trim(TextOfValue(Nth(options, 3)), kLineBlankChars)) == "Y";
  r.docType = Trim(TextOfValue(Nth(options, 4)), kLineBlankChars);
  r.signIn = BlockOption(Nth(options, 5), "sign-in");
  r.footer = BlockOption(Nth(options, 6), "footer");
  const Variant& dateType = Nth(options, 7);
  // The date type may come as a value or as an array whose first element is the value; anything
  // outside 1..5 becomes 1.
  r.dateType = NumberOf(ElementCount(dateType) > 0 ? Nth(dateType, 0) : dateType, 1);
  if (r.dateType < 1 || r.dateType > 5) r.dateType = 1;
  r.printDate = DateOption(Nth(options, 8), "print date");
  return r;
}

void AppendJsonString(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  out += '"';
}

namespace {

// Appends v as printf's "%0*d" writes a value that is not negative.
void AppendPadded(std::string& out, int v, int width) {
  char digits[12];
  int n = 0;
  // Digits come out lowest first and are written back in reverse, and the do loop writes one 0 for
  // v = 0. With v = 7 and width 2 this appends 07.
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  if (n < width) out.append(size_t(width - n), '0');
  while (n) out += digits[--n];
}

}  // namespace

std::string FormatReportDate(const std::string& ymd, int dateType, const std::string& separator) {
  int y, m, d;
  if (!SplitDate(ymd, y, m, d)) return ymd;
  // The parts in the type's order, each with its least width.
  int part[3] = {y, m, d}, width[3] = {4, 2, 2};
  switch (dateType) {
    case 2:
      part[0] = m, part[1] = d, part[2] = y;
      width[0] = 2, width[2] = 4;
      break;
    case 3:
      part[0] = d, part[1] = m, part[2] = y;
      width[0] = 2, width[2] = 4;
      break;
    case 4:
    case 5:
      // Types 4 and 5 count years from 1911, so year 2000 becomes 89: written 89 with width 2 and
      // 089 with width 3. Month and day stay in their places.
      part[0] = y - 1911;
      width[0] = dateType == 4 ? 2 : 3;
      break;
    default:
      break;
  }
  // A year before the Republic's first is written with its sign.
  if (part[0] < 0) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%0*d%s%02d%s%02d", width[0], part[0], separator.c_str(), m,
                  separator.c_str(), d);
    return buf;
  }
  std::string out;
  out.reserve(10 + 2 * separator.size());
  for (int i = 0; i < 3; ++i) {
    if (i) out += separator;
    AppendPadded(out, part[i], width[i]);
  }
  return out;
}

int DaysBetween(const std::string& a, const std::string& b) {
  int y1, m1, d1, y2, m2, d2;
  if (!SplitDate(a, y1, m1, d1) || !SplitDate(b, y2, m2, d2)) return 0;
  // The result is b minus a, positive when b is later.
  return int(EncodeDate(y2, m2, d2) - EncodeDate(y1, m1, d1));
}

}  // namespace qz
