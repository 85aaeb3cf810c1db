/*
 * Checks the zone type against Berlin's 2026 clock changes, and checks the periodic plan built
 * from schedule records. A schedule is an array of an enable flag, an "HH:MM" time, a cycle record
 * and a range record. FromSchedule turns it into a plan or fails with a reason. First gives the
 * opening run for a zone and a time value. Preview walks on from that run up to a cap, and each
 * run carries a wall time, a UTC instant and a run date.
 */
#include "dates/periodicplan.h"

#include <gtest/gtest.h>

namespace qz::test {
namespace {

Variant Arr(std::vector<Variant> v) {
  return VarArrayOf(std::move(v));
}

// Throwing instead of returning the empty optional means a host without the zone database fails
// each test that needs Berlin with a message naming the missing package.
TTimeZone Berlin() {
  auto z = TTimeZone::Load("Europe/Berlin");
  if (!z) throw std::runtime_error("the tz database has no Europe/Berlin (package tzdata)");
  return *z;
}

// Same arithmetic as WallSeconds; the second name marks arguments meant as UTC instants, so an
// expectation reads as "this wall time is that UTC time".
int64_t Utc(int y, int m, int d, int h, int mi) {
  return WallSeconds(y, m, d, h, mi);
}

TEST(TimeZone, GapsAndRepeatsOfBerlin) {
  const TTimeZone z = Berlin();
  // Winter is CET at 3600 s east of UTC, and summer is CEST at 7200 s.
  EXPECT_EQ(z.OffsetAt(Utc(2026, 1, 10, 12, 0)), 3600);
  EXPECT_EQ(z.OffsetAt(Utc(2026, 7, 10, 12, 0)), 7200);
  // 29 March 2026: 02:00 CET becomes 03:00 CEST (01:00 UTC).
  EXPECT_EQ(z.LocalToInstant(WallSeconds(2026, 3, 29, 1, 30)), Utc(2026, 3, 29, 0, 30));
  // Wall 02:30 falls in the skipped hour, so LocalToInstant answers with 01:00 UTC, the first
  // instant after the gap, which is 03:00 CEST.
  EXPECT_EQ(z.LocalToInstant(WallSeconds(2026, 3, 29, 2, 30)), Utc(2026, 3, 29, 1, 0));  // after the gap
  EXPECT_EQ(z.LocalToInstant(WallSeconds(2026, 3, 29, 3, 30)), Utc(2026, 3, 29, 1, 30));
  // 25 October 2026: 03:00 CEST becomes 02:00 CET; 02:30 is the first one.
  EXPECT_EQ(z.LocalToInstant(WallSeconds(2026, 10, 25, 2, 30)), Utc(2026, 10, 25, 0, 30));
  // For a repeated hour the two conversions are not inverses: 01:30 UTC is the second 02:30 (CET),
  // while LocalToInstant of 02:30 gave the first one, 00:30 UTC.
  EXPECT_EQ(z.InstantToLocal(Utc(2026, 10, 25, 1, 30)), WallSeconds(2026, 10, 25, 2, 30));
  // Load answers with an empty optional both for a name that climbs out of the zone folder and for
  // a name that has no zone file.
  EXPECT_FALSE(TTimeZone::Load("../../etc/passwd"));
  EXPECT_FALSE(TTimeZone::Load("No/Such_Zone"));
  // In the UTC zone, local seconds and instants are the same number.
  EXPECT_EQ(TTimeZone::Utc().LocalToInstant(123), 123);
}

// The range kinds used below are 0 (no end), 1 (a run count as text) and 2 (an end date as text).
Variant Schedule(const char* time, Variant cycle, Variant range) {
  return Arr({"Y", time, std::move(cycle), std::move(range)});
}

// Each run's wall time is paired with its UTC instant, so a failure shows both sides of the
// conversion.
std::vector<std::string> Walls(const std::vector<TPeriodicRun>& runs) {
  std::vector<std::string> out;
  for (const auto& r : runs) out.push_back(WallText(r.wall) + " @" + WallText(r.at));
  return out;
}

TEST(PeriodicPlan, DailyRunAcrossBothChangesOfTheClock) {
  const TTimeZone z = Berlin();
  // Cycle kind 0 with "1" is every day; the range has no end, so Preview stops at its cap of 4.
  auto plan = TPeriodicPlan::FromSchedule(Schedule("02:30", Arr({0, Variant("1")}), Arr({"20260327", 0})));
  ASSERT_TRUE(plan);
  auto first = plan->First(z, 0);
  ASSERT_TRUE(first);
  // Wall time and the UTC instant: the 29th has no 02:30, so it runs at 03:00 CEST.
  EXPECT_EQ(
      Walls(plan->Preview(*first, z, 4)),
      (std::vector<std::string>{"2026-03-27 02:30 @2026-03-27 01:30", "2026-03-28 02:30 @2026-03-28 01:30",
                                "2026-03-29 02:30 @2026-03-29 01:00", "2026-03-30 02:30 @2026-03-30 00:30"}));
  // On 25 October 02:30 occurs twice and the run takes the first one, CEST at 00:30 UTC; the next
  // day is back on CET at 01:30 UTC.
  auto autumn = TPeriodicPlan::FromSchedule(Schedule("02:30", Arr({0, Variant("1")}), Arr({"20261024", 0})));
  EXPECT_EQ(
      Walls(autumn->Preview(*autumn->First(z, 0), z, 3)),
      (std::vector<std::string>{"2026-10-24 02:30 @2026-10-24 00:30", "2026-10-25 02:30 @2026-10-25 00:30",
                                "2026-10-26 02:30 @2026-10-26 01:30"}));
}

TEST(PeriodicPlan, HourlyCountsElapsedHours) {
  const TTimeZone z = Berlin();
  // Cycle kind 3 steps 1.5 hours of elapsed time, and the three-run range caps the preview below
  // the 10 asked for.
  auto plan = TPeriodicPlan::FromSchedule(Schedule("01:45", Arr({3, 1.5}), Arr({"20261025", 1, "3"})));
  ASSERT_TRUE(plan);
  // The time value given to First lies months before the range start, yet the first run still
  // falls on the range's first day.
  auto first = plan->First(z, WallSeconds(2026, 3, 9, 10, 30));
  // 01:45 CEST, then 90 minutes later 02:15 CET (the clock went back), then 03:45 CET.
  EXPECT_EQ(
      Walls(plan->Preview(*first, z, 10)),
      (std::vector<std::string>{"2026-10-25 01:45 @2026-10-24 23:45", "2026-10-25 02:15 @2026-10-25 01:15",
                                "2026-10-25 03:45 @2026-10-25 02:45"}));
}

TEST(PeriodicPlan, RangeEndsAndBadRecords) {
  const TTimeZone z = TTimeZone::Utc();
  // Cycle kind 1 with {"1", 5} is weekly on weekday 5; starting from Wednesday 9 December, the
  // first run is Friday 11.
  auto byDate = TPeriodicPlan::FromSchedule(
      Schedule("07:05", Arr({1, Arr({Variant("1"), 5})}), Arr({"20261209", 2, "20261225"})));
  ASSERT_TRUE(byDate);
  const auto runs = byDate->Preview(*byDate->First(z, 0), z, 10);
  ASSERT_EQ(runs.size(), 3u);  // Fridays 11, 18 and 25 December: the end date is included
  EXPECT_EQ(runs.back().runDate, "20261225");
  auto byCount =
      TPeriodicPlan::FromSchedule(Schedule("07:05", Arr({0, Variant("2")}), Arr({"20261209", 1, "2"})));
  EXPECT_EQ(byCount->Preview(*byCount->First(z, 0), z, 10).size(), 2u);
  // The fifth argument counts runs already made, so a count of 2 leaves one.
  EXPECT_EQ(byCount->Preview(*byCount->First(z, 0), z, 10, 1).size(), 1u);  // one run done already

  std::string why;
  // Each record breaks one rule: it is not an array, it has a one-digit hour, hour 24, cycle kind
  // 5, an hourly step of 0, run counts of 0, 1e300 or "nan", a four-digit end date, or the flag
  // "N".
  for (const Variant& bad : {Variant("Y"), Schedule("7:05", Arr({0, Variant("1")}), Arr({"20261209", 0})),
                             Schedule("24:00", Arr({0, Variant("1")}), Arr({"20261209", 0})),
                             Schedule("07:05", Arr({5, Variant("1")}), Arr({"20261209", 0})),
                             Schedule("07:05", Arr({3, 0.0}), Arr({"20261209", 0})),
                             Schedule("07:05", Arr({0, Variant("1")}), Arr({"20261209", 1, "0"})),
                             Schedule("07:05", Arr({0, Variant("1")}), Arr({"20261209", 1, "1e300"})),
                             Schedule("07:05", Arr({0, Variant("1")}), Arr({"20261209", 1, "nan"})),
                             Schedule("07:05", Arr({0, Variant("1")}), Arr({"20261209", 2, "2026"})),
                             Arr({"N", "07:05", Arr({0, Variant("1")}), Arr({"20261209", 0})})}) {
    // Clearing first means each case has to write its own reason.
    why.clear();
    EXPECT_FALSE(TPeriodicPlan::FromSchedule(bad, &why));
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
}  // namespace qz::test
