// jobserverd's health check and figures as a collector scrapes them: the
// daemon runs with --metrics-port, a client logs in (once wrongly) and
// hands it a job, and the figures move.
#include "jobserver/jobservermetrics.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "daemonprocess.h"
#include "jobserver_testutil.h"
#include "outside/httpget.h"
#include "platform/net/socketconnection.h"
#include "platform/sys/eventlog.h"

namespace qz {
namespace {

using test::Figure;
using test::Get;
using test::THttpAnswer;

// Builds a TMetrics by hand and checks its text output: escaped label values, cumulative histogram
// buckets with their sum and count, a family that has no figures, and families kept in the order
// they were described.
TEST(Metrics, WritesTheScrapeFormat) {
  TMetrics m;
  m.Describe("t_calls_total", TMetrics::TKind::Counter, "Calls");
  m.Describe("t_seconds", TMetrics::TKind::Histogram, "Durations");
  m.Describe("t_idle", TMetrics::TKind::Gauge, "Nothing yet");
  // The label value holds a quote, a backslash and a newline; the expected text shows each one
  // escaped with a backslash, and the newline written as backslash-n.
  m.Add("t_calls_total", TMetrics::Label("method", "Re\"q\\uest\n"));
  m.Observe("t_seconds", TMetrics::Label("method", "Request"), 0.002);
  m.Observe("t_seconds", TMetrics::Label("method", "Request"), 0.2);
  const std::string text = m.Text();
  EXPECT_NE(text.find("# HELP t_calls_total Calls\n# TYPE t_calls_total counter\n"
                      "t_calls_total{method=\"Re\\\"q\\\\uest\\n\"} 1\n"),
            std::string::npos)
      << text;
  // Buckets are cumulative: 0.002 lies above 0.001, so that bucket holds 0; 0.002 fits under
  // 0.005, giving 1; both 0.002 and 0.2 fit under 0.5, giving 2; +Inf always counts every
  // observation.
  EXPECT_EQ(Figure(text, "t_seconds_bucket{method=\"Request\",le=\"0.001\"}"), 0);
  EXPECT_EQ(Figure(text, "t_seconds_bucket{method=\"Request\",le=\"0.005\"}"), 1);
  EXPECT_EQ(Figure(text, "t_seconds_bucket{method=\"Request\",le=\"0.5\"}"), 2);
  EXPECT_EQ(Figure(text, "t_seconds_bucket{method=\"Request\",le=\"+Inf\"}"), 2);
  // The sum is 0.002 + 0.2 = 0.202. EXPECT_DOUBLE_EQ allows for floating-point addition not
  // landing exactly on the literal.
  EXPECT_DOUBLE_EQ(Figure(text, "t_seconds_sum{method=\"Request\"}"), 0.202);
  EXPECT_EQ(Figure(text, "t_seconds_count{method=\"Request\"}"), 2);
  EXPECT_EQ(Figure(text, "t_idle"), 0) << "a family without figures shows 0";
  // find returns the first occurrence, so this compares where each family's text first appears.
  EXPECT_LT(text.find("t_calls_total"), text.find("t_seconds")) << "in the order described";
}

class JobServerMetricsTest : public test::TFixedEnvironment {};

TEST_F(JobServerMetricsTest, TheFiguresMoveWhenAJobRuns) {
  // Set in this process only around the TJobStore that stores the password and the spawn, which
  // also hands them to the daemon in its own environment. They are removed right after, so later
  // tests in this process do not inherit them.
  setenv("QZ_PWHASH_OPSLIMIT", "1", 1);
  setenv("QZ_PWHASH_MEMLIMIT", "8192", 1);
  const std::string db = dir_.File("jobs.db");
  TJobStore(db).SetPassword("ZHANGWEI", "zhang-secret");
  pid_t pid = -1;
  // Port 0 for both listeners lets the daemon choose free ports. The test learns them only from
  // the daemon's output lines, read below.
  FILE* out = test::SpawnWithOutput(
      QZ_JOBSERVERD,
      {"--port", "0", "--db", db, "--libdir", QZ_FAKE_LIBDIR, "--poll", "3600000", "--metrics-port", "0",
       "--log-file", dir_.File("events.log")},
      {"QZ_REPORT_DIR=" + dir_.File("reports"), "QZ_PWHASH_OPSLIMIT=1", "QZ_PWHASH_MEMLIMIT=8192"}, pid);
  unsetenv("QZ_PWHASH_OPSLIMIT");
  unsetenv("QZ_PWHASH_MEMLIMIT");
  ASSERT_TRUE(out && pid > 0);
  // Reads one line of the daemon's output. An empty string means end of output or a read error,
  // and that ends every loop that uses this lambda.
  auto line = [&] {
    char buf[4096];
    return fgets(buf, sizeof buf, out) ? std::string(buf) : std::string();
  };
  int port = 0, metricsPort = 0;
  // Its last line before it waits: where the health check and the figures are.
  for (std::string l = line(); !l.empty(); l = line()) {
    if (l.rfind("jobserverd: serving ", 0) == 0)
      port = std::atoi(l.c_str() + l.rfind(':', l.find(", database")) + 1);
    const std::string health = "jobserverd: health and metrics on http://127.0.0.1:";
    if (l.rfind(health, 0) == 0) {
      metricsPort = std::atoi(l.c_str() + health.size());
      // Leaving here is needed because fgets would block: the daemon writes nothing more until a
      // job ends.
      break;
    }
  }
  // If the daemon exited or printed something unexpected, a port stays 0 and the test stops before
  // any HTTP call.
  ASSERT_GT(port, 0);
  ASSERT_GT(metricsPort, 0);

  const THttpAnswer health = Get(metricsPort, "/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ready\n");
  EXPECT_EQ(Get(metricsPort, "/nothing").status, 404);
  // A baseline scrape taken before any login or job, so the later values can be read as changes
  // caused by this test.
  const THttpAnswer before = Get(metricsPort, "/metrics");
  ASSERT_EQ(before.status, 200);
  EXPECT_EQ(Figure(before.body, "qz_jobserver_jobs{status=\"FINISHED\"}"), 0) << before.body;
  EXPECT_EQ(Figure(before.body, "qz_jobserver_logins_failed_total"), 0);
  EXPECT_EQ(Figure(before.body, "qz_jobserver_ready"), 1);

  // A wrong password comes first, so the failed-login counter should read exactly 1 in the later
  // scrape. Open is expected to throw.
  TSocketConnection wrong;
  wrong.SetAddress("127.0.0.1");
  wrong.SetPort(port);
  wrong.SetServerName("PrintTallyS.dmPrintTally");
  wrong.SetLogin("ZHANGWEI", "not-the-password");
  EXPECT_ANY_THROW(wrong.Open());

  TSocketConnection connection;
  connection.SetAddress("127.0.0.1");
  connection.SetPort(port);
  connection.SetServerName("PrintTallyS.dmPrintTally");
  connection.SetLogin("ZHANGWEI", "zhang-secret");
  connection.Open();
  Variant request = test::FakeRequest(u"ok", 0, Now());
  // Request returns the job number. The daemon then prints "jobserverd: job <number> <status>"
  // when the job ends; waiting for that line makes the next scrape see the finished job.
  const std::string job = test::Utf8(CallMethod(connection.AppServer(), "Request", {ByRef(request)}));
  std::string done;
  // Lines for other events are skipped. If the output ends first, done stays empty and the
  // expectation below fails.
  for (std::string l = line(); !l.empty(); l = line())
    if (l.rfind("jobserverd: job " + job, 0) == 0) {
      done = l;
      break;
    }
  EXPECT_EQ(done, "jobserverd: job " + job + " FINISHED\n");

  const THttpAnswer after = Get(metricsPort, "/metrics");
  ASSERT_EQ(after.status, 200);
  const std::string& text = after.body;
  EXPECT_EQ(Figure(text, "qz_jobserver_jobs{status=\"FINISHED\"}"), 1) << text;
  EXPECT_EQ(Figure(text, "qz_jobserver_jobs{status=\"QUEUED\"}"), 0);
  EXPECT_EQ(Figure(text, "qz_jobserver_jobs_ended_total{status=\"FINISHED\"}"), 1);
  EXPECT_EQ(Figure(text, "qz_jobserver_calls_total{method=\"Request\"}"), 1);
  EXPECT_EQ(Figure(text, "qz_jobserver_call_duration_seconds_count{method=\"Request\"}"), 1);
  EXPECT_EQ(Figure(text, "qz_jobserver_call_duration_seconds_bucket{method=\"Request\",le=\"+Inf\"}"), 1);
  EXPECT_EQ(Figure(text, "qz_jobserver_logins_failed_total"), 1);
  // Only the session that is still open is counted; the refused login left no connection behind.
  EXPECT_EQ(Figure(text, "qz_jobserver_connections_open"), 1);
  EXPECT_EQ(Figure(text, "qz_jobserver_store_up"), 1);
  EXPECT_EQ(Figure(text, "qz_jobserver_store_errors_total"), 0);
  // The scrape text must carry no trace of the password.
  EXPECT_EQ(text.find("zhang-secret"), std::string::npos);
  connection.Close();

  // After SIGTERM, the output is drained to its end so the daemon cannot block on a full pipe.
  // waitpid then reaps it, and it must have exited with code 0.
  kill(pid, SIGTERM);
  while (!line().empty()) {
  }
  fclose(out);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The log file: one line per event, with its level, program and fields, and no password.
  std::ifstream in(dir_.File("events.log"));
  std::string events((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // rfind(..., 0) == 0 tests for a prefix, so the start event must be the file's very first line.
  EXPECT_EQ(events.rfind("level=info program=jobserverd event=started address=127.0.0.1 port=", 0), 0u)
      << events;
  // The leading and trailing newlines make this match a whole line, not the tail or head of
  // another line.
  EXPECT_NE(events.find("\nlevel=warning program=jobserverd event=login-failed user=ZHANGWEI\n"),
            std::string::npos)
      << events;
  EXPECT_NE(events.find("\nlevel=info program=jobserverd event=job-ended job=" + job +
                        " user=ZHANGWEI programme=QZFAKE status=FINISHED duration="),
            std::string::npos)
      << events;
  // 15 is SIGTERM's number, the signal sent above.
  EXPECT_NE(events.find("\nlevel=info program=jobserverd event=stopped signal=15\n"), std::string::npos)
      << events;
  // "secret" is part of the correct password, so this also shows the successful login did not log
  // it.
  EXPECT_EQ(events.find("secret"), std::string::npos);
  EXPECT_EQ(events.find("not-the-password"), std::string::npos);
}

// Fields follow level, program and event in the order given. Plain values stay bare; values with a
// space, quote, backslash, newline or '=', and empty values, are quoted with their quotes,
// backslashes and newlines escaped.
TEST(EventLog, OneLinePerEventWhateverTheValues) {
  EXPECT_EQ(
      TEventLog::Line("info", "jobserverd", "job-ended", {{"job", "20260315000001"}, {"user", "ZHANGWEI"}}),
      "level=info program=jobserverd event=job-ended job=20260315000001 user=ZHANGWEI\n");
  EXPECT_EQ(
      TEventLog::Line("warning", "jobserverd", "login-failed",
                      {{"user", "a b"}, {"error", "line1\nline2 \"q\" \\"}, {"empty", ""}, {"eq", "x=y"}}),
      "level=warning program=jobserverd event=login-failed user=\"a b\" error=\"line1\\nline2 \\\"q\\\" "
      "\\\\\" empty=\"\" eq=\"x=y\"\n");
}

}  // namespace
}  // namespace qz
