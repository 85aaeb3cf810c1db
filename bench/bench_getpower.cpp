// A cheap job server call over loopback: GetPower from a logged-in client
// session (the client code the shell uses) against the daemon's dispatch
// server on a fresh SQLite store, beside a raw TCP echo of frames of the
// same sizes (the call out, its answer back) in the same run. Two measures
// each: the median latency of one client's calls, and the calls per second
// of 8 client threads with a connection each.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contracts/hostcontract.h"
#include "jobserver/dmprinttally.h"
#include "jobserver/jobserverdaemon.h"
#include "platform/net/channel.h"
#include "platform/net/socketconnection.h"
#include "platform/net/wire.h"
#include "platform/sys/codepage.h"

namespace {

constexpr int kClients = 8;
constexpr int kLatencyCalls = 20000;    // one client, each timed
constexpr int kThroughputCalls = 4000;  // per client of the 8

long long NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Processor time of the whole process (both ends of every connection).
long long ProcessCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool ReadAll(int fd, char* p, size_t n) {
  while (n) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// Reads one frame's header and payload; false at the end of the stream.
bool ReadFrame(int fd, std::string& payload) {
  char head[qz::kFrameHeaderSize];
  if (!ReadAll(fd, head, sizeof head)) return false;
  uint32_t length;
  std::memcpy(&length, head + 8, 4);
  payload.resize(length);
  return ReadAll(fd, payload.data(), length);
}

// The baseline: a blocking thread per connection reads a frame and answers
// with a ready frame of the answer's size.
class TEchoServer {
 public:
  explicit TEchoServer(std::string answerFrame) : answer_(std::move(answerFrame)) {
    fd_ = qz::ListenOn("127.0.0.1", 0, 64);
    port_ = qz::BoundPort(fd_);
    accept_ = std::thread([this] { Accept(); });
  }
  ~TEchoServer() {
    ::shutdown(fd_, SHUT_RDWR);  // wakes the accepting thread
    accept_.join();
    ::close(fd_);
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : conns_) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : threads_) t.join();
    for (int fd : conns_) ::close(fd);
  }
  int Port() const { return port_; }

 private:
  void Accept() {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return;
      int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return;
      }
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard<std::mutex> lock(mutex_);
      conns_.push_back(fd);
      threads_.emplace_back([this, fd] {
        std::string payload;
        while (ReadFrame(fd, payload) && WriteAll(fd, answer_.data(), answer_.size())) {
        }
      });
    }
  }

  std::string answer_;
  int fd_ = -1, port_ = 0;
  std::thread accept_;
  std::mutex mutex_;
  std::vector<int> conns_;
  std::vector<std::thread> threads_;
};

// A blocking client of the echo server sending the call's frame.
class TEchoClient {
 public:
  TEchoClient(int port, const std::string& callFrame) : call_(callFrame) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("echo connect");
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~TEchoClient() { ::close(fd_); }
  void Call() {
    if (!WriteAll(fd_, call_.data(), call_.size()) || !ReadFrame(fd_, answer_))
      throw std::runtime_error("echo lost");
  }

 private:
  std::string call_, answer_;
  int fd_ = -1;
};

struct TFixture {
  std::string dir;
  std::shared_ptr<qz::TJobStore> store;
  std::unique_ptr<qz::TDispatchServer> server;
  std::unique_ptr<TEchoServer> echo;
  std::string callFrame, answerFrame;
};
TFixture* g = nullptr;

const char* const kUser = "ZHANGWEI";
const char* const kPassword = "bench-secret";

std::unique_ptr<qz::TSocketConnection> LogIn() {
  auto c = std::make_unique<qz::TSocketConnection>();
  c->SetAddress("127.0.0.1");
  c->SetPort(g->server->Port());
  c->SetServerName(qz::kPrintTallyProgId);
  c->SetLogin(kUser, kPassword);
  c->Open();
  return c;
}

qz::Variant GetPower(const qz::Variant& server) {
  return qz::ServerGetPower(server, "QZPHARM", kUser, "KXVR24");
}

// Frames of the sizes a GetPower call and its answer have on the wire.
void SizeFrames() {
  qz::WireLimits limits;
  std::vector<qz::DispArg> args(1);
  args[0].value =
      qz::VarArrayOf({qz::Variant("QZPHARM"), qz::Variant(kUser), qz::Variant("KXVR24"), qz::Variant("")});
  std::string call = qz::EncodeCall(u"GetPower", args, limits);
  auto connection = LogIn();
  qz::Variant answer = GetPower(connection->AppServer());
  std::vector<qz::DispArg> none;
  std::string reply = qz::EncodeReply(answer, none, limits);
  g->callFrame = qz::EncodeFrameHeader(qz::FrameKind::Call, call.size()) + call;
  g->answerFrame = qz::EncodeFrameHeader(qz::FrameKind::Reply, reply.size()) + reply;
}

double g_p50[2] = {0, 0};   // echo, GetPower: microseconds
double g_rate[2] = {0, 0};  // echo, GetPower: calls per second

template <typename Call>
void Latency(benchmark::State& state, Call call, double& p50) {
  for (int i = 0; i < 2000; ++i) call();  // warm: caches, statements, the branch predictor
  std::vector<long long> ns;
  ns.reserve(kLatencyCalls);
  for (auto _ : state) {
    ns.clear();
    long long begin = NowNs();
    for (int i = 0; i < kLatencyCalls; ++i) {
      long long t = NowNs();
      call();
      ns.push_back(NowNs() - t);
    }
    state.SetIterationTime(double(NowNs() - begin) / 1e9);
  }
  std::nth_element(ns.begin(), ns.begin() + ns.size() / 2, ns.end());
  p50 = double(ns[ns.size() / 2]) / 1000.0;
  state.counters["p50_us"] = p50;
  state.SetItemsProcessed(state.iterations() * kLatencyCalls);
}

// Every client makes its calls at once; the time runs from the start
// signal to the last client's end.
template <typename MakeClient>
void Throughput(benchmark::State& state, MakeClient make) {
  using Client = decltype(make());
  std::vector<Client> clients;
  clients.reserve(kClients);
  for (int c = 0; c < kClients; ++c) clients.push_back(make());
  long long cpuNs = 0;
  for (auto _ : state) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    threads.reserve(kClients);
    for (int c = 0; c < kClients; ++c)
      threads.emplace_back([&, c] {
        for (int i = 0; i < 200; ++i) clients[c]();
        ++ready;
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kThroughputCalls; ++i) clients[c]();
      });
    while (ready < kClients) std::this_thread::yield();
    long long begin = NowNs(), cpuBegin = ProcessCpuNs();
    go = true;
    for (auto& t : threads) t.join();
    state.SetIterationTime(double(NowNs() - begin) / 1e9);
    cpuNs += ProcessCpuNs() - cpuBegin;
  }
  state.SetItemsProcessed(state.iterations() * kClients * kThroughputCalls);
  // Processor time of both ends per call: what a busier machine divides
  // among the calls, so it compares where calls per second cannot.
  state.counters["cpu_us_per_call"] =
      double(cpuNs) / 1000.0 / double(state.iterations() * kClients * kThroughputCalls);
}

void BM_EchoP50(benchmark::State& state) {
  TEchoClient client(g->echo->Port(), g->callFrame);
  Latency(
      state, [&] { client.Call(); }, g_p50[0]);
}

void BM_GetPowerP50(benchmark::State& state) {
  auto connection = LogIn();
  qz::Variant server = connection->AppServer();
  Latency(
      state, [&] { benchmark::DoNotOptimize(GetPower(server)); }, g_p50[1]);
}

void BM_EchoClients(benchmark::State& state) {
  Throughput(state, [] {
    auto c = std::make_shared<TEchoClient>(g->echo->Port(), g->callFrame);
    return std::function<void()>([c] { c->Call(); });
  });
}

void BM_GetPowerClients(benchmark::State& state) {
  Throughput(state, [] {
    std::shared_ptr<qz::TSocketConnection> c = LogIn();
    qz::Variant server = c->AppServer();
    return std::function<void()>([c, server] { benchmark::DoNotOptimize(GetPower(server)); });
  });
}

BENCHMARK(BM_EchoP50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetPowerP50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EchoClients)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetPowerClients)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double g_cpu[2] = {0, 0};  // echo, GetPower: processor microseconds per call, 8 clients

// Keeps each run's calls per second and processor time for the summary.
class TReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      auto rate = r.counters.find("items_per_second");
      auto cpu = r.counters.find("cpu_us_per_call");
      if (rate == r.counters.end() || cpu == r.counters.end()) continue;
      const int i = r.benchmark_name().rfind("BM_EchoClients", 0) == 0       ? 0
                    : r.benchmark_name().rfind("BM_GetPowerClients", 0) == 0 ? 1
                                                                             : -1;
      if (i < 0) continue;
      g_rate[i] = rate->second;
      g_cpu[i] = cpu->second;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qz::SetProcessCodePage(936);
  TFixture fixture;
  g = &fixture;
  std::string templ = std::filesystem::temp_directory_path().string() + "/qz_bench_getpower_XXXXXX";
  if (!mkdtemp(templ.data())) return 1;
  fixture.dir = templ;
  int status = 0;
  try {
    qz::TJobStoreSettings settings = qz::TJobStoreSettings::FromEnvironment();
    settings.usersFile.clear();
    settings.pwOps = 1;  // logins are not what is measured
    settings.pwMem = 8192;
    fixture.store = std::make_shared<qz::TJobStore>(fixture.dir + "/jobs.db", settings);
    fixture.store->SetPassword(kUser, kPassword);
    // As jobserverd serves: its dispatch server with a worker beside it.
    auto worker = std::make_shared<qz::TJobWorker>(fixture.store, fixture.dir);
    worker->Start(1000);
    qz::TJobServerOptions options;
    options.port = 0;
    fixture.server = qz::MakeJobDispatchServer(fixture.store, worker, options);
    fixture.server->Start();
    SizeFrames();
    fixture.echo = std::make_unique<TEchoServer>(fixture.answerFrame);
    std::printf("frames: call %zu bytes, answer %zu bytes\n", fixture.callFrame.size(),
                fixture.answerFrame.size());

    TReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_p50[0] > 0 && g_p50[1] > 0)
      std::printf("one client p50: GetPower %.1f us, echo %.1f us, ratio %.2f (target <= 2: %s)\n", g_p50[1],
                  g_p50[0], g_p50[1] / g_p50[0], g_p50[1] / g_p50[0] <= 2 ? "met" : "NOT met");
    if (g_rate[0] > 0 && g_rate[1] > 0)
      std::printf("8 clients: GetPower %.0f calls/s, echo %.0f calls/s, ratio %.2f (target >= 40000/s: %s)\n",
                  g_rate[1], g_rate[0], g_rate[1] / g_rate[0], g_rate[1] >= 40000 ? "met" : "NOT met");
    if (g_cpu[0] > 0 && g_cpu[1] > 0)
      std::printf(
          "8 clients, processor time per call (both ends): GetPower %.1f us, echo %.1f us, ratio %.2f\n",
          g_cpu[1], g_cpu[0], g_cpu[1] / g_cpu[0]);
    fixture.server->Stop();
    worker->Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_getpower: %s\n", e.what());
    status = 1;
  }
  fixture.echo.reset();
  fixture.server.reset();
  fixture.store.reset();
  std::filesystem::remove_all(fixture.dir);
  benchmark::Shutdown();
  return status;
}
