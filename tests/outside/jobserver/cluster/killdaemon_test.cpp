// Several jobserverd on one queue, 8 clients handing in 3,000 jobs, and one
// daemon killed with SIGKILL in the middle: every acknowledged job is in the
// store once and ran, none is lost. On PostgreSQL three daemons share the
// queue and the run the killed one held goes to another when its lease
// runs out; on a SQLite file the only daemon is killed and started again
// (its held run is INTERRUPTED, as on one machine).
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "cluster.h"
#include "outside/jobserver/daemonprocess.h"
#include "outside/jobserver/jobserver_testutil.h"
#include "platform/net/socketconnection.h"

namespace qz::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Each run is a process of its own, and a sanitized one starts slowly: fewer
// jobs make the same case within the test's time.
constexpr int kClients = 8, kJobsPerClient = 100, kKillAfter = 300;
#else
constexpr int kClients = 8, kJobsPerClient = 375, kKillAfter = 1000;
#endif
// Runs at once in each daemon: the killed one holds at most this many.
constexpr int kWorkers = 2;

class KillDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    SetProcessCodePage(936);
    reports_ = dir_.File("reports");
  }

  void StartDaemon(const std::string& store) {
    auto daemon = std::make_unique<TDaemonProcess>(
        QZ_JOBSERVERD,
        std::vector<std::string>{"--store", store, "--port", "0", "--lease", "2", "--poll", "200", "--libdir",
                                 QZ_FAKE_LIBDIR, "--workers", std::to_string(kWorkers)},
        // The test library's runs may be made again: at least once.
        std::vector<std::string>{"QZ_REPORT_DIR=" + reports_, "QZ_JOBSERVER_REPEATABLE=QZFAKE",
                                 std::string("QZ_JOBSERVER_USERS=") + QZ_JOBSERVER_SAMPLE_USERS},
        [this](const std::string&) {
          std::lock_guard<std::mutex> lock(mutex_);
          ++finishedLines_;
          changed_.notify_all();
        });
    const int port = daemon->WaitForPort();
    ASSERT_NE(port, 0) << "a daemon did not start";
    std::lock_guard<std::mutex> lock(mutex_);
    daemons_.push_back(std::move(daemon));
    ports_.push_back(port);
    ++generation_;
    changed_.notify_all();
  }

  // Kills the first daemon (SIGKILL) and forgets its port.
  void KillFirst() {
    daemons_.front()->Stop(SIGKILL);
    std::lock_guard<std::mutex> lock(mutex_);
    ports_.erase(ports_.begin());
    ++generation_;
    changed_.notify_all();
  }

  // One client: each job with a key of its own, sent again (same key) to
  // another daemon when the connection breaks, until it is acknowledged.
  void Client(int c) {
    std::unique_ptr<TSocketConnection> conn;
    Variant app;
    uint64_t seen = 0;
    const Variant request = FakeRequest(u"quiet", 0, Now());
    for (int n = 0; n < kJobsPerClient && !failed_; ++n) {
      const Variant key(Utf8ToWide("c" + std::to_string(c) + "-" + std::to_string(n)));
      for (int attempt = 0;; ++attempt) {
        try {
          if (!conn) {
            int port;
            {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!changed_.wait_for(lock, std::chrono::minutes(1), [&] { return !ports_.empty(); })) throw 0;
              seen = generation_;
              port = ports_[(c + attempt) % ports_.size()];
            }
            conn = std::make_unique<TSocketConnection>();
            conn->SetAddress("127.0.0.1");
            conn->SetPort(port);
            conn->SetServerName("PrintTallyS.dmPrintTally");
            conn->SetLogin("ZHANGWEI", "qz-zhangwei-sample");
            conn->Open();
            app = conn->AppServer();
          }
          const std::string no = WideToUtf8(CallMethod(app, "Request", {request, key}).AsWide());
          if (no == "ERROR") throw std::runtime_error(WideToUtf8(CallMethod(app, "ErrorDescript").AsWide()));
          std::lock_guard<std::mutex> lock(mutex_);
          acked_[no]++;
          if (++ackCount_ == kKillAfter) changed_.notify_all();
          break;
        } catch (...) {
          app.Clear();
          conn.reset();
          // Wait until the daemons change (the killed one is gone, or is back).
          std::unique_lock<std::mutex> lock(mutex_);
          if (attempt > 20 ||
              !changed_.wait_for(lock, std::chrono::minutes(1), [&] { return generation_ != seen; })) {
            failed_ = true;
            return;
          }
        }
      }
    }
  }

  // Clients, a kill after kKillAfter acknowledgements (`restart`: the same
  // store is served again by a new daemon), and the wait until no job is
  // left to run. Answers the jobs as stored.
  std::vector<TJobRecord> Run(const std::string& store, int daemons, bool restart) {
    // The daemon to be killed holds a run when it dies: a job of its own
    // that runs on while the file "hold" is there.
    StartDaemon(store);
    {
      std::filesystem::create_directories(reports_);
      std::ofstream(reports_ + "/hold") << "";
      TSocketConnection conn;
      conn.SetAddress("127.0.0.1");
      conn.SetPort(ports_.front());
      conn.SetServerName("PrintTallyS.dmPrintTally");
      conn.SetLogin("ZHANGWEI", "qz-zhangwei-sample");
      conn.Open();
      held_ = WideToUtf8(CallMethod(conn.AppServer(), "Request", {FakeRequest(u"hold", 0, Now())}).AsWide());
      acked_[held_]++;
      TJobStore reader(store);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (reader.FindJob(held_).value_or(TJobRecord{}).status != kJobRunning &&
             std::chrono::steady_clock::now() < deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(20));
      }
      EXPECT_EQ(reader.FindJob(held_).value_or(TJobRecord{}).status, kJobRunning)
          << "the held run did not start";
    }
    for (int i = 1; i < daemons; ++i) StartDaemon(store);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) clients.emplace_back([this, c] { Client(c); });
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return ackCount_ >= kKillAfter || failed_; });
    }
    KillFirst();
    std::filesystem::remove(reports_ + "/hold");
    if (restart) StartDaemon(store);
    for (auto& t : clients) t.join();
    EXPECT_FALSE(failed_) << "a client could not hand in a job";
    TJobStore reader(store);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(8);
    for (;;) {
      int open = 0;
      for (const char* status : {kJobQueued, kJobScheduled, kJobRunning})
        open += int(reader.Jobs(status).size());
      if (open == 0 || std::chrono::steady_clock::now() > deadline) break;
      // Woken by each job a daemon reports done; a claim released after a
      // lease shows up within the lease's time.
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, std::chrono::seconds(1));
    }
    return reader.Jobs();
  }

  // How often each job's library ran (the test library logs each run).
  std::map<std::string, int> Runs() {
    std::map<std::string, int> runs;
    std::ifstream log(reports_ + "/order.log");
    for (std::string line; std::getline(log, line);) runs[line]++;
    return runs;
  }

  void CheckEveryAcknowledgedJobIsStoredOnce(const std::vector<TJobRecord>& jobs) {
    EXPECT_EQ(acked_.size(), size_t{kClients * kJobsPerClient + 1})
        << "every request acknowledged, each its own job";
    std::set<std::string> stored;
    for (const TJobRecord& j : jobs) stored.insert(j.jobNo);
    std::set<std::string> acknowledged;
    for (const auto& [no, times] : acked_) acknowledged.insert(no);
    EXPECT_EQ(stored, acknowledged) << "no acknowledged job lost, none stored twice";
  }

  TTempDir dir_;
  std::string reports_, held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<TDaemonProcess>> daemons_;
  std::vector<int> ports_;
  uint64_t generation_ = 0;
  std::map<std::string, int> acked_;
  int ackCount_ = 0, finishedLines_ = 0;
  std::atomic<bool> failed_{false};
};

TEST_F(KillDaemonTest, ThreeDaemonsOnPostgreSqlRunEveryJobWhenOneIsKilled) {
  const std::vector<TJobRecord> jobs = Run(Cluster().NewDatabase(), 3, false);
  CheckEveryAcknowledgedJobIsStoredOnce(jobs);
  const std::map<std::string, int> runs = Runs();
  int released = 0;
  for (const TJobRecord& j : jobs) {
    EXPECT_EQ(j.status, kJobFinished) << j.jobNo << ": " << j.message;
    const int ran = runs.count(j.jobNo) ? runs.at(j.jobNo) : 0;
    if (j.attempts == 1) {
      EXPECT_EQ(ran, 1) << j.jobNo;
    } else {
      // A job the killed daemon held (the held run among them), claimed
      // again after its lease ran out: its first run never ended, it
      // finished once.
      ++released;
      EXPECT_EQ(j.attempts, 2) << j.jobNo;
      EXPECT_LE(ran, 2) << j.jobNo;
      if (j.jobNo == held_) {
        EXPECT_EQ(ran, 2) << j.jobNo;
      }
    }
  }
  EXPECT_GE(released, 1) << "the held run went to another daemon";
  EXPECT_LE(released, kWorkers) << "only the runs the killed daemon held";
}

TEST_F(KillDaemonTest, OneDaemonOnAFileKeepsEveryJobAcrossAKillAndARestart) {
  const std::vector<TJobRecord> jobs = Run(dir_.File("jobs.db"), 1, true);
  CheckEveryAcknowledgedJobIsStoredOnce(jobs);
  const std::map<std::string, int> runs = Runs();
  int interrupted = 0;
  for (const TJobRecord& j : jobs) {
    const int ran = runs.count(j.jobNo) ? runs.at(j.jobNo) : 0;
    if (j.status == kJobInterrupted) {
      // A run in progress at the kill (the held one, and what the other
      // worker had claimed, its library maybe not yet begun): not run again
      // on one machine.
      ++interrupted;
      EXPECT_LE(ran, 1) << j.jobNo;
      if (j.jobNo == held_) {
        EXPECT_EQ(ran, 1) << j.jobNo;
      }
    } else {
      EXPECT_EQ(j.status, kJobFinished) << j.jobNo;
      EXPECT_EQ(ran, 1) << j.jobNo;
    }
  }
  EXPECT_GE(interrupted, 1);
  EXPECT_LE(interrupted, kWorkers) << "only the runs in progress at the kill";
}

}  // namespace
}  // namespace qz::test
