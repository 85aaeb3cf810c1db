// The runs of a periodic job from its schedule record ["Y", "hh:mm",
// cycle mode, cycle range]: when each run is due in the job's time zone,
// which date it reports on, and when the schedule ends.
//
// Daily, weekly and monthly runs are at the local wall-clock time of their
// run date: a time that the clock skips (spring forward) runs at the first
// instant after the gap, a time that occurs twice (fall back) at the first
// of the two; either way once. Hourly runs are every N elapsed hours.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dates/tzone.h"
#include "platform/com/variant.h"

namespace qz {

struct TPeriodicRun {
  int64_t at = 0;       // the instant it is due
  int64_t wall = 0;     // its local wall-clock time (seconds, see WallSeconds)
  std::string runDate;  // "yyyymmdd", the local date the rules move from
};

class TPeriodicPlan {
 public:
  // Nothing (and the reason in *error) when the record is not a schedule.
  static std::optional<TPeriodicPlan> FromSchedule(const Variant& schedule, std::string* error = nullptr);

  // The first run: the first run date of the cycle at the run time; for an
  // hourly cycle the start date at the run time, or the wall-clock time
  // given (the time the job was asked for) when the record has no start
  // date. Nothing when the cycle gives no first run.
  std::optional<TPeriodicRun> First(const TTimeZone& zone, int64_t hourlyFirstWall) const;
  std::optional<TPeriodicRun> After(const TPeriodicRun& run, const TTimeZone& zone) const;
  // Whether a run that would be number `ordinal` (1-based) is within the
  // cycle range (no end; at most N runs; a run date not after the end).
  bool Within(const TPeriodicRun& run, int ordinal) const;
  // Where a schedule whose next run is `next` (number `ordinal`) stands at
  // `now`: the run to make, the latest that is due (runs missed while no
  // worker ran are folded into it: one catch-up run, then the schedule),
  // how many were due, and the run after it. Nothing is due when `next` is
  // after `now`.
  struct TDue {
    TPeriodicRun run;
    int due = 0;  // runs due at `now`; all but one are folded
    std::optional<TPeriodicRun> after;
  };
  TDue DueAt(const TPeriodicRun& next, const TTimeZone& zone, int64_t now, int ordinal) const;
  // Up to `count` runs from `first` that the range allows.
  std::vector<TPeriodicRun> Preview(const TPeriodicRun& first, const TTimeZone& zone, int count,
                                    int runsDone = 0) const;

  bool Hourly() const { return kind_ == 3; }
  const Variant& CycleMode() const { return cycle_; }

 private:
  TPeriodicRun AtDate(const std::string& ymd, const TTimeZone& zone) const;

  int hour_ = 0, minute_ = 0, kind_ = 0;
  double everyHours_ = 0;
  Variant cycle_;
  std::string start_, end_;
  int rangeKind_ = 0, maxRuns_ = 0;
};

// "yyyy-mm-dd hh:nn" of a wall-clock time.
std::string WallText(int64_t wall);

}  // namespace qz
