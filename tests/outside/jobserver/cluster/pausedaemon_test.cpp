// A daemon paused (SIGSTOP) past its lease while it runs a job, and another
// daemon on the same PostgreSQL queue: the run is not made a second time
// (at most once, the default for a program not marked safe to repeat), and
// the paused daemon's late end is not taken.
#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "cluster.h"
#include "outside/jobserver/daemonprocess.h"
#include "outside/jobserver/jobserver_testutil.h"
#include "platform/net/socketconnection.h"

namespace qz::test {
namespace {

class PauseDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    SetProcessCodePage(936);
    reports_ = dir_.File("reports");
    std::filesystem::create_directories(reports_);
  }
  std::unique_ptr<TDaemonProcess> Start(const std::string& store) {
    auto d = std::make_unique<TDaemonProcess>(
        QZ_JOBSERVERD,
        std::vector<std::string>{"--store", store, "--port", "0", "--lease", "2", "--poll", "200", "--libdir",
                                 QZ_FAKE_LIBDIR, "--workers", "2"},
        std::vector<std::string>{"QZ_REPORT_DIR=" + reports_}, [this](const std::string&) {
          std::lock_guard<std::mutex> lock(mutex_);
          changed_.notify_all();
        });
    port_ = d->WaitForPort();
    return d;
  }
  std::string Submit(const char16_t* command) {
    TSocketConnection conn;
    conn.SetAddress("127.0.0.1");
    conn.SetPort(port_);
    conn.SetServerName("PrintTallyS.dmPrintTally");
    conn.SetLogin("ZHANGWEI", "qz-zhangwei-sample");
    conn.Open();
    return WideToUtf8(CallMethod(conn.AppServer(), "Request", {FakeRequest(command, 0, Now())}).AsWide());
  }
  // Waits (woken by the daemons' reports, at most a minute) until the job's status is not `from`.
  std::string StatusAfter(TJobStore& store, const std::string& job, const std::string& from) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::string status;
    while ((status = store.FindJob(job).value_or(TJobRecord{}).status) == from &&
           std::chrono::steady_clock::now() < deadline) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
    return status;
  }
  int Runs(const std::string& job) {
    std::ifstream log(reports_ + "/order.log");
    int n = 0;
    for (std::string line; std::getline(log, line);) n += line == job;
    return n;
  }

  TTempDir dir_;
  std::string reports_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

TEST_F(PauseDaemonTest, ARunIsNotMadeAgainWhileItsPausedDaemonMayGoOn) {
  const std::string where = Cluster().NewDatabase();
  std::ofstream(reports_ + "/hold") << "";
  auto first = Start(where);
  ASSERT_NE(port_, 0);
  const std::string held = Submit(u"hold");
  TJobStore store(where);
  ASSERT_EQ(StatusAfter(store, held, kJobQueued), kJobRunning);

  ASSERT_EQ(kill(first->Pid(), SIGSTOP), 0);
  auto second = Start(where);
  ASSERT_NE(port_, 0);
  // The first daemon's lease runs out; the second finds its run.
  EXPECT_EQ(StatusAfter(store, held, kJobRunning), kJobInterrupted);

  std::filesystem::remove(reports_ + "/hold");
  kill(first->Pid(), SIGCONT);
  // A later job runs through (the second daemon would have taken the held
  // one again before it).
  const std::string later = Submit(u"quiet");
  std::string status = StatusAfter(store, later, kJobQueued);
  if (status == kJobRunning) status = StatusAfter(store, later, kJobRunning);
  EXPECT_EQ(status, kJobFinished);
  EXPECT_EQ(Runs(held), 1) << "the held job's library ran once";
  // The paused daemon's run ended after its lease: its end is not taken.
  second.reset();
  first.reset();
  const TJobRecord job = *store.FindJob(held);
  EXPECT_EQ(job.status, kJobInterrupted);
  EXPECT_NE(job.errorText.find("is not run again"), std::string::npos) << job.errorText;
}

}  // namespace
}  // namespace qz::test
