// QZDownLoad.so through its C entry points, as the plug-in calls them, and
// the entry-name rule of its core.
#include "downloadlib/downloadlib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "services/qzdownload.h"
#include "support/ziptestutil.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

class DownloadLibTest : public ::testing::Test {
 protected:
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
  void TearDown() override {
    if (module_) dlclose(module_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Fetches remote into tmp/a.zip; the reason (empty on success) is returned.
  std::string Fetch(const std::string& remote, bool expectOk) {
    char buf[kQZDownLoadErrorSize];
    std::memset(buf, 'x', sizeof buf);
    size_ = -1;
    status_ = -1;
    const bool ok =
        fetch_(0, "", "WBLT", "60", remote.c_str(), (dir_ + "tmp/a.zip").c_str(), &size_, buf, &status_, 0);
    EXPECT_EQ(ok, expectOk) << buf;
    EXPECT_EQ(status_, ok ? 0 : 1);
    return buf;
  }
  std::string Unzip(const std::string& archive, const std::string& folder, bool expectOk) {
    char buf[kQZDownLoadErrorSize] = "junk";
    count_ = -1;
    const bool ok = unzip_(archive.c_str(), folder.c_str(), buf, &count_);
    EXPECT_EQ(ok, expectOk) << buf;
    return buf;
  }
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
  EXPECT_TRUE(compare_("garbage", (dir_ + "app/missing.so").c_str()));  // nothing local: fetch it
  EXPECT_FALSE(compare_(nullptr, nullptr));
}

TEST_F(DownloadLibTest, FetchAndUnzipRoundTrip) {
  const std::string archive = dir_ + "server/k.zip";
  ASSERT_TRUE(MakeZip(archive, {{"K.so", "library"}, {"res/", ""}, {"res/K.lng", "texts"}}));
  PublishSha256(archive);
  const std::string app = dir_ + "app/";
  Write(app + "K.so", "old");
  Write(app + "keep.txt", "untouched");

  for (const std::string& remote : {archive, "file://" + archive, "file://localhost" + archive}) {
    fs::remove(dir_ + "tmp/a.zip");
    EXPECT_EQ(Fetch(remote, true), "") << remote;
    EXPECT_EQ(size_, int32_t(fs::file_size(archive)));
    EXPECT_EQ(ReadAll(dir_ + "tmp/a.zip"), ReadAll(archive));
  }
  EXPECT_EQ(Unzip(dir_ + "tmp/a.zip", app, true), "");
  EXPECT_EQ(count_, 2);
  EXPECT_EQ(ReadAll(app + "K.so"), "library");
  EXPECT_EQ(ReadAll(app + "res/K.lng"), "texts");
  EXPECT_EQ(ReadAll(app + "keep.txt"), "untouched");
  EXPECT_FALSE(fs::exists(app + "K.so.qzpart"));

  // A missing target folder is made.
  EXPECT_EQ(Unzip(dir_ + "tmp/a.zip", dir_ + "fresh/deep", true), "");
  EXPECT_EQ(ReadAll(dir_ + "fresh/deep/K.so"), "library");
}

TEST_F(DownloadLibTest, FetchRefusals) {
  const std::string archive = dir_ + "server/k.zip";
  ASSERT_TRUE(MakeZip(archive, {{"K.so", "library"}}));
  Write(dir_ + "tmp/a.zip", "previous archive");

  // No checksum published.
  EXPECT_EQ(Fetch(archive, false), "no checksum published beside the archive: " + archive + ".sha256");
  // A checksum for another file only.
  Write(archive + ".sha256", Sha256Hex("library") + "  other.zip\n");
  EXPECT_EQ(Fetch(archive, false), "no checksum for k.zip in " + archive + ".sha256");
  // A wrong checksum: the copy is refused and the previous archive kept.
  const std::string wrong(64, '0');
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
    for (size_t i = 0; i < 64; ++i) upper[i] = char(std::toupper(upper[i]));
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
  EXPECT_EQ(Fetch(longName, false).size(), size_t(kQZDownLoadErrorSize - 1));
}

TEST_F(DownloadLibTest, UnzipRefusesEntriesOutsideTheFolder) {
  const std::string app = dir_ + "app/sub/";
  for (const std::string bad :
       {"../escaped.txt", "a/../../escaped.txt", "/tmp/escaped.txt", "..\\escaped.txt", "C:/escaped.txt"}) {
    const std::string archive = dir_ + "server/bad.zip";
    ASSERT_TRUE(MakeZip(archive, {{"first.txt", "1"}, {bad, "x"}}));
    EXPECT_EQ(Unzip(archive, app, false), "refused entry outside the target folder: " + bad);
    EXPECT_FALSE(fs::exists(app + "first.txt")) << "nothing is written from a refused archive";
    EXPECT_FALSE(fs::exists(dir_ + "app/escaped.txt"));
  }
  Write(dir_ + "server/notzip.zip", "plain text");
  EXPECT_EQ(Unzip(dir_ + "server/notzip.zip", app, false)
                .rfind("cannot open archive " + dir_ + "server/notzip.zip: ", 0),
            0u);
  EXPECT_EQ(Unzip(dir_ + "server/none.zip", app, false).rfind("cannot open archive", 0), 0u);
}

TEST(DownloadLibNames, SafeEntryNames) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {{"a.so", true},         {"dir/a.so", true}, {"dir/", true},   {"./a.so", true},
               {"a..b.so", true},      {"", false},        {"..", false},    {"../a", false},
               {"dir/../../a", false}, {"/abs", false},    {"\\abs", false}, {"dir\\..\\..\\a", false},
               {"c:a.so", false},      {"Z:\\a.so", false}};
  for (const auto& c : cases) EXPECT_EQ(downloadlib::IsSafeEntryName(c.name), c.safe) << c.name;
}

}  // namespace
}  // namespace qz::test
