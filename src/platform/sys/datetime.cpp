/*
 * Converts between TDateTime serials and calendar dates by way of a day count where 1 is 1 January
 * 0001, offset from the serial by kDateDelta. Every decoding path goes through SplitDateTime,
 * which checks the range before anything else. Now answers the fixed clock while one is set (under
 * g_clockMutex); otherwise it reads the local system time. FormatDateTime decodes the value once
 * and then walks the format in runs of one letter, with a flag that tells FormatRun when "m"
 * follows an hour.
 */
#include "platform/sys/datetime.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>

namespace qz {

namespace {

// Milliseconds in a day; it converts between the fractional part of a serial and whole
// milliseconds.
constexpr double kMSecsPerDay = 86400000.0;
// Days from 1 January 0001 to 30 December 1899 (the OLE day 0).
constexpr long long kDateDelta = 693594;

// Guards g_fixedClock, which SetFixedClock writes and Now reads from any thread.
std::mutex g_clockMutex;
std::optional<TDateTime> g_fixedClock;

// Days since 1 January 0001 (day 1) of a proleptic Gregorian date.
long long DaysFromCivil(int y, int m, int d) {
  static const int kCum[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  long long yy = y - 1;
  long long days = yy * 365 + yy / 4 - yy / 100 + yy / 400 + kCum[m - 1] + d;
  if (m > 2 && IsLeapYear(y)) ++days;
  return days;
}

// Peels off 400-year (146097), 100-year (36524), 4-year (1461) and one-year (365) spans. The
// clamps at 322 and 327 catch the last day of a leap span, where the quotient would be 4. Example:
// days 146097 gives y100 4→3 and y1 4→3, with t = 365, so the result is 31 December 400.
void CivilFromDays(long long days, int& y, int& m, int& d) {
  // days: 1 = 1 January 0001.
  if (days <= 0) {
    // DecodeDate never reaches this, because its range check keeps days + kDateDelta at 1 or
    // above.
    y = m = d = 0;
    return;
  }
  long long t = days - 1;
  long long y400 = t / 146097;
  t %= 146097;
  long long y100 = t / 36524;
  if (y100 == 4) y100 = 3;
  t -= y100 * 36524;
  long long y4 = t / 1461;
  t %= 1461;
  long long y1 = t / 365;
  if (y1 == 4) y1 = 3;
  t -= y1 * 365;
  y = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  m = 1;
  for (;;) {
    int dim = DaysInAMonth(y, m);
    if (t < dim) break;
    t -= dim;
    ++m;
  }
  d = static_cast<int>(t) + 1;
}

void CheckRange(TDateTime value) {
  if (IsValidDateTime(value)) return;
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  throw EConvertError(std::string("Date-time value ") + text + " is outside 0001-01-01..9999-12-31");
}

// Whole days and milliseconds of the time of day. As the original, the
// time of a negative serial is counted on its absolute value.
void SplitDateTime(TDateTime value, long long& days, int& msOfDay) {
  CheckRange(value);  // before any conversion to an integer
  double ip = 0;
  // For a negative serial, modf gives a negative whole part and a negative fraction. -1.25 becomes
  // day -1 with 6:00 as its time of day, because of the fabs below.
  double frac = std::modf(value, &ip);
  days = static_cast<long long>(ip);
  double ms = std::round(std::fabs(frac) * kMSecsPerDay);
  // A fraction a hair below one day must not read as 24:00:00.
  if (ms >= kMSecsPerDay) ms = kMSecsPerDay - 1;
  msOfDay = static_cast<int>(ms);
}

// Zero-pads to at least width digits and never truncates, so Pad(12345, 4) gives "12345".
std::string Pad(int v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

}  // namespace

bool IsValidDateTime(TDateTime value) {
  // NaN fails both comparisons; the time of day never moves the day.
  const double day = std::trunc(value);
  return day >= kMinDateDay && day <= kMaxDateDay;
}

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInAMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (!IsValidDate(year, month, day)) return false;
  // Shifts the day count so 1899-12-30 is 0 and 1900-01-01 is 2.
  out = static_cast<double>(DaysFromCivil(year, month, day) - kDateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime v = 0;
  if (!TryEncodeDate(year, month, day, v)) throw EConvertError("Invalid argument to date encode");
  return v;
}

TDateTime EncodeTime(int hour, int minute, int second, int ms) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || ms < 0 ||
      ms >= 1000)
    throw EConvertError("Invalid argument to time encode");
  // The fraction of a day, e.g. 12:00:00.000 gives 43200000 / 86400000 = 0.5.
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms) / kMSecsPerDay;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day) {
  long long days = 0;
  int ms = 0;
  SplitDateTime(date, days, ms);
  CivilFromDays(days + kDateDelta, year, month, day);
}

void DecodeTime(TDateTime date, int& hour, int& minute, int& second, int& ms) {
  long long days = 0;
  int t = 0;
  SplitDateTime(date, days, t);
  // Example: t = 45296789 ms gives 12 h, 34 min, 56 s and 789 ms.
  hour = t / 3600000;
  minute = t / 60000 % 60;
  second = t / 1000 % 60;
  ms = t % 1000;
}

int DayOfWeek(TDateTime date) {
  CheckRange(date);
  long long days = static_cast<long long>(std::trunc(date)) + kDateDelta;
  // Day 1 (1 January 0001) is a Monday, so serial 0 (day 693594, remainder 6) gives 7, Saturday.
  // The second modulo keeps a negative remainder in 0..6.
  return static_cast<int>(((days % 7) + 7) % 7) + 1;
}

TDateTime Now() {
  {
    // The lock covers only the fixed-clock check, so reading the system clock happens outside it.
    std::lock_guard<std::mutex> lock(g_clockMutex);
    if (g_fixedClock) return *g_fixedClock;
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  TDateTime d = 0;
  TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, d);
  int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // leap second
  // tv_nsec / 1000000 always falls in 0..999, which EncodeTime accepts.
  return d + EncodeTime(tm.tm_hour, tm.tm_min, sec, static_cast<int>(ts.tv_nsec / 1000000));
}

TDateTime Date() {
  return std::trunc(Now());
}

void SetFixedClock(std::optional<TDateTime> value) {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  g_fixedClock = value;
}

std::string DateTimeToStr(TDateTime value) {
  return FormatDateTime("yyyy/mm/dd hh:nn:ss", value);
}

std::string DateToStr(TDateTime value) {
  return FormatDateTime("yyyy/mm/dd", value);
}

namespace {

// The parts of a value that a format shows.
struct TShownParts {
  // Kept so FormatRun can work out the weekday and the short date from it.
  TDateTime value = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
};

// The text of a run of `count` specifier letters `lc` (y m d h n s z);
// right after an hour, "m" and "mm" are minutes.
std::string FormatRun(char lc, size_t count, bool afterHour, const TShownParts& p) {
  switch (lc) {
    case 'y':
      // "y" and "yy" give the last two digits (2026 gives "26"); three or more give four digits.
      return count <= 2 ? Pad(p.y % 100, 2) : Pad(p.y, 4);
    case 'm':
      if (afterHour && count <= 2) return count == 1 ? std::to_string(p.mi) : Pad(p.mi, 2);
      if (count <= 2) return count == 1 ? std::to_string(p.mo) : Pad(p.mo, 2);
      // For month names, an out-of-range month yields empty text instead of indexing outside the
      // tables.
      if (p.mo < 1 || p.mo > 12) return {};
      return count == 3 ? kShortMonths[p.mo - 1] : kLongMonths[p.mo - 1];
    case 'd':
      if (count <= 2) return count == 1 ? std::to_string(p.d) : Pad(p.d, 2);
      // "ddd" and "dddd" give the weekday name; DayOfWeek's 1..7 maps to indexes 0..6.
      if (count <= 4) return (count == 3 ? kShortDays : kLongDays)[DayOfWeek(p.value) - 1];
      return DateToStr(p.value);  // "ddddd"/"dddddd": short and long date
    case 'h':
      return count == 1 ? std::to_string(p.h) : Pad(p.h, 2);
    case 'n':
      return count == 1 ? std::to_string(p.mi) : Pad(p.mi, 2);
    case 's':
      return count == 1 ? std::to_string(p.s) : Pad(p.s, 2);
    default:  // 'z'
      return count < 3 ? std::to_string(p.ms) : Pad(p.ms, 3);
  }
}

}  // namespace

std::string FormatDateTime(const std::string& format, TDateTime value) {
  TShownParts p;
  p.value = value;
  // Both decodes run first, so a value outside the range throws before any output, even for a
  // format with no specifiers.
  DecodeDate(value, p.y, p.mo, p.d);
  DecodeTime(value, p.h, p.mi, p.s, p.ms);
  std::string out;
  const size_t n = format.size();
  size_t i = 0;
  bool lastWasHour = false;  // "m" right after an hour means minutes
  while (i < n) {
    const char ch = format[i];
    const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lc == '"' || lc == '\'') {
      // Looks for the same quote character that opened the literal; an unclosed literal copies the
      // rest of the format.
      size_t close = format.find(ch, i + 1);
      if (close == std::string::npos) close = n;
      out.append(format, i + 1, close - i - 1);
      i = close < n ? close + 1 : n;
    } else if (std::string_view("ymdhnsz").find(lc) != std::string_view::npos) {
      size_t k = i;
      while (k < n && std::tolower(static_cast<unsigned char>(format[k])) == lc) ++k;
      out += FormatRun(lc, k - i, lastWasHour, p);
      // Only another letter clears the flag, so in "hh:mm" the ':' keeps it and "mm" shows
      // minutes.
      lastWasHour = lc == 'h';
      i = k;
    } else if (lc == 'c') {
      // A single 'c' shows the whole date and time. It is not a run, so "cc" shows it twice.
      out += DateTimeToStr(value);
      ++i;
    } else {
      // Separators and other characters stand for themselves; only a
      // letter ends the hour context of a following "m".
      if (std::isalpha(static_cast<unsigned char>(ch))) lastWasHour = false;
      out += ch;
      ++i;
    }
  }
  return out;
}

}  // namespace qz
