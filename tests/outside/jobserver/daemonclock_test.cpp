// jobserverd's test clock (--clock, --clock-speed) and the path the daemon's
// worker takes: two daemons, in Europe/Berlin, run a daily and an hourly job
// across the spring and the autumn change of the clock at 1200 times real
// time; each run happens once, at its time, and none is folded away.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>

#include "daemonprocess.h"
#include "dates/periodicplan.h"
#include "jobserver/dmprinttally.h"
#include "jobserver/jobserverclock.h"
#include "jobserver/jobserverdaemon.h"
#include "jobserver_testutil.h"

namespace qz {
namespace {

using test::FixedNow;
using test::Utf8;

class DaemonClockTest : public test::TWorkerEnvironment {
 protected:
  // A periodic "record" job in a job file of its own.
  std::string SubmitPeriodic(const std::string& db, const char* time, const Variant& cycle,
                             const Variant& range) {
    auto store = std::make_shared<TJobStore>(db);
    Variant server(DispatchPtr(std::make_shared<TdmPrintTally>(store, nullptr)));
    Variant request = test::FakeRequest(u"record", 2, FixedNow());
    VarArray& top = request.Array();
    top.Redim(4);
    top[3] = VarArrayOf({u"Y", Variant(std::u16string(time, time + 5)), cycle, range});
    top[4] = VarArrayOf({0});
    std::string jobNo = Utf8(CallMethod(server, "Request", {ByRef(request)}));
    EXPECT_NE(jobNo, "ERROR");
    return jobNo;
  }
  // "run time | start time" of each run made of a periodic job.
  static std::vector<std::string> Runs(const std::string& db, const std::string& parent) {
    TJobStore store(db);
    std::vector<std::string> out;
    for (const std::string& no : store.PeriodicRuns(parent)) {
      const TJobRecord j = *store.FindJob(no);
      out.push_back(j.runTime + " | " + j.startTime.substr(0, 15) + " " + j.status);
    }
    return out;
  }
};

TEST_F(DaemonClockTest, DailyAndHourlyJobsRunAtTheirTimesAcrossBothChangesOfTheClock) {
#ifndef QZ_JOBSERVERD
  GTEST_SKIP() << "jobserverd is not built";
#else
  const std::string spring = dir_.File("spring.db"), autumn = dir_.File("autumn.db");
  // Spring, 28 March 2027: 02:00 CET becomes 03:00 CEST (01:00 UTC).
  const std::string springDaily =
      SubmitPeriodic(spring, "02:30", VarArrayOf({0, u"1"}), VarArrayOf({u"20270328", 0}));
  const std::string springHourly =
      SubmitPeriodic(spring, "01:00", VarArrayOf({3, 1.0}), VarArrayOf({u"20270328", 0}));
  // Autumn, 31 October 2027: 03:00 CEST becomes 02:00 CET (01:00 UTC).
  const std::string autumnDaily =
      SubmitPeriodic(autumn, "02:30", VarArrayOf({0, u"1"}), VarArrayOf({u"20271031", 0}));
  const std::string autumnHourly =
      SubmitPeriodic(autumn, "01:00", VarArrayOf({3, 1.0}), VarArrayOf({u"20271031", 0}));

  std::mutex mutex;
  std::condition_variable changed;
  int springDone = 0, autumnDone = 0;
  // Each daemon has its report folder: the two job files number their jobs
  // alike, and one job's folder must not be another's.
  auto daemon = [&](const std::string& db, const char* clock, int& done) {
    return std::make_unique<test::TDaemonProcess>(
        QZ_JOBSERVERD,
        std::vector<std::string>{"--db", db, "--port", "0", "--libdir", QZ_FAKE_LIBDIR, "--poll", "20",
                                 "--timezone", "Europe/Berlin", "--clock", clock, "--clock-speed", "1200"},
        std::vector<std::string>{"QZ_REPORT_DIR=" + db + ".reports"}, [&](const std::string&) {
          std::lock_guard<std::mutex> lock(mutex);
          ++done;
          changed.notify_all();
        });
  };
  // Ten minutes before the first hourly run: about three real seconds an hour.
  auto springDaemon = daemon(spring, "2027-03-27T23:50:00Z", springDone);
  auto autumnDaemon = daemon(autumn, "2027-10-30T22:50:00Z", autumnDone);
  ASSERT_NE(springDaemon->WaitForPort(), 0);
  ASSERT_NE(autumnDaemon->WaitForPort(), 0);
  {
    // Spring: three hourly runs and the daily one; autumn: four and one.
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(
        changed.wait_for(lock, std::chrono::minutes(3), [&] { return springDone >= 4 && autumnDone >= 5; }))
        << springDone << " and " << autumnDone << " runs";
  }
  springDaemon.reset();
  autumnDaemon.reset();

  // The run time is the planned wall-clock time; the start follows the
  // daemon's clock in Berlin time (to the minute's tens).
  EXPECT_EQ(Runs(spring, springDaily),
            (std::vector<std::string>{"2027-03-28 02:30:00 | 2027-03-28 03:0 FINISHED"}))
      << "the day without 02:30 runs once, at 03:00 CEST";
  const std::vector<std::string> springRuns = Runs(spring, springHourly);
  ASSERT_GE(springRuns.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(springRuns.begin(), springRuns.begin() + 3),
            (std::vector<std::string>{"2027-03-28 01:00:00 | 2027-03-28 01:0 FINISHED",
                                      "2027-03-28 03:00:00 | 2027-03-28 03:0 FINISHED",
                                      "2027-03-28 04:00:00 | 2027-03-28 04:0 FINISHED"}));
  EXPECT_EQ(Runs(autumn, autumnDaily),
            (std::vector<std::string>{"2027-10-31 02:30:00 | 2027-10-31 02:3 FINISHED"}))
      << "the day with 02:30 twice runs once, at the first";
  const std::vector<std::string> autumnRuns = Runs(autumn, autumnHourly);
  ASSERT_GE(autumnRuns.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(autumnRuns.begin(), autumnRuns.begin() + 4),
            (std::vector<std::string>{"2027-10-31 01:00:00 | 2027-10-31 01:0 FINISHED",
                                      "2027-10-31 02:00:00 | 2027-10-31 02:0 FINISHED",
                                      "2027-10-31 02:00:00 | 2027-10-31 02:0 FINISHED",
                                      "2027-10-31 03:00:00 | 2027-10-31 03:0 FINISHED"}))
      << "the hour the clock repeats has its run";
  EXPECT_EQ(TJobStore(autumn).FindJob(autumnHourly)->message.find("folded"), std::string::npos);
#endif
}

TEST(DaemonClockOptions, OnlyOnLoopbackAndWithAnInstantInUtc) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // a part of the error text, "" when accepted
  };
  const Case cases[] = {
      {{"--clock", "2027-10-30T22:00:00Z"}, ""},
      {{"--clock", "2027-10-30T22:00Z", "--clock-speed", "3600", "--listen", "::1"}, ""},
      {{"--clock", "2027-10-30T22:00:00Z", "--listen", "0.0.0.0"}, "needs --listen on loopback"},
      {{"--clock", "2027-10-30T22:00:00Z", "--listen", "192.168.1.5"}, "needs --listen on loopback"},
      {{"--clock", "2027-10-30 22:00:00"}, "an instant in UTC"},
      {{"--clock", "2027-04-31T22:00:00Z"}, "an instant in UTC"},
      {{"--clock", "2027-10-30T22:00:00Z", "--clock-speed", "0"}, "a factor above 0"},
      {{"--clock", "2027-10-30T22:00:00Z", "--clock-speed", "fast"}, "a factor above 0"},
      {{"--clock-speed", "60"}, "needs --clock"},
  };
  for (const Case& c : cases) {
    TJobServerOptions o;
    const std::string error = ParseJobServerOptions(c.args, o);
    if (*c.error == '\0') {
      EXPECT_EQ(error, "") << c.args[1];
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.args[1] << ": " << error;
    }
  }
  TJobServerOptions o;
  ASSERT_EQ(ParseJobServerOptions({"--clock=2027-10-30T22:00:00Z", "--clock-speed=0.5"}, o), "");
  EXPECT_EQ(o.clockStart, WallSeconds(2027, 10, 30, 22, 0));
  EXPECT_DOUBLE_EQ(o.clockFactor, 0.5);
  EXPECT_NE(JobServerUsage().find("--clock-speed F"), std::string::npos);
}

}  // namespace
}  // namespace qz
