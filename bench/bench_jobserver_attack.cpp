// jobserverd under attack from the same machine, measured as a logged-in
// user meets it: the latency of LoadTable (a call that runs on the daemon's
// call threads) with nobody else on the daemon (the baseline), during a
// slow-loris of 1,000 sockets that never log in, and during a crowd of 64
// clients guessing passwords; and the daemon's peak memory (VmHWM) under
// 1,000 connections that announce 64 MB frames and send 64 KB of each.
// The daemon checks passwords at its default cost (64 MB, 3 passes).
// Left out: TLS, other machines' addresses (every client is on 127.0.0.1,
// which is the hardest case for the per-address limits, but for the user
// being guessed at, who logs in from 127.0.0.2).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "jobserver/jobstore.h"
#include "outside/jobserver/daemonprocess.h"
#include "outside/jobserver/jobserver_testutil.h"
#include "outside/jobserver/rawframes.h"
#include "platform/net/socketconnection.h"

namespace {

using namespace qz;
using namespace qz::test;

double NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

struct Daemon {
  pid_t pid = -1;
  FILE* out = nullptr;
  int port = 0;
  explicit Daemon(const std::string& db) {
    out = SpawnWithOutput(QZ_JOBSERVERD, {"--port", "0", "--db", db, "--no-worker"}, {}, pid);
    char line[4096];
    while (out && fgets(line, sizeof line, out)) {
      const std::string text = line;
      const size_t at = text.find(" on 127.0.0.1:");
      if (text.rfind("jobserverd: serving", 0) == 0 && at != std::string::npos) {
        port = std::atoi(text.c_str() + at + 14);
        break;
      }
    }
  }
  ~Daemon() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (out) fclose(out);
  }
  long Kb(const char* field) const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind(std::string(field) + ":", 0) == 0)
        return std::atol(line.c_str() + std::strlen(field) + 1);
    return -1;
  }
};

std::unique_ptr<TSocketConnection> LogIn(int port, const std::string& user, const std::string& password) {
  auto c = std::make_unique<TSocketConnection>();
  c->SetAddress("127.0.0.1");
  c->SetPort(port);
  c->SetServerName("PrintTallyS.dmPrintTally");
  c->SetLogin(user, password);
  c->SetReplyTimeout(120000);
  c->Open();
  return c;
}

// Median and slowest of `n` LoadTable calls, in ms.
std::pair<double, double> Latency(TSocketConnection& c, int n) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    Variant key = VarArrayOf({u"ZHANGWEI", u"KXVR24"});
    const double start = NowMs();
    CallMethod(c.AppServer(), "LoadTable", {ByRef(key)});
    ms.push_back(NowMs() - start);
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

void Report(const char* what, std::pair<double, double> l) {
  std::printf("%-52s median %7.2f ms   slowest %7.2f ms\n", what, l.first, l.second);
}

}  // namespace

int main() {
  rlimit lim{8192, 8192};
  setrlimit(RLIMIT_NOFILE, &lim);
  TTempDir dir;
  const std::string db = dir.File("attack.db");
  TJobStore(db).SetPassword("ZHANGWEI", "zhang-secret");
  Daemon d(db);
  if (d.port <= 0) {
    std::fprintf(stderr, "jobserverd did not start\n");
    return 1;
  }
  const double loginStart = NowMs();
  auto client = LogIn(d.port, "ZHANGWEI", "zhang-secret");
  std::printf("%-52s %7.0f ms\n", "login, nobody else on the daemon", NowMs() - loginStart);
  Report("LoadTable, nobody else on the daemon (baseline)", Latency(*client, 200));
  std::printf("%-52s %7ld kB\n", "daemon peak memory after one login", d.Kb("VmHWM"));

  // Slow-loris: 1,000 sockets, half of them in the middle of a frame, kept
  // open (reopened as the daemon closes them) while the client calls.
  {
    std::atomic<bool> stop{false};
    std::atomic<long> reopened{0};
    std::thread loris([&] {
      std::vector<int> fds;
      const Bytes begun = Frame(FrameKind::Call, Bytes(40, 0));
      while (!stop) {
        while (fds.size() < 1000 && !stop) {
          const int fd = RawConnect(d.port);
          if (fd < 0) break;
          if (fds.size() % 2) ::send(fd, begun.data(), 10, MSG_NOSIGNAL);
          fds.push_back(fd);
        }
        // Whatever the daemon closed is opened again.
        for (auto it = fds.begin(); it != fds.end();) {
          char b;
          const ssize_t r = ::recv(*it, &b, 1, MSG_DONTWAIT);
          if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || r > 0) {
            ::close(*it);
            it = fds.erase(it);
            ++reopened;
          } else {
            ++it;
          }
        }
        ::usleep(20000);
      }
      for (int fd : fds) ::close(fd);
    });
    ::usleep(2000000);
    Report("LoadTable during a slow-loris of 1,000 sockets", Latency(*client, 200));
    const double t = NowMs();
    auto another = LogIn(d.port, "ZHANGWEI", "zhang-secret");
    std::printf("%-52s %7.0f ms (%ld sockets reopened)\n", "a new login during it", NowMs() - t,
                reopened.load());
    stop = true;
    loris.join();
  }

  // 1,000 connections that announce 64 MB frames and send 64 KB of each.
  {
    const long before = d.Kb("VmHWM");
    std::vector<int> fds;
    const Bytes header = Frame(uint8_t(FrameKind::Call), {}, 64u << 20);
    const std::string chunk(64 << 10, 'x');
    for (int i = 0; i < 1000; ++i) {
      const int fd = RawConnect(d.port);
      if (fd < 0) continue;
      ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
      ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      fds.push_back(fd);
    }
    Report("LoadTable with 1,000 large frames begun", Latency(*client, 50));
    std::printf("%-52s %7ld kB (before: %ld kB, now %ld kB)\n",
                "daemon peak memory, 1,000 large frames begun", d.Kb("VmHWM"), before, d.Kb("VmRSS"));
    for (int fd : fds) ::close(fd);
  }

  // 64 clients guessing passwords, half of them ZHANGWEI's.
  {
    std::atomic<bool> stop{false};
    std::atomic<long> tries{0};
    std::vector<std::thread> crowd;
    crowd.reserve(64);
    for (int i = 0; i < 64; ++i)
      crowd.emplace_back([&, i] {
        for (int n = 0; !stop; ++n) {
          try {
            LogIn(d.port, i % 2 ? "ZHANGWEI" : "GUESS" + std::to_string(i), "guess" + std::to_string(n));
          } catch (const std::exception&) {
          }
          ++tries;
        }
      });
    ::usleep(3000000);
    Report("LoadTable during 64 clients guessing passwords", Latency(*client, 200));
    // ZHANGWEI from an address of their own (127.0.0.2): the guessers' limits
    // are theirs and their address's.
    const double t = NowMs();
    bool in = false;
    if (const int fd = RawConnect(d.port, "127.0.0.2"); fd >= 0) {
      std::vector<DispArg> args{ByVal(Variant(u"ZHANGWEI")), ByVal(Variant(u"zhang-secret"))};
      const std::string login = EncodeCall(u"Login", args, WireLimits{});
      SendAll(fd, Frame(FrameKind::Call, Bytes(login.begin(), login.end())));
      const auto answer = ReadFrame(fd);
      in = answer && answer->first == FrameKind::Reply;
      ::close(fd);
    }
    std::printf("%-52s %7.0f ms (%s; %ld guesses answered)\n",
                "ZHANGWEI's own login during it, from 127.0.0.2", NowMs() - t, in ? "let in" : "NOT let in",
                tries.load());
    std::printf("%-52s %7ld kB\n", "daemon peak memory so far", d.Kb("VmHWM"));
    stop = true;
    kill(d.pid, SIGTERM);
    waitpid(d.pid, nullptr, 0);
    d.pid = -1;
    for (auto& t : crowd) t.join();
  }
  return 0;
}
