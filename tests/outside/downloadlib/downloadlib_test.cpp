// QZDownLoad.so through its C entry points, as the plug-in calls them, and
// the entry-name rule of its core.
#include "downloadlib/downloadlib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "services/qzdownload.h"
#include "support/ziptestutil.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

// Bytes that do not compress.
std::string Noise(size_t size) {
  // Each step is a linear congruential update, and the top byte of the state is appended, so a
  // given size always yields the same bytes.
  std::string noise;
  for (unsigned x = 1; noise.size() < size; x = x * 1103515245u + 12345u) noise += char(x >> 24);
  return noise;
}

class DownloadLibTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder with server and tmp subfolders, loads the module with
  // RTLD_LOCAL, and resolves the three entry points by name; if any is missing, setup fails.
  void SetUp() override {
    char tmpl[] = "/tmp/qzdlXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    fs::create_directories(dir_ + "server");
    fs::create_directories(dir_ + "tmp");
    module_ = dlopen(QZ_DOWNLOAD_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    compare_ = reinterpret_cast<TCompareFileToDown>(dlsym(module_, "CompareFileToDown"));
    fetch_ = reinterpret_cast<TQZDownLoadFileEx>(dlsym(module_, "QZDownLoadFileEx"));
    unzip_ = reinterpret_cast<TUnZipFilesOrDir>(dlsym(module_, "UnZipFilesOrDir"));
    ASSERT_TRUE(compare_ && fetch_ && unzip_);
  }
  // The module is closed before the folder is removed, and the error_code keeps a failed removal
  // from throwing.
  void TearDown() override {
    if (module_) dlclose(module_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Fetches remote into tmp/a.zip; the reason (empty on success) is returned.
  std::string Fetch(const std::string& remote, bool expectOk) {
    char buf[kQZDownLoadErrorSize];
    // The buffer is filled with 'x' so that a reply the library leaves without a terminator does
    // not read as a clean string.
    std::memset(buf, 'x', sizeof buf);
    // Setting -1 shows whether the call wrote its outputs.
    size_ = -1;
    status_ = -1;
    const bool ok =
        fetch_(0, "", "WBLT", "60", remote.c_str(), (dir_ + "tmp/a.zip").c_str(), &size_, buf, &status_, 0);
    EXPECT_EQ(ok, expectOk) << buf;
    // The status output must agree with the return value: 0 on success, 1 on failure.
    EXPECT_EQ(status_, ok ? 0 : 1);
    return buf;
  }
  std::string Unzip(const std::string& archive, const std::string& folder, bool expectOk) {
    // Starting from "junk" shows whether the library overwrote the reason buffer.
    char buf[kQZDownLoadErrorSize] = "junk";
    count_ = -1;
    const bool ok = unzip_(archive.c_str(), folder.c_str(), buf, &count_);
    EXPECT_EQ(ok, expectOk) << buf;
    return buf;
  }
  // Creates missing parent folders and writes in binary mode so the bytes land unchanged.
  static void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string dir_;
  void* module_ = nullptr;
  TCompareFileToDown compare_ = nullptr;
  TQZDownLoadFileEx fetch_ = nullptr;
  TUnZipFilesOrDir unzip_ = nullptr;
  int32_t size_ = 0, status_ = 0, count_ = 0;
};

TEST_F(DownloadLibTest, CompareReadsBothStampFormsInUtc) {
  const std::string file = dir_ + "app/K.so";
  Write(file, "x");
  const timespec t[2] = {{1577836800, 0}, {1577836800, 0}};  // 2020-01-01 00:00:00 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), t, 0), 0);
  // stale is true only when the stamp is later than the file's time; both digit forms are read,
  // surrounding spaces are trimmed, and an impossible month or day, a "T" separator, an empty
  // stamp and garbage all count as not stale.
  const struct {
    const char* stamp;
    bool stale;
  } cases[] = {
      {"20200101000001", true},
      {"20200101000000", false},
      {"2020-01-01 00:00:01", true},
      {"2019-12-31 23:59:59", false},
      {" 20200101000001 ", true},
      {"20201301000000", false},
      {"20200230000000", false},
      {"2020-01-01T00:00:01", false},
      {"", false},
      {"garbage", false},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_(c.stamp, file.c_str()), c.stale) << c.stamp;
  // With no local file the answer is to fetch, whatever the stamp says.
  EXPECT_TRUE(compare_("garbage", (dir_ + "app/missing.so").c_str()));  // nothing local: fetch it
  // Null arguments give false instead of a crash.
  EXPECT_FALSE(compare_(nullptr, nullptr));
}

TEST_F(DownloadLibTest, FetchAndUnzipRoundTrip) {
  const std::string archive = dir_ + "server/k.zip";
  // A file, a folder entry and a nested file, so unpacking covers folders too.
  ASSERT_TRUE(MakeZip(archive, {{"K.so", "library"}, {"res/", ""}, {"res/K.lng", "texts"}}));
  PublishSha256(archive);
  const std::string app = dir_ + "app/";
  Write(app + "K.so", "old");
  Write(app + "keep.txt", "untouched");

  for (const std::string& remote : {archive, "file://" + archive, "file://localhost" + archive}) {
    // The previous copy is removed so each address's fetch is checked on its own.
    fs::remove(dir_ + "tmp/a.zip");
    EXPECT_EQ(Fetch(remote, true), "") << remote;
    EXPECT_EQ(size_, int32_t(fs::file_size(archive)));
    EXPECT_EQ(ReadAll(dir_ + "tmp/a.zip"), ReadAll(archive));
  }
  EXPECT_EQ(Unzip(dir_ + "tmp/a.zip", app, true), "");
  // Two file entries are counted; the folder entry "res/" is not.
  EXPECT_EQ(count_, 2);
  EXPECT_EQ(ReadAll(app + "K.so"), "library");
  EXPECT_EQ(ReadAll(app + "res/K.lng"), "texts");
  // Files that are not in the archive are left alone.
  EXPECT_EQ(ReadAll(app + "keep.txt"), "untouched");
  // The ".qzpart" staging file is gone once unpacking succeeds.
  EXPECT_FALSE(fs::exists(app + "K.so.qzpart"));

  // A missing target folder is made.
  EXPECT_EQ(Unzip(dir_ + "tmp/a.zip", dir_ + "fresh/deep", true), "");
  EXPECT_EQ(ReadAll(dir_ + "fresh/deep/K.so"), "library");
}

TEST_F(DownloadLibTest, FetchRefusals) {
  const std::string archive = dir_ + "server/k.zip";
  ASSERT_TRUE(MakeZip(archive, {{"K.so", "library"}}));
  // A previous copy is placed at the target so the refusals can show it survives.
  Write(dir_ + "tmp/a.zip", "previous archive");

  // No checksum published, or a pipe in its place (which must not hold the caller).
  EXPECT_EQ(Fetch(archive, false), "no checksum published beside the archive: " + archive + ".sha256");
  // A FIFO in place of the checksum file is treated as no checksum published, and the test
  // finishes only if the call does not wait on the pipe.
  ASSERT_EQ(mkfifo((archive + ".sha256").c_str(), 0600), 0);
  EXPECT_EQ(Fetch(archive, false), "no checksum published beside the archive: " + archive + ".sha256");
  fs::remove(archive + ".sha256");
  // A checksum for another file only.
  Write(archive + ".sha256", Sha256Hex("library") + "  other.zip\n");
  // The line names another file, so k.zip has no checksum even though the file exists.
  EXPECT_EQ(Fetch(archive, false), "no checksum for k.zip in " + archive + ".sha256");
  // A wrong checksum: the copy is refused and the previous archive kept.
  const std::string wrong(64, '0');
  // The " *name" form, with its binary-mode marker, is accepted as a line naming k.zip.
  Write(archive + ".sha256", wrong + " *k.zip\n");
  const std::string reason = Fetch(archive, false);
  EXPECT_EQ(reason,
            "checksum mismatch for k.zip: published " + wrong + ", archive " + Sha256Hex(ReadAll(archive)));
  EXPECT_EQ(ReadAll(dir_ + "tmp/a.zip"), "previous archive");
  EXPECT_FALSE(fs::exists(dir_ + "tmp/a.zip.qzpart"));
  // Upper-case hex, a path in the name and a bare-hash line are all sha256sum output.
  for (const std::string& line :
       {Sha256Hex(ReadAll(archive)) + "  /srv/pkg/k.zip", Sha256Hex(ReadAll(archive))}) {
    std::string upper = line;
    // Only the first 64 characters, the hex digest, are upper-cased; the name part keeps its case.
    for (size_t i = 0; i < 64; ++i) upper[i] = char(std::toupper(upper[i]));
    // A leading "#" line is skipped as a comment.
    Write(archive + ".sha256", "# published\n" + upper + "\n");
    EXPECT_EQ(Fetch(archive, true), "") << line;
  }

  EXPECT_EQ(Fetch(dir_ + "server/none.zip", false), "archive not found: " + dir_ + "server/none.zip");
  EXPECT_EQ(Fetch("http://server/k.zip", false),
            "unsupported address (only folder paths and file:// addresses): http://server/k.zip");
  EXPECT_EQ(Fetch("file://otherhost/k.zip", false),
            "only file:// addresses of this machine are supported: file://otherhost/k.zip");
  // A long reason is cut to the buffer, always closed.
  const std::string longName = dir_ + "server/" + std::string(400, 'n') + ".zip";
  // The reason is longer than the buffer, so it is cut to size-1 characters and still terminated.
  EXPECT_EQ(Fetch(longName, false).size(), size_t(kQZDownLoadErrorSize - 1));
}

TEST_F(DownloadLibTest, UnzipRefusesEntriesOutsideTheFolder) {
  const std::string app = dir_ + "app/sub/";
  // Cases: climbing to the parent, climbing after a descent, an absolute path, a backslash climb
  // and a drive letter.
  for (const std::string bad :
       {"../escaped.txt", "a/../../escaped.txt", "/tmp/escaped.txt", "..\\escaped.txt", "C:/escaped.txt"}) {
    const std::string archive = dir_ + "server/bad.zip";
    ASSERT_TRUE(MakeZip(archive, {{"first.txt", "1"}, {bad, "x"}}));
    EXPECT_EQ(Unzip(archive, app, false), "refused entry outside the target folder: " + bad);
    // The safe first entry is not written either, so the refusal comes before anything is
    // extracted.
    EXPECT_FALSE(fs::exists(app + "first.txt")) << "nothing is written from a refused archive";
    EXPECT_FALSE(fs::exists(dir_ + "app/escaped.txt"));
  }
  Write(dir_ + "server/notzip.zip", "plain text");
  // rfind with position 0 equal to 0 is a starts-with test, since the rest of the reason varies.
  EXPECT_EQ(Unzip(dir_ + "server/notzip.zip", app, false)
                .rfind("cannot open archive " + dir_ + "server/notzip.zip: ", 0),
            0u);
  EXPECT_EQ(Unzip(dir_ + "server/none.zip", app, false).rfind("cannot open archive", 0), 0u);
}

TEST_F(DownloadLibTest, NamesMatchingWithoutRegardToCaseReplaceTheExistingFile) {
  const std::string app = dir_ + "app/";
  Write(app + "KXVR24S.so", "old");
  Write(app + "Res/K.lng", "old texts");
  const std::string archive = dir_ + "server/k.zip";
  // Entries differ from the existing names only in case; they replace those files under the
  // existing spelling, and extra.txt joins the existing Res folder.
  ASSERT_TRUE(MakeZip(archive, {{"kxvr24s.so", "new"}, {"res/k.LNG", "new texts"}, {"RES/extra.txt", "x"}}));
  EXPECT_EQ(Unzip(archive, app, true), "");
  EXPECT_EQ(count_, 3);
  EXPECT_EQ(ReadAll(app + "KXVR24S.so"), "new");
  EXPECT_EQ(ReadAll(app + "Res/K.lng"), "new texts");
  EXPECT_EQ(ReadAll(app + "Res/extra.txt"), "x");
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(app))
    names.push_back(e.path().string().substr(app.size()));
  std::sort(names.begin(), names.end());
  // No second file or folder with a differently cased name is created.
  EXPECT_EQ(names, (std::vector<std::string>{"KXVR24S.so", "Res", "Res/K.lng", "Res/extra.txt"}));

  // Two names that both match leave the choice open: refused.
  Write(app + "kxvr24S.so", "twin");
  // With KXVR24S.so and kxvr24S.so both present, the entry matches two names, so it is refused and
  // neither file changes.
  ASSERT_TRUE(MakeZip(archive, {{"KXVR24s.SO", "which?"}}));
  EXPECT_EQ(Unzip(archive, app, false),
            "several names in the target folder match KXVR24s.SO without regard to case");
  EXPECT_EQ(ReadAll(app + "KXVR24S.so"), "new");
}

TEST_F(DownloadLibTest, UnpackingLimits) {
  const std::string noise = Noise(3000);
  const std::string archive = dir_ + "server/k.zip";
  // The first field caps bytes per entry and in total (3000 bytes of noise against 2000); the
  // ratio case packs 200000 zeros; the last case adds a fourth field capping the number of
  // entries, and the folder entry "b/" counts among its 3.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
    downloadlib::UnzipLimits limits;
    const char* reason;  // the start of it
  } cases[] = {
      {"an entry beyond the cap",
       {{"a", noise}},
       {2000, 200, 1 << 20},
       "refused entry a: it expands to 3000 bytes"},
      {"the total beyond the cap",
       {{"a", noise.substr(0, 1500)}, {"b", noise.substr(1500)}},
       {2000, 200, 1 << 20},
       "refused archive k.zip: its entries expand to at least 3000 bytes"},
      {"an entry beyond the ratio",
       {{"zeros", std::string(200000, '\0')}},
       {1 << 30, 50, 1000},
       "refused entry zeros: it expands to 200000 bytes"},
      {"the total beyond the ratio",
       {{"a", std::string(1500, 'a')}, {"b", std::string(1500, 'b')}},
       {1 << 30, 5, 2000},
       "refused archive k.zip: its entries expand to at least 3000 bytes"},
      {"more entries than the cap",
       {{"a", "1"}, {"b/", ""}, {"b/c", "2"}},
       {1 << 30, 200, 1 << 20, 2},
       "refused archive k.zip: it holds 3 entries, more than the 2"},
  };
  const std::string app = dir_ + "app/";
  fs::create_directories(app);
  for (const auto& c : cases) {
    ASSERT_TRUE(MakeZip(archive, c.entries)) << c.name;
    int count = -1;
    std::string reason;
    EXPECT_FALSE(downloadlib::UnzipArchive(archive, app, count, reason, c.limits)) << c.name;
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.name << ": " << reason;
    // Every refusal leaves the target folder empty.
    EXPECT_TRUE(fs::is_empty(app)) << c.name;
  }
  // Within the limits all is written.
  int count = -1;
  std::string reason;
  ASSERT_TRUE(MakeZip(archive, cases[1].entries));
  // The pair of 1500-byte entries totals exactly 3000, which a cap of 3000 allows.
  EXPECT_TRUE(downloadlib::UnzipArchive(archive, app, count, reason, {3000, 200, 1 << 20})) << reason;

  // The library's defaults refuse a small archive of 16 MB of zeros.
  ASSERT_TRUE(MakeZip(archive, {{"K.so", std::string(16 << 20, '\0')}}));
  // 16 << 20 zeros, 16777216 bytes, shrink to under 100000 bytes, so only the expansion check can
  // catch them.
  ASSERT_LT(fs::file_size(archive), 100000u);
  EXPECT_EQ(
      Unzip(archive, dir_ + "bomb/", false).rfind("refused entry K.so: it expands to 16777216 bytes", 0), 0u);
  // The refused entry is not left behind in the target.
  EXPECT_FALSE(fs::exists(dir_ + "bomb/K.so"));
}

TEST_F(DownloadLibTest, NoSymbolicLinkInsideTheTargetIsFollowed) {
  const std::string app = dir_ + "app/";
  const std::string elsewhere = dir_ + "elsewhere/";
  fs::create_directories(app);
  fs::create_directories(elsewhere);
  Write(elsewhere + "K.so", "outside");
  // res is a relative folder link out of the target, and K.so a link to a file outside it.
  fs::create_directory_symlink("../elsewhere", app + "res");
  fs::create_symlink(elsewhere + "K.so", app + "K.so");
  const std::string archive = dir_ + "server/k.zip";
  const struct {
    std::string entry;
    std::string reason;
  } cases[] = {
      {"res/x", "refused entry res/x: res in the target folder is a symbolic link"},
      {"RES/sub/x", "refused entry RES/sub/x: res in the target folder is a symbolic link"},
      {"res/", "refused entry res/: res in the target folder is a symbolic link"},
      {"K.so", "refused entry K.so: K.so in the target folder is a symbolic link"},
  };
  // Each case checks that an entry reaching a link is refused, even through a differently cased
  // name or as a bare folder entry, and that the safe first entry is not written.
  for (const auto& c : cases) {
    ASSERT_TRUE(MakeZip(archive, {{"first.txt", "1"}, {c.entry, "x"}}));
    EXPECT_EQ(Unzip(archive, app, false), c.reason);
    EXPECT_FALSE(fs::exists(app + "first.txt")) << c.entry;
  }
  // The file outside is unchanged and nothing is added beside it.
  EXPECT_EQ(ReadAll(elsewhere + "K.so"), "outside");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
}

TEST_F(DownloadLibTest, AFailingArchiveChangesNothing) {
  const std::string app = dir_ + "app/";
  Write(app + "A.so", "old a");
  Write(app + "data", "a file");
  const std::string archive = dir_ + "server/k.zip";
  // The first case needs data as a folder where it is a file; in the second, "sub/" and "SUB"
  // match without regard to case; in both, A.so comes first and must not be replaced.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
    const char* reason;
  } cases[] = {
      {"a file where a folder must be",
       {{"A.so", "new a"}, {"data/x", "x"}},
       "refused entry data/x: data is a file where a folder must be"},
      {"a folder where a file must be",
       {{"A.so", "new a"}, {"sub/", ""}, {"SUB", "x"}},
       "refused entry SUB: sub is a folder where a file must be"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(MakeZip(archive, c.entries));
    EXPECT_EQ(Unzip(archive, app, false), c.reason) << c.name;
  }
  // A later entry that is broken inside: the earlier one is not replaced.
  ASSERT_TRUE(MakeZip(archive, {{"A.so", "new a"}, {"B.so", Noise(5000)}}));
  std::string bytes = ReadAll(archive);
  // The first "B.so" is its name in the local header; 4 bytes past it lies the data, and one byte
  // 100 bytes into the data is flipped.
  const size_t at = bytes.find("B.so");  // its local header, just before its data
  ASSERT_NE(at, std::string::npos);
  bytes[at + 4 + 100] ^= 0x55;
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
  // The broken entry fails the whole archive, and A.so keeps its old text.
  EXPECT_EQ(Unzip(archive, app, false).rfind("broken entry B.so", 0), 0u);
  EXPECT_EQ(ReadAll(app + "A.so"), "old a");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(app)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.so", "data"}));  // no staging folder left
}

TEST_F(DownloadLibTest, AFullDiskIsReportedAsSuch) {
  // The device that is always full.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string reason;
  // A write that fails for lack of space is reported as disk full and names the file.
  EXPECT_FALSE(downloadlib::WriteAll(fd, "abc", 3, "K.so", reason));
  ::close(fd);
  EXPECT_EQ(reason, "disk full: cannot write K.so: No space left on device");

  // A copy that cannot be written whole is not taken for a bad checksum.
  const std::string archive = dir_ + "server/k.zip";
  ASSERT_TRUE(MakeZip(archive, {{"K.so", Noise(200000)}}));
  PublishSha256(archive);
  // The file size limit drops to 64 KiB, and SIGXFSZ is ignored so a write past the limit fails
  // with an error instead of ending the process.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string fetched = Fetch(archive, false);
  // The limit and the signal handler are restored before any expectation, so a failure does not
  // leave them set.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  // The reason names the ".qzpart" staging file and the write error, not a checksum mismatch.
  EXPECT_EQ(fetched, "cannot write " + dir_ + "tmp/a.zip.qzpart: File too large");
  // The partial staging file is removed.
  EXPECT_FALSE(fs::exists(dir_ + "tmp/a.zip.qzpart"));
}

TEST(DownloadLibNames, SafeEntryNames) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {{"a.so", true},         {"dir/a.so", true}, {"dir/", true},   {"./a.so", true},
               {"a..b.so", true},      {"", false},        {"..", false},    {"../a", false},
               {"dir/../../a", false}, {"/abs", false},    {"\\abs", false}, {"dir\\..\\..\\a", false},
               {"c:a.so", false},      {"Z:\\a.so", false}};
  // Folder names, "./" and a double dot inside a name are safe; an empty name, any climb above the
  // start, absolute paths with either slash, and drive letters are not.
  for (const auto& c : cases) EXPECT_EQ(downloadlib::IsSafeEntryName(c.name), c.safe) << c.name;
}

}  // namespace
}  // namespace qz::test
