/*
 * Turns a schedule record into a plan of periodic runs and steps through them in a time zone.
 * FromSchedule checks the record once and keeps its run time, cycle and range; First and After
 * then yield TPeriodicRun values holding the run's local wall seconds, the instant the zone gives
 * them, and its run date. Hourly cycles step by instants; the other kinds ask FirstRunDate and
 * NextRunDate for dates and place them at the run time through AtDate. DueAt folds runs already
 * past into one, Within applies the range's run count or end date, and Preview lists the coming
 * runs.
 */
#include "dates/periodicplan.h"

#include <cmath>
#include <cstdio>

#include "dates/daterules.h"
#include "services/libstrs.h"

namespace qz {

namespace {

std::string YmdOfWall(int64_t wall) {
  int y, m, d, h, mi, s;
  SplitWallSeconds(wall, y, m, d, h, mi, s);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

bool ReadHourMinute(const std::string& text, int& hour, int& minute) {
  // Exactly "hh:mm" with two digits on each side; hour 24 and minute 60 are refused.
  if (text.size() != 5 || text[2] != ':') return false;
  for (int i : {0, 1, 3, 4})
    if (text[i] < '0' || text[i] > '9') return false;
  hour = (text[0] - '0') * 10 + (text[1] - '0');
  minute = (text[3] - '0') * 10 + (text[4] - '0');
  return hour < 24 && minute < 60;
}

}  // namespace

std::string WallText(int64_t wall) {
  int y, m, d, h, mi, s;
  SplitWallSeconds(wall, y, m, d, h, mi, s);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", y, m, d, h, mi);
  return buf;
}

std::optional<TPeriodicPlan> TPeriodicPlan::FromSchedule(const Variant& schedule, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<TPeriodicPlan> {
    if (error) *error = why;
    return std::nullopt;
  };
  try {
    // At least four elements: the "Y" mark, the run time, the cycle mode and the range.
    if (!schedule.IsArray() || schedule.HighBound() - schedule.LowBound() < 3)
      return fail("the schedule record has fewer than four elements");
    const int lo = schedule.LowBound();
    TPeriodicPlan p;
    if (schedule[lo].AsString() != "Y") return fail("the schedule record is not marked \"Y\"");
    if (!ReadHourMinute(schedule[lo + 1].AsString(), p.hour_, p.minute_))
      return fail("the run time is not \"hh:mm\": " + schedule[lo + 1].AsString());
    p.cycle_ = schedule[lo + 2];
    if (!p.cycle_.IsArray()) return fail("the cycle mode is not an array");
    // Kinds 0-2 (days, weeks, months) go to FirstRunDate and NextRunDate; kind 3 steps every
    // everyHours_ hours here.
    p.kind_ = p.cycle_[p.cycle_.LowBound()].AsInt();
    if (p.kind_ < 0 || p.kind_ > 3) return fail("unknown cycle kind " + std::to_string(p.kind_));
    if (p.kind_ == 3) {
      const Variant& h = p.cycle_[p.cycle_.LowBound() + 1];
      p.everyHours_ = h.IsText() ? StrToFloatDef(h.AsString(), 0) : h.AsDouble();
      // !(x > 0) also refuses NaN; the upper bound is a hundred years of hours.
      if (!(p.everyHours_ > 0) || p.everyHours_ > 24.0 * 366 * 100)
        return fail("the hours of an hourly cycle");
    }
    const Variant& range = schedule[lo + 3];
    if (!range.IsArray() || range.HighBound() - range.LowBound() < 1) return fail("the cycle range");
    const int rlo = range.LowBound();
    p.start_ = range[rlo].AsString();
    p.rangeKind_ = range[rlo + 1].AsInt();
    // Range kind 0 sets no limit, 1 a number of runs, 2 an end date.
    if (p.rangeKind_ == 1) {
      // Checked as a number first: a huge or NaN count has no int.
      const double runs = StrToFloatDef(range[rlo + 2].AsString(), 0);
      if (!(runs >= 1 && runs <= 1e9)) return fail("the number of runs of the cycle range");
      p.maxRuns_ = static_cast<int>(runs);
    } else if (p.rangeKind_ == 2) {
      p.end_ = range[rlo + 2].AsString();
      if (!IsValidYmd(p.end_) || p.end_.empty()) return fail("the end date of the cycle range");
    } else if (p.rangeKind_ != 0) {
      return fail("unknown cycle range kind");
    }
    return p;
  } catch (const std::exception& e) {
    return fail(std::string("malformed schedule record: ") + e.what());
  }
}

TPeriodicRun TPeriodicPlan::AtDate(const std::string& ymd, const TTimeZone& zone) const {
  TPeriodicRun r;
  // ymd is an 8-character date from FirstRunDate or NextRunDate; the run time is attached as local
  // wall seconds and the zone gives the instant.
  const int y = std::stoi(ymd.substr(0, 4)), m = std::stoi(ymd.substr(4, 2)), d = std::stoi(ymd.substr(6, 2));
  r.wall = WallSeconds(y, m, d, hour_, minute_);
  r.at = zone.LocalToInstant(r.wall);
  r.runDate = ymd;
  return r;
}

std::optional<TPeriodicRun> TPeriodicPlan::First(const TTimeZone& zone, int64_t hourlyFirstWall) const {
  if (kind_ == 3) {
    TPeriodicRun r;
    // From the start date at the run time; a record without a start date
    // starts when the job was asked for.
    if (IsValidYmd(start_) && !start_.empty())
      hourlyFirstWall = WallSeconds(std::stoi(start_.substr(0, 4)), std::stoi(start_.substr(4, 2)),
                                    std::stoi(start_.substr(6, 2)), hour_, minute_);
    r.at = zone.LocalToInstant(hourlyFirstWall);
    // The wall is read back from the instant, so it is the local time the zone really gives that
    // instant rather than the one asked for.
    r.wall = zone.InstantToLocal(r.at);
    r.runDate = YmdOfWall(r.wall);
    return r;
  }
  const std::string first = FirstRunDate(start_, cycle_);
  if (first.empty()) return std::nullopt;
  return AtDate(first, zone);
}

std::optional<TPeriodicRun> TPeriodicPlan::After(const TPeriodicRun& run, const TTimeZone& zone) const {
  if (kind_ == 3) {
    TPeriodicRun r;
    // Hourly steps are taken on instants, so clock changes show in the wall times; e.g. 1.5 hours
    // is 5400 seconds.
    r.at = run.at + static_cast<int64_t>(std::llround(everyHours_ * 3600));
    // A step that rounds to nothing still moves one second, so the runs always advance.
    if (r.at <= run.at) r.at = run.at + 1;
    r.wall = zone.InstantToLocal(r.at);
    r.runDate = YmdOfWall(r.wall);
    return r;
  }
  const std::string next = NextRunDate(run.runDate, cycle_);
  if (next.empty()) return std::nullopt;
  return AtDate(next, zone);
}

TPeriodicPlan::TDue TPeriodicPlan::DueAt(const TPeriodicRun& next, const TTimeZone& zone, int64_t now,
                                         int ordinal) const {
  TDue d;
  d.run = next;
  d.due = next.at <= now ? 1 : 0;
  // after is set even when nothing is due, so the caller always gets the following run.
  d.after = After(next, zone);
  if (!d.due) return d;
  // The range counts runs made: a folded run takes no number.
  while (d.after && d.after->at <= now && Within(*d.after, ordinal)) {
    // E.g. hourly every hour, next at 10:00 and now 12:30: the 10:00, 11:00 and 12:00 runs fold,
    // due is 3, run is the 12:00 one and after the 13:00 one.
    d.run = *d.after;
    ++d.due;
    d.after = After(d.run, zone);
  }
  return d;
}

bool TPeriodicPlan::Within(const TPeriodicRun& run, int ordinal) const {
  // ordinal is the 1-based number the run would take; maxRuns_ 5 admits ordinals 1 to 5.
  if (rangeKind_ == 1) return ordinal <= maxRuns_;
  // yyyymmdd texts compare as dates; the end date itself is inside the range.
  if (rangeKind_ == 2) return run.runDate <= end_;
  return true;
}

std::vector<TPeriodicRun> TPeriodicPlan::Preview(const TPeriodicRun& first, const TTimeZone& zone, int count,
                                                 int runsDone) const {
  std::vector<TPeriodicRun> runs;
  std::optional<TPeriodicRun> r = first;
  // Each listed run is numbered runsDone + its position + 1; e.g. maxRuns_ 5, runsDone 3 and count
  // 10 list two runs, since a third would be number 6.
  while (r && static_cast<int>(runs.size()) < count &&
         Within(*r, runsDone + static_cast<int>(runs.size()) + 1)) {
    runs.push_back(*r);
    r = After(*r, zone);
  }
  return runs;
}

}  // namespace qz
