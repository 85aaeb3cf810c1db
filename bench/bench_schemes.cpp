// The scheme list: RefreshConditionList over 1,000 schemes of one user and
// program (the provider read, the client data set and the list items, in
// process), beside the bare SQLite read of the same rows from the same file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench_summary.h"
#include "controls/controlsinit.h"
#include "forms/basegene.h"
#include "forms/formclasses.h"
#include "platform/com/dispatch.h"
#include "platform/net/datapacket.h"
#include "platform/sys/codepage.h"
#include "platform/ui/listview.h"

namespace {

using namespace qz;

constexpr int kSchemes = 1000;
// The fastest of a few repetitions of each counts: the others met a busier
// machine.
constexpr int kRepeats = 5;
const char kSelect[] =
    "SELECT NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, SCONDITION, VCONDITION FROM CONSAVE "
    "WHERE CREATOR = ?1 AND PROGRAMME = ?2";

struct TBenchDb {
  std::string file;
  sqlite3* db = nullptr;
  TBenchDb() {
    char tmpl[] = "/tmp/qz-bench-schemes-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    file = tmpl;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE CONSAVE (NCONDITION TEXT, CREATOR TEXT, PROGRAMME TEXT, CREATE_DATE TEXT,"
                 " SCONDITION TEXT, VCONDITION TEXT, PRIMARY KEY (NCONDITION, CREATOR, PROGRAMME));",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO CONSAVE VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &st, nullptr);
    const std::string props = "sp01.style;sp02.style;sp03.style;chk04.checked;ed05.text;";
    for (int i = 0; i < kSchemes; ++i) {
      // UTF-8 in the file, as the server keeps it (a plain literal here is
      // compiled in the process code page).
      const std::string name = reinterpret_cast<const char*>(u8"方案") + std::to_string(i);
      const std::string values = "sp_Range\x03" "A" + std::to_string(i) + "\x03Z\r\nsp_Range\x03\x03\r\n"
                                 "sp_Range\x03" "20260301\x03" "20260331\r\nTrue\r\nYH01\r\n";
      sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, "U1", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 3, "KXVR24", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 4, "20260309", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 5, props.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 6, values.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~TBenchDb() {
    sqlite3_close(db);
    unlink(file.c_str());
  }
};

TBenchDb& Db() {
  static TBenchDb db;
  return db;
}

// The job server's provider, in process: LoadTable chooses the rows,
// AS_GetRecords reads them into a data packet (texts wide, as it answers).
DispatchPtr NewServer() {
  auto server = std::make_shared<TAutoObject>("PrintTallyS.dmPrintTally");
  auto chosen = std::make_shared<std::pair<std::string, std::string>>();
  server->AddMethod("LoadTable", [chosen](std::vector<DispArg>& args) {
    const Variant& a = args.at(0).Get();
    *chosen = {a[a.LowBound()].AsString(), a[a.LowBound() + 1].AsString()};
    return Variant();
  });
  // Its statement is prepared once, as a server keeps its statements.
  std::shared_ptr<sqlite3_stmt> select(
      [] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(Db().db, kSelect, -1, &st, nullptr);
        return st;
      }(),
      sqlite3_finalize);
  server->AddMethod(kGetRecordsMethod, [chosen, select](std::vector<DispArg>&) {
    TDataPacket packet;
    packet.fieldNames = {"NCONDITION", "CREATOR", "PROGRAMME", "CREATE_DATE", "SCONDITION", "VCONDITION"};
    sqlite3_stmt* st = select.get();
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, chosen->first.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, chosen->second.c_str(), -1, SQLITE_TRANSIENT);
    packet.rows.reserve(kSchemes);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<Variant> row;
      row.reserve(6);
      for (int c = 0; c < 6; ++c)
        row.emplace_back(Utf8ToWide(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
      packet.rows.push_back(std::move(row));
    }
    return MakeDataPacket(std::move(packet));
  });
  return server;
}

void BM_BareSqliteRead(benchmark::State& state) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(Db().db, kSelect, -1, &st, nullptr);
  for (auto _ : state) {
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, "U1", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, "KXVR24", -1, SQLITE_STATIC);
    size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
      for (int c = 0; c < 6; ++c) bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))).size();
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
  form->SetUserId("U1");
  form->SetProgramId("KXVR24");
  for (auto _ : state) form->RefreshConditionList();
  if (form->lstCondition->Items()->Count() != kSchemes) state.SkipWithError("the list does not hold every scheme");
  else if (form->lstCondition->Items()->Item(0)->Caption() != "方案0")
    state.SkipWithError("the list does not show the schemes' names");
  form->Free();
}
BENCHMARK(BM_RefreshConditionList)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qzbench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string repeats = "/repeats:" + std::to_string(kRepeats);
  const double refresh = reporter.Cpu("BM_RefreshConditionList" + repeats);
  const double bare = reporter.Cpu("BM_BareSqliteRead" + repeats);
  if (refresh >= 0 && bare > 0)
    std::printf("scheme list refresh, %d schemes: %.3f ms; bare SQLite read %.3f ms; ratio %.2f "
                "(target: <= 20 ms %s, <= 3x %s)\n",
                kSchemes, refresh, bare, refresh / bare, refresh <= 20 ? "met" : "NOT met",
                refresh / bare <= 3 ? "met" : "NOT met");
  benchmark::Shutdown();
  return 0;
}
