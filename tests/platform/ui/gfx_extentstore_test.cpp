// The text sizes kept from one process to the next: the file, its stamp,
// and measuring from it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/temp_dir.h"
#include "platform/ui/canvas.h"
#include "platform/ui/control.h"
#include "platform/ui/extentstore.h"
#include "platform/ui/font.h"

namespace qz {
namespace {

using test::TempDir;

bool Same(const TKeptExtent& a, const TKeptExtent& b) {
  return a.name == b.name && a.text == b.text && a.height == b.height && a.charset == b.charset &&
         a.codePage == b.codePage && a.style == b.style && a.pitch == b.pitch && a.cx == b.cx && a.cy == b.cy;
}

TEST(ExtentStore, KeepsTheEntriesOfItsStampOnly) {
  TempDir dir;
  const std::string path = dir.Path() + "/qz/text-extents";  // the folder is made
  const std::vector<TKeptExtent> entries = {
      {"\xcb\xce\xcc\xe5", "\xb2\xe9\xd1\xaf(&Q)", -13, 134, 936, 0, 0, 52, 14},
      {"Tahoma", "tab\there, line\nthere, back\\slash\r", -11, 1, 437, 1, 2, 90, 13},
      {"Tahoma", "", -11, 1, 437, 0, 0, 3, 13},
  };
  ASSERT_TRUE(WriteExtentStore(path, "stamp one", entries));
  const std::vector<TKeptExtent> read = ReadExtentStore(path, "stamp one");
  ASSERT_EQ(read.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(Same(read[i], entries[i])) << i;
  EXPECT_TRUE(ReadExtentStore(path, "stamp two").empty());
  EXPECT_TRUE(ReadExtentStore(dir.Path() + "/missing", "stamp one").empty());
  EXPECT_TRUE(ReadExtentStore(dir.Path(), "stamp one").empty()) << "a folder is no store";

  // Lines that do not read are left out, the others kept.
  {
    std::ofstream out(path, std::ios::app);
    out << "garbage\n"
        << "a\tb\t1\n"
        << "n\tt\t-13\t1\t936\t0\t0\t-5\t14\n"            // negative size
        << "n\tbad\\qescape\t-13\t1\t936\t0\t0\t5\t14\n"  // unknown escape
        << "n\tt\t-13\t1\t936\t0\t0\t99999999999\t14\n"   // out of range
        << "n\tt\t-13\t1\t936\t0\t0\t5\t14\n";
  }
  const std::vector<TKeptExtent> mixed = ReadExtentStore(path, "stamp one");
  ASSERT_EQ(mixed.size(), entries.size() + 1);
  EXPECT_EQ(mixed.back().text, "t");
  EXPECT_EQ(mixed.back().cx, 5);
}

// In a new run of this program (the process's store is read once, and no
// other thread may read the environment while it changes).
int StampCheck() {
  const std::string stamp = FontSetupStamp();
  if (FontSetupStamp() != stamp) return 10;
  setenv("LANG", "xx_XX.UTF-8", 1);
  if (FontSetupStamp() == stamp) return 11;
  const std::string folder = std::getenv("QZ_TEST_FONTCONFIG");
  std::ofstream(folder + "/conf.d/50-test.conf") << "<fontconfig/>";
  setenv("FONTCONFIG_PATH", folder.c_str(), 1);
  const std::string before = FontSetupStamp();
  std::ofstream(folder + "/conf.d/50-test.conf") << "<fontconfig><!-- changed --></fontconfig>";
  if (FontSetupStamp() == before) return 12;
  return 0;
}
const bool kStampRun = std::getenv("QZ_TEST_STAMP_RUN") && (std::_Exit(StampCheck()), true);

// Runs this program again with the variables set (and the arguments given).
int RunAgain(const std::vector<std::pair<std::string, std::string>>& env, const char* filter) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execl("/proc/self/exe", "/proc/self/exe", filter, static_cast<char*>(nullptr));
    std::_Exit(254);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The stamp follows the environment and the font configuration's files.
TEST(ExtentStore, StampFollowsTheFontSetup) {
  TempDir config;
  std::filesystem::create_directories(config.Path() + "/conf.d");
  EXPECT_EQ(RunAgain({{"QZ_TEST_STAMP_RUN", "1"}, {"QZ_TEST_FONTCONFIG", config.Path()}}, nullptr), 0);
}

// Run on its own in a new process by the test below: a text the store of
// this stamp holds is not laid out (the store holds a size no font gives),
// and a text measured while a form is built is written for the next one.
TEST(ExtentStore, MeasuringInANewProcess) {
  if (!std::getenv("QZ_TEST_EXTENT_RUN")) GTEST_SKIP() << "run by FormsMeasureFromTheStoreAndKeepWhatTheyMeasure";
  TFont font;
  font.SetName("Tahoma");
  font.SetHeight(-11);
  const TKeptExtent kept{font.Name(), "kept text", font.Height(), font.Charset(), GetProcessCodePage(),
                         int(font.Style()), int(font.Pitch()), 777, 55};
  ASSERT_TRUE(WriteExtentStore(ExtentStorePath(), FontSetupStamp(), {kept}));
  const TSize size = MeasureText(font, "kept text");
  EXPECT_EQ(size.cx, 777);
  EXPECT_EQ(size.cy, 55);
  {
    TFormBuildScope building;
    EXPECT_GT(MeasureText(font, "new text").cx, 0);
  }
  bool written = false;
  for (const TKeptExtent& e : ReadExtentStore(ExtentStorePath(), FontSetupStamp())) written |= e.text == "new text";
  EXPECT_TRUE(written);
  EXPECT_EQ(MeasureText(font, "data, not kept").cx, MeasureText(font, "data, not kept").cx);
  for (const TKeptExtent& e : ReadExtentStore(ExtentStorePath(), FontSetupStamp()))
    EXPECT_NE(e.text, "data, not kept") << "measured outside a form's building";
}

TEST(ExtentStore, FormsMeasureFromTheStoreAndKeepWhatTheyMeasure) {
  TempDir cache;
  EXPECT_EQ(RunAgain({{"QZ_TEST_EXTENT_RUN", "1"}, {"XDG_CACHE_HOME", cache.Path()}},
                     "--gtest_filter=ExtentStore.MeasuringInANewProcess"),
            0);
}

}  // namespace
}  // namespace qz
