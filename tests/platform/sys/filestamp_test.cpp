#include "platform/sys/filestamp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/sys/inifile.h"
#include "platform/sys/registry.h"
#include "platform/sys/temp_dir.h"

namespace qz {
namespace {

// Every stamp trusted at once, for the length of a test.
class TrustEveryStamp {
 public:
  TrustEveryStamp() : previous_(SetStampSettleNs(0)) {}
  ~TrustEveryStamp() { SetStampSettleNs(previous_); }

 private:
  int64_t previous_;
};

// A cache whose values count how often the file was read.
struct Counted {
  TFileValueCache<std::string> cache;
  int made = 0;
  std::shared_ptr<const std::string> Get(const std::string& path, int variant = 0) {
    return cache.Get(path, variant, [&] {
      ++made;
      return std::make_shared<const std::string>("read " + std::to_string(made));
    });
  }
};

TEST(FileValueCacheTest, ASettledUnchangedFileIsReadOnceAndAnyChangeIsReadAgain) {
  TrustEveryStamp trust;
  test::TempDir dir;
  const std::string path = dir.Write("a.ini", "[S]\nK=1\n");
  Counted c;
  EXPECT_EQ(*c.Get(path), "read 1");
  EXPECT_EQ(*c.Get(path), "read 1");
  EXPECT_EQ(*c.Get(path, 7), "read 2") << "another variant is another value";
  EXPECT_EQ(c.made, 2);

  dir.Write("a.ini", "[S]\nK=10\n");  // a longer text
  EXPECT_EQ(*c.Get(path), "read 3");
  // The same length, by a new file moved over the old (a new inode).
  const std::string other = dir.Write("b.ini", "[S]\nK=20\n");
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  EXPECT_EQ(*c.Get(path), "read 4");
  EXPECT_EQ(*c.Get(path), "read 4");
  // A missing file is never kept.
  std::remove(path.c_str());
  c.Get(path);
  c.Get(path);
  EXPECT_EQ(c.made, 6);
}

// A file changed a moment ago may change again within the same tick of the
// file system's clock, keeping its stamp: it is read every time.
TEST(FileValueCacheTest, AFileJustWrittenIsReadEveryTime) {
  test::TempDir dir;
  const std::string path = dir.Write("a.ini", "[S]\nK=1\n");
  Counted c;
  c.Get(path);
  c.Get(path);
  EXPECT_EQ(c.made, 2);
}

TEST(FileValueCacheTest, SettingsFilesRewrittenInPlaceReadTheirNewTexts) {
  test::TempDir dir;
  const std::string ini = dir.Write("a.ini", "[S]\nK=1\n");
  EXPECT_EQ(TIniFile(ini).ReadString("S", "K", ""), "1");
  dir.Write("a.ini", "[S]\nK=2\n");  // same size, same inode, likely the same time
  EXPECT_EQ(TIniFile(ini).ReadString("S", "K", ""), "2");

  const std::string reg = dir.Write("r.reg", "[HKEY_LOCAL_MACHINE\\Software\\T]\n\"V\"=\"1\"\n");
  SetRegistryFile(reg);
  TRegistry r;
  ASSERT_TRUE(r.OpenKeyReadOnly("Software\\T"));
  EXPECT_EQ(r.ReadString("V"), "1");
  dir.Write("r.reg", "[HKEY_LOCAL_MACHINE\\Software\\T]\n\"V\"=\"2\"\n");
  ASSERT_TRUE(r.OpenKeyReadOnly("\\Software\\T"));
  EXPECT_EQ(r.ReadString("V"), "2");
  SetRegistryFile("");
}

}  // namespace
}  // namespace qz
