// KXVR24S.so loaded as the condition form and the job server load it:
// dlopen, the exports, the controller's slots, the runs it records and the
// report, slips and run.json it leaves in the job's folder.
#include <dlfcn.h>

#include <fstream>
#include <memory>
#include <vector>

#include "contracts/svrcontract.h"
#include "outside/serverlib/report_fixture.h"
#include "platform/sys/recentdocs.h"
#include "serverlib/reportjson.h"
#include "serverlib/runstore.h"
#include "support/closed_port.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

class ServerLibTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    module_ = dlopen(QZ_SERVERLIB_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    auto get = reinterpret_cast<TGetSvrController>(dlsym(module_, kGetSvrControllerName));
    ASSERT_NE(get, nullptr);
    ctl_.reset(get());
    ASSERT_NE(ctl_, nullptr);
  }
  void TearDown() override {
    ctl_.reset();  // freed before the library goes, as the caller does
    if (module_) dlclose(module_);
    ReportFixture::TearDown();
  }

  // Runs and answers the raised text ("" when none).
  std::string Run(const Variant& params) {
    try {
      ctl_->Run(params);
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  void* module_ = nullptr;
  std::unique_ptr<TSvrController> ctl_;
};

// The short layout of program kind "B": [P1, P10, P9, P5, P6, P3, product id].
Variant ShortRun(const std::string& job, const TOptions& o) {
  return VarArrayOf({Variant(job), "2", o.Values(), "ZHANGWEI", "KXVR24S.Class1", "养护", 7});
}

TEST_F(ServerLibTest, BothLayoutsAreRecordedAndMakeTheirReports) {
  TOptions o;
  EXPECT_EQ(Run(ReportRun("J1", 1, o)), "");
  EXPECT_EQ(ctl_->GetErrorText(), u"");
  EXPECT_EQ(Run(ShortRun("J2", o)), "");
  EXPECT_EQ(ctl_->GetErrorText(), u"");

  TRunStore store(dir_ + "runs.db");
  const auto runs = store.All();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].layout, "R");
  EXPECT_EQ(runs[0].jobNo, "J1");
  EXPECT_EQ(runs[0].elements, 12);
  EXPECT_EQ(runs[0].runTime, "2026-03-05 09:30:00");
  EXPECT_EQ(runs[1].layout, "B");
  EXPECT_EQ(runs[1].elements, 7);
  // GB texts of the plug-in are kept as UTF-8.
  EXPECT_NE(runs[1].params.find(CodePageToUtf8("\"养护\"", 936)), std::string::npos) << runs[1].params;

  // Element 2 (1 in the short layout) carries the output kinds.
  const std::string expected =
      Scalar("SELECT COUNT(*) FROM INVME WHERE ME009 = 'Y' AND ME008 BETWEEN '20260101' AND '20260630'");
  EXPECT_EQ(JobFile("J1", "run.json"),
            "{\"job\": \"J1\", \"outputs\": [\"KXVR24.pdf\"], \"rows\": " + expected +
                ", \"pages\": 2, \"printed\": \"\", \"slips\": [], \"error\": \"\"}\n");
  EXPECT_EQ(JobFile("J1", "KXVR24.pdf").rfind("%PDF-", 0), 0u);
  EXPECT_FALSE(JobHas("J1", "KXVR24.html"));
  EXPECT_TRUE(JobHas("J2", "KXVR24.html"));
  EXPECT_FALSE(JobHas("J2", "KXVR24.pdf"));
  for (const auto& e : fs::directory_iterator(reports_ + "J1"))
    EXPECT_EQ(e.path().extension(), e.path().extension() == ".json" ? ".json" : ".pdf")
        << "no part files left";
  // A direct query and a queued job leave no data for the designer or the site.
  EXPECT_FALSE(JobHas("J1", kReportDataName));
  EXPECT_FALSE(JobHas("J2", kReportDataName));
}

TEST_F(ServerLibTest, DesignAndWebRunsKeepTheDataForTheDesignerAndTheSite) {
  TOptions o;
  const std::string expected =
      Scalar("SELECT COUNT(*) FROM INVME WHERE ME009 = 'Y' AND ME008 BETWEEN '20260101' AND '20260630'");
  // A design run (form flag 0) and a web run (program kind "CR").
  for (const auto& [job, kind] : {std::pair{"D1", "R"}, {"W1", "CR"}}) {
    ASSERT_EQ(Run(ReportRun(job, 1, o, "ZHANGWEI", kind, 0)), "") << job;
    // The data stay beside the outputs, named as the web report address names them.
    std::string mainTable;
    const TReportData data = ReportDataFromJson(JobFile(job, kReportDataName), &mainTable);
    EXPECT_EQ(mainTable.rfind(std::string("KXVR24") + job, 0), 0u) << mainTable;
    EXPECT_EQ(std::to_string(data.rows), expected) << job;
    EXPECT_TRUE(JobHas(job, "KXVR24.pdf")) << "the output kinds still say what is written";
  }
}

TEST_F(ServerLibTest, WrongShapesRaiseAndSetTheErrorText) {
  VarArray twoDim(0, 11, 0, 1);
  TOptions o;
  const struct {
    Variant params;
    const char* text;
  } cases[] = {
      {Variant("20040305000001"), "KXVR24S: the run parameters are not an array"},
      {Variant::FromArray(twoDim), "KXVR24S: the run parameters are not a one-dimensional array"},
      {VarArrayOf({"1", "2", "3", "4", "5"}),
       "KXVR24S: the run array has 5 elements; 12 (program kind other than \"B\") or 7 (program kind \"B\") "
       "are expected"},
      {ReportRun("J1", 1, o, "ZHANGWEI", "b"),
       "KXVR24S: a run array of program kind \"B\" has 7 elements, this one has 12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.params), c.text);
    EXPECT_EQ(WideToUtf8(ctl_->GetErrorText()), c.text);
  }
  EXPECT_FALSE(fs::exists(dir_ + "runs.db")) << "nothing recorded for a refused run";
  EXPECT_FALSE(fs::exists(reports_)) << "and no report folder made";

  // The next good run clears the error text.
  EXPECT_EQ(Run(ShortRun("J2", o)), "");
  EXPECT_EQ(ctl_->GetErrorText(), u"");
}

TEST_F(ServerLibTest, AFailedRunRaisesWithItsReasonAndLeavesItInRunJson) {
  TOptions o;
  Variant noOptions = ReportRun("J3", 1, o);
  noOptions[3] = Variant("");  // what a caller that sends the options as text would pass
  const struct {
    Variant params;
    std::string job;
    std::string text;
  } cases[] = {
      {noOptions, "J3", "KXVR24S: the run array carries no option values (element 3 is not an array)"},
      {ReportRun("J4", 1,
                 [] {
                   TOptions bad;
                   bad.dates = Range("2026/01/01", "");
                   return bad;
                 }()),
       "J4", "KXVR24S: the first expected maintenance date \"2026/01/01\" is not a date (yyyymmdd)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.params), c.text);
    EXPECT_EQ(WideToUtf8(ctl_->GetErrorText()), c.text);
    const std::string json = JobFile(c.job, "run.json");
    EXPECT_NE(json.find("\"outputs\": [], "), std::string::npos) << json;
    EXPECT_NE(json.find("\"error\": \"" + c.text.substr(0, 20)), std::string::npos) << json;
  }

  // Without a company database nothing can be made.
  unsetenv("QZ_ERP_DB");
  EXPECT_EQ(Run(ReportRun("J5", 1, o)), "KXVR24S: QZ_ERP_DB names no company database");
}

TEST_F(ServerLibTest, TheJobNumberNamesTheFolderOrOneIsMade) {
  TOptions o;
  EXPECT_EQ(Run(ReportRun("", 2, o)), "");
  const std::string made = "D20260305093000-" + std::to_string(getpid());
  EXPECT_NE(JobFile(made, "run.json").find("\"job\": \"" + made + "\""), std::string::npos);

  for (const std::string job : {"../escape", "a/b", ".hidden"}) {
    EXPECT_EQ(Run(ReportRun(job, 2, o)),
              "KXVR24S: the job number \"" + job + "\" cannot name a report folder");
  }
  EXPECT_FALSE(fs::exists(dir_ + "escape"));
  EXPECT_FALSE(fs::exists(reports_ + "a"));
}

TEST_F(ServerLibTest, SlipsOnePerLotNumberedByTheCounterInOneTransaction) {
  TOptions o;
  o.slips = "Y";
  o.docType = "YH01";
  o.items = List({"YP0001", "YP0002"});
  o.dates = Range("", "");
  ASSERT_EQ(Run(ReportRun("S1", 1, o)), "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM KXVTA"), "4");
  EXPECT_EQ(Scalar("SELECT group_concat(TA002 || ':' || TA004 || '/' || TA005, ' ') FROM "
                   "(SELECT * FROM KXVTA ORDER BY TA002)"),
            "202603050001:YP0001/26010701 202603050002:YP0001/26050302 202603050003:YP0002/25091902 "
            "202603050004:YP0002/27052601");
  EXPECT_EQ(
      Scalar(
          "SELECT TA013 || ',' || TA014 || ',' || TA015 || ',' || TA010 FROM KXVTA WHERE TA005 = '25091902'"),
      "ZHANGWEI,S1,QZ01,0");
  EXPECT_NE(JobFile("S1", "run.json")
                .find("\"slips\": [\"YH01-202603050001\", \"YH01-202603050002\", "
                      "\"YH01-202603050003\", \"YH01-202603050004\"]"),
            std::string::npos);

  // The next run goes on from the counter.
  o.items = List({"YP0003"});
  ASSERT_EQ(Run(ReportRun("S2", 1, o)), "");
  EXPECT_EQ(Scalar("SELECT MAX(TA002) FROM KXVTA"), "202603050005");
  EXPECT_EQ(Scalar("SELECT NO003 FROM CMSNO WHERE NO001 = 'KXVTA' AND NO002 = 'YH0120260305'"), "5");

  // A failure in the middle takes every slip and number of the run back,
  // and no report is left as if the run had succeeded.
  Exec(
      "CREATE TRIGGER full BEFORE INSERT ON KXVTA WHEN (SELECT COUNT(*) FROM KXVTA) >= 6 "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  o.items = List({"YP0004", "YP0005"});
  EXPECT_EQ(Run(ReportRun("S3", 1, o)), "KXVR24S: the inspection slips were not written: disk full");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM KXVTA"), "5");
  EXPECT_EQ(Scalar("SELECT NO003 FROM CMSNO WHERE NO002 = 'YH0120260305'"), "5");
  EXPECT_FALSE(JobHas("S3", "KXVR24.pdf"));
  EXPECT_NE(JobFile("S3", "run.json").find("\"slips\": [], \"error\": \"KXVR24S: the inspection slips"),
            std::string::npos);
}

TEST_F(ServerLibTest, ADocumentTypeThatIsNotAnInUseY4IsRefusedAndNoSlipIsWritten) {
  const struct {
    const char* type;
    const char* user;
  } refused[] = {
      {"YS01", "ZHANGWEI"},  // nature Y1
      {"YH09", "ZHANGWEI"},  // withdrawn
      {"NONE", "ZHANGWEI"},  // unknown
      {"", "ZHANGWEI"},      // none given
      {"YH03", "ZHANGWEI"},  // reserved for another user
      {"YH01' OR '1'='1", "ZHANGWEI"},
  };
  TOptions o;
  o.slips = "Y";
  for (const auto& c : refused) {
    o.docType = c.type;
    EXPECT_EQ(Run(ReportRun("R1", 3, o, c.user)), CodePageToUtf8("E;100007;此单别不存在或单据性质不符!", 936))
        << c.type;
    EXPECT_FALSE(JobHas("R1", "KXVR24.pdf"));
    EXPECT_FALSE(JobHas("R1", "KXVR24.html"));
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM KXVTA"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM CMSNO"), "0");

  o.docType = "YH03";
  EXPECT_EQ(Run(ReportRun("R2", 1, o, "LIXIA")), "");
  EXPECT_NE(Scalar("SELECT COUNT(*) FROM KXVTA WHERE TA001 = 'YH03'"), "0");
}

// Runs the job server refused to register all carry the job number
// "ERROR": each gets a new folder of its own, so none replaces another's
// report, and the files it made are told to whoever started the run.
TEST_F(ServerLibTest, RefusedRunsEachWriteAFolderOfTheirOwn) {
  TOptions o;
  TakeRecentDocuments();
  std::vector<std::string> folders;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Run(ReportRun("ERROR", 1, o)), "");
    const std::vector<std::string> made = TakeRecentDocuments();
    ASSERT_EQ(made.size(), 1u);
    const fs::path pdf = made[0];
    EXPECT_EQ(pdf.filename(), "KXVR24.pdf");
    EXPECT_TRUE(fs::exists(pdf));
    folders.push_back(pdf.parent_path().filename().string());
    EXPECT_EQ(folders.back().rfind("ERROR-20260305093000-", 0), 0u) << folders.back();
    EXPECT_EQ(fs::status(pdf.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_NE(JobFile(folders.back(), "run.json").find("\"job\": \"" + folders.back() + "\""),
              std::string::npos);
  }
  EXPECT_NE(folders[0], folders[1]);
  EXPECT_FALSE(fs::exists(reports_ + "ERROR"));
}

// Whether a test of this process has printed (the print library, once
// opened, stays).
bool printed = false;

bool PrintLibraryLoaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libcups.so") != std::string::npos) return true;
  return false;
}

TEST_F(ServerLibTest, OnlyAPrintLoadsThePrintLibrary) {
  // In a child process: a print of an earlier test loaded it in this one.
  EXPECT_EXIT(
      {
        // Loading the server-side library did not load it.
        const bool before = PrintLibraryLoaded();
        if (before && !printed) _exit(4);
        TOptions o;
        if (!Run(ReportRun("F1", 1, o)).empty()) _exit(1);
        if (PrintLibraryLoaded() != before) _exit(2);
        setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(ClosedPort())).c_str(), 1);
        Run(ReportRun("F2", 5, o));
        _exit(PrintLibraryLoaded() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ServerLibTest, DirectPrintWithoutAPrintServiceSaysSoAndKeepsTheFile) {
  printed = true;
  const std::string server = "127.0.0.1:" + std::to_string(ClosedPort());
  setenv("CUPS_SERVER", server.c_str(), 1);
  TOptions o;
  const std::string text = Run(ReportRun("P1", 5, o));
  unsetenv("CUPS_SERVER");
  EXPECT_EQ(text,
            "KXVR24S: the report was not printed: the print service (127.0.0.1) cannot be reached, so no "
            "default printer is configured");
  const std::string json = JobFile("P1", "run.json");
  EXPECT_NE(json.find("\"outputs\": [\"KXVR24.pdf\"]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"printed\": \"\""), std::string::npos) << json;

  // Print alone leaves no file behind.
  setenv("CUPS_SERVER", server.c_str(), 1);
  Run(ReportRun("P2", 4, o));
  unsetenv("CUPS_SERVER");
  EXPECT_FALSE(JobHas("P2", "KXVR24.pdf"));
  EXPECT_FALSE(JobHas("P2", "KXVR24.pdf.part"));
}

std::vector<std::string> stages;
std::vector<int> percents;
void Record(void* ctx, int percent, const char* stage) {
  EXPECT_EQ(ctx, &stages);
  stages.push_back(stage);
  percents.push_back(percent);
}

TEST_F(ServerLibTest, ProgressIsReportedByStage) {
  using Proc = void (*)(void (*)(void*, int, const char*), void*);
  auto set = reinterpret_cast<Proc>(dlsym(module_, "SetProgressProc"));
  ASSERT_NE(set, nullptr);
  stages.clear();
  percents.clear();
  set(Record, &stages);
  TOptions o;
  o.slips = "Y";
  o.docType = "YH01";
  ASSERT_EQ(Run(ReportRun("G1", 3, o)), "");
  EXPECT_EQ(stages,
            (std::vector<std::string>{"query", "layout", "write", "write", "write", "slips", "done"}));
  // The writing climbs from 50 to 80 with the pages written (two here).
  EXPECT_EQ(percents, (std::vector<int>{0, 40, 50, 65, 80, 80, 100}));

  set(nullptr, nullptr);
  stages.clear();
  ASSERT_EQ(Run(ReportRun("G2", 1, TOptions())), "");
  EXPECT_TRUE(stages.empty());
}

struct TPagesSeen {
  std::vector<std::pair<int, int>> pages;
  int cancelAfter = 0;
  void (*cancel)() = nullptr;
};
void RecordPages(void* ctx, int written, int count) {
  auto* seen = static_cast<TPagesSeen*>(ctx);
  seen->pages.push_back({written, count});
  if (written == seen->cancelAfter) seen->cancel();
}

TEST_F(ServerLibTest, PagesAreToldAsTheyAreWrittenAndACancelledRunLeavesNoReport) {
  using SetProc = void (*)(void (*)(void*, int, int), void*);
  auto set = reinterpret_cast<SetProc>(dlsym(module_, "SetPageProgressProc"));
  auto cancel = reinterpret_cast<void (*)()>(dlsym(module_, "CancelReport"));
  ASSERT_NE(set, nullptr);
  ASSERT_NE(cancel, nullptr);
  TOptions o;
  o.dates = Range("", "");  // all 50 lots: four pages
  TPagesSeen seen;
  seen.cancel = cancel;
  set(RecordPages, &seen);
  ASSERT_EQ(Run(ReportRun("C1", 1, o)), "");
  EXPECT_EQ(seen.pages, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));

  // Cancelled after its second page: no report under its name, no part file,
  // and run.json says why.
  seen.pages.clear();
  seen.cancelAfter = 2;
  EXPECT_NE(Run(ReportRun("C2", 1, o)).find("cancelled"), std::string::npos);
  EXPECT_EQ(seen.pages.size(), 2u);
  for (const auto& e : fs::directory_iterator(reports_ + "C2"))
    EXPECT_EQ(e.path().filename(), "run.json") << "nothing but run.json is left";
  EXPECT_NE(JobFile("C2", "run.json").find("\"error\": \"KXVR24S: the report was cancelled\""),
            std::string::npos)
      << JobFile("C2", "run.json");

  // A cancel asked before a run does not stop the next one; the report
  // written in memory (with the HTML page) stops the same way.
  seen.pages.clear();
  seen.cancelAfter = 0;
  cancel();
  ASSERT_EQ(Run(ReportRun("C3", 1, o)), "");
  seen.cancelAfter = 1;
  EXPECT_NE(Run(ReportRun("C4", 3, o)).find("cancelled"), std::string::npos);
  EXPECT_FALSE(JobHas("C4", "KXVR24.pdf"));
  EXPECT_FALSE(JobHas("C4", "KXVR24.pdf.part"));
  EXPECT_FALSE(JobHas("C4", "KXVR24.html"));
  set(nullptr, nullptr);
}

TEST_F(ServerLibTest, AnotherProgramsRunDatabaseIsLeftAlone) {
  const std::string runs = dir_ + "runs.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(runs.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE ITEMS (ID TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  const std::string text = Run(ReportRun("A1", 1, TOptions()));
  EXPECT_EQ(text,
            "KXVR24S: the run was not recorded: not a run database: " + runs + " (it holds other tables)");
  EXPECT_EQ(WideToUtf8(ctl_->GetErrorText()), text);

  ASSERT_EQ(sqlite3_open(runs.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT group_concat(name) FROM sqlite_master", -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ITEMS");
  sqlite3_finalize(st);
  sqlite3_close(db);

  // Not SQLite at all.
  fs::remove(runs);
  { std::ofstream(runs) << "this is not a database, just some text that is long enough to have a header"; }
  EXPECT_EQ(Run(ShortRun("A2", TOptions())).rfind("KXVR24S: the run was not recorded: ", 0), 0u);
}

// Nothing planted in the shared temporary folder is used: the report and
// run folders default to the user's state folder, and a configured place
// another user may change is refused before anything is written.
TEST_F(ServerLibTest, PlantedPlacesInTheTemporaryFolderAreNotUsed) {
  const std::string tmp = dir_ + "tmp", state = dir_ + "state", victim = dir_ + "victim";
  fs::create_directories(tmp + "/qz_reports");
  fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
  fs::permissions(tmp + "/qz_reports", fs::perms::all);
  fs::create_directory(victim);
  { std::ofstream(victim + "/KXVR24.pdf") << "root only"; }
  fs::create_directory_symlink(victim, tmp + "/qz_reports/P1");
  // Another program's file where the run database used to be.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((tmp + "/qz_serverlib.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE ITEMS (ID TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  fs::permissions(tmp + "/qz_serverlib.db",
                  fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  unsetenv("QZ_REPORT_DIR");
  unsetenv("QZ_SERVERLIB_DB");
  setenv("TMPDIR", tmp.c_str(), 1);
  setenv("XDG_STATE_HOME", state.c_str(), 1);

  EXPECT_EQ(Run(ReportRun("P1", 1, TOptions())), "");
  EXPECT_TRUE(fs::exists(state + "/qz_reports/P1/KXVR24.pdf"));
  EXPECT_EQ(Read(victim + "/KXVR24.pdf"), "root only");
  EXPECT_EQ(fs::status(state + "/qz_reports").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(state + "/qz_serverlib/runs.db").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);

  // Configured places that others may change are refused, and nothing goes through them.
  setenv("QZ_REPORT_DIR", (tmp + "/qz_reports").c_str(), 1);
  EXPECT_NE(Run(ReportRun("P1", 1, TOptions())).find("the report folder is refused"), std::string::npos);
  setenv("QZ_REPORT_DIR", reports_.c_str(), 1);
  setenv("QZ_SERVERLIB_DB", (tmp + "/qz_serverlib.db").c_str(), 1);
  EXPECT_NE(Run(ReportRun("P2", 1, TOptions())).find("writable by others"), std::string::npos);
  EXPECT_EQ(Read(victim + "/KXVR24.pdf"), "root only");
  unsetenv("TMPDIR");
  unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace qz::test
