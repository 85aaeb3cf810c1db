/*
 * Tests the upgrade path that replaces a local library from a server archive. IsUpgradeEnabled
 * reads a registry switch, and ParseFileListEntry takes a stamp and a path from a file-list entry.
 * UpdateFromFileList and DownloadNewFile compare the local file's time with the stamp, fetch the
 * lowercase ".zip" archive through the loaded download library, check its published SHA-256
 * checksum, unpack it and verify that the file is now current. Each failure goes into the error
 * string and one alert-log line. With a user present, an Abort/Retry box is shown, and Retry
 * repeats the fetch.
 */
#include "services/qzdownload.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/inputdriver.h"
#include "services/alertlog.h"
#include "services/libsys.h"
#include "services_fixture.h"
#include "support/ziptestutil.h"

namespace qz::test {
namespace {

constexpr char kStamp[] = "20260102030405";  // newer than the local copies below

// 2001-01-01 00:00:00 UTC, older than kStamp; 2030 is newer.
constexpr std::time_t kOld = 978307200;
constexpr std::time_t kNew = 1893456000;

// Sets both the access and the modification time. The local copy is set to kOld, so kStamp counts
// as newer.
void SetMTime(const std::string& path, std::time_t t) {
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class QZDownLoadTest : public ServicesTest {
 protected:
  // Each test starts with a clean application state and no log, the built download library, an
  // empty server folder and a local file holding "old" dated kOld.
  void SetUp() override {
    ServicesTest::SetUp();
    Application().Reset();
    logFile_ = GetUserLogFolder() + "/Log/Alert_QZDownLoadNewFileU_20040305.log";
    DeleteFile(logFile_);
    SetQZDownLoadLibrary(QZ_DOWNLOAD_MODULE);
    server_ = dir_ + "server/";
    app_ = dir_ + "app/";
    local_ = app_ + "KXVR24S.so";
    std::filesystem::create_directories(server_);
    WriteFile("app/KXVR24S.so", "old");
    SetMTime(local_, kOld);
  }
  void TearDown() override {
    SetQZDownLoadLibrary("");
    DeleteFile(logFile_);
    Application().Reset();
    ServicesTest::TearDown();
  }

  // Writes the registry switch that IsUpgradeEnabled reads.
  void Switch(const std::string& value) {
    WriteFile("registry.reg",
              "[HKEY_LOCAL_MACHINE\\Software\\WBLT\\Mirelbrook]\n\"GoAhead\"=\"" + value + "\"\n");
  }
  // The server's archive of the local file, with its published checksum.
  void PublishNewVersion(const std::string& content = "new") {
    // The archive name is the lowercase file name plus ".zip", while the entry inside keeps its
    // case; PublishSha256 writes the checksum that the download is checked against.
    ASSERT_TRUE(MakeZip(server_ + "kxvr24s.so.zip", {{"KXVR24S.so", content}}));
    PublishSha256(server_ + "kxvr24s.so.zip");
  }
  std::string Log() { return ReadFile(logFile_); }
  // Every log line carries the same fixed timestamp, so whole logs can be compared exactly.
  static std::string Line(const std::string& text) { return "[2004/03/05 13:14:15:678] " + text + "\r\n"; }

  std::string logFile_, server_, app_, local_;
};

TEST_F(QZDownLoadTest, SwitchIsOnOnlyForOneTrimmed) {
  const struct {
    const char* value;
    bool on;
  } cases[] = {{"1", true},  {" 1 ", true}, {"\t1", true}, {"0", false},
               {"Y", false}, {"", false},   {"11", false}};
  for (const auto& c : cases) {
    Switch(c.value);
    EXPECT_EQ(IsUpgradeEnabled(), c.on) << "[" << c.value << "]";
    // Only the off cases go on to check that nothing is fetched.
    if (c.on) continue;
    // Off: the local file is used as it is, nothing is fetched or logged.
    std::string error = "stale";
    // When off, the call returns true with the error cleared, and the local file stays untouched.
    EXPECT_TRUE(UpdateFromFileList("<Modify>20260102030405</Modify><Path>" + server_ + "KXVR24S.so</Path>",
                                   local_, false, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFile(local_), "old");
  }
  EXPECT_FALSE(FileExists(logFile_));
}

TEST_F(QZDownLoadTest, MissingSwitchKeyLogsAndUsesTheLocalFile) {
  std::string error;
  EXPECT_FALSE(IsUpgradeEnabled());
  // With no switch key the upgrade is off, one line is logged, and the call still succeeds on the
  // local file.
  EXPECT_TRUE(DownloadNewFile(kStamp, server_, local_, true, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(Log(), Line("Read Upgrader Registry Error: No UPGRADER_REGISTRY_PATH"));
}

// Folder is the path up to and including its last '/', '\\' or ':', and is empty when there is
// none. An unclosed Path tag gives no path at all.
TEST_F(QZDownLoadTest, FileListEntryForms) {
  const struct {
    const char* entry;
    const char* stamp;
    const char* path;
    const char* folder;
  } cases[] = {
      {"<Modify>20260102030405</Modify><Path>/srv/pkg/KXVR24S.so</Path>", "20260102030405",
       "/srv/pkg/KXVR24S.so", "/srv/pkg/"},
      {"Modify = '2026-01-02 03:04:05', Path = 'D:\\Pkg\\Svr\\KXVR24S.DLL'", "2026-01-02 03:04:05",
       "D:\\Pkg\\Svr\\KXVR24S.DLL", "D:\\Pkg\\Svr\\"},
      // No closing tag: an empty stamp; the path is still found.
      {"<Modify>20260102030405<Path>/a/b.so</Path>", "", "/a/b.so", "/a/"},
      // The tag form wins over the assignment form.
      {"Modify = '2' <Modify>1</Modify> Path = '/x/y' <Path>/p/q</Path>", "1", "/p/q", "/p/"},
      {"<Path>srv:kx.so</Path>", "", "srv:kx.so", "srv:"},
      {"<Path>kx.so</Path>", "", "kx.so", ""},
      {"<Path>/a/b.so", "", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    const TFileListItem item = ParseFileListEntry(c.entry);
    EXPECT_EQ(item.Stamp, c.stamp) << c.entry;
    EXPECT_EQ(item.Path, c.path) << c.entry;
    EXPECT_EQ(item.Folder, c.folder) << c.entry;
  }
}

TEST_F(QZDownLoadTest, StaleLocalFileIsReplacedFromTheServer) {
  Switch("1");
  PublishNewVersion();
  const std::string entry =
      "<Modify>" + std::string(kStamp) + "</Modify><Path>" + server_ + "KXVR24S.so</Path>";
  std::string error;
  // The stamp is newer than kOld, so the archive is fetched into the temp folder, checked and
  // unpacked over the local file, with no log.
  ASSERT_TRUE(UpdateFromFileList(entry, local_, false, error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(ReadFile(local_), "new");
  EXPECT_TRUE(FileExists(libsys::GetTempFolder() + "KXVR24S.so.zip"));  // the archive stays
  EXPECT_FALSE(FileExists(logFile_));

  // Current now: the server is not asked again.
  SetMTime(local_, kNew);
  std::filesystem::remove(server_ + "kxvr24s.so.zip");
  EXPECT_TRUE(UpdateFromFileList(entry, local_, false, error)) << error;
  EXPECT_EQ(ReadFile(local_), "new");

  // The assignment form names the same file.
  SetMTime(local_, kOld);
  PublishNewVersion("newer");
  EXPECT_TRUE(UpdateFromFileList("Modify = '2026-01-02 03:04:05' Path = '" + server_ + "KXVR24S.so'", local_,
                                 false, error))
      << error;
  EXPECT_EQ(ReadFile(local_), "newer");
}

TEST_F(QZDownLoadTest, RefusedArchiveKeepsTheLocalFile) {
  Switch("1");
  PublishNewVersion();
  // The archive is rewritten after its checksum was published, so the check fails and the local
  // file is kept.
  ASSERT_TRUE(MakeZip(server_ + "kxvr24s.so.zip", {{"KXVR24S.so", "tampered"}}));  // checksum now stale
  std::string error;
  EXPECT_FALSE(DownloadNewFile(kStamp, server_, local_, false, error));
  const std::string prefix = "DownLoad new file[" + local_ + "] failed. checksum mismatch for kxvr24s.so.zip";
  EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
  EXPECT_EQ(ReadFile(local_), "old");
  EXPECT_EQ(Log(), Line(error));

  // An archive that would write outside its folder is fetched but not unpacked.
  DeleteFile(logFile_);
  // The "../" entry would land outside the app folder. Unpacking is refused as a whole, so neither
  // the new file nor escaped.so is written.
  ASSERT_TRUE(MakeZip(server_ + "kxvr24s.so.zip", {{"KXVR24S.so", "new"}, {"../escaped.so", "x"}}));
  PublishSha256(server_ + "kxvr24s.so.zip");
  EXPECT_FALSE(DownloadNewFile(kStamp, server_, local_, false, error));
  EXPECT_EQ(error,
            "Unzip new file[" + local_ + "] failed. refused entry outside the target folder: ../escaped.so");
  EXPECT_EQ(ReadFile(local_), "old");
  EXPECT_FALSE(FileExists(dir_ + "escaped.so"));
  EXPECT_EQ(Log(), Line(error));
}

// After unpacking, the local file must no longer be older than kStamp. An archive that does not
// hold the file leaves it old, and that is reported as a failure.
TEST_F(QZDownLoadTest, TheUpdatedFileIsCheckedAgainstTheServerStamp) {
  Switch("1");
  const struct {
    const char* entry;  // the one file of the server's archive
    bool updated;
  } cases[] = {
      {"kxvr24s.so", true},  // the case the file list and the archive name use
      {"KXVR24S.so", true},
      {"other.so", false},  // the archive does not hold the file: it stays old
  };
  for (const auto& c : cases) {
    WriteFile("app/KXVR24S.so", "old");
    SetMTime(local_, kOld);
    DeleteFile(logFile_);
    // Each case publishes its own archive and checksum after the file, its time and the log have
    // been reset.
    ASSERT_TRUE(MakeZip(server_ + "kxvr24s.so.zip", {{c.entry, "new"}}));
    PublishSha256(server_ + "kxvr24s.so.zip");
    std::string error;
    EXPECT_EQ(DownloadNewFile(kStamp, server_, local_, false, error), c.updated) << c.entry;
    EXPECT_EQ(ReadFile(local_), c.updated ? "new" : "old") << c.entry;
    if (c.updated) {
      EXPECT_EQ(error, "") << c.entry;
      continue;
    }
    EXPECT_EQ(error, "Update new file[" + local_ + "] failed. The archive " + server_ +
                         "kxvr24s.so.zip did not replace it: the file is still older than the server's (" +
                         kStamp + ")");
    EXPECT_EQ(Log(), Line(error));
  }
  // One file of that name only: nothing was unpacked beside it.
  EXPECT_FALSE(FileExists(app_ + "kxvr24s.so"));
}

TEST_F(QZDownLoadTest, NetworkPathIsNeverUpdated) {
  Switch("1");
  PublishNewVersion();
  // UNC paths in either slash form are refused, and so is a local path with a doubled slash inside
  // it.
  for (const std::string& local : std::vector<std::string>{"\\\\host\\share\\KXVR24S.so",
                                                           "//host/share/KXVR24S.so", app_ + "/KXVR24S.so"}) {
    DeleteFile(logFile_);
    SetMTime(local_, kOld);
    std::string error;
    EXPECT_FALSE(DownloadNewFile(kStamp, server_, local, true, error)) << local;
    EXPECT_EQ(error, "Net File can't update![" + local + "]");
    EXPECT_EQ(Log(), Line(error));
  }
  EXPECT_EQ(ReadFile(local_), "old");
}

TEST_F(QZDownLoadTest, RetryFetchesAgainUntilTheServerHasTheArchive) {
  Switch("1");
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  // The first fetch finds no archive and shows the box. Before answering Retry, the driver
  // publishes the archive, so the second fetch succeeds and nothing is logged.
  driver.Next().Do([&](TCustomForm&) { PublishNewVersion(); }).Result(mrRetry);
  std::string error;
  EXPECT_TRUE(DownloadNewFile(kStamp, server_, local_, true, error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(ReadFile(local_), "new");
  ASSERT_EQ(driver.Boxes().size(), 1u);
  const TShownBox& box = driver.Boxes()[0];
  EXPECT_EQ(box.Text,
            "DownLoad new file[" + local_ + "] failed. archive not found: " + server_ + "kxvr24s.so.zip");
  EXPECT_EQ(box.Kind, int(mtError));
  EXPECT_EQ(box.Buttons, (std::vector<std::string>{"Abort", "Retry"}));
  EXPECT_FALSE(FileExists(logFile_));
}

TEST_F(QZDownLoadTest, MissingLibraryOrEntryPoint) {
  Switch("1");
  std::string error;
  // With no library at that path the error names the missing entry point, and it is logged.
  SetQZDownLoadLibrary(dir_ + "absent/QZDownLoad.so");
  EXPECT_FALSE(DownloadNewFile(kStamp, server_, local_, true, error));
  EXPECT_EQ(error, "function QzDownLoad.CompareFileToDown not found!");
  EXPECT_EQ(Log(), Line(error));
}

// The fake records each download call and has no unzip entry point.
class FakeDownLoadTest : public QZDownLoadTest {
 protected:
  void SetUp() override {
    QZDownLoadTest::SetUp();
    // Holding the handle keeps the library's call record alive while the code under test loads and
    // unloads it.
    fake_ = dlopen(QZ_FAKE_DOWNLOAD_MODULE, RTLD_NOW | RTLD_LOCAL);  // held, so its record outlives each use
    ASSERT_NE(fake_, nullptr) << dlerror();
    reset_ = reinterpret_cast<void (*)(int)>(dlsym(fake_, "FakeReset"));
    count_ = reinterpret_cast<int (*)()>(dlsym(fake_, "FakeCallCount"));
    call_ = reinterpret_cast<const char* (*)(int)>(dlsym(fake_, "FakeCall"));
    SetQZDownLoadLibrary(QZ_FAKE_DOWNLOAD_MODULE);
    Switch("1");
  }
  void TearDown() override {
    if (fake_) dlclose(fake_);
    QZDownLoadTest::TearDown();
  }
  void* fake_ = nullptr;
  void (*reset_)(int) = nullptr;
  int (*count_)() = nullptr;
  const char* (*call_)(int) = nullptr;
};

TEST_F(FakeDownLoadTest, RetryRepeatsTheSameCallAndAbortFails) {
  // reset_ picks which call succeeds; with 0, as below, none does.
  reset_(2);  // the second call succeeds
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  driver.AnswerBox(mrRetry);
  driver.AnswerBox(mrAbort);
  std::string error;
  // A server folder as the server writes it: "\" delimiters and a drive.
  EXPECT_FALSE(DownloadNewFile(kStamp, "D:\\Pkg\\Svr", local_, true, error));

  // Retry repeats the call with the same arguments, and the second call succeeds. Unpacking then
  // fails because this library lacks the unzip entry point, and Abort on that second box ends the
  // call.
  ASSERT_EQ(count_(), 2);
  const std::string expected =
      "0||WBLT|60|/Pkg/Svr/kxvr24s.so.zip|" + libsys::GetTempFolder() + "KXVR24S.so.zip|p|p|0";
  EXPECT_EQ(call_(0), expected);
  EXPECT_EQ(call_(1), expected);
  ASSERT_EQ(driver.Boxes().size(), 2u);
  EXPECT_EQ(driver.Boxes()[0].Text, "DownLoad new file[" + local_ + "] failed. server busy (call 1)");
  const std::string unzip =
      "Unzip new file[" + local_ + "] failed. function QzDownLoad.UnZipFilesOrDir not found!";
  EXPECT_EQ(driver.Boxes()[1].Text, unzip);
  EXPECT_EQ(error, unzip);
  EXPECT_EQ(Log(), Line(unzip));
}

TEST_F(FakeDownLoadTest, AbortOrBatchModeFailsWithTheReason) {
  const std::string text = "DownLoad new file[" + local_ + "] failed. server busy (call 1)";
  {
    reset_(0);
    TRecordingDriver driver;
    TDriverScope scope(&driver);
    driver.AnswerBox(mrAbort);
    std::string error;
    // Abort on the first box ends after one call, with the download error.
    EXPECT_FALSE(DownloadNewFile(kStamp, server_, local_, true, error));
    EXPECT_EQ(error, text);
    EXPECT_EQ(count_(), 1);
    EXPECT_EQ(driver.Boxes().size(), 1u);
  }
  {
    reset_(0);
    TRecordingDriver driver;
    TDriverScope scope(&driver);
    std::string error;
    // Without a user, no box is shown, and one failed call ends the attempt.
    EXPECT_FALSE(DownloadNewFile(kStamp, server_, local_, false, error));
    EXPECT_EQ(error, text);
    EXPECT_EQ(count_(), 1);
    EXPECT_TRUE(driver.Boxes().empty());  // no box without a user
  }
  // Each failure writes its error once, so the two attempts give two identical lines.
  EXPECT_EQ(Log(), Line(text) + Line(text));
}

}  // namespace
}  // namespace qz::test
