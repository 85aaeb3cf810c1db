// The direct query as the user waits for it: from the click on "直接查询"
// to the finished PDF on disk. Measured as a whole erpshell process whose
// script sets the expected maintenance dates and clicks btnQuery, minus the
// same process with the same script without the click; beside a whole
// process that runs the bare SELECT of the same rows into memory (the
// report's own statement, same ORDER BY). For about 101,000 and 1,000 lots
// of the database bench/make_kxvr24_db.sh makes.
//
// Figures are processor time (user + system) of each process as wait4
// reports it, each the fastest of a few rounds; within a round the three
// runs of each size follow each other, in a turning order, so that a
// baseline and its measure meet the same machine. Peak memory is the
// process's maximum resident size, with the click beside without it.
//
// Left out: an X display (the shell runs headless), the job server's
// registration of the run (the benchmark company's program keeps no log),
// opening the PDF, and the first start of the process after a build (one
// run of each kind warms the file cache before the rounds).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "serverlib/reportdata.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct TSize {
  const char* name;
  const char* from;  // yyyymmdd
  const char* to;
  double targetRatio;
};
const TSize kSizes[] = {{"~101,000 lots", "20260301", "20260609", 3},
                        {"1,000 lots", "20260301", "20260301", 3}};

struct TUsage {
  double cpu = -1;  // seconds, user + system; negative: the run failed
  double peakMb = 0;
};

// Runs argv with extra environment entries, its output to /dev/null.
TUsage Run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<std::string> all = env;
  for (char** e = environ; *e; ++e) all.push_back(*e);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : all) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  TUsage u;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) return u;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage r{};
  if (wait4(pid, &status, 0, &r) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return u;
  u.cpu =
      double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  u.peakMb = double(r.ru_maxrss) / 1024;
  return u;
}

// The child of the baseline: the report's SELECT, every row read into memory.
int BareSelect(const char* db, const char* from, const char* to) {
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db, &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  qz::TReportRequest r;
  r.companyId = "QZ01";
  r.dateFrom = from;
  r.dateTo = to;
  auto query = qz::PrepareReportQuery(handle, qz::BuildReportQuery(r));
  sqlite3_stmt* st = query->Handle();
  std::vector<std::vector<std::string>> rows;
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < 10; ++c) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      row.emplace_back(p ? p : "");
    }
    rows.push_back(std::move(row));
  }
  query.reset();
  sqlite3_close(handle);
  std::printf("%zu rows\n", rows.size());
  return rows.empty() ? 1 : 0;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

std::string Date(const char* ymd) {
  const std::string s = ymd;
  return s.substr(0, 4) + "/" + s.substr(4, 2) + "/" + s.substr(6, 2);
}

// The rows the last run's report holds (run.json), 0 when there is none.
long ReportRows(const fs::path& reports) {
  std::error_code ec;
  for (const auto& job : fs::directory_iterator(reports, ec)) {
    std::ifstream in(job.path() / "run.json");
    std::stringstream s;
    s << in.rdbuf();
    const std::string json = s.str();
    const size_t at = json.find("\"rows\": ");
    if (at != std::string::npos && fs::exists(job.path() / "KXVR24.pdf"))
      return std::atol(json.c_str() + at + 8);
  }
  return 0;
}

struct TBest {
  double cpu = 1e30, peakMb = 0;
  bool failed = false;
  void Take(const TUsage& u) {
    if (u.cpu < 0) {
      failed = true;
      return;
    }
    if (u.cpu < cpu) cpu = u.cpu;
    peakMb = std::max(peakMb, u.peakMb);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--bare-select") return BareSelect(argv[2], argv[3], argv[4]);

  const char* env = std::getenv("QZ_BENCH_KXVR24_DB");
  const std::string db = env && *env ? env : QZ_BENCH_KXVR24_DB;
  if (!fs::exists(db)) {
    std::cout << "bench_click_to_pdf: skipped, no benchmark database at " << db
              << " (make it with: bash bench/make_kxvr24_db.sh " << db << ")\n";
    return 0;
  }
  const char* roundsEnv = std::getenv("QZ_BENCH_ROUNDS");
  const int rounds = roundsEnv && std::atoi(roundsEnv) > 0 ? std::atoi(roundsEnv) : 3;

  char tmpl[] = "/tmp/qz-bench-click-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path work = tmpl;
  const fs::path reports = work / "reports";
  const std::vector<std::string> shellEnv = {"QZ_REPORT_DIR=" + reports.string(),
                                             "QZ_JOBSERVER_DB=" + (work / "jobs.db").string(),
                                             "QZ_SERVERLIB_DB=" + (work / "runs.db").string()};
  const std::string self = fs::canonical("/proc/self/exe").string();

  struct TMeasure {
    TBest click, noClick, bare;
    long rows = 0;
  } measures[std::size(kSizes)];

  auto shell = [&](const TSize& size, bool click) {
    const fs::path script = work / (click ? "click.txt" : "noclick.txt");
    std::ofstream(script) << "set sp03/edBegin " << Date(size.from) << "\nset sp03/edFinal " << Date(size.to)
                          << "\n"
                          << (click ? "click btnQuery\n" : "") << "logs\n";
    fs::remove_all(reports);
    fs::create_directories(reports);
    return Run({QZ_BENCH_ERPSHELL, "--plugin", QZ_BENCH_PLUGIN, "--registry", QZ_BENCH_REGISTRY, "--data", db,
                "--script", script.string()},
               shellEnv);
  };
  auto bare = [&](const TSize& size) { return Run({self, "--bare-select", db, size.from, size.to}, {}); };

  std::printf("bench_click_to_pdf: %d rounds; load average at the start %s (2 cores here)\n", rounds,
              LoadAverage().c_str());
  // Warming: the file cache holds the database and the programs.
  for (const TSize& size : kSizes) {
    shell(size, true);
    bare(size);
  }
  for (int round = 0; round < rounds; ++round) {
    for (size_t s = 0; s < std::size(kSizes); ++s) {
      TMeasure& m = measures[s];
      // The order turns from round to round.
      for (int k = 0; k < 3; ++k) {
        switch ((k + round) % 3) {
          case 0:
            m.click.Take(shell(kSizes[s], true));
            m.rows = ReportRows(reports);
            break;
          case 1:
            m.noClick.Take(shell(kSizes[s], false));
            break;
          default:
            m.bare.Take(bare(kSizes[s]));
        }
      }
    }
  }
  std::printf("load average at the end %s\n\n", LoadAverage().c_str());

  std::printf("%-42s %12s %12s %8s %8s\n", "direct query, click -> PDF on disk (CPU)", "baseline", "measure",
              "ratio", "target");
  bool met = true;  // every ratio within its target
  for (size_t s = 0; s < std::size(kSizes); ++s) {
    const TMeasure& m = measures[s];
    if (m.click.failed || m.noClick.failed || m.bare.failed || m.rows == 0) {
      std::printf("%-42s a run failed or made no report\n", kSizes[s].name);
      met = false;
      continue;
    }
    const double wait = m.click.cpu - m.noClick.cpu;
    const double ratio = wait / m.bare.cpu;
    met = met && ratio <= kSizes[s].targetRatio;
    std::printf("%-42s %10.3f s %10.3f s %7.2fx %6s %s (%ld rows)\n", kSizes[s].name, m.bare.cpu, wait, ratio,
                ("<=" + std::to_string(int(kSizes[s].targetRatio)) + "x").c_str(),
                ratio <= kSizes[s].targetRatio ? "met" : "NOT met", m.rows);
  }
  const double without = std::max(measures[0].noClick.peakMb, measures[1].noClick.peakMb);
  const double grow = measures[0].click.peakMb - without, growSmall = measures[1].click.peakMb - without;
  std::printf(
      "\npeak memory: the shell without the click %.1f MB; with it %.1f MB (~101,000 lots, %+.1f MB), "
      "%.1f MB (1,000 lots, %+.1f MB); target <= +20 MB, flat in the rows: %s\n",
      without, measures[0].click.peakMb, grow, measures[1].click.peakMb, growSmall,
      grow <= 20 && grow - growSmall <= 5 ? "met" : "NOT met");
  std::printf(
      "baseline: a whole process running the report's SELECT of the same rows into memory; measure: "
      "erpshell with the click minus erpshell without it\n");
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
