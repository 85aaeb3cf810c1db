// The scheme list: RefreshConditionList over 1,000 schemes of one user and
// program with the job server's real provider in process (TdmPrintTally over
// its TJobStore: the provider read, its rows, the client data set and
// the list items), beside the bare SQLite read of the same rows from the
// same file with the same ORDER BY; and the same over TCP to the job
// server's dispatch server on loopback (in this process, both ends timed).
// Left out: painting the list, the first connection and login, a database
// file not yet in the page cache and a real network's latency.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "controls/controlsinit.h"
#include "forms/basegene.h"
#include "forms/formclasses.h"
#include "jobserver/dmprinttally.h"
#include "jobserver/jobserverdaemon.h"
#include "jobserver/jobstore.h"
#include "platform/com/dispatch.h"
#include "platform/net/datapacket.h"
#include "platform/net/socketconnection.h"
#include "platform/sys/codepage.h"
#include "platform/ui/listview.h"

namespace {

using namespace qz;

constexpr int kSchemes = 1000;
// The fastest of the repetitions of each counts: the others met a busier
// machine. The repetitions of the three run in a mixed order, so that each
// side meets the same spells of load; the medians are printed beside.
constexpr int kRepeats = 9;
// The provider's own statement: the same rows in the same order.
const char kSelect[] =
    "SELECT NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, SCONDITION, VCONDITION FROM CONSAVE "
    "WHERE CREATOR = ?1 AND PROGRAMME = ?2 ORDER BY NCONDITION";

// The job server's own store and provider: 1,000 schemes of one user and
// program kept by TJobStore in a SQLite file, read by TdmPrintTally's
// LoadTable and AS_GetRecords in process, as the form's server object.
struct TBenchStore {
  std::string dir;
  std::shared_ptr<TJobStore> store;
  sqlite3* db = nullptr;  // the same file, for the bare read
  TBenchStore() {
    char tmpl[] = "/tmp/qz-bench-schemes-XXXXXX";
    if (mkdtemp(tmpl)) dir = tmpl;
    TJobStoreSettings settings = TJobStoreSettings::FromEnvironment();
    settings.usersFile.clear();
    settings.maxSchemesPerUser = kSchemes;
    store = std::make_shared<TJobStore>(dir + "/jobs.db", settings);
    const std::string props = "sp01.style;sp02.style;sp03.style;chk04.checked;ed05.text;";
    for (int i = 0; i < kSchemes; ++i) {
      TConScheme c;
      // UTF-8 in the file, as the server keeps it (a plain literal here is
      // compiled in the process code page).
      c.name = reinterpret_cast<const char*>(u8"方案") + std::to_string(i);
      c.creator = "U1";
      c.programme = "KXVR24";
      c.createDate = "20260309";
      c.sCondition = props;
      c.vCondition =
          "sp_Range\x03"
          "A" +
          std::to_string(i) +
          "\x03Z\r\nsp_Range\x03\x03\r\n"
          "sp_Range\x03"
          "20260301\x03"
          "20260331\r\nTrue\r\nYH01\r\n";
      store->InsertScheme(c, true);
    }
    sqlite3_open_v2((dir + "/jobs.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  }
  ~TBenchStore() {
    sqlite3_close(db);
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

TBenchStore& Store() {
  static TBenchStore s;
  return s;
}

DispatchPtr NewServer() {
  return std::make_shared<TdmPrintTally>(Store().store);
}

void BM_BareSqliteRead(benchmark::State& state) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(Store().db, kSelect, -1, &st, nullptr);
  for (auto _ : state) {
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, "U1", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, "KXVR24", -1, SQLITE_STATIC);
    size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
      for (int c = 0; c < 6; ++c)
        bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))).size();
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(st);
}
BENCHMARK(BM_BareSqliteRead)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats);

void BM_RefreshConditionList(benchmark::State& state) {
  RegisterControlClasses();
  RegisterFormClasses();
  auto* form = CreateForm<TfrmBaseGene>(nullptr);
  form->SetServerObject(Variant(NewServer()));
  form->RunParams().UserId = "U1";
  form->Program().Id = "KXVR24";
  for (auto _ : state) form->RefreshConditionList();
  if (form->lstCondition->Items()->Count() != kSchemes)
    state.SkipWithError("the list does not hold every scheme");
  else if (form->lstCondition->Items()->Item(0)->Caption() != "方案0")
    state.SkipWithError("the list does not show the schemes' names");
  form->Free();
}
BENCHMARK(BM_RefreshConditionList)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats);

// The same over TCP: the job server's dispatch server on loopback in this
// process, the form's server object its socket connection's; the processor
// time of both ends (the whole process).
void BM_RefreshConditionListTcp(benchmark::State& state) {
  RegisterControlClasses();
  RegisterFormClasses();
  TDispatchServer server(MakeJobServerFactory(Store().store));
  server.SetAddress("127.0.0.1");
  server.SetPort(0);
  server.Start();
  TSocketConnection conn;
  conn.SetAddress("127.0.0.1");
  conn.SetPort(server.Port());
  conn.SetServerName("PrintTallyS.dmPrintTally");
  conn.Open();
  auto* form = CreateForm<TfrmBaseGene>(nullptr);
  form->SetServerObject(conn.AppServer());
  form->RunParams().UserId = "U1";
  form->Program().Id = "KXVR24";
  for (auto _ : state) form->RefreshConditionList();
  if (form->lstCondition->Items()->Count() != kSchemes)
    state.SkipWithError("the list does not hold every scheme");
  form->Free();
  conn.Close();
  server.Stop();
}
BENCHMARK(BM_RefreshConditionListTcp)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepeats)
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  if (!qzbench::InitializeInterleaved(argc, argv, "0.2")) return 1;
  qzbench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string repeats = "/repeats:" + std::to_string(kRepeats);
  const double refresh = reporter.Cpu("BM_RefreshConditionList" + repeats);
  const double tcp = reporter.Cpu("BM_RefreshConditionListTcp" + repeats + "/process_time");
  const double bare = reporter.Cpu("BM_BareSqliteRead" + repeats);
  if (refresh >= 0 && bare > 0)
    std::printf(
        "scheme list refresh, %d schemes: %.3f ms; bare SQLite read %.3f ms; ratio %.2f "
        "(target: <= 20 ms %s, <= 2x %s)\n",
        kSchemes, refresh, bare, refresh / bare, refresh <= 20 ? "met" : "NOT met",
        refresh / bare <= 2 ? "met" : "NOT met");
  if (tcp >= 0 && bare > 0)
    std::printf("over TCP (both ends): %.3f ms; ratio %.2f (target: <= 4x %s)\n", tcp, tcp / bare,
                tcp / bare <= 4 ? "met" : "NOT met");
  const double bareMedian = reporter.Median("BM_BareSqliteRead" + repeats);
  if (bareMedian > 0)
    std::printf(
        "medians of %d: bare %.3f ms, in process %.3f ms (ratio %.2f), over TCP %.3f ms (ratio %.2f)\n",
        kRepeats, bareMedian, reporter.Median("BM_RefreshConditionList" + repeats),
        reporter.Median("BM_RefreshConditionList" + repeats) / bareMedian,
        reporter.Median("BM_RefreshConditionListTcp" + repeats + "/process_time"),
        reporter.Median("BM_RefreshConditionListTcp" + repeats + "/process_time") / bareMedian);
  benchmark::Shutdown();
  return 0;
}
