// Jobs claimed and run per second by 1, 2 and 3 jobserverd on one
// PostgreSQL queue, beside one jobserverd on a SQLite file, in the same run.
// The jobs are trivial (the test library's "quiet" run): what is measured is
// the queue, the claims and the worker's own cost per run. Each case fills a
// new store with parked jobs, starts its daemons, releases the jobs in one
// statement and times until the daemons have reported every one finished.
// PostgreSQL keeps its defaults (fsync on), as the SQLite file syncs too.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "jobserver/dmprinttally.h"
#include "jobserver/pgconnection.h"
#include "jobserver/sqliteconnection.h"
#include "outside/jobserver/daemonprocess.h"
#include "outside/jobserver/jobserver_testutil.h"
#include "outside/jobserver/pgcluster.h"

namespace {

using qz::test::TDaemonProcess;

constexpr int kJobs = 600;

qz::test::TPgCluster* g_cluster = nullptr;
qz::test::TTempDir* g_dir = nullptr;

// One case: `daemons` daemons on a new store (PostgreSQL or a file).
void RunCase(benchmark::State& state, bool postgres, int daemons) {
  static int cases = 0;
  ++cases;
  const std::string store =
      postgres ? g_cluster->NewDatabase() : g_dir->File("bench" + std::to_string(cases) + ".db");
  const std::string reports = g_dir->File("reports" + std::to_string(cases));
  {
    // Parked: timed for a day that never comes, so no daemon takes them yet.
    auto jobs = std::make_shared<qz::TJobStore>(store);
    qz::Variant server(qz::DispatchPtr(std::make_shared<qz::TdmPrintTally>(jobs)));
    const qz::Variant request =
        qz::test::FakeRequest(u"quiet", 2, qz::EncodeDate(9999, 12, 31) + qz::EncodeTime(0, 0, 0, 0));
    for (int i = 0; i < kJobs; ++i) qz::CallMethod(server, "Request", {request});
  }
  std::mutex mutex;
  std::condition_variable done;
  int finished = 0;
  std::vector<std::unique_ptr<TDaemonProcess>> running;
  for (int d = 0; d < daemons; ++d) {
    running.push_back(std::make_unique<TDaemonProcess>(
        QZ_JOBSERVERD,
        std::vector<std::string>{"--store", store, "--port", "0", "--poll", "20", "--libdir", QZ_FAKE_LIBDIR},
        std::vector<std::string>{"QZ_REPORT_DIR=" + reports}, [&](const std::string&) {
          std::lock_guard<std::mutex> lock(mutex);
          if (++finished == kJobs) done.notify_all();
        }));
    if (!running.back()->WaitForPort()) {
      state.SkipWithError("a daemon did not start");
      return;
    }
  }
  for (auto _ : state) {
    std::unique_ptr<qz::TSqlConnection> db;
    if (postgres)
      db = std::make_unique<qz::TPgConnection>(store);
    else
      db = std::make_unique<qz::TSqliteConnection>(store);
    const auto start = std::chrono::steady_clock::now();
    db->Query("UPDATE JOBS SET STATUS = 'QUEUED' WHERE STATUS = 'SCHEDULED'");
    std::unique_lock<std::mutex> lock(mutex);
    if (!done.wait_for(lock, std::chrono::minutes(5), [&] { return finished == kJobs; })) {
      state.SkipWithError("the daemons did not finish the jobs");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["jobs/s"] = benchmark::Counter(kJobs, benchmark::Counter::kIsRate);
}

void BM_SqliteOneDaemon(benchmark::State& state) {
  RunCase(state, false, 1);
}
void BM_PostgreSql(benchmark::State& state) {
  RunCase(state, true, static_cast<int>(state.range(0)));
}

BENCHMARK(BM_SqliteOneDaemon)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgreSql)
    ->ArgName("daemons")
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qz::SetProcessCodePage(936);
  qz::test::TTempDir dir;
  g_dir = &dir;
  qz::test::TPgCluster cluster;
  std::string why;
  // The server's defaults: commits reach the disk, as the SQLite file's do.
  if (!cluster.Start(why, "")) {
    std::fprintf(stderr, "bench_jobserver_cluster: %s\n", why.c_str());
    return 1;
  }
  g_cluster = &cluster;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
