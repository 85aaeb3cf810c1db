/*
 * Reads compiled tz database files and POSIX TZ rules and converts between instants and local
 * wall-clock seconds. Load reads the file's header and skips the 32-bit block when a 64-bit one
 * follows. It keeps each transition with the offset after it, plus the footer rule for instants
 * past the list. OffsetAt answers from the list and falls back to the rule. LocalToInstant tries
 * the offsets from a day and a half either side of a wall time and uses NextChangeAfter when
 * neither fits. The civil-date helpers count days from 1970-01-01 in both directions.
 */
#include "dates/tzone.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace qz {

namespace {

// Reads `bytes` big-endian bytes. A 4-byte value is sign-extended as a 32-bit two's complement, so
// FF FF FF FF gives -1, which lets transition times before 1970 come out negative.
int64_t Be(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  if (bytes == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
  return static_cast<int64_t>(v);
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts years from March so that 29 February is the last day of the counted year. Trace for
  // 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
  // 719468 = 0.
  y -= m <= 2;
  // Rounds the 400-year era toward minus infinity, so years before year 0 still give a yoe from 0
  // to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsLeapYear(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// A whole number of at most `digits` digits from low to high at s[i].
bool ReadNumber(const std::string& s, size_t& i, int digits, int low, int high, int& out) {
  // Takes at most `digits` digits, so "123" read with 2 digits gives 12 and leaves i on the '3'. i
  // stays past the digits even when the range check then fails.
  int v = 0, n = 0;
  while (i < s.size() && n < digits && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0'), ++n;
  if (n == 0 || v < low || v > high) return false;
  out = v;
  return true;
}

// [+|-]hh[:mm[:ss]] in seconds.
bool ReadClock(const std::string& s, size_t& i, int maxHours, int& seconds) {
  int sign = 1;
  // The sign applies to the whole clock; "-1:30" gives -5400, not -3600 + 1800.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
  int h = 0, m = 0, sec = 0;
  // Hours take up to three digits, bounded by maxHours: 24 for zone offsets, 167 for rule-date
  // times.
  if (!ReadNumber(s, i, 3, 0, maxHours, h)) return false;
  // Minutes, and seconds below, are read only after a ':'. A ':' with no valid number after it
  // fails the whole clock.
  if (i < s.size() && s[i] == ':' && !(++i, ReadNumber(s, i, 2, 0, 59, m))) return false;
  if (i < s.size() && s[i] == ':' && !(++i, ReadNumber(s, i, 2, 0, 59, sec))) return false;
  seconds = sign * (h * 3600 + m * 60 + sec);
  return true;
}

// A zone abbreviation: three letters or more, or anything but ">" in "<>".
bool ReadAbbreviation(const std::string& s, size_t& i) {
  const size_t from = i;
  if (i < s.size() && s[i] == '<') {
    const size_t close = s.find('>', i);
    // close - i < 4 means fewer than three characters between the brackets, so "<+03>" passes and
    // "<+3>" fails.
    if (close == std::string::npos || close - i < 4) return false;
    i = close + 1;
    return true;
  }
  while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
  // A run of letters shorter than three fails, though i has already moved past it.
  return i - from >= 3;
}

// Jn, n or Mm.w.d, with an optional "/time".
bool ReadRuleDate(const std::string& s, size_t& i, TTimeZone::TRuleDate& d) {
  if (i >= s.size()) return false;
  if (s[i] == 'J') {
    d.kind = 'J';
    if (!ReadNumber(s, ++i, 3, 1, 365, d.day)) return false;
  } else if (s[i] == 'M') {
    d.kind = 'M';
    if (!ReadNumber(s, ++i, 2, 1, 12, d.month) || i >= s.size() || s[i] != '.' ||
        !ReadNumber(s, ++i, 1, 1, 5, d.week) || i >= s.size() || s[i] != '.' ||
        !ReadNumber(s, ++i, 1, 0, 6, d.day))
      return false;
  } else {
    d.kind = 'D';
    if (!ReadNumber(s, i, 3, 0, 365, d.day)) return false;
  }
  // A rule date with no "/time" changes at 02:00 local time.
  d.time = 7200;
  if (i < s.size() && s[i] == '/') return ReadClock(s, ++i, 167, d.time);
  return true;
}

// The first day (days since 1970) of a rule date in a year.
int64_t RuleDay(int64_t year, const TTimeZone::TRuleDate& d) {
  const int64_t jan1 = DaysFromCivil(year, 1, 1);
  // J days never count 29 February, so in a leap year day 60 and later move one day on. J60 is 1
  // March in every year.
  if (d.kind == 'J') return jan1 + d.day - 1 + (IsLeapYear(year) && d.day >= 60 ? 1 : 0);
  // Plain day n counts from 0 and includes 29 February: 0 is 1 January.
  if (d.kind == 'D') return jan1 + d.day;
  const int64_t first = DaysFromCivil(year, d.month, 1);
  const int64_t next = d.month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, d.month + 1, 1);
  // Weekday 0 is Sunday. Day 0 is a Thursday, hence the +4, and the second modulo keeps days
  // before 1970 in 0 to 6.
  const int weekday = static_cast<int>(((first + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  // Finds the first `d.day` weekday of the month, then moves on whole weeks. Week 5 can overshoot
  // the month and is pulled back to the last such weekday. M3.5.0 in 2024: 1 March is a Friday
  // (5), (0-5+7)%7 = 2 gives 3 March, +28 gives 31 March, which is before 1 April and stays.
  int64_t day = first + (d.day - weekday + 7) % 7 + 7 * (d.week - 1);
  while (day >= next) day -= 7;
  return day;
}

}  // namespace

std::optional<TTimeZone::TRule> TTimeZone::ParseRule(const std::string& s) {
  TRule r;
  size_t i = 0;
  int west = 0;
  // POSIX offsets count hours west of UTC, so they are negated: "CET-1" reads west = -3600 and
  // gives stdOffset 3600.
  if (!ReadAbbreviation(s, i) || !ReadClock(s, i, 24, west)) return std::nullopt;
  r.stdOffset = -west;
  // With no daylight-saving name, the zone has a fixed offset.
  if (i == s.size()) return r;
  if (!ReadAbbreviation(s, i)) return std::nullopt;
  r.hasDst = true;
  // A daylight-saving name without its own offset means one hour ahead of standard time.
  r.dstOffset = r.stdOffset + 3600;
  if (i < s.size() && s[i] != ',') {
    if (!ReadClock(s, i, 24, west)) return std::nullopt;
    r.dstOffset = -west;
  }
  if (i == s.size()) {
    // No dates: the rule POSIX leaves to the implementation, the United States' since 2007.
    r.start = {'M', 0, 2, 3, 7200};
    r.end = {'M', 0, 1, 11, 7200};
    return r;
  }
  // With dates, both the start and the end must be present and nothing may follow them.
  if (s[i] != ',' || !ReadRuleDate(s, ++i, r.start) || i >= s.size() || s[i] != ',' ||
      !ReadRuleDate(s, ++i, r.end) || i != s.size())
    return std::nullopt;
  return r;
}

int64_t WallSeconds(int year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

void SplitWallSeconds(int64_t wall, int& year, int& month, int& day, int& hour, int& minute, int& second) {
  // Floors the division, so a negative wall time falls in the day before. -1 gives days -1 and
  // rest 86399, which is 1969-12-31 23:59:59.
  int64_t days = wall / 86400, rest = wall % 86400;
  if (rest < 0) rest += 86400, --days;
  hour = static_cast<int>(rest / 3600);
  minute = static_cast<int>(rest % 3600 / 60);
  second = static_cast<int>(rest % 60);
  // Inverts DaysFromCivil on a March-based year. Month index mp 0 is March, so months 11 and 12 of
  // the count become January and February, and those add one to the year.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

TTimeZone TTimeZone::Utc() {
  TTimeZone z;
  // With no transitions and no rule, OffsetAt returns initialOffset_, which is 0.
  z.name_ = "UTC";
  return z;
}

std::optional<TTimeZone> TTimeZone::Load(const std::string& name) {
  std::string zone = name, file;
  if (zone.empty()) {
    const char* tz = std::getenv("TZ");
    // A leading ':' of TZ is dropped, and an empty TZ falls through to /etc/localtime.
    zone = tz && *tz ? (*tz == ':' ? tz + 1 : tz) : "";
  }
  // A zone name never climbs out of the zone folder.
  if (zone.find("..") != std::string::npos || (!zone.empty() && zone[0] == '/')) return std::nullopt;
  if (zone.empty()) {
    file = "/etc/localtime";
    zone = "localtime";
  } else {
    const char* dir = std::getenv("QZ_ZONEINFO");
    // QZ_ZONEINFO, when set and not empty, replaces the default zone folder.
    file = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + zone;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const size_t size = data.size();
  // Header: magic, version, 15 reserved, six counts.
  auto header = [&](size_t at, int64_t counts[6]) {
    // A header is 44 bytes: the 4-byte magic, the version byte, 15 reserved bytes and six 4-byte
    // counts from byte 20. The 100000 cap keeps the size sums below from overflowing.
    if (at + 44 > size || data.compare(at, 4, "TZif") != 0) return false;
    for (int i = 0; i < 6; ++i) counts[i] = Be(p + at + 20 + 4 * i, 4);
    for (int i = 0; i < 6; ++i)
      if (counts[i] < 0 || counts[i] > 100000) return false;
    return true;
  };
  int64_t c[6];  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  if (!header(0, c)) return std::nullopt;
  size_t at = 44;
  int timeBytes = 4;
  // From version '2' on, the 32-bit block is skipped and the second header and its 64-bit data are
  // read. The 32-bit block holds 4-byte times, one index byte each, 6-byte types, abbreviation
  // chars, 8-byte leap records and one indicator byte per std and ut count.
  if (data[4] >= '2') {
    at += c[3] * 4 + c[3] + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0];
    if (!header(at, c)) return std::nullopt;
    at += 44;
    timeBytes = 8;
  }
  // Only the times, their type indexes and the type records are read. At least one type is needed
  // because offsetOf(0) is always called.
  const size_t need = c[3] * timeBytes + c[3] + c[4] * 6;
  if (c[4] < 1 || at + need > size) return std::nullopt;
  // The footer: "\n<TZ rule>\n" after the 64-bit data.
  std::optional<TRule> rule;
  if (timeBytes == 8) {
    // In the 64-bit data a leap record takes 12 bytes (8 + 4). The footer follows the indicator
    // bytes. An empty footer ("\n\n") leaves the zone without a rule.
    const size_t footer = at + need + c[5] + c[2] * 12 + c[1] + c[0];
    const size_t end =
        footer < size && data[footer] == '\n' ? data.find('\n', footer + 1) : std::string::npos;
    if (end != std::string::npos && end > footer + 1)
      rule = ParseRule(data.substr(footer + 1, end - footer - 1));
  }
  TTimeZone z;
  z.name_ = zone;
  z.rule_ = rule;
  const unsigned char* times = p + at;
  const unsigned char* idx = times + c[3] * timeBytes;
  const unsigned char* types = idx + c[3];
  // A type record is a 4-byte offset, an is-DST byte and an abbreviation index. The offset is read
  // from the record's first 4 bytes.
  auto offsetOf = [&](int type) { return static_cast<int>(Be(types + 6 * type, 4)); };
  for (int64_t i = 0; i < c[3]; ++i) {
    // A transition naming a type outside the type list rejects the whole file.
    if (idx[i] >= c[4]) return std::nullopt;
    z.transitions_.push_back(Be(times + i * timeBytes, timeBytes));
    z.offsets_.push_back(offsetOf(idx[i]));
  }
  // Before the first transition: the first standard-time type.
  z.initialOffset_ = offsetOf(0);
  // Takes the first type whose is-DST byte is 0, and keeps type 0 when every type is daylight
  // saving.
  for (int64_t t = 0; t < c[4]; ++t)
    if (types[6 * t + 4] == 0) {
      z.initialOffset_ = offsetOf(static_cast<int>(t));
      break;
    }
  return z;
}

std::array<std::pair<int64_t, int>, 6> TTimeZone::RuleChangesAround(int64_t instant) const {
  std::array<std::pair<int64_t, int>, 6> changes{};
  int y, m, d, h, mi, s;
  // Reads the year on the standard-time local clock. The three years around it put changes on both
  // sides of an instant near New Year.
  SplitWallSeconds(instant + rule_->stdOffset, y, m, d, h, mi, s);
  // The start is a standard-time reading, the end a daylight-saving one.
  // A year's end and the next year's start at one instant (daylight saving
  // all year) keep that order, so daylight saving holds.
  for (int k = 0; k < 3; ++k) {
    const int64_t year = y - 1 + k;
    // A start date is given in standard local time, so stdOffset is subtracted. An end date is
    // given in daylight time, so dstOffset is subtracted. For CET M3.5.0 in 2024: 31 March 02:00
    // local is 01:00 UTC.
    changes[2 * k] = {RuleDay(year, rule_->start) * 86400 + rule_->start.time - rule_->stdOffset,
                      rule_->dstOffset};
    changes[2 * k + 1] = {RuleDay(year, rule_->end) * 86400 + rule_->end.time - rule_->dstOffset,
                          rule_->stdOffset};
  }
  std::stable_sort(changes.begin(), changes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return changes;
}

int TTimeZone::OffsetAt(int64_t instant) const {
  // upper_bound finds the first transition after the instant, so the one before it applies.
  const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), instant);
  const bool pastTheList = transitions_.empty() || it == transitions_.end();
  // The rule is used only after the last listed transition. An instant equal to that transition
  // takes its listed offset.
  if (rule_ && pastTheList && (transitions_.empty() || instant > transitions_.back())) {
    if (!rule_->hasDst) return rule_->stdOffset;
    const auto changes = RuleChangesAround(instant);
    // Before the earliest change in the window the clock shows the other offset. If that change
    // starts daylight saving, standard time held before it.
    int offset = changes.front().second == rule_->dstOffset ? rule_->stdOffset : rule_->dstOffset;
    for (const auto& [at, after] : changes)
      if (at <= instant) offset = after;
    return offset;
  }
  if (it == transitions_.begin()) return initialOffset_;
  return offsets_[static_cast<size_t>(it - transitions_.begin() - 1)];
}

int64_t TTimeZone::NextChangeAfter(int64_t instant) const {
  const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), instant);
  // A listed transition comes first. With no later change at all, the instant itself is returned.
  if (it != transitions_.end()) return *it;
  if (!rule_ || !rule_->hasDst) return instant;
  // A second window one year on covers the case where no change in the first window falls after
  // the instant.
  for (int64_t from : {instant, instant + 366 * 86400})
    for (const auto& change : RuleChangesAround(from))
      if (change.first > instant) return change.first;
  return instant;
}

int64_t TTimeZone::LocalToInstant(int64_t wall) const {
  // The offsets a day either side cover every change of a real zone.
  const int before = OffsetAt(wall - 86400 - 50400), after = OffsetAt(wall + 86400 + 50400);
  // a assumes the offset from well before the wall time, b the one from well after. Each candidate
  // is kept only if the zone really shows that offset at it.
  const int64_t a = wall - before, b = wall - after;
  const bool aOk = OffsetAt(a) == before, bOk = OffsetAt(b) == after;
  // When both fit (fall back, or no change nearby), the earlier instant wins. CET 2024-10-27
  // 02:30: a = 00:30 UTC with +2h and b = 01:30 UTC with +1h both fit, so a is returned.
  if (aOk && bOk) return std::min(a, b);
  if (aOk) return a;
  if (bOk) return b;
  // In the gap: the change itself is the first instant after it.
  const int64_t change = NextChangeAfter(std::min(a, b));
  // Spring forward, CET 2024-03-31 02:30: a = 01:30 UTC shows +2h, not +1h, and b = 00:30 UTC
  // shows +1h, not +2h. The next change after 00:30 UTC is 01:00 UTC, which is 03:00 local. If no
  // change is found, the later candidate is used.
  return change > std::min(a, b) ? change : std::max(a, b);
}

}  // namespace qz
