// Four equal jobs on one jobserverd with --workers 4, beside the same four
// with --workers 1, in the same run. Each job is the test library's "nap"
// run (it waits a second in its own process): what is measured is how long
// the user waits for all four to be finished, from the moment they become
// due, with runs side by side or one after another. It leaves out jobs
// that compete for the processors (a report that computes for a second
// takes as long as the machine's cores allow) and the daemon's start.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "jobserver/dmprinttally.h"
#include "jobserver/sqliteconnection.h"
#include "outside/jobserver/daemonprocess.h"
#include "outside/jobserver/jobserver_testutil.h"

namespace {

using qz::test::TDaemonProcess;

constexpr int kJobs = 4;

qz::test::TTempDir* g_dir = nullptr;

void RunCase(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  const std::string store = g_dir->File("workers" + std::to_string(workers) + ".db");
  const std::string reports = g_dir->File("reports" + std::to_string(workers));
  {
    // Parked: timed for a day that never comes, so the daemon takes none yet.
    auto jobs = std::make_shared<qz::TJobStore>(store);
    qz::Variant server(qz::DispatchPtr(std::make_shared<qz::TdmPrintTally>(jobs)));
    const qz::Variant request =
        qz::test::FakeRequest(u"nap", 2, qz::EncodeDate(9999, 12, 31) + qz::EncodeTime(0, 0, 0, 0));
    for (int i = 0; i < kJobs; ++i) qz::CallMethod(server, "Request", {request});
  }
  std::mutex mutex;
  std::condition_variable done;
  int finished = 0;
  TDaemonProcess daemon(QZ_JOBSERVERD,
                        {"--db", store, "--port", "0", "--poll", "20", "--libdir", QZ_FAKE_LIBDIR,
                         "--workers", std::to_string(workers)},
                        {"QZ_REPORT_DIR=" + reports}, [&](const std::string&) {
                          std::lock_guard<std::mutex> lock(mutex);
                          if (++finished == kJobs) done.notify_all();
                        });
  if (!daemon.WaitForPort()) {
    state.SkipWithError("the daemon did not start");
    return;
  }
  for (auto _ : state) {
    qz::TSqliteConnection db(store);
    const auto start = std::chrono::steady_clock::now();
    db.Query("UPDATE JOBS SET STATUS = 'QUEUED' WHERE STATUS = 'SCHEDULED'");
    std::unique_lock<std::mutex> lock(mutex);
    if (!done.wait_for(lock, std::chrono::minutes(2), [&] { return finished == kJobs; })) {
      state.SkipWithError("the daemon did not finish the jobs");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

BENCHMARK(RunCase)
    ->Name("BM_FourNaps")
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qz::SetProcessCodePage(936);
  qz::test::TTempDir dir;
  g_dir = &dir;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
