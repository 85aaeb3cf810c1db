// The job server's calls on its SQLite file from 1 and 8 clients at once:
// each client hands in a job and then reads as a form does (its schemes,
// the job, its rights, the queue's length). Beside it the path where every
// call shares the store's one connection and lock, as before reading
// connections were kept, in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "jobserver/jobstore.h"

namespace {

std::string g_dir;

void RunClients(benchmark::State& state, int readConnections) {
  static int files = 0;
  const int clients = static_cast<int>(state.range(0));
  qz::TJobStoreSettings settings = qz::TJobStoreSettings::FromEnvironment();
  settings.readConnections = readConnections;
  settings.usersFile.clear();
  qz::TJobStore store(g_dir + "/bench" + std::to_string(++files) + ".db", settings);
  for (int i = 0; i < 20; ++i)
    store.InsertScheme({"s" + std::to_string(i), "ZHANGWEI", "KXVR24", "20260315", "sp01.text;", "v"}, false);
  constexpr int kRounds = 40;  // per client and iteration: 1 write, 4 reads
  for (auto _ : state) {
    std::vector<std::thread> threads;
    threads.reserve(size_t(clients));
    for (int c = 0; c < clients; ++c)
      threads.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) {
          qz::TJobRecord job;
          job.kind = "Request";
          job.programme = "KXVR24";
          job.creator = "ZHANGWEI";
          job.status = qz::kJobFinished;
          job.params = "[]";
          const std::string no = store.AddJob(job);
          benchmark::DoNotOptimize(store.Schemes("ZHANGWEI", "KXVR24"));
          benchmark::DoNotOptimize(store.FindJob(no));
          benchmark::DoNotOptimize(store.Rights("ZHANGWEI", "KXVR24"));
          benchmark::DoNotOptimize(store.CountDue("2026-03-15 10:20:30"));
        }
      });
    for (auto& t : threads) t.join();
  }
  state.counters["calls/s"] =
      benchmark::Counter(double(state.iterations()) * clients * kRounds * 5, benchmark::Counter::kIsRate);
}

void BM_OneConnection(benchmark::State& state) {
  RunClients(state, 0);
}
void BM_ReadingConnections(benchmark::State& state) {
  RunClients(state, 4);
}

// Real time: the clients wait on the disk and on each other, not on the CPU.
BENCHMARK(BM_OneConnection)->ArgName("clients")->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadingConnections)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string templ = std::filesystem::temp_directory_path().string() + "/qz_bench_jobstore_XXXXXX";
  if (!mkdtemp(templ.data())) return 1;
  g_dir = templ;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(g_dir);
  return 0;
}
