// Periodic jobs in the worker: each due time makes one run with the date
// conditions moved to its run date, in the wall-clock time of Europe/Berlin
// across both changes of the clock, under a settable clock (instants given
// to RunDueJobsAt), with missed periods run once and the end of the range kept.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "dates/periodicplan.h"
#include "jobserver/dmprinttally.h"
#include "jobserver/jobserverdaemon.h"
#include "jobserver/jobworker.h"
#include "jobserver/varjson.h"
#include "jobserver_testutil.h"

namespace qz {
namespace {

using test::FixedNow;
using test::Utf8;

int64_t Utc(int y, int m, int d, int h, int mi) {
  return WallSeconds(y, m, d, h, mi);
}

class PeriodicJobTest : public test::TWorkerEnvironment {
 protected:
  void SetUp() override {
    TWorkerEnvironment::SetUp();
    auto berlin = TTimeZone::Load("Europe/Berlin");
    ASSERT_TRUE(berlin) << "the tz database has no Europe/Berlin (package tzdata)";
    worker_->SetTimeZone(*berlin);
  }

  // A periodic "record" job whose range (option 2) is moved to the month
  // before the run date: first to last day.
  std::string SubmitPeriodic(const char* time, const Variant& cycle, const Variant& range) {
    Variant request = test::FakeRequest(u"record", 2, FixedNow());
    VarArray& top = request.Array();
    top.Redim(4);
    top[3] = VarArrayOf({u"Y", Variant(std::u16string(time, time + 5)), cycle, range});
    const std::string rule =
        "0\x03sp02\x03Y\x03-1\x03"
        "1\x03"
        "1\x03"
        "0\x03Y\x03-1\x03"
        "1\x03"
        "2\x03"
        "0\x03"
        "D\x03"
        "2";
    top[4] = VarArrayOf({1, Variant(rule)});
    std::string jobNo = Utf8(CallMethod(server_, "Request", {ByRef(request)}));
    EXPECT_NE(jobNo, "ERROR");
    return jobNo;
  }
  // Steps the clock by `minutes` from `from` to `to` (UTC), running what is due.
  void StepClock(int64_t from, int64_t to, int minutes) {
    for (int64_t t = from; t <= to; t += minutes * 60) worker_->RunDueJobsAt(t);
  }
  // The runs made of a periodic job: "local run time | range begin..end".
  std::vector<std::string> Runs(const std::string& parent) {
    std::vector<std::string> out;
    for (const std::string& no : store_->PeriodicRuns(parent)) {
      const TJobRecord j = *store_->FindJob(no);
      std::ifstream in(reports_ + "/" + j.jobNo + "/array.json");
      std::stringstream text;
      text << in.rdbuf();
      std::string range = j.status + " " + j.errorText;
      try {
        const Variant values = JsonToVariant(text.str())[3];
        range = values[2][1].AsString() + ".." + values[2][2].AsString();
      } catch (const std::exception&) {
      }
      out.push_back(j.runTime + " | " + range);
    }
    return out;
  }
};

TEST_F(PeriodicJobTest, DailyJobRunsOnceOnTheDaysTheClockChanges) {
  const std::string spring = SubmitPeriodic("02:30", VarArrayOf({0, u"1"}), VarArrayOf({u"20260328", 0}));
  const std::string autumn = SubmitPeriodic("02:30", VarArrayOf({0, u"1"}), VarArrayOf({u"20261024", 0}));
  StepClock(Utc(2026, 3, 27, 22, 0), Utc(2026, 3, 30, 6, 0), 10);
  // 29 March has no 02:30: that run is made at 03:00 CEST, once.
  EXPECT_EQ(Runs(spring), (std::vector<std::string>{"2026-03-28 02:30:00 | 20260201..20260228",
                                                    "2026-03-29 02:30:00 | 20260201..20260228",
                                                    "2026-03-30 02:30:00 | 20260201..20260228"}));
  TJobRecord at29;
  for (const TJobRecord& j : store_->Jobs())
    if (j.runTime == "2026-03-29 02:30:00") at29 = j;
  EXPECT_EQ(at29.startTime, "2026-03-29 03:00:00") << "claimed at the first local time after the gap";
  EXPECT_EQ(store_->FindJob(spring)->status, kJobScheduled);

  // 25 October has 02:30 twice: one run, at the first.
  StepClock(Utc(2026, 10, 23, 22, 0), Utc(2026, 10, 26, 6, 0), 5);
  EXPECT_EQ(Runs(autumn), (std::vector<std::string>{"2026-10-24 02:30:00 | 20260901..20260930",
                                                    "2026-10-25 02:30:00 | 20260901..20260930",
                                                    "2026-10-26 02:30:00 | 20260901..20260930"}));
  const std::optional<TPeriodicState> state = store_->PeriodicState(autumn);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->runs, 3);
  EXPECT_EQ(state->nextDate, "20261027");
  EXPECT_EQ(state->zone, "Europe/Berlin");
}

// The path of the daemon's thread: the clock's instant, not a local time
// read back (the hour the clock repeats would be taken an hour early and a
// run folded away).
TEST_F(PeriodicJobTest, HourlyJobOnTheWorkersClockKeepsEveryRunAcrossTheAutumnChange) {
  const std::string hourly = SubmitPeriodic("00:00", VarArrayOf({3, 1.0}), VarArrayOf({u"20261025", 0}));
  int64_t now = 0;
  worker_->SetInstantClock([&now] { return now; });
  for (now = Utc(2026, 10, 24, 21, 0); now <= Utc(2026, 10, 25, 2, 50); now += 600) worker_->RunDueJobsNow();
  std::vector<std::string> started;
  for (const std::string& no : store_->PeriodicRuns(hourly))
    started.push_back(store_->FindJob(no)->startTime);
  // 00:00, 01:00, 02:00 CEST, 02:00 CET (01:00 UTC), 03:00 CET (02:00 UTC); stamps follow the clock.
  EXPECT_EQ(started,
            (std::vector<std::string>{"2026-10-25 00:00:00", "2026-10-25 01:00:00", "2026-10-25 02:00:00",
                                      "2026-10-25 02:00:00", "2026-10-25 03:00:00"}));
  EXPECT_EQ(store_->PeriodicState(hourly)->runs, 5);
}

// The in-process clients' call names a local time: in the repeated hour it
// is the reading nearer the worker's clock.
TEST_F(PeriodicJobTest, ALocalTimeOfTheRepeatedHourIsTheReadingNearerTheClock) {
  const std::string hourly = SubmitPeriodic("00:00", VarArrayOf({3, 1.0}), VarArrayOf({u"20261025", 0}));
  int64_t now = Utc(2026, 10, 25, 0, 10);  // 02:10 CEST
  worker_->SetInstantClock([&now] { return now; });
  StepClock(Utc(2026, 10, 24, 22, 0), Utc(2026, 10, 24, 23, 0), 60);  // the runs of 00:00 and 01:00 CEST
  worker_->RunDueJobs(EncodeDate(2026, 10, 25) + EncodeTime(2, 10, 0, 0));
  EXPECT_EQ(store_->PeriodicState(hourly)->runs, 3) << "02:00 CEST";
  now = Utc(2026, 10, 25, 1, 10);  // 02:10 CET
  worker_->RunDueJobs(EncodeDate(2026, 10, 25) + EncodeTime(2, 10, 0, 0));
  EXPECT_EQ(store_->PeriodicState(hourly)->runs, 4) << "02:00 CET";
}

// Every cycle starts on its start date at its run time, the hourly one too.
TEST_F(PeriodicJobTest, AnHourlyJobWaitsForItsStartDate) {
  const std::string hourly = SubmitPeriodic("08:00", VarArrayOf({3, u"1.5"}), VarArrayOf({u"20270601", 0}));
  EXPECT_EQ(worker_->RunDueJobsAt(Utc(2026, 3, 15, 9, 20)), 0);
  EXPECT_TRUE(Runs(hourly).empty());
  EXPECT_EQ(store_->PeriodicState(hourly)->nextWall, WallSeconds(2027, 6, 1, 8, 0));
  StepClock(Utc(2027, 6, 1, 5, 0), Utc(2027, 6, 1, 9, 30), 15);
  // 08:00 CEST is 06:00 UTC; then every 90 minutes.
  EXPECT_EQ(Runs(hourly).size(), 3u);
  EXPECT_EQ(Runs(hourly).front().substr(0, 19), "2027-06-01 08:00:00");
  EXPECT_EQ(Runs(hourly).back().substr(0, 19), "2027-06-01 11:00:00");
}

TEST_F(PeriodicJobTest, MissedPeriodsRunOnceAndTheRangeEndsTheSchedule) {
  // Monthly on the last Sunday, from 1 March; the worker is off until June.
  const std::string monthly =
      SubmitPeriodic("06:00", VarArrayOf({2, VarArrayOf({1, u"1", 4, 0})}), VarArrayOf({u"20260301", 0}));
  // Every 2 days from 1 March, two runs at most.
  const std::string twice =
      SubmitPeriodic("06:00", VarArrayOf({0, u"2"}), VarArrayOf({u"20260301", 1, u"2"}));
  // Weekly on Fridays until 13 March (a Friday: included).
  const std::string until = SubmitPeriodic("06:00", VarArrayOf({1, VarArrayOf({u"1", 5})}),
                                           VarArrayOf({u"20260301", 2, u"20260313"}));
  worker_->RunDueJobsAt(Utc(2026, 3, 1, 0, 0));  // plans them; nothing is due
  EXPECT_TRUE(Runs(monthly).empty());
  worker_->RunDueJobsAt(Utc(2026, 6, 10, 12, 0));
  EXPECT_EQ(Runs(monthly), (std::vector<std::string>{"2026-05-31 06:00:00 | 20260401..20260430"}))
      << "one run for the latest missed date, not one per month";
  EXPECT_EQ(store_->PeriodicState(monthly)->nextDate, "20260628");
  // The job list: the periodic job at its next run, saying what was folded
  // (the last Sundays of March, April and May were due: one run made);
  // each run keeps its note once it has run.
  const TJobRecord listed = *store_->FindJob(monthly);
  EXPECT_EQ(listed.runTime, "2026-06-28 06:00:00");
  EXPECT_EQ(listed.message, "next run 2026-06-28 06:00 Europe/Berlin; 1 run(s) made, 2 missed run(s) folded");
  const TJobRecord run1 = *store_->FindJob(store_->PeriodicRuns(monthly).at(0));
  EXPECT_EQ(run1.status, kJobFinished);
  EXPECT_EQ(run1.message, "run 1 of periodic job " + monthly + ", run date 20260531");
  EXPECT_EQ(Runs(twice).size(), 1u);
  EXPECT_EQ(Runs(until), (std::vector<std::string>{"2026-03-13 06:00:00 | 20260201..20260228"}));
  EXPECT_EQ(store_->FindJob(until)->status, kJobFinished) << "no Friday after the end date is left";
  worker_->RunDueJobsAt(Utc(2026, 6, 30, 12, 0));
  EXPECT_EQ(Runs(twice).size(), 2u);
  EXPECT_EQ(store_->FindJob(twice)->status, kJobFinished);
  // Every second day from 1 March: 51 due by 10 June, 10 more by 30 June.
  EXPECT_EQ(store_->FindJob(twice)->message, "the schedule ended after 2 run(s), 59 missed run(s) folded");
  worker_->RunDueJobsAt(Utc(2026, 12, 30, 12, 0));
  EXPECT_EQ(Runs(twice).size(), 2u);
  EXPECT_EQ(Runs(monthly), (std::vector<std::string>{"2026-05-31 06:00:00 | 20260401..20260430",
                                                     "2026-06-28 06:00:00 | 20260501..20260531",
                                                     "2026-12-27 06:00:00 | 20261101..20261130"}));
}

TEST_F(PeriodicJobTest, TwoWorkersMakeEachRunOnceAndABadScheduleFails) {
  const std::string daily = SubmitPeriodic("02:30", VarArrayOf({0, u"1"}), VarArrayOf({u"20260328", 0}));
  const std::string bad = SubmitPeriodic("25:00", VarArrayOf({0, u"1"}), VarArrayOf({u"20260328", 0}));
  TJobWorker other(store_, QZ_FAKE_LIBDIR);
  other.SetTimeZone(worker_->TimeZone());
  worker_->PlanPeriodicRuns(Utc(2026, 3, 28, 0, 0));
  EXPECT_EQ(
      worker_->PlanPeriodicRuns(Utc(2026, 3, 28, 2, 0)) + other.PlanPeriodicRuns(Utc(2026, 3, 28, 2, 0)), 1);
  EXPECT_EQ(other.RunDueJobsAt(Utc(2026, 3, 28, 2, 0)) + worker_->RunDueJobsAt(Utc(2026, 3, 28, 2, 0)), 1);
  EXPECT_EQ(Runs(daily).size(), 1u);
  const TJobRecord failed = *store_->FindJob(bad);
  EXPECT_EQ(failed.status, kJobFailed);
  EXPECT_NE(failed.message.find("run time"), std::string::npos) << failed.message;
  // The local-time entry point plans too (Berlin is UTC+1 on the 29th at 01:00).
  worker_->RunDueJobs(EncodeDate(2026, 3, 29) + EncodeTime(4, 0, 0, 0));
  EXPECT_EQ(Runs(daily).size(), 2u);
}

TEST_F(PeriodicJobTest, TheServerListsEachPeriodicJobsNextRun) {
  const std::string weekly =
      SubmitPeriodic("07:05", VarArrayOf({1, VarArrayOf({u"1", 5})}), VarArrayOf({u"20260325", 0}));
  const std::string bad = SubmitPeriodic("25:00", VarArrayOf({0, u"1"}), VarArrayOf({u"20260328", 0}));
  // Before the worker has planned them: the first run (Friday 27 March).
  EXPECT_EQ(worker_->NextPeriodicRuns(),
            (std::vector<std::string>{
                weekly + " QZFAKE ZHANGWEI next 2026-03-27 07:05 Europe/Berlin, 0 run(s) made",
                bad + " QZFAKE ZHANGWEI has no next run (its schedule cannot be read)"}));
  worker_->RunDueJobsAt(Utc(2026, 3, 27, 6, 5));
  EXPECT_EQ(worker_->NextPeriodicRuns(),
            (std::vector<std::string>{
                weekly + " QZFAKE ZHANGWEI next 2026-04-03 07:05 Europe/Berlin, 1 run(s) made"}));

  TJobServerOptions o;
  EXPECT_EQ(ParseJobServerOptions({"--periodic", "--timezone", "Europe/Berlin"}, o), "");
  EXPECT_TRUE(o.listPeriodic);
  EXPECT_EQ(o.timeZone, "Europe/Berlin");
  EXPECT_NE(ParseJobServerOptions({"--periodic=1"}, o), "");
}

}  // namespace
}  // namespace qz
