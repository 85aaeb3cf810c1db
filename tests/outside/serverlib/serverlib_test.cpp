// KXVR24S.so loaded as the condition form loads it: dlopen, the export, the
// controller's slots, and the runs it records.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "contracts/svrcontract.h"
#include "serverlib/runstore.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

// The report layout: [P1, P11, P10, P9, P6, P5, P4, P7, P3, product id, form flag, code page].
Variant ReportRun(const Variant& kind = "R") {
  return VarArrayOf({"20040305000001", "1", "1", "opts", "KXVR24S.Class1", "U01", 1, kind, "", 7, 1, "936"});
}
// The short layout of program kind "B": [P1, P10, P9, P5, P6, P3, product id].
Variant ShortRun() {
  return VarArrayOf({"20040305000002", "1", "opts", "U01", "KXVR24S.Class1", "养护", 7});
}

class ServerLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qzsvlXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    db_ = dir_ + "runs.db";
    setenv("QZ_SERVERLIB_DB", db_.c_str(), 1);
    SetProcessCodePage(936);
    SetFixedClock(EncodeDate(2004, 3, 5) + EncodeTime(13, 14, 15, 0));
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
    unsetenv("QZ_SERVERLIB_DB");
    SetFixedClock(std::nullopt);
    std::error_code ec;
    fs::remove_all(dir_, ec);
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

  std::string dir_, db_;
  void* module_ = nullptr;
  std::unique_ptr<TSvrController> ctl_;
};

TEST_F(ServerLibTest, BothLayoutsAreRecorded) {
  EXPECT_EQ(Run(ReportRun()), "");
  EXPECT_EQ(ctl_->GetErrorText(), u"");
  EXPECT_EQ(Run(ShortRun()), "");
  EXPECT_EQ(ctl_->GetErrorText(), u"");

  TRunStore store(db_);
  const auto runs = store.All();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].layout, "R");
  EXPECT_EQ(runs[0].jobNo, "20040305000001");
  EXPECT_EQ(runs[0].elements, 12);
  EXPECT_EQ(runs[0].params,
            R"(["20040305000001", "1", "1", "opts", "KXVR24S.Class1", "U01", 1, "R", "", 7, 1, "936"])");
  EXPECT_EQ(runs[0].runTime, "2004-03-05 13:14:15");
  EXPECT_EQ(runs[1].layout, "B");
  EXPECT_EQ(runs[1].elements, 7);
  // GB texts of the plug-in are kept as UTF-8.
  EXPECT_NE(runs[1].params.find(CodePageToUtf8("\"养护\"", 936)), std::string::npos) << runs[1].params;
}

TEST_F(ServerLibTest, WrongShapesRaiseAndSetTheErrorText) {
  VarArray twoDim(0, 11, 0, 1);
  const struct {
    Variant params;
    const char* text;
  } cases[] = {
      {Variant("20040305000001"), "KXVR24S: the run parameters are not an array"},
      {Variant::FromArray(twoDim), "KXVR24S: the run parameters are not a one-dimensional array"},
      {VarArrayOf({"1", "2", "3", "4", "5"}),
       "KXVR24S: the run array has 5 elements; 12 (program kind other than \"B\") or 7 (program kind \"B\") "
       "are "
       "expected"},
      {ReportRun("b"), "KXVR24S: a run array of program kind \"B\" has 7 elements, this one has 12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.params), c.text);
    EXPECT_EQ(WideToUtf8(ctl_->GetErrorText()), c.text);
  }
  EXPECT_FALSE(fs::exists(db_)) << "nothing recorded for a refused run";

  // The next good run clears the error text.
  EXPECT_EQ(Run(ShortRun()), "");
  EXPECT_EQ(ctl_->GetErrorText(), u"");
}

TEST_F(ServerLibTest, AnotherProgramsDatabaseIsLeftAlone) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE ITEMS (ID TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  const std::string text = Run(ReportRun());
  EXPECT_EQ(text,
            "KXVR24S: the run was not recorded: not a run database: " + db_ + " (it holds other tables)");
  EXPECT_EQ(WideToUtf8(ctl_->GetErrorText()), text);

  ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT group_concat(name) FROM sqlite_master", -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ITEMS");
  sqlite3_finalize(st);
  sqlite3_close(db);

  // Not SQLite at all.
  fs::remove(db_);
  { std::ofstream(db_) << "this is not a database, just some text that is long enough to have a header"; }
  EXPECT_EQ(Run(ShortRun()).rfind("KXVR24S: the run was not recorded: ", 0), 0u);
}

}  // namespace
}  // namespace qz::test
