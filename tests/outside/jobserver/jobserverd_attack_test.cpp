// jobserverd as a process under attack from clients on the same machine:
// sockets held open before login, frames announced large and never sent,
// and a crowd guessing passwords. A client that logs in is still served,
// and the daemon's memory stays small.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "daemonprocess.h"
#include "jobserver/dmprinttally.h"
#include "jobserver/jobserverdaemon.h"
#include "jobserver/jobstore.h"
#include "jobserver_testutil.h"
#include "platform/net/reporttoken.h"
#include "platform/net/socketconnection.h"
#include "rawframes.h"

namespace qz {
namespace {

using namespace test;

// Sessions of a daemon's dispatch server in this process, with a worker
// whose thread the test does not start: what a call runs shows at once.
class SessionCallsTest : public TWorkerEnvironment {
 protected:
  void SetUp() override {
    TWorkerEnvironment::SetUp();
    store_->SetPassword("ZHANGWEI", "zhang-secret");
    store_->SetPassword("LIXIA", "li-secret");
    TJobServerOptions options;
    options.port = 0;
    server_ = MakeJobDispatchServer(store_, worker_, options);
    server_->Start();
  }
  void TearDown() override {
    server_->Stop();
    TWorkerEnvironment::TearDown();
  }
  std::unique_ptr<TSocketConnection> Session(const std::string& user, const std::string& password) {
    auto c = std::make_unique<TSocketConnection>();
    c->SetAddress("127.0.0.1");
    c->SetPort(server_->Port());
    c->SetServerName(kPrintTallyProgId);
    c->SetLogin(user, password);
    c->Open();
    return c;
  }
  std::unique_ptr<TDispatchServer> server_;
};

// RunDueJobs over the network wakes the worker and answers at once: no
// client can tie up the daemon's call threads for the length of the runs.
TEST_F(SessionCallsTest, RunDueJobsOverTheNetworkOnlyWakesTheWorker) {
  auto zhang = Session("ZHANGWEI", "zhang-secret");
  Variant request = FakeRequest(u"ok", 0, FixedNow());
  const std::string job = Utf8(CallMethod(zhang->AppServer(), "Request", {ByRef(request)}));
  ASSERT_NE(job, "ERROR");
  auto li = Session("LIXIA", "li-secret");
  EXPECT_EQ(CallMethod(li->AppServer(), "RunDueJobs", std::initializer_list<Variant>{}).AsInt(), 1);
  EXPECT_EQ(store_->FindJob(job)->status, "QUEUED") << "the call ran nothing itself";
  EXPECT_EQ(worker_->RunDueJobs(FixedNow()), 1);
}

// The web report's token is signed for the user's own job only, with the
// key the site checks it with.
TEST_F(SessionCallsTest, AReportTokenIsSignedOnlyForTheUsersOwnJob) {
  const std::string keyFile = dir_.File("report.key");
  setenv("QZ_REPORT_KEY_FILE", keyFile.c_str(), 1);
  auto zhang = Session("ZHANGWEI", "zhang-secret");
  Variant request = FakeRequest(u"ok", 0, FixedNow());
  const std::string job = Utf8(CallMethod(zhang->AppServer(), "Request", {ByRef(request)}));
  const std::string token =
      Utf8(CallMethod(zhang->AppServer(), "ReportToken", {Variant(Utf8ToWide(job)), Variant(u"ZHANGWEI")}));
  TReportKeyring site(keyFile, false);
  EXPECT_EQ(site.Check(token, "ZHANGWEI", job, int64_t(time(nullptr))), "");
  EXPECT_NE(site.Check(token, "LIXIA", job, int64_t(time(nullptr))), "");

  auto li = Session("LIXIA", "li-secret");
  auto refusal = [&](const char16_t* user) {
    try {
      CallMethod(li->AppServer(), "ReportToken", {Variant(Utf8ToWide(job)), Variant(user)});
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("(signed)");
  };
  EXPECT_EQ(refusal(u"LIXIA"), "Access denied: job " + job + " is not a job of LIXIA");
  EXPECT_EQ(refusal(u"ZHANGWEI"), "Access denied: this session belongs to user LIXIA, not to ZHANGWEI");
  unsetenv("QZ_REPORT_KEY_FILE");
}

// A program id with a line break must not forge a line of the daemon's log.
TEST(JobServerLogTest, ControlCharactersCannotForgeLines) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"the program id 'X\njobserverd: job 1 FINISHED' is not a name",
       "the program id 'X\\x0ajobserverd: job 1 FINISHED' is not a name"},
      {"tab\there\r\x1b[2J\x7f", "tab\\x09here\\x0d\\x1b[2J\\x7f"},
      {"C:\\x0a is a path", "C:\\\\x0a is a path"},
      {"养护药品 ok", "养护药品 ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(LogText(c.in), c.out);
}

#ifdef QZ_JOBSERVERD

long long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// jobserverd without a worker on a store of its own, ZHANGWEI's password set.
class AttackedDaemonTest : public TFixedEnvironment {
 protected:
  void SetUp() override {
    TFixedEnvironment::SetUp();
    db_ = dir_.File("attack.db");
    TJobStore(db_).SetPassword("ZHANGWEI", "zhang-secret");
    out_ = SpawnWithOutput(QZ_JOBSERVERD, {"--port", "0", "--db", db_, "--no-worker"}, {}, pid_);
    ASSERT_TRUE(out_ && pid_ > 0);
    char line[4096];
    while (fgets(line, sizeof line, out_)) {
      const std::string text = line;
      const size_t at = text.find(" on 127.0.0.1:");
      if (text.rfind("jobserverd: serving", 0) == 0 && at != std::string::npos) {
        port_ = std::atoi(text.c_str() + at + 14);
        break;
      }
    }
    ASSERT_GT(port_, 0);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
    TFixedEnvironment::TearDown();
  }

  // The daemon's figure from /proc/<pid>/status in kB ("VmHWM", "VmRSS").
  long StatusKb(const std::string& field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
  }

  std::unique_ptr<TSocketConnection> LogIn(const std::string& user, const std::string& password) {
    auto c = std::make_unique<TSocketConnection>();
    c->SetAddress("127.0.0.1");
    c->SetPort(port_);
    c->SetServerName("PrintTallyS.dmPrintTally");
    c->SetLogin(user, password);
    c->SetReplyTimeout(60000);
    c->Open();
    return c;
  }
  // LoadTable runs on the daemon's workers, as most calls do.
  static void LoadTable(TSocketConnection& c) {
    Variant key = VarArrayOf({u"ZHANGWEI", u"KXVR24"});
    CallMethod(c.AppServer(), "LoadTable", {ByRef(key)});
  }

  std::string db_;
  FILE* out_ = nullptr;
  pid_t pid_ = -1;
  int port_ = 0;
};

// More idle sockets than one address used to be allowed, some of them in
// the middle of a frame: a client that logs in at once is still let in.
TEST_F(AttackedDaemonTest, SocketsHeldOpenBeforeLoginLockNobodyOut) {
  std::vector<int> idle;
  const Bytes begun = Frame(FrameKind::Call, Bytes(40, 0));
  for (int i = 0; i < 300; ++i) {
    const int fd = RawConnect(port_);
    ASSERT_GE(fd, 0);
    if (i % 2) ::send(fd, begun.data(), 10, MSG_NOSIGNAL);  // a frame begun, never finished
    idle.push_back(fd);
  }
  std::unique_ptr<TSocketConnection> client;
  ASSERT_NO_THROW(client = LogIn("ZHANGWEI", "zhang-secret"));
  EXPECT_NO_THROW(LoadTable(*client));
  for (int fd : idle) close(fd);
}

// Frames announced at 64 MB and sent nearly whole by clients that never
// logged in: each is refused at its header, so the daemon holds none of it.
TEST_F(AttackedDaemonTest, LargeFramesBeforeLoginAreRefusedAtTheirHeader) {
  const long before = StatusKb("VmHWM");
  ASSERT_GT(before, 0);
  constexpr int kClients = 16;
  const Bytes header = Frame(uint8_t(FrameKind::Call), {}, 64u << 20);
  const std::string chunk(1 << 20, 'x');
  std::vector<std::thread> senders;
  std::atomic<int> refused{0};
  for (int i = 0; i < kClients; ++i)
    senders.emplace_back([&] {
      const int fd = RawConnect(port_);
      if (fd < 0) return;
      ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
      for (int mb = 0; mb < 8; ++mb)
        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
      auto answer = ReadFrame(fd);
      if (answer && answer->first == FrameKind::Error &&
          WideToUtf8(DecodeText(answer->second, WireLimits{})).find("a frame before login may hold") !=
              std::string::npos)
        ++refused;
      close(fd);
    });
  for (auto& t : senders) t.join();
  EXPECT_EQ(refused, kClients);
  // 16 clients sent 8 MB each; the daemon's peak grew by far less than one of them.
  EXPECT_LT(StatusKb("VmHWM") - before, 8 * 1024) << "kB at the peak, before: " << before;
  auto client = LogIn("ZHANGWEI", "zhang-secret");
  EXPECT_NO_THROW(LoadTable(*client));
}

// A crowd guessing passwords: the checks run on threads of their own and a
// logged-in client's calls do not queue behind them. (The figure of 100 ms
// is measured by bench_jobserver_attack; here the bound only tells a call
// that waited for the checks from one that did not.)
TEST_F(AttackedDaemonTest, ALoggedInClientIsServedWhileACrowdGuessesPasswords) {
  auto client = LogIn("ZHANGWEI", "zhang-secret");
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::vector<std::thread> guessers;
  for (int i = 0; i < 24; ++i)
    guessers.emplace_back([&, i] {
      for (int n = 0; !stop; ++n) {
        ++started;
        try {
          LogIn(i % 2 ? "ZHANGWEI" : "GUESS" + std::to_string(i), "guess" + std::to_string(n));
        } catch (const std::exception&) {
        }
      }
    });
  // Every guesser has begun before the client calls.
  while (started < 24) std::this_thread::yield();
  long long worst = 0;
  for (int i = 0; i < 10; ++i) {
    const long long start = NowMs();
    ASSERT_NO_THROW(LoadTable(*client));
    worst = std::max(worst, NowMs() - start);
  }
  stop = true;
  // Ending the daemon ends the guessers' waits.
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  for (auto& t : guessers) t.join();
  EXPECT_LT(worst, 1000) << "ms for the slowest LoadTable";
}

// 64 clients guess at ZHANGWEI's password from one address. ZHANGWEI logs in
// from an address of their own meanwhile and is let in at once, not queued
// behind the guesses at their name; a logged-in client's calls go on. The
// login's bound is set by the same login on the quiet daemon (the cost of a
// password check on this machine as loaded now): it may wait for the
// checks under way, not for the guesses queued.
TEST_F(AttackedDaemonTest, AUserIsLetInWhileACrowdGuessesAtTheirName) {
  // A login from 127.0.0.2, below the socket connection: how long it took,
  // or -1 when it was not let in.
  auto loginFromElsewhere = [this] {
    const long long start = NowMs();
    const int fd = RawConnect(port_, "127.0.0.2");
    if (fd < 0) return -1LL;
    std::vector<DispArg> args{ByVal(Variant(u"ZHANGWEI")), ByVal(Variant(u"zhang-secret"))};
    const std::string login = EncodeCall(u"Login", args, WireLimits{});
    SendAll(fd, Frame(FrameKind::Call, Bytes(login.begin(), login.end())));
    const auto answer = ReadFrame(fd);
    close(fd);
    return answer && answer->first == FrameKind::Reply ? NowMs() - start : -1LL;
  };
  const long long quiet = loginFromElsewhere();
  ASSERT_GE(quiet, 0);
  auto client = LogIn("ZHANGWEI", "zhang-secret");
  constexpr int kGuessers = 64;
  std::atomic<bool> stop{false};
  std::atomic<int> failed{0};
  std::vector<std::thread> guessers;
  for (int i = 0; i < kGuessers; ++i)
    guessers.emplace_back([&, i] {
      for (int n = 0; !stop; ++n) {
        try {
          LogIn("ZHANGWEI", "guess" + std::to_string(i) + "-" + std::to_string(n));
        } catch (const std::exception&) {
          ++failed;
        }
      }
    });
  // The user id is past its free failures, and the guessers' later tries
  // wait their turns.
  while (failed < 10) std::this_thread::yield();
  const long long during = loginFromElsewhere();
  long long worst = 0;
  for (int i = 0; i < 10; ++i) {
    const long long t = NowMs();
    ASSERT_NO_THROW(LoadTable(*client));
    worst = std::max(worst, NowMs() - t);
  }
  stop = true;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  for (auto& t : guessers) t.join();
  ASSERT_GE(during, 0) << "ZHANGWEI was not let in";
  // The checks under way (one per checking thread), then its own, on a
  // machine whose load varies; the guesses queued at the name would cost
  // seconds each.
  EXPECT_LT(during, 6 * quiet + 2000)
      << "ms for ZHANGWEI's own login; on the quiet daemon " << quiet << " ms";
  EXPECT_LT(worst, 1000) << "ms for the slowest LoadTable";
}

#endif

}  // namespace
}  // namespace qz
