// A call frame of a million one-element arrays (13 MB on the wire), decoded
// with the default limits (refused at its budget) beside the same frame
// decoded without a budget. Besides the time, each reports in its columns
// the most memory the decoding held at once (held_MB: a counting allocator,
// every operator new of this program) and what the process still kept of
// it once everything was freed (kept_MB: resident size after the first
// round). Target: the refusal costs at most 60% of the full decode's time.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "bench_summary.h"
#include "platform/net/wire.h"

namespace {

std::atomic<long long> g_inUse{0}, g_peak{0};

void Count(void* p) {
  if (!p) return;
  const long long now = g_inUse += static_cast<long long>(malloc_usable_size(p));
  long long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  Count(p);
  return p;
}
// GCC cannot see that every operator new of this program is malloc's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p) g_inUse -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {

constexpr int kArrays = 1000000;

void U16(std::string& s, unsigned v) {
  s += char(v);
  s += char(v >> 8);
}
void U32(std::string& s, unsigned v) {
  for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}

const std::string& Payload() {
  static const std::string payload = [] {
    std::string p;
    U32(p, 7);
    for (char c : std::string("Request")) U16(p, static_cast<unsigned char>(c));
    U32(p, 1);
    p += char(0);
    U16(p, uint16_t(qz::VarKind::Array));
    p += char(1);
    U32(p, 0);
    U32(p, kArrays);
    for (int i = 0; i < kArrays; ++i) {
      U16(p, uint16_t(qz::VarKind::Array));
      p += char(1);
      U32(p, 0);
      U32(p, 1);
      U16(p, uint16_t(qz::VarKind::Empty));
    }
    return p;
  }();
  return payload;
}

long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096;
}

void Decode(benchmark::State& state, const qz::WireLimits& limits) {
  const std::string& payload = Payload();
  long long peak = 0;
  long kept = 0;
  bool first = true;
  for (auto _ : state) {
    const long before = ResidentBytes();
    g_peak = g_inUse.load();
    const long long base = g_inUse;
    try {
      qz::CallMessage m = qz::DecodeCall(payload, limits);
      benchmark::DoNotOptimize(m);
    } catch (const qz::EProtocolError&) {
    }
    peak = g_peak - base;
    // Later rounds reuse what the first one kept.
    if (first) kept = ResidentBytes() - before;
    first = false;
  }
  state.counters["frame_MB"] = double(payload.size()) / 1e6;
  state.counters["held_MB"] = double(peak) / 1e6;
  state.counters["kept_MB"] = double(kept) / 1e6;
}

void BM_DecodeWithBudget(benchmark::State& state) {
  Decode(state, qz::WireLimits{});
}

void BM_DecodeWithoutBudget(benchmark::State& state) {
  qz::WireLimits unlimited;
  unlimited.decodedFloor = UINT32_MAX;
  unlimited.maxDecoded = UINT64_MAX;
  Decode(state, unlimited);
}

BENCHMARK(BM_DecodeWithBudget)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeWithoutBudget)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Payload();
  qzbench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nThe refused decode against the full one (CPU time per 13 MB frame):\n");
  reporter.PrintRatio("BM_DecodeWithBudget/iterations:3", "BM_DecodeWithoutBudget/iterations:3", 0.6);
  benchmark::Shutdown();
  return 0;
}
