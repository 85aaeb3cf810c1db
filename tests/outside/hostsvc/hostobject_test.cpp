// The host object and its services against the sample company database.
// Chinese texts are written as u"..." literals: this file is compiled to GB
// bytes, the host answers wide texts.
#include "hostsvc/hostobject.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/sys/codepage.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Answers the host's windows from a script and records what it was shown.
class ScriptDriver : public IHostDriver {
 public:
  // The scripted answer to ChooseRows, as indexes into the candidate list; nullopt makes the host
  // see a cancel, which F2GetData answers with an empty value, and an index that was never offered
  // (999) makes it throw.
  std::optional<std::vector<int>> rows;  // nullopt: cancel
  // Returned unchanged by ChooseDate and ChoosePhrase; left empty, they are what those windows
  // answer.
  std::string date, phrase;
  // The seen fields keep only the arguments of the latest call, so a test can compare the host's
  // answer with exactly what the driver was shown.
  LookupRequest seenRequest;
  std::vector<LookupRow> seenRows;
  std::vector<std::string> seenPhrases;
  std::string seenInitial;
  // Grows by one pair per OnHelp call and is never cleared, so its size counts the help calls.
  std::vector<std::pair<std::string, std::string>> helps;

  // Records the request and candidates, then returns the script without checking it: checking the
  // range of the indexes is left to the host.
  std::optional<std::vector<int>> ChooseRows(const LookupRequest& request,
                                             const std::vector<LookupRow>& candidates) override {
    seenRequest = request;
    seenRows = candidates;
    return rows;
  }
  // The flag is ignored, and the scripted date is returned even when it is not a real calendar
  // date, which lets a test see the host refuse it.
  std::string ChooseDate(const std::string& initial, bool) override {
    seenInitial = initial;
    return date;
  }
  std::string ChoosePhrase(const std::vector<std::string>& phrases) override {
    seenPhrases = phrases;
    return phrase;
  }
  void OnHelp(const std::string& module, const std::string& number) override {
    helps.emplace_back(module, number);
  }
};

// A private folder, removed afterwards.
class TempDir {
 public:
  // mkdtemp fills in the XXXXXX in place and returns null on failure; path_ then stays empty and
  // the destructor removes nothing.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "hostsvc_XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    // The error_code overload reports failure in ec instead of throwing, so a folder that cannot
    // be removed never throws out of the destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A copy of the sample database whose company works in another code page.
std::string CopyWithCodePage(const TempDir& dir, const char* codePage) {
  // Each call works on a fresh copy, overwriting one left behind, so the sample database itself is
  // never changed.
  std::string copy = dir.Path() + "/erp.db";
  fs::copy_file(QZ_SAMPLE_DB, copy, fs::copy_options::overwrite_existing);
  sqlite3* db = nullptr;
  sqlite3_open(copy.c_str(), &db);
  // The UPDATE has no WHERE clause, so every company row gets the new code page, including QZ01.
  const std::string sql = std::string("UPDATE COMPANY SET CO004 = '") + codePage + "'";
  // EXPECT rather than ASSERT: a failed update is reported, but the copy is still returned and the
  // test goes on.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  return copy;
}

class HostObjectTest : public ::testing::Test {
 protected:
  // Runs before each test, so every test starts from code page 936 whatever an earlier test set.
  void SetUp() override { SetProcessCodePage(936); }

  // A null driver means no windows, which the host treats as a cancel; fileFolder is copied when
  // Host runs, so a test must set it before calling Host.
  Variant Host(std::shared_ptr<IHostDriver> driver = nullptr, std::string path = QZ_SAMPLE_DB) {
    HostConfig config;
    config.databasePath = std::move(path);
    config.userId = "ZHANGWEI";
    config.companyId = "QZ01";
    config.driver = std::move(driver);
    config.fileFolder = fileFolder;
    return Variant(CreateHostObject(config));
  }

  // The validator's check: the found flag, the record in `record`.
  static bool Check(const Variant& host, const char* method, Variant table, Variant code, Variant keys,
                    Variant& record, Variant database = Variant("QZPHARM")) {
    // Fetched again on each check; the host hands back the same validator each time.
    const Variant validator = CallMethod(host, "Com_Validator");
    // All five go by reference so the callee can write the record into `record`; the found flag
    // comes back as the call's result.
    return CallMethod(validator, method,
                      {ByRef(table), ByRef(code), ByRef(database), ByRef(keys), ByRef(record)})
        .AsBool();
  }

  static Variant SimpleSql(const Variant& host, const std::string& sql, const char* column = "") {
    // Two elements: the SQL text, then the column to put first; an empty column keeps the select's
    // own order.
    Variant keys = VarArrayOf({Variant(sql), Variant(column)});
    const Variant counter = CallMethod(host, "Com_Counter");
    // The counter name picks the SQL service, and the last array names company and database;
    // another counter name or database throws.
    return CallMethod(counter, "GetCounter",
                      {ByVal(Variant("SIMPLESQL")), ByRef(keys), ByVal(VarArrayOf({"QZ01", "QZPHARM"}))});
  }

  // The 19-element lookup array as the condition form builds it.
  static Variant LookupArgs(const char* table, const char* code, const Variant& keys, bool multiple) {
    // Only table, check code, keys and the multiple-rows flag in index 3 vary between calls; the
    // other fifteen elements stay fixed.
    return VarArrayOf({table, code, keys, multiple, "", "QZ01", "QZPHARM", 0, 1, false, 3, "", "", "", "",
                       true, true, Variant(), "ZHANGWEI"});
  }

  std::string fileFolder;
};

TEST_F(HostObjectTest, MessageTextFollowsTheCompanyCodePage) {
  struct Case {
    const char* codePage;
    std::u16string text;
  } cases[] = {
      {"936", u"%s不存在, 请重新输入!"},
      {"950", u"%s不存在, 請重新輸入!"},
      {"437", u"%s does not exist, please enter it again!"},
      {"1252", u"%s does not exist, please enter it again!"},
  };
  for (const Case& c : cases) {
    // Labels any failure inside this iteration with the code page under test.
    SCOPED_TRACE(c.codePage);
    // Declared inside the loop, so each copy is removed at the end of its own iteration.
    TempDir dir;
    const Variant host = Host(nullptr, CopyWithCodePage(dir, c.codePage));
    const Variant text = CallMethod(host, "GetMessage", {"E", "000001"});
    // The message comes back as a wide string for every code page, single-byte ones included.
    EXPECT_EQ(text.Kind(), VarKind::OleStr);
    EXPECT_EQ(text.AsWide(), c.text);
  }
}

// The user reads the message: a client's interface language picks its
// text, whatever the company database's code page.
TEST_F(HostObjectTest, MessageTextFollowsTheClientsInterfaceLanguage) {
  struct Case {
    int ui;
    std::u16string text;
  } cases[] = {
      {437, u"%s does not exist, please enter it again!"},
      {950, u"%s不存在, 請重新輸入!"},
      {936, u"%s不存在, 请重新输入!"},
  };
  // The sample database is used unchanged here, so only uiCodePage differs from case to case.
  for (const Case& c : cases) {
    HostConfig config;
    config.databasePath = QZ_SAMPLE_DB;
    config.userId = "ZHANGWEI";
    config.companyId = "QZ01";
    config.uiCodePage = c.ui;
    const Variant host(CreateHostObject(config));
    EXPECT_EQ(CallMethod(host, "GetMessage", {"E", "000001"}).AsWide(), c.text) << c.ui;
  }
}

TEST_F(HostObjectTest, UnknownMessageIsAnError) {
  const Variant host = Host();
  // An unknown message number and a missing number argument both throw rather than answering an
  // empty text.
  EXPECT_THROW(CallMethod(host, "GetMessage", {"E", "999999"}), EOleError);
  EXPECT_THROW(CallMethod(host, "GetMessage", {"E"}), EOleError);
}

TEST_F(HostObjectTest, HostAnswersItsNumbersAndTheSameServicesEachTime) {
  const Variant host = Host();
  EXPECT_EQ(CallMethod(host, "VersionType").AsInt(), 1);
  EXPECT_EQ(CallMethod(host, "ProductID").AsInt(), 3);
  // The method call and the property read must yield the same dispatch pointer, so each service is
  // one object per host.
  for (const char* name : {"Com_Counter", "Com_Validator", "Com_F2Window"}) {
    const Variant a = CallMethod(host, name), b = GetProperty(host, name);
    ASSERT_EQ(a.Kind(), VarKind::Dispatch) << name;
    EXPECT_EQ(a.AsDispatch(), b.AsDispatch()) << name;
  }
}

TEST_F(HostObjectTest, UnknownMembersRaiseOleErrors) {
  const Variant host = Host();
  EXPECT_THROW(CallMethod(host, "NoSuchMethod"), EOleError);
  // Members belong to their own service: CheckValue on the counter and GetSysInfo on the lookup
  // window are unknown there.
  EXPECT_THROW(CallMethod(CallMethod(host, "Com_Counter"), "CheckValue"), EOleError);
  EXPECT_THROW(CallMethod(CallMethod(host, "Com_F2Window"), "GetSysInfo"), EOleError);
}

TEST_F(HostObjectTest, ConstructionNeedsAReadableDatabaseThatKnowsTheCompany) {
  HostConfig config;
  config.databasePath = "/nonexistent/erp.db";
  config.companyId = "QZ01";
  // A database that cannot be opened fails at construction, not at the first call.
  EXPECT_THROW(CreateHostObject(config), EOleError);
  config.databasePath = QZ_SAMPLE_DB;
  config.companyId = "NOPE";
  // A readable database without the company fails the same way.
  EXPECT_THROW(CreateHostObject(config), EOleError);
}

TEST_F(HostObjectTest, SysInfoIsTwoRowsOfNamesAndValues) {
  const Variant host = Host();
  Variant company("QZ01");
  const Variant info = CallMethod(CallMethod(host, "Com_Counter"), "GetSysInfo", {ByRef(company)});
  // Dimension 1 runs 0..1, row 0 holding names and row 1 values; dimension 2 has one entry per
  // setting, and its bounds are read rather than assumed to start at zero.
  ASSERT_EQ(info.DimCount(), 2);
  EXPECT_EQ(info.LowBound(1), 0);
  EXPECT_EQ(info.HighBound(1), 1);
  std::map<std::u16string, std::u16string> settings;
  for (int j = info.LowBound(2); j <= info.HighBound(2); ++j)
    settings[info.At(0, j).AsWide()] = info.At(1, j).AsWide();
  EXPECT_EQ(settings[u"Sys001"], u"1");
  EXPECT_EQ(settings[u"Sys002"], u"/");
  EXPECT_EQ(settings[u"KRN002"], u"青舟医药");
  // Only presence is checked; the map is case-sensitive, so names are matched exactly as the host
  // returns them, mixed case included.
  EXPECT_EQ(settings.count(u"SYS026"), 1u);

  Variant other("NOPE");
  EXPECT_THROW(CallMethod(CallMethod(host, "Com_Counter"), "GetSysInfo", {ByRef(other)}), EOleError);
}

TEST_F(HostObjectTest, CheckValueFindsTheRecordByReference) {
  const Variant host = Host();
  // Both methods must answer these cases the same way.
  for (const char* method : {"CheckValue", "QueryData"}) {
    SCOPED_TRACE(method);
    Variant record;
    // The key is sent in lower case and the record holds KXVR24, so this check finds its record
    // whatever the case of the key.
    ASSERT_TRUE(Check(host, method, "ADMMB", "01", VarArrayOf({"kxvr24"}), record));
    ASSERT_TRUE(record.IsArray());
    // The element count comes from the bounds, since the lower bound is not assumed.
    EXPECT_EQ(record.HighBound() - record.LowBound() + 1, 9);
    EXPECT_EQ(record[0].AsWide(), u"养护药品报表");
    EXPECT_EQ(record[4].AsWide(), u"Y");
    EXPECT_EQ(record[7].AsWide(), u"Drugs Due for Maintenance");
    EXPECT_EQ(record[8].AsWide(), u"KXVR24");

    // Starts non-empty so the test can see a failed check clear the by-reference record rather
    // than leave it alone.
    Variant missing("left alone?");
    EXPECT_FALSE(Check(host, method, "ADMMB", "01", VarArrayOf({"ZZZZ99"}), missing));
    EXPECT_TRUE(missing.IsEmpty());
  }
  // A check of several key values, and a single key value given without an array.
  Variant block;
  // Check 71 of CMSMQ takes three key values; given only one, it throws.
  ASSERT_TRUE(Check(host, "CheckValue", "CMSMQ", "71", VarArrayOf({"YH01", "Y4", "2"}), block));
  Variant program;
  // A plain string stands for a single key value.
  EXPECT_TRUE(Check(host, "CheckValue", "ADMMB", "11", "KXVR24", program));
}

TEST_F(HostObjectTest, CheckValueRefusesWhatItCannotAnswer) {
  const Variant host = Host();
  Variant record;
  // Undefined check, too few key values, another database.
  EXPECT_THROW(Check(host, "CheckValue", "ADMMB", "99", VarArrayOf({"KXVR24"}), record), EOleError);
  EXPECT_THROW(Check(host, "CheckValue", "CMSMQ", "71", VarArrayOf({"YH01"}), record), EOleError);
  EXPECT_THROW(Check(host, "CheckValue", "ADMMB", "01", VarArrayOf({"KXVR24"}), record, "OTHERDB"),
               EOleError);
  // A key value is bound, never read as SQL.
  EXPECT_FALSE(Check(host, "CheckValue", "ADMMB", "01", VarArrayOf({"x' OR '1'='1"}), record));
}

TEST_F(HostObjectTest, ValidatorKeepsProductAndLimits) {
  const Variant validator = CallMethod(Host(), "Com_Validator");
  SetProperty(validator, "ProductID", 7);
  // The literal is split because "\x03B" would read as one hex escape; this way the value holds A,
  // byte 3, then B.
  SetProperty(validator, "BaseLimited",
              "A\x03"
              "B");
  EXPECT_EQ(GetProperty(validator, "ProductID").AsInt(), 7);
  // The control byte survives the round trip into the wide text.
  EXPECT_EQ(GetProperty(validator, "BaseLimited").AsWide(),
            u"A\x03"
            u"B");
}

TEST_F(HostObjectTest, LookupAnswersTheRowsTheDriverChose) {
  auto driver = std::make_shared<ScriptDriver>();
  const Variant lookup = CallMethod(Host(driver), "Com_F2Window");

  // Index 1 is the second candidate the driver is shown.
  driver->rows = std::vector<int>{1};
  Variant answer = CallMethod(lookup, "F2GetData", {LookupArgs("INVME", "02", VarArrayOf({""}), false)});
  EXPECT_EQ(driver->seenRequest.table, "INVME");
  EXPECT_EQ(driver->seenRequest.code, "02");
  // Check 02 of INVME shows these four columns, in this order.
  EXPECT_EQ(driver->seenRequest.columns, (std::vector<std::string>{"ME002", "ME001", "MB002", "ME008"}));
  // More than two candidates, so indexes 0 to 2 below are all offered.
  ASSERT_GT(driver->seenRows.size(), 2u);
  ASSERT_TRUE(answer.IsArray());
  ASSERT_EQ(answer.HighBound(), 0);
  const Variant& row = answer[0];
  ASSERT_EQ(row.HighBound(), 3);
  // Each answered cell equals the candidate cell shown to the driver, converted from UTF-8 to wide
  // text.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(WideToUtf8(row[c].AsWide()), driver->seenRows[1][c]) << c;

  // Several rows only when the window allows several.
  driver->rows = std::vector<int>{0, 2};
  answer = CallMethod(lookup, "F2GetData", {LookupArgs("INVME", "02", VarArrayOf({""}), true)});
  EXPECT_EQ(answer.HighBound(), 1);
  EXPECT_EQ(answer[1][0].AsWide(), Utf8ToWide(driver->seenRows[2][0]));
  // With the flag false, only the first chosen index (0) is answered, so HighBound is 0 although
  // two rows were chosen.
  answer = CallMethod(lookup, "F2GetData", {LookupArgs("INVME", "02", VarArrayOf({""}), false)});
  EXPECT_EQ(answer.HighBound(), 0);
  EXPECT_EQ(answer[0][0].AsWide(), Utf8ToWide(driver->seenRows[0][0]));

  // A lookup without conditions ignores the key values the form must send.
  driver->rows = std::vector<int>{0};
  // KRNMA check 04 takes no conditions, so the empty key is ignored and the first row answers
  // ADMIN.
  answer = CallMethod(lookup, "F2GetData", {LookupArgs("KRNMA", "04", VarArrayOf({""}), false)});
  EXPECT_EQ(answer[0][0].AsWide(), u"ADMIN");

  // Cancel, and a row that was never offered.
  driver->rows.reset();
  EXPECT_TRUE(
      CallMethod(lookup, "F2GetData", {LookupArgs("INVME", "02", VarArrayOf({""}), false)}).IsEmpty());
  driver->rows = std::vector<int>{999};
  EXPECT_THROW(CallMethod(lookup, "F2GetData", {LookupArgs("INVME", "02", VarArrayOf({""}), false)}),
               EOleError);
  // An unknown table throws, as does an argument array shorter than the nineteen elements.
  EXPECT_THROW(CallMethod(lookup, "F2GetData", {LookupArgs("NOPE", "02", VarArrayOf({""}), false)}),
               EOleError);
  EXPECT_THROW(CallMethod(lookup, "F2GetData", {VarArrayOf({"INVME", "02"})}), EOleError);
}

TEST_F(HostObjectTest, DriverAnswersDatePhraseAndHelp) {
  auto driver = std::make_shared<ScriptDriver>();
  const Variant host = Host(driver);
  const Variant lookup = CallMethod(host, "Com_F2Window");

  driver->date = "20260315";
  EXPECT_EQ(CallMethod(lookup, "ShowInputDay", {VarArrayOf({false, "20260101", "QZPHARM"})}).AsWide(),
            u"20260315");
  // The second element of the argument array reaches the driver as its initial date.
  EXPECT_EQ(driver->seenInitial, "20260101");
  driver->date = "20260230";  // not a date: the driver is wrong, not the plug-in's caller
  // A calendar date that does not exist throws, though the caller's arguments are the same as
  // before.
  EXPECT_THROW(CallMethod(lookup, "ShowInputDay", {VarArrayOf({false, "20260101", "QZPHARM"})}), EOleError);

  // The driver speaks UTF-8; the host answers the same text as wide.
  driver->phrase = WideToUtf8(u"按规定条件储存");
  Variant user("ZHANGWEI"), database("QZPHARM");
  EXPECT_EQ(CallMethod(lookup, "GetPhrase", {ByRef(user), ByRef(database), ByVal(0)}).AsWide(),
            u"按规定条件储存");
  // The sample database offers three phrases for this user and database.
  EXPECT_EQ(driver->seenPhrases.size(), 3u);

  CallMethod(host, "CallHelp", {VarArrayOf({"KXV", "12240000"})});
  ASSERT_EQ(driver->helps.size(), 1u);
  // The two elements of the array reach the driver as module and number, in that order.
  EXPECT_EQ(driver->helps[0], std::make_pair(std::string("KXV"), std::string("12240000")));
}

TEST_F(HostObjectTest, WithoutADriverEveryWindowIsCancelled) {
  const Variant host = Host();
  const Variant lookup = CallMethod(host, "Com_F2Window");
  EXPECT_TRUE(
      CallMethod(lookup, "F2GetData", {LookupArgs("INVME", "02", VarArrayOf({""}), false)}).IsEmpty());
  // Without a driver the date and phrase windows answer empty text instead of throwing.
  EXPECT_EQ(CallMethod(lookup, "ShowInputDay", {VarArrayOf({false, "20260101", "QZPHARM"})}).AsWide(), u"");
  Variant user("ZHANGWEI"), database("QZPHARM");
  EXPECT_EQ(CallMethod(lookup, "GetPhrase", {ByRef(user), ByRef(database), ByVal(0)}).AsWide(), u"");
  EXPECT_NO_THROW(CallMethod(host, "CallHelp", {VarArrayOf({"KXV", "12240000"})}));
}

TEST_F(HostObjectTest, SimpleSqlAnswersOneSelect) {
  const Variant host = Host();
  // The trailing space is tolerated; one matching row gives HighBound 0.
  Variant rows = SimpleSql(host, "SELECT MA003 FROM KRNINTMA WHERE MA001='StartupPortal' ", "MA003");
  ASSERT_TRUE(rows.IsArray());
  ASSERT_EQ(rows.HighBound(), 0);
  EXPECT_EQ(rows[0][0].AsWide(), u"N");

  // The named column comes first; comments and a closing semicolon are fine.
  rows = SimpleSql(host, "SELECT MA001, MA003 FROM KRNINTMA WHERE MA001 = 'Portal WS'; -- portal", "ma003");
  EXPECT_EQ(rows[0][0].AsWide(), u"http://127.0.0.1:8090/PortalWS");
  rows = SimpleSql(host, "WITH t AS (SELECT 2 AS n) SELECT n FROM t");
  EXPECT_EQ(rows[0][0].AsInt(), 2);
  // No matching rows gives an empty array, HighBound -1.
  EXPECT_EQ(SimpleSql(host, "SELECT MA003 FROM KRNINTMA WHERE 0", "MA003").HighBound(), -1);
}

TEST_F(HostObjectTest, SimpleSqlRefusesEverythingButOneReadOnlySelect) {
  const Variant host = Host();
  const char* refused[] = {
      "DELETE FROM KRNINTMA",
      "SELECT 1; DROP TABLE KRNINTMA",
      "SELECT 1; SELECT 2",
      "WITH t AS (SELECT 1) DELETE FROM KRNINTMA",
      "WITH t AS (SELECT 1) INSERT INTO KRNINTMA (MA001) SELECT 'x' FROM t",
      "PRAGMA query_only = OFF",
      "ATTACH DATABASE '/tmp/x.db' AS x",
      "SELECT * FROM KRNINTMA WHERE MA001 = ?1",
      "SELECT nosuchcolumn FROM KRNINTMA",
      "",
      // Runaway queries stop: endless rows, and endless work without rows.
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c",
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c",
  };
  // The ?1 statement is refused because the service binds no values; the two recursive ones must
  // stop on the host's limits rather than run on.
  for (const char* sql : refused) EXPECT_THROW(SimpleSql(host, sql), EOleError) << sql;
  // A column to put first that the select does not return is an error, not an ignored name.
  EXPECT_THROW(SimpleSql(host, "SELECT MA003 FROM KRNINTMA", "NOPE"), EOleError);

  // Nothing was changed, and the connection still answers.
  EXPECT_EQ(SimpleSql(host, "SELECT count(*) FROM KRNINTMA")[0][0].AsInt(), 2);
}

TEST_F(HostObjectTest, CounterRefusesUnknownCountersAndOtherDatabases) {
  const Variant counter = CallMethod(Host(), "Com_Counter");
  Variant keys = VarArrayOf({"SELECT 1", ""});
  EXPECT_THROW(CallMethod(counter, "GetCounter",
                          {ByVal(Variant("INVOICE")), ByRef(keys), ByVal(VarArrayOf({"QZ01", "QZPHARM"}))}),
               EOleError);
  EXPECT_THROW(CallMethod(counter, "GetCounter",
                          {ByVal(Variant("SIMPLESQL")), ByRef(keys), ByVal(VarArrayOf({"QZ01", "OTHER"}))}),
               EOleError);
}

TEST_F(HostObjectTest, FileListDescribesAServerFileByItsNameOnly) {
  TempDir dir;
  // Set before Host, which copies fileFolder into the configuration.
  fileFolder = dir.Path();
  const std::string file = dir.Path() + "/KXVR24S.so";
  // The temporary stream writes and closes at the end of this statement, so the file exists before
  // its times are set.
  std::ofstream(file) << "library";
  const struct timespec times[2] = {{1767323045, 0}, {1767323045, 0}};  // 2026-01-02 03:04:05 UTC
  // Both access and modification time are set; the path is absolute, so AT_FDCWD does not matter.
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  const Variant host = Host();
  // The answer is the modification stamp followed by the file's full path on the server.
  const std::u16string expected = u"<Modify>20260102030405</Modify><Path>" + Utf8ToWide(file) + u"</Path>";
  EXPECT_EQ(CallMethod(host, "GetFileList", {VarArrayOf({"kxvr24s.so"})}).AsWide(), expected);
  // Leading directories are dropped and only the final name is looked up, case-insensitively, in
  // the file folder.
  EXPECT_EQ(CallMethod(host, "GetFileList", {VarArrayOf({"/opt/pkg/kxvr24s.so"})}).AsWide(), expected);
  // A name that reaches outside the folder finds nothing and answers empty text.
  EXPECT_EQ(CallMethod(host, "GetFileList", {VarArrayOf({"../hostsvc/other.so"})}).AsWide(), u"");
}

}  // namespace
}  // namespace qz
