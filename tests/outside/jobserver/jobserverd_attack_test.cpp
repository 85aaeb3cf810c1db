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
#include "jobserver/jobstore.h"
#include "jobserver_testutil.h"
#include "platform/net/socketconnection.h"
#include "rawframes.h"

#ifdef QZ_JOBSERVERD

namespace qz {
namespace {

using namespace test;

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

}  // namespace
}  // namespace qz

#endif
