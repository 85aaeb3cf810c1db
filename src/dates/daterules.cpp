/*
 * Computes the dates that rule texts and run cycles produce, working on "yyyymmdd" texts that
 * become TDateTime values only while they are shifted. A rule text is a row of fields split by
 * kSep and read by index with GetField. ApplyDateRules reads each rule's layout, picks the base
 * (the run date or its year-month) and hands each switched-on side to ApplySide and DynamicDate,
 * which build on ShiftYmd, MonthEdge and WeekBoundary. FirstRunDate and NextRunDate turn a cycle
 * mode into successive run dates. All three catch any std::exception and return an empty result
 * instead.
 */
#include "dates/daterules.h"

#include <cstdlib>

#include "platform/sys/datetime.h"
#include "services/libstrs.h"

namespace qz {

namespace {

// The field separator of rule texts; every GetField call below splits on it.
constexpr std::string_view kSep = "\x03";

// A whole number in the text, or nothing.
bool ReadInt(std::string_view text, int& out) {
  const std::string t = TrimText(text);
  if (t.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  // strtol must use up the whole trimmed text, so "12a" fails; values beyond a million either way
  // are refused, which also keeps the cast to int in range.
  if (*end != '\0' || v < -1000000 || v > 1000000) return false;
  out = static_cast<int>(v);
  return true;
}

// A variant holding text is parsed strictly by ReadInt and throws on anything else; other kinds go
// through AsInt.
int IntOf(const Variant& v) {
  if (v.IsText()) {
    int n = 0;
    if (!ReadInt(v.AsString(), n)) throw EVariantError("not a whole number: " + v.AsString());
    return n;
  }
  return v.AsInt();
}

std::string Ymd(int y, int m, int d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

// First and last day of the month of a "yyyymmdd" date.
std::string MonthEdge(std::string_view ymd, bool last) {
  // YmdToDate gives 0 for a text that is not a date, and that gives the empty result.
  const TDateTime t = YmdToDate(ymd);
  if (t == 0) return {};
  int y, m, d;
  DecodeDate(t, y, m, d);
  return Ymd(y, m, last ? DaysInMonth(y, m) : 1);
}

std::string ShiftYmd(std::string_view ymd, std::string_view unit, int n) {
  return ShiftDate(YmdToDate(ymd), unit, n);
}

// The k-th (0..3, 4 = last) weekday w (0 = Sunday) of the month of ymd.
std::string NthWeekday(std::string_view ymd, int k, int w) {
  const std::string first = MonthEdge(ymd, false);
  if (first.empty()) return {};
  // Last occurrence: step back from the month's last day to weekday w+1; e.g. a Tuesday (3) last
  // day and w = 5 give e = -3, so back 4 days to the Friday.
  if (k == 4) {
    const std::string last = MonthEdge(ymd, true);
    const int e = YmdDayOfWeek(last) - (w + 1);
    return ShiftYmd(last, "D", -(e >= 0 ? e : e + 7));
  }
  // Forward from the 1st to the first weekday w+1, then k more weeks; e.g. a Wednesday (4) first
  // and w = 1 give c = -2, so for k = 0 it moves 5 days, to the 6th.
  const int c = (w + 1) - YmdDayOfWeek(first);
  return ShiftYmd(first, "D", c >= 0 ? c + 7 * k : c + 7 * (k + 1));
}

// One side of a rule: fields on, N, unit, mode, offset starting at `at`.
void ApplySide(const std::string& rule, int at, const std::string& base, Variant& target) {
  // Fields at..at+4 are the switch, N, unit, mode and offset; a side not switched on leaves target
  // as it was.
  if (GetField(rule, kSep, at) != "Y") return;
  const std::string n = GetField(rule, kSep, at + 1), unit = GetField(rule, kSep, at + 2);
  const std::string mode = GetField(rule, kSep, at + 3), offset = GetField(rule, kSep, at + 4);
  // All three zero: the base is stored as it is, without DynamicDate.
  if (n == "0" && mode == "0" && offset == "0") {
    target = Variant(base);
    return;
  }
  int nv = 0, ov = 0;
  if (!ReadInt(n, nv) || !ReadInt(offset, ov)) throw EVariantError("a rule with a number that is not one");
  const std::string moved = DynamicDate(base, nv, unit, ov, mode);
  // An empty base gives an empty result with no error; only a real base that moves off the
  // calendar throws.
  if (moved.empty() && !base.empty()) throw EVariantError("a rule that moves the date out of the calendar");
  target = Variant(moved);
}

}  // namespace

int YmdDayOfWeek(std::string_view ymd) {
  // Only an 8-character text is converted, so a year-month gives 0.
  const TDateTime t = ymd.size() == 8 ? YmdToDate(ymd) : 0;
  return t == 0 ? 0 : DayOfWeek(t);
}

std::string WeekBoundary(std::string_view base, int n, std::string_view mode) {
  const std::string t = ShiftYmd(base, "D", n * 7);
  if (t.empty()) return {};
  const int q = YmdDayOfWeek(t);
  // q runs 1 (Sunday) to 7; mode "1" goes back to the Sunday (1 - q), any other mode on to the
  // Saturday (7 - q); a Wednesday goes back 3 or on 3.
  return ShiftYmd(t, "D", mode == "1" ? 1 - q : 7 - q);
}

std::string DynamicDate(std::string_view base, int n, std::string_view unit, int offset,
                        std::string_view mode) {
  // A six-character base is a year-month: it is moved from its 1st and cut back to six characters;
  // a shorter base gives nothing.
  if (base.size() < 7) {
    if (base.size() < 6) return {};
    const std::string moved = ShiftYmd(std::string(base.substr(0, 6)) + "01", "M", n);
    return moved.empty() ? std::string() : moved.substr(0, 6);
  }
  // Any unit but "0" counts months; a mode other than 0, 1 or 2 returns the moved date itself.
  if (unit != "0") {
    std::string t = ShiftYmd(base, "M", n);
    if (t.empty()) return {};
    if (mode == "0") return ShiftYmd(t, "D", offset);
    if (mode == "1") return MonthEdge(t, false);
    if (mode == "2") return MonthEdge(t, true);
    return t;
  }
  // Weeks: a nonzero mode goes to a week edge; mode "0" moves n weeks plus offset days, e.g. n = 2
  // and offset = -1 give 13 days.
  if (mode != "0") return WeekBoundary(base, n, mode);
  return ShiftYmd(base, "D", n * 7 + offset);
}

Variant ApplyDateRules(const Variant& values, std::string_view runDate) {
  try {
    const int lo = values.LowBound();
    // options is a copy, so the argument stays unchanged and the copy is returned.
    Variant options = values[lo];
    const Variant& rules = values[lo + 2];
    const int count = IntOf(rules[rules.LowBound()]);
    for (int i = 1; i <= count; ++i) {
      const std::string rule = rules[rules.LowBound() + i].AsString();
      // Field 1 "0" marks a range rule with two sides (fields 3-7 and 8-12, kind at 13, slot at
      // 14); otherwise one side at 3-7, kind at 8 and slot at 9.
      const bool range = GetField(rule, kSep, 1) == "0";
      const int kindAt = range ? 13 : 8;
      const std::string base =
          GetField(rule, kSep, kindAt) == "D" ? std::string(runDate) : std::string(runDate.substr(0, 6));
      int slot = 0;
      if (!ReadInt(GetField(rule, kSep, kindAt + 1), slot))
        throw EVariantError("a rule without its option index");
      // slot indexes options directly, not counted from its LowBound.
      Variant& target = options[slot];
      if (!range) {
        ApplySide(rule, 3, base, target);
        continue;
      }
      // A range option holds its two ends at LowBound+1 and +2; it is changed as a copy and
      // written back whole.
      Variant range_ = target;
      ApplySide(rule, 3, base, range_[range_.LowBound() + 1]);
      ApplySide(rule, 8, base, range_[range_.LowBound() + 2]);
      target = range_;
    }
    return options;
  } catch (const std::exception&) {
    return Variant(std::string());
  }
}

std::string FirstRunDate(std::string_view start, const Variant& cycleMode) {
  try {
    if (YmdToDate(start) == 0) return {};
    const int kind = IntOf(cycleMode[cycleMode.LowBound()]);
    const Variant& c = cycleMode[cycleMode.LowBound() + 1];
    if (kind == 0) return ShiftYmd(start, "D", 0);
    if (kind == 1) {
      const int n = IntOf(c[c.LowBound()]), w = IntOf(c[c.LowBound() + 1]);
      if (n < 1 || w < 0 || w > 6) return {};
      // cc is the weekday as 1..7; if it is not already past in the start's week the run falls n-1
      // weeks on, otherwise n. E.g. a Wednesday start (4), w = 1 (cc 2) and n = 1: 7 days on, then
      // back 2 to the following Monday.
      const int cc = w + 1, b = YmdDayOfWeek(start);
      const std::string t = ShiftYmd(start, "D", cc - b >= 0 ? (n - 1) * 7 : n * 7);
      return ShiftYmd(t, "D", cc - YmdDayOfWeek(t));
    }
    if (kind != 2) return {};
    const int lo = c.LowBound();
    const int n = IntOf(c[lo + 1]);
    if (n < 1) return {};
    // Submode 0 keeps a day of the month in c[lo+2]; any other keeps the k-th weekday w in c[lo+2]
    // and c[lo+3].
    if (IntOf(c[lo]) == 0) {
      const int day = IntOf(c[lo + 2]);
      if (day < 1 || day > 31) return {};
      const int startDay = std::atoi(std::string(start.substr(6, 2)).c_str());
      // Only the year-month of the moved date is kept: a day not yet reached in the start's month
      // counts that month as the first, so n = 1, start day 10 and day 20 stay in it. A day the
      // month lacks falls to its last day.
      const std::string m = ShiftYmd(start, "M", day >= startDay ? n - 1 : n);
      if (m.empty()) return {};
      const std::string candidate = m.substr(0, 6) + Ymd(0, 0, day).substr(6, 2);
      return IsValidYmd(candidate) ? candidate : MonthEdge(m, true);
    }
    const int k = IntOf(c[lo + 2]), w = IntOf(c[lo + 3]);
    if (k < 0 || k > 4 || w < 0 || w > 6) return {};
    // Month n-1 after the start's month is tried first and taken if its date is on or after the
    // start (equal-length date texts compare as dates); otherwise month n is returned whatever it
    // gives.
    for (int p = n - 1;; p = n) {
      std::string result = NthWeekday(ShiftYmd(MonthEdge(start, false), "M", p), k, w);
      if (result.empty() || result >= start || p == n) return result;
    }
  } catch (const std::exception&) {
    return {};
  }
}

std::string NextRunDate(std::string_view previous, const Variant& cycleMode) {
  try {
    if (YmdToDate(previous) == 0) return {};
    const int kind = IntOf(cycleMode[cycleMode.LowBound()]);
    const Variant& c = cycleMode[cycleMode.LowBound() + 1];
    if (kind == 0) {
      // A daily cycle keeps N directly in c, not in an array.
      const int n = IntOf(c);
      return n < 1 ? std::string() : ShiftYmd(previous, "D", n);
    }
    if (kind == 1) {
      const int n = IntOf(c[c.LowBound()]);
      return n < 1 ? std::string() : ShiftYmd(previous, "D", 7 * n);
    }
    if (kind != 2) return {};
    const int lo = c.LowBound();
    const int n = IntOf(c[lo + 1]);
    if (n < 1) return {};
    // Counted from the first of the month, so a 31st clamped to a short
    // month does not stay clamped in the months after.
    const std::string month = ShiftYmd(MonthEdge(previous, false), "M", n);
    if (month.empty()) return {};
    if (IntOf(c[lo]) == 0) {
      const int day = IntOf(c[lo + 2]);
      if (day < 1 || day > 31) return {};
      const std::string candidate = month.substr(0, 6) + Ymd(0, 0, day).substr(6, 2);
      return IsValidYmd(candidate) ? candidate : MonthEdge(month, true);
    }
    const int k = IntOf(c[lo + 2]), w = IntOf(c[lo + 3]);
    if (k < 0 || k > 4 || w < 0 || w > 6) return {};
    return NthWeekday(month, k, w);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace qz
