#include "dates/daterules.h"

#include <gtest/gtest.h>

namespace qz::test {
namespace {

Variant Arr(std::vector<Variant> v) {
  return VarArrayOf(std::move(v));
}
Variant Weekly(int n, int w) {
  return Arr({0 + 1, Arr({Variant(std::to_string(n)), w})});
}
Variant MonthDay(int n, int d) {
  return Arr({2, Arr({0, Variant(std::to_string(n)), Variant(std::to_string(d))})});
}
Variant MonthWeekday(int n, int k, int w) {
  return Arr({2, Arr({1, Variant(std::to_string(n)), k, w})});
}

// 2026-12-09 is a Wednesday.
TEST(FirstRunDate, Cycles) {
  struct Case {
    const char* start;
    Variant cycle;
    const char* want;
  } cases[] = {
      {"20261209", Arr({0, Variant("3")}), "20261209"},  // every N days: the start itself
      {"20261209", Weekly(1, 5), "20261211"},            // Friday of the same week
      {"20261209", Weekly(1, 1), "20261214"},            // Monday: the following one
      {"20261209", Weekly(2, 5), "20261218"},            // every two weeks: the Friday after next
      {"20261209", Weekly(1, 3), "20261209"},            // on the start's own weekday
      {"20270215", MonthDay(1, 31), "20270228"},         // day 31 in a common-year February
      {"20280215", MonthDay(1, 31), "20280229"},         // ... and in a leap year
      {"20270320", MonthDay(1, 10), "20270410"},         // the day has passed: next month
      {"20270310", MonthDay(2, 10), "20270410"},         // on the day itself, every two months
      {"20261228", MonthWeekday(1, 4, 0), "20270131"},   // after the last Sunday: next month's
      {"20261201", MonthWeekday(1, 4, 0), "20261227"},   // before it: this month's
      {"20261201", MonthWeekday(1, 0, 1), "20261207"},   // first Monday
      {"20261201", MonthWeekday(1, 2, 2), "20261215"},   // third Tuesday
      {"20261216", MonthWeekday(1, 2, 2), "20270119"},   // ... passed: January's third Tuesday
      {"20261209", Arr({3, 1.5}), ""},                   // hourly: no first run date
      {"", Weekly(1, 5), ""},                            // no start
      {"20261209", Weekly(0, 5), ""},                    // a cycle of no weeks
      {"20261209", Arr({9, 1}), ""},                     // unknown kind
      {"20261209", Variant("x"), ""},                    // not a record
  };
  for (const auto& c : cases) EXPECT_EQ(FirstRunDate(c.start, c.cycle), c.want) << c.start;
}

TEST(NextRunDate, KeepsTheCycleDay) {
  // The 31st clamped into February comes back in March.
  EXPECT_EQ(NextRunDate("20270131", MonthDay(1, 31)), "20270228");
  EXPECT_EQ(NextRunDate("20270228", MonthDay(1, 31)), "20270331");
  EXPECT_EQ(NextRunDate("20261227", MonthWeekday(1, 4, 0)), "20270131");
  EXPECT_EQ(NextRunDate("20261211", Weekly(2, 5)), "20261225");
  EXPECT_EQ(NextRunDate("20261231", Arr({0, Variant("1")})), "20270101");
  EXPECT_EQ(NextRunDate("20261231", Arr({3, 2.0})), "");
}

TEST(DynamicDate, MonthsWeeksAndYearMonths) {
  struct Case {
    const char* base;
    int n;
    const char* unit;
    int offset;
    const char* mode;
    const char* want;
  } cases[] = {
      {"20240315", -1, "1", 0, "1", "20240201"},  // first day of the month before
      {"20240315", -1, "1", 0, "2", "20240229"},  // last day, leap year
      {"20260315", -1, "1", 0, "2", "20260228"},
      {"20260315", 1, "1", -5, "0", "20260410"},   // a month on, five days back
      {"20261209", 0, "0", 0, "1", "20261206"},    // Wednesday: that week's Sunday
      {"20261209", 0, "0", 0, "2", "20261212"},    // ... and Saturday
      {"20261209", -1, "0", -2, "0", "20261130"},  // the Monday nine days before
      {"202603", 2, "1", 0, "0", "202605"},        // a year-month stays six digits
      {"202611", 2, "0", 0, "0", "202701"},
      {"", 1, "1", 0, "0", ""},
      {"2026", 1, "1", 0, "0", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DynamicDate(c.base, c.n, c.unit, c.offset, c.mode), c.want) << c.base << " " << c.n;
  EXPECT_EQ(WeekBoundary("20261213", 1, "1"), "20261220");  // a Sunday stays the week's first day
}

// Rules as the option form sends them: fields joined by character 3 with
// the option index last.
std::string Rule(std::vector<std::string> fields) {
  std::string r;
  for (size_t i = 0; i < fields.size(); ++i) r += (i ? "\x03" : "") + fields[i];
  return r;
}

Variant Apply(const Variant& options, const std::vector<std::string>& rules, const char* runDate) {
  std::vector<Variant> list{static_cast<int>(rules.size())};
  for (auto& r : rules) list.emplace_back(r);
  return ApplyDateRules(Arr({options, Arr({"Y"}), Arr(list)}), runDate);
}

TEST(ApplyDateRules, SingleAndRangeRules) {
  const Variant range = Arr({"\x04", "20200101", "20200131"});
  const Variant options = Arr({"keep", "20200101", range, "202001"});
  const Variant out =
      Apply(options,
            {Rule({"1", "edDate", "Y", "0", "0", "0", "0", "D", "1"}),  // all zero: the run date
             Rule({"0", "sp03", "N", "0", "0", "0", "0", "Y", "-1", "1", "2", "0", "D", "2"}),
             Rule({"1", "edYm", "Y", "-1", "1", "0", "0", "M", "3"})},
            "20260315");
  ASSERT_TRUE(out.IsArray());
  EXPECT_EQ(out[0].AsString(), "keep");
  EXPECT_EQ(out[1].AsString(), "20260315");
  EXPECT_EQ(out[2][1].AsString(), "20200101");  // only the end rule is on: the begin stays
  EXPECT_EQ(out[2][2].AsString(), "20260228");
  EXPECT_EQ(out[3].AsString(), "202602");
  // A rule that is off changes nothing; a rule carrying its index twice
  // (built twice) reads the first.
  const Variant same =
      Apply(options, {Rule({"1", "edDate", "N", "1", "1", "1", "0", "D", "1", "1"})}, "20260315");
  EXPECT_EQ(same[1].AsString(), "20200101");
}

TEST(ApplyDateRules, FailureGivesEmptyText) {
  const Variant options = Arr({"a"});
  for (const auto& rule : {Rule({"1", "edDate", "Y", "1", "0", "0", "0", "D", "7"}),  // index out of range
                           Rule({"1", "edDate", "Y", "x", "0", "0", "0", "D", "0"}),  // N not a number
                           Rule({"1", "edDate", "Y", "1", "0", "0", "0", "D"})}) {    // no index
    const Variant out = Apply(options, {rule}, "20260315");
    EXPECT_FALSE(out.IsArray());
    EXPECT_EQ(out.AsString(), "");
  }
  EXPECT_EQ(ApplyDateRules(Variant("x"), "20260315").AsString(), "");
  // An hourly job's first run has no run date: a rule that is on gives empty.
  const Variant hourly = Apply(Arr({"20200101"}), {Rule({"1", "e", "Y", "1", "0", "0", "0", "D", "0"})}, "");
  ASSERT_TRUE(hourly.IsArray());
  EXPECT_EQ(hourly[0].AsString(), "");
}

}  // namespace
}  // namespace qz::test
