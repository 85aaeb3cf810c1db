// Filling a selection panel's list, as a lookup that returns many rows does:
// AddRow of n rows (an item code and a Chinese name, in scrambled order)
// with the duplicate rule that keeps the list sorted, and without a rule,
// beside n plain list-view adds (caption and one sub-item) in the same run.
// Target: 10,000 rows within 10 times the plain adds; the n of 1,000 and
// 4,000 show the growth (n log n at worst: 4x the rows, under 5x the time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "controls/selectpnl.h"
#include "platform/sys/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace {

struct Row {
  std::string code, name;
};

// A fixed sequence, so every run adds the same rows; codes repeat now and
// then, as lookups of overlapping ranges do.
std::vector<Row> Rows(int n) {
  std::vector<Row> rows;
  uint32_t seed = 4711;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int i = 0; i < n; ++i) {
    Row r;
    r.code = "A" + std::to_string(100000 + (next() * 7 + next()) % (n + n / 20 + 1));
    for (int k = 0; k < 4; ++k) {
      r.name += static_cast<char>(0xB0 + next() % (0xD7 - 0xB0));
      r.name += static_cast<char>(0xA1 + next() % (0xFE - 0xA1));
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

qz::TForm* HostForm() {
  static qz::TForm* form = [] {
    qz::SetProcessCodePage(936);
    qz::RegisterSelectPanelClasses();
    auto* f = qz::CreateForm<qz::TForm>(nullptr);
    f->SetBounds(0, 0, 500, 300);
    return f;
  }();
  return form;
}

constexpr int kRepeats = 5;

void BM_PlainListViewAdds(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::vector<Row> rows = Rows(n);
  for (auto _ : state) {
    auto* lv = new qz::TListView(HostForm());
    lv->SetParent(HostForm());
    lv->Columns()->Add();
    lv->Columns()->Add();
    for (const Row& r : rows) {
      qz::TListItem* item = lv->Items()->Add();
      item->SetCaption(r.code);
      item->SubItems()->Add(r.name);
    }
    benchmark::DoNotOptimize(lv->Items()->Count());
    state.PauseTiming();
    delete lv;
    state.ResumeTiming();
  }
}

void AddRows(benchmark::State& state, qz::TCheckDuplicate rule) {
  const int n = int(state.range(0));
  const std::vector<Row> rows = Rows(n);
  for (auto _ : state) {
    auto* panel = new qz::TSelectPanel(HostForm());
    panel->SetParent(HostForm());
    panel->SetBounds(8, 8, 353, 200);
    panel->SetStyle(qz::sp_Discrete);
    panel->SetCheckDuplicate(rule);
    for (const Row& r : rows) panel->AddRow({r.code, r.name});
    benchmark::DoNotOptimize(panel->Items()->Count());
    state.PauseTiming();
    delete panel;
    state.ResumeTiming();
  }
}

void BM_AddRowsWithDuplicateRule(benchmark::State& state) {
  AddRows(state, qz::cd_CaseInsensitive);
}
void BM_AddRowsWithoutRule(benchmark::State& state) {
  AddRows(state, qz::cd_None);
}

BENCHMARK(BM_PlainListViewAdds)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Repetitions(kRepeats)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddRowsWithDuplicateRule)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Repetitions(kRepeats)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddRowsWithoutRule)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Repetitions(kRepeats)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each measure is the fastest of its repetitions, the repetitions of all
  // sizes run in a mixed order.
  if (!qzbench::InitializeInterleaved(argc, argv, "0.1")) return 1;
  HostForm();
  qzbench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string repeats = "/repeats:" + std::to_string(kRepeats);
  std::printf("\nSelection panel list against plain list-view adds (CPU time, fastest of %d):\n", kRepeats);
  for (const char* n : {"1000", "4000", "10000"}) {
    std::string suffix = std::string("/") + n + repeats;
    reporter.PrintRatio("BM_AddRowsWithDuplicateRule" + suffix, "BM_PlainListViewAdds" + suffix, 10);
    reporter.PrintRatio("BM_AddRowsWithoutRule" + suffix, "BM_PlainListViewAdds" + suffix, 10);
  }
  std::printf("Growth from 1,000 to 4,000 rows (n log n gives about 4.8):\n");
  reporter.PrintRatio("BM_AddRowsWithDuplicateRule/4000" + repeats,
                      "BM_AddRowsWithDuplicateRule/1000" + repeats, 4.8);
  reporter.PrintRatio("BM_AddRowsWithoutRule/4000" + repeats, "BM_AddRowsWithoutRule/1000" + repeats, 4.8);
  benchmark::Shutdown();
  return 0;
}
