// The KXVR24 report's data path (query, grouping by item, HTML page) over a
// range of expected maintenance dates that selects about 100,000 of
// 1,000,000 lots, beside the bare SELECT of the same rows into memory in the
// same run; the PDF path as a direct query takes it (the rows kept in a
// temporary file, then every page of the PDF written to disk) beside the
// same SELECT; and the PDF's pages per second. In process: the start of a
// process and the form are left out (bench_click_to_pdf times the whole
// click). The database comes from bench/make_kxvr24_db.sh; without it the
// benchmark says so and skips.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "serverlib/reportdata.h"
#include "serverlib/reporthtml.h"
#include "serverlib/reportlayout.h"
#include "serverlib/reportpdf.h"
#include "serverlib/reportspool.h"

namespace {

using namespace qz;

sqlite3* db = nullptr;

// 100 of the 1,000 days: about 100,000 lots.
TReportRequest Request(const std::string& from, const std::string& to) {
  TReportRequest r;
  r.companyId = "QZ01";
  r.dateFrom = from;
  r.dateTo = to;
  r.printDate = "20260601";
  r.footer.lines[0] = "Quality department";
  r.signIn.lines[0] = "Checked by:";
  return r;
}

struct TBareRow {
  std::string item, name, spec, unit, lot;
  double quantity;
  std::string warehouse, receipt, last, expected;
};

std::string Col(sqlite3_stmt* st, int c) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
  return p ? std::string(p, size_t(sqlite3_column_bytes(st, c))) : std::string();
}

void BM_BareSelect(benchmark::State& state) {
  const TReportQuery q = BuildReportQuery(Request("20260301", "20260609"));
  size_t rows = 0;
  for (auto _ : state) {
    std::vector<TBareRow> out;
    const auto query = PrepareReportQuery(db, q);
    sqlite3_stmt* st = query->Handle();
    while (sqlite3_step(st) == SQLITE_ROW)
      out.push_back({Col(st, 0), Col(st, 1), Col(st, 2), Col(st, 3), Col(st, 4), sqlite3_column_double(st, 5),
                     Col(st, 6), Col(st, 7), Col(st, 8), Col(st, 9)});
    rows = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rows"] = double(rows);
}

void BM_ReportDataPath(benchmark::State& state) {
  const TReportRequest r = Request("20260301", "20260609");
  size_t rows = 0, bytes = 0;
  for (auto _ : state) {
    const TReportData data = LoadReportData(db, r);
    std::string html;
    WriteReportHtml(data, html);
    rows = data.rows;
    bytes = html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.counters["rows"] = double(rows);
  state.counters["html_MB"] = double(bytes) / 1e6;
}

void BM_ReportPdfPath(benchmark::State& state) {
  const TReportRequest r = Request("20260301", "20260609");
  const std::string file = (std::filesystem::temp_directory_path() / "bench_kxvr24_path.pdf").string();
  int pages = 0;
  size_t rows = 0;
  for (auto _ : state) {
    TReportSpool spool(db, r);
    const TReportLayout layout = DefaultReportLayout();
    ApplyReportLayout(spool.Head(), layout);
    pages = WriteReportPdf(spool.Head(), spool.GroupCount(), spool, layout, file);
    rows = spool.Head().rows;
  }
  std::filesystem::remove(file);
  state.counters["rows"] = double(rows);
  state.counters["pages"] = double(pages);
}

void BM_PdfPages(benchmark::State& state) {
  // A few days: some 5,000 lots, a few hundred pages.
  const TReportData data = LoadReportData(db, Request("20260301", "20260305"));
  const std::string file = (std::filesystem::temp_directory_path() / "bench_kxvr24.pdf").string();
  int pages = 0;
  for (auto _ : state) pages += WriteReportPdf(data, file);
  std::filesystem::remove(file);
  state.counters["pages_per_s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
  state.counters["rows"] = double(data.rows);
}

BENCHMARK(BM_BareSelect)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReportDataPath)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReportPdfPath)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PdfPages)->Unit(benchmark::kMillisecond)->MinTime(2);

// Prints the data path's time as a multiple of the bare query's.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved run reads plainly.
  TRatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto bare = times_.find("BM_BareSelect/min_time:2.000");
    const auto path = times_.find("BM_ReportDataPath/min_time:2.000");
    const auto pdf = times_.find("BM_ReportPdfPath/min_time:2.000");
    if (bare != times_.end() && path != times_.end() && bare->second > 0)
      std::printf("data path (HTML) / bare SELECT: %.2fx (target at most 2x)\n", path->second / bare->second);
    if (bare != times_.end() && pdf != times_.end() && bare->second > 0)
      std::printf("PDF path / bare SELECT: %.2fx (CPU; the whole click: bench_click_to_pdf)\n",
                  pdf->second / bare->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("QZ_BENCH_KXVR24_DB");
  const std::string file = env && *env ? env : QZ_BENCH_KXVR24_DB;
  if (!std::filesystem::exists(file)) {
    std::cout << "bench_kxvr24_report: skipped, no benchmark database at " << file
              << " (make it with: bash bench/make_kxvr24_db.sh " << file << ")\n";
    return 0;
  }
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::cerr << "bench_kxvr24_report: cannot open " << file << "\n";
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  sqlite3_close(db);
  return 0;
}
