// Shared pieces of the job server tests: a temporary folder that removes
// itself, the fixed clock and code page, and calls on a server object.
#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "jobserver/dmprinttally.h"
#include "jobserver/jobworker.h"
#include "platform/com/dispatch.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/sys/system.h"

namespace qz::test {

class TTempDir {
 public:
  TTempDir() {
    std::string templ = GetTempFolder() + "qz_jobserver_test_XXXXXX";
    if (char* made = mkdtemp(templ.data())) path_ = made;
  }
  ~TTempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  bool Ok() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// 15 March 2026, 10:20:30, and the GB code page, for every test.
inline TDateTime FixedNow() {
  return EncodeDate(2026, 3, 15) + EncodeTime(10, 20, 30, 0);
}

class TFixedEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    SetFixedClock(FixedNow());
    SetProcessCodePage(936);
  }
  void TearDown() override { SetFixedClock(std::nullopt); }
  TTempDir dir_;
};

// A job file, a worker running the test libraries into a report folder of
// the test's own, and a server object over both.
class TWorkerEnvironment : public TFixedEnvironment {
 protected:
  void SetUp() override {
    TFixedEnvironment::SetUp();
    reports_ = dir_.File("reports");
    setenv("QZ_REPORT_DIR", reports_.c_str(), 1);
    store_ = std::make_shared<TJobStore>(dir_.File("jobs.db"));
    worker_ = std::make_shared<TJobWorker>(store_, QZ_FAKE_LIBDIR);
    server_ = Variant(DispatchPtr(std::make_shared<TdmPrintTally>(store_, worker_)));
  }
  void TearDown() override {
    unsetenv("QZ_REPORT_DIR");
    TFixedEnvironment::TearDown();
  }

  std::string reports_;
  std::shared_ptr<TJobStore> store_;
  std::shared_ptr<TJobWorker> worker_;
  Variant server_;
};

// The text of a wide result, in UTF-8 so a failure reads well.
inline std::string Utf8(const Variant& v) {
  return WideToUtf8(v.AsWide());
}

// Runs SQL on the job file over a connection of its own, as the sqlite3
// shell would.
inline void ExecSql(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Request parameters as the report form sends them: environment 1..14 (the
// output kinds as element 13), option captions and values 1..N, texts wide.
inline Variant MakeRequest(const std::u16string& programme, int mode, TDateTime runTime, int outputKinds,
                           VarArray captions, VarArray values) {
  VarArray env(1, 14);
  env[1] = programme;
  env[2] = 14;
  env[3] = captions.Count(1);
  env[4] = u"QZ01";
  env[5] = u"ZHANGWEI";
  env[6] = u"QZPHARM";
  env[7] = Variant::FromDate(FixedNow());
  env[8] = programme + u"S.Class1";
  env[9] = u"R";
  env[10] = mode;
  env[11] = Variant::FromDate(runTime);
  env[12] = u"";
  env[13] = outputKinds;
  env[14] = u"";
  return VarArrayOf({Variant::FromArray(std::move(env)), Variant::FromArray(std::move(captions)),
                     Variant::FromArray(std::move(values))});
}

// A request for the test library QZFAKES.so: the command as option value 1
// and a range with a quote, a percent sign and a separator.
inline Variant FakeRequest(const std::u16string& command, int mode, TDateTime runTime,
                           const std::u16string& programme = u"QZFAKE") {
  VarArray captions(1, 2), values(1, 2);
  captions[1] = VarArrayOf({u"命令", u"sp01"});
  captions[2] = VarArrayOf({u"品号", u"sp02"});
  values[1] = command;
  values[2] = VarArrayOf({u"\x04", u"A'1%;", u"养护"});
  return MakeRequest(programme, mode, runTime, 3, std::move(captions), std::move(values));
}

}  // namespace qz::test
