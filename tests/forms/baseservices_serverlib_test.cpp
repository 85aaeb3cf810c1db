// The program's server-side library run in process: found in the configured
// folders, checked for a newer copy, run with the array of its layout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include "baseservices_fixture.h"
#include "platform/sys/system.h"

#ifdef QZ_SERVERLIB_MODULE
#include "serverlib/runstore.h"
#endif
#ifdef QZ_DOWNLOAD_MODULE
#include "platform/ui/dialogs.h"
#include "services/alertlog.h"
#include "services/qzdownload.h"
#include "support/ziptestutil.h"
#endif

namespace qz::test {
namespace {

#ifdef QZ_SERVERLIB_MODULE

class ServerLibTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    oldDb_ = std::getenv("QZ_SERVERLIB_DB") ? std::getenv("QZ_SERVERLIB_DB") : "";
    setenv("QZ_SERVERLIB_DB", (dir_ + "runs.db").c_str(), 1);
    // The library makes its report from the sample company database.
    setenv("QZ_ERP_DB", QZ_SAMPLE_DB, 1);
    setenv("QZ_REPORT_DIR", (dir_ + "reports").c_str(), 1);
    // The server installation; the new-file check is switched off.
    WriteFile("registry.reg",
              "[HKEY_LOCAL_MACHINE\\Software\\KRN\\Quorvane]\n\"ServerPath\"=\"" + dir_ +
                  "\"\n[HKEY_LOCAL_MACHINE\\Software\\WBLT\\Mirelbrook]\n\"GoAhead\"=\"0\"\n");
    MakeForm();
    form->Request().RunFormFlag = 1;
  }
  void TearDown() override {
    if (oldDb_.empty())
      unsetenv("QZ_SERVERLIB_DB");
    else
      setenv("QZ_SERVERLIB_DB", oldDb_.c_str(), 1);
    unsetenv("QZ_ERP_DB");
    unsetenv("QZ_REPORT_DIR");
    ServicesTest::TearDown();
  }
  void Folders(const std::string& section) { WriteFile("QuorvaneS.ini", "[WorkDLLPath]\n" + section); }
  void PlaceLibrary(const std::string& folder) {
    std::filesystem::create_directories(dir_ + folder);
    std::filesystem::copy_file(QZ_SERVERLIB_MODULE, dir_ + folder + "/KXVR24S.so",
                               std::filesystem::copy_options::overwrite_existing);
  }
  bool RunLibrary(const std::string& kind) {
    return form->RunServerLibrary(Variant("JOB1"), Variant("KXVR24"), Variant("P3v"), Variant(44),
                                  Variant("P5v"), Variant("P6v"), Variant(kind), Variant("ignored"),
                                  Options(), Variant("P10v"), Variant("P11v"));
  }
  // The report's nine option values: every condition open, print date 20260309.
  static Variant Options() {
    return VarArrayOf(
        {Variant(), Variant(), Variant(), "N", "", Variant(), Variant(), Variant(), "20260309"});
  }
  std::vector<TRunRecord> Runs() { return TRunStore(dir_ + "runs.db").All(); }
  // Each text appears in the record, in this order.
  static void ExpectInOrder(const std::string& json, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& t : texts) {
      const size_t p = json.find(t, at);
      ASSERT_NE(p, std::string::npos) << t << " after " << at << " in " << json;
      at = p + t.size();
    }
  }

 private:
  std::string oldDb_;
};

TEST_F(ServerLibTest, RunsTheLibraryOfTheFirstFolderThatHoldsIt) {
  Folders("A=empty\nB=libs\n");
  std::filesystem::create_directories(dir_ + "empty");
  PlaceLibrary("libs");
  form->Messages().LogError("an older error");
  ASSERT_TRUE(RunLibrary("r"));
  const auto asked = CallsOf("GetFileList");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].args[0][0].AsString(), "kxvr24s.so");
  EXPECT_EQ(form->Messages().CodeLog(), "") << "the library's empty error text clears the logs";

  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].layout, "R");
  EXPECT_EQ(runs[0].elements, 12);
  EXPECT_EQ(runs[0].jobNo, "JOB1");
  ExpectInOrder(runs[0].params,
                {"JOB1", "P11v", "P10v", "20260309", "P6v", "P5v", "44", "\"R\"", "P3v", "7", "1", "936"});
}

TEST_F(ServerLibTest, TheLibrarysPagesReachTheFormWhichMayStopTheReport) {
  Folders("A=libs\n");
  PlaceLibrary("libs");
  std::vector<std::pair<int, int>> seen;
  form->OnReportPages = [&](int written, int count) {
    seen.push_back({written, count});
    return true;
  };
  ASSERT_TRUE(RunLibrary("R"));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().first, seen.back().second) << "every page is told";
  const std::string pdf = dir_ + "reports/JOB1/KXVR24.pdf";
  EXPECT_TRUE(std::filesystem::exists(pdf));

  // Stopped at its second page: the run fails with the library's reason and
  // leaves no report file.
  std::filesystem::remove(pdf);
  seen.clear();
  form->OnReportPages = [&](int written, int count) {
    seen.push_back({written, count});
    return written < 2;
  };
  EXPECT_FALSE(RunLibrary("R"));
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_NE(form->Messages().TextLog().find("cancelled"), std::string::npos) << form->Messages().TextLog();
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_FALSE(std::filesystem::exists(pdf + ".part"));
  form->OnReportPages = nullptr;
}

TEST_F(ServerLibTest, KindBTakesTheShortArray) {
  Folders("A=libs\n");
  PlaceLibrary("libs");
  ASSERT_TRUE(RunLibrary("b"));
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].layout, "B");
  EXPECT_EQ(runs[0].elements, 7);
  ExpectInOrder(runs[0].params, {"JOB1", "P10v", "20260309", "P5v", "P6v", "P3v", "7"});
}

TEST_F(ServerLibTest, WithoutTheLibraryThePackageFolderIsCheckedAndTheRunFails) {
  Folders("A=first\nB=x_s_pkg_y\nC=last\n");
  EXPECT_FALSE(RunLibrary("R"));
  EXPECT_EQ(CallsOf("GetFileList").size(), 1u) << "the S_PKG folder's copy is offered to the new-file check";
  EXPECT_FALSE(std::filesystem::exists(dir_ + "runs.db"));
  // The reason names the library and every folder it was looked for in.
  EXPECT_EQ(form->Messages().TextLog(), "找不到服务器端程序库 KXVR24S.so, 查找位置: " + dir_ + "first/, " +
                                            dir_ + "x_s_pkg_y/, " + dir_ + "last/; ");
}

TEST_F(ServerLibTest, ALibraryThatCannotBeLoadedOrHasNoEntryIsNamedWithTheReason) {
  struct Case {
    const char* content;  // of the file in the library's place
    const char* says;
  } cases[] = {{"not a library", "无法载入服务器端程序库 "},
               {nullptr, "服务器端程序库没有导出函数 GetSvrController: "}};
  Folders("A=libs\n");
  std::filesystem::create_directories(dir_ + "libs");
  for (const Case& c : cases) {
    const std::string file = dir_ + "libs/KXVR24S.so";
    if (c.content) {
      WriteFile("libs/KXVR24S.so", c.content);
    } else {
#ifdef QZ_DOWNLOAD_MODULE
      // A real library of another kind.
      std::filesystem::copy_file(QZ_DOWNLOAD_MODULE, file, std::filesystem::copy_options::overwrite_existing);
#else
      continue;
#endif
    }
    form->Messages().LogError("");
    EXPECT_FALSE(RunLibrary("R"));
    EXPECT_EQ(form->Messages().TextLog().rfind(std::string(c.says), 0), 0u) << form->Messages().TextLog();
    EXPECT_NE(form->Messages().TextLog().find(file), std::string::npos) << form->Messages().TextLog();
  }
}

// A document type the library refuses for this user: its UTF-8 exception
// and its error slot say the same; the log holds the reason once, in the
// process code page.
TEST_F(ServerLibTest, TheLibrarysRefusalIsLoggedOnceInTheProcessCodePage) {
  Folders("A=libs\n");
  PlaceLibrary("libs");
  const Variant options =
      VarArrayOf({Variant(), Variant(), Variant(), "Y", "YH03", Variant(), Variant(), Variant(), "20260309"});
  EXPECT_FALSE(form->RunServerLibrary(Variant("JOB1"), Variant("KXVR24"), Variant(""), Variant("QZ01"),
                                      Variant("ZHANGWEI"), Variant("P6v"), Variant("R"), Variant(""), options,
                                      Variant(1), Variant("JOB10001")));
  EXPECT_EQ(form->Messages().TextLog(), "E;100007;此单别不存在或单据性质不符!; ");
}

TEST_F(ServerLibTest, AFailedRunIsLoggedWithTheLibrarysErrorText) {
  Folders("A=libs\n");
  PlaceLibrary("libs");
  std::filesystem::create_directories(dir_ + "runs.db");  // the run store cannot be written
  EXPECT_FALSE(RunLibrary("R"));
  EXPECT_NE(form->Messages().TextLog().find("not recorded"), std::string::npos) << form->Messages().TextLog();
  EXPECT_EQ(form->Messages().CodeLog().rfind("E;-1; ", 0), 0u) << form->Messages().CodeLog();
}

#ifdef QZ_DOWNLOAD_MODULE

// 2001-01-01 00:00:00 UTC: older than the stamp the host's file list gives.
constexpr std::time_t kOld = 978307200;
constexpr char kNewerStamp[] = "20260102030405";

// The new-file check switched on: the server folder holds the zipped
// library with its published checksum, and the host's file list names that
// folder with a newer stamp than the local copy.
class ServerLibUpdateTest : public ServerLibTest {
 protected:
  void SetUp() override {
    ServerLibTest::SetUp();
    WriteFile("registry.reg",
              "[HKEY_LOCAL_MACHINE\\Software\\KRN\\Quorvane]\n\"ServerPath\"=\"" + dir_ +
                  "\"\n[HKEY_LOCAL_MACHINE\\Software\\WBLT\\Mirelbrook]\n\"GoAhead\"=\"1\"\n");
    SetQZDownLoadLibrary(QZ_DOWNLOAD_MODULE);
    // The downloaded archive lands in the temporary folder: a private one.
    const char* tmp = std::getenv("TMPDIR");
    oldTmp_ = tmp ? std::optional<std::string>(tmp) : std::nullopt;
    std::filesystem::create_directories(dir_ + "tmp");
    setenv("TMPDIR", (dir_ + "tmp").c_str(), 1);
    server_ = dir_ + "server/";
    std::filesystem::create_directories(server_);
    logFile_ = GetUserLogFolder() + "/Log/Alert_QZDownLoadNewFileU_20260309.log";
    std::filesystem::remove(logFile_);
    // A host answers wide texts; the entry in the tag form.
    host->AddMethod("GetFileList", [this](std::vector<DispArg>& args) {
      calls.push_back(TCall{"GetFileList", {args.at(0).Get()}});
      return Variant(AnsiToWide("<Modify>" + std::string(kNewerStamp) + "</Modify><Path>" + server_ +
                                "KXVR24S.so</Path>"));
    });
  }
  void TearDown() override {
    SetQZDownLoadLibrary("");
    if (oldTmp_)
      setenv("TMPDIR", oldTmp_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::error_code ec;
    std::filesystem::remove(logFile_, ec);
    ServerLibTest::TearDown();
  }

  // The local copy, outdated: the given bytes, modified long ago.
  std::string PlaceOutdated(const std::string& folder, const std::string& content) {
    WriteFile(folder + "/KXVR24S.so", content);
    std::string path = dir_ + folder + "/KXVR24S.so";
    const timespec times[2] = {{kOld, 0}, {kOld, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    return path;
  }
  // The server's archive of the real library; its checksum is published
  // for the archive as it is, or for something else.
  void PublishArchive(bool matchingChecksum) {
    ASSERT_TRUE(MakeZip(server_ + "kxvr24s.so.zip", {{"KXVR24S.so", ReadAll(QZ_SERVERLIB_MODULE)}}));
    if (matchingChecksum)
      PublishSha256(server_ + "kxvr24s.so.zip");
    else
      std::ofstream(server_ + "kxvr24s.so.zip.sha256") << Sha256Hex("another build") << "  kxvr24s.so.zip\n";
  }
  static std::time_t MTime(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
  }

  std::string server_, logFile_;

 private:
  std::optional<std::string> oldTmp_;
};

TEST_F(ServerLibUpdateTest, OutdatedLocalCopyIsReplacedFromTheArchiveThenRun) {
  const std::string library = ReadAll(QZ_SERVERLIB_MODULE);
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"not a library", "this is no shared object"},
      {"an older build", library},
  };
  PublishArchive(true);
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  size_t expectedRuns = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "libs" + std::to_string(expectedRuns);
    Folders("A=" + folder + "\n");
    const std::string local = PlaceOutdated(folder, c.content);
    calls.clear();

    ASSERT_TRUE(RunLibrary("R"));
    const auto asked = CallsOf("GetFileList");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args[0][0].AsString(), "kxvr24s.so");
    EXPECT_TRUE(ReadAll(local) == library) << "the local copy holds the archive's library";
    EXPECT_NE(MTime(local), kOld);
    EXPECT_TRUE(FileExists(dir_ + "tmp/KXVR24S.so.zip")) << "the downloaded archive stays";

    const auto runs = Runs();
    ASSERT_EQ(runs.size(), ++expectedRuns);
    EXPECT_EQ(runs.back().layout, "R");
    EXPECT_EQ(runs.back().jobNo, "JOB1");
    EXPECT_EQ(form->Messages().CodeLog(), "");
  }
  EXPECT_TRUE(driver.Boxes().empty());
  EXPECT_FALSE(FileExists(logFile_));
}

TEST_F(ServerLibUpdateTest, ArchiveWithAnotherChecksumIsRefusedAndNothingRuns) {
  Folders("A=libs\n");
  const std::string local = PlaceOutdated("libs", "this is no shared object");
  PublishArchive(false);
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  driver.AnswerBox(mrAbort);
  driver.AnswerBox(mrAbort);

  EXPECT_FALSE(RunLibrary("R"));
  const std::string text = "DownLoad new file[" + local + "] failed. checksum mismatch for kxvr24s.so.zip";
  // Refused for the folder that holds the copy, then again when that same
  // folder is taken as the fallback: each time the user is asked.
  ASSERT_EQ(driver.Boxes().size(), 2u);
  ASSERT_EQ(CallsOf("GetFileList").size(), 2u);
  for (const TShownBox& box : driver.Boxes()) {
    EXPECT_EQ(box.Text.substr(0, text.size()), text) << box.Text;
    EXPECT_EQ(box.Kind, int(mtError));
    EXPECT_EQ(box.Buttons, (std::vector<std::string>{"Abort", "Retry"}));
    EXPECT_EQ(box.Result, mrAbort);
  }
  EXPECT_TRUE(ReadAll(local) == "this is no shared object") << "the local copy is left as it was";
  EXPECT_EQ(MTime(local), kOld);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "runs.db")) << "the run never happened";
  const std::string log = ReadAll(logFile_);
  EXPECT_NE(log.find("] " + driver.Boxes()[0].Text + "\r\n"), std::string::npos) << log;

  // Retry once the server has published the right checksum: replaced and run.
  driver.Clear();
  driver.Next().Do([&](TCustomForm&) { PublishSha256(server_ + "kxvr24s.so.zip"); }).Result(mrRetry);
  EXPECT_TRUE(RunLibrary("R"));
  EXPECT_EQ(driver.Boxes().size(), 1u);
  EXPECT_TRUE(ReadAll(local) == ReadAll(QZ_SERVERLIB_MODULE));
  EXPECT_EQ(Runs().size(), 1u);
}

#endif  // QZ_DOWNLOAD_MODULE

#endif

}  // namespace
}  // namespace qz::test
