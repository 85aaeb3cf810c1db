/*
 * These tests check the INI-like registry reader against text files written into a temporary
 * folder. The fixture points the process-wide registry file at the folder and saves the code page.
 * TearDown then restores both, so each test sees only its own store. Keys are read through
 * TRegistry: OpenKeyReadOnly selects a key, absolute or relative to the open one, and the read
 * calls answer from it. The tests cover case-blind names, missing or unreadable stores, large keys
 * and the point at which edits to the file show.
 */
#include "platform/sys/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/codepage.h"
#include "platform/sys/temp_dir.h"

namespace qz {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  // Captures the process-wide code page so TearDown can put it back whatever a test changes.
  void SetUp() override { saved_ = GetProcessCodePage(); }
  void TearDown() override {
    // Replaces the process-wide registry file set by UseRegistry, so a later test does not read a
    // file from this test's folder after dir_ deletes it.
    SetRegistryFile("");
    SetProcessCodePage(saved_);
  }
  // Calling it again overwrites the same registry.reg, which ChangesShowAtTheNextOpen relies on.
  void UseRegistry(const std::string& text) { SetRegistryFile(dir_.Write("registry.reg", text)); }

  test::TempDir dir_;
  int saved_ = 936;
};

// Covers a comment line, blanks around "=", a hex dword, an "@" default value, the short root name
// HKLM and a second root.
const char kRegistry[] =
    "REGEDIT4\n"
    "; the client's installation\n"
    "[HKEY_LOCAL_MACHINE\\Software\\KRN\\Quorvane]\n"
    "\"ClientPath\"=\"/opt/quorvane/client/\"\n"
    "\"ProfileType\" = \"0\"\n"
    "\"WinPath\"=\"C:\\Quorvane\\Client\\\"\n"
    "\"Escaped\"=\"a\\\\b \\\"q\\\"\"\n"
    "\"Count\"=dword:0000001f\n"
    "\"Title\"=\"\xE4\xB8\xAD\xE6\x96\x87\"\n"
    "@=\"default\"\n"
    "[HKLM\\Software\\Classes\\Deep\\Sub]\n"
    "\"X\"=\"1\"\n"
    "[HKEY_CURRENT_USER\\Software\\KRN]\n"
    "\"User\"=\"u\"\n";

TEST_F(RegistryTest, ReadsValuesOfKeysNamedWithoutRegardToCase) {
  UseRegistry(kRegistry);
  TRegistry reg;
  // With no root given, the Quorvane key is found under HKEY_LOCAL_MACHINE, where kRegistry
  // declares it.
  ASSERT_TRUE(reg.OpenKeyReadOnly("software\\krn\\QUORVANE"));
  EXPECT_EQ(reg.ReadString("ClientPath"), "/opt/quorvane/client/");
  EXPECT_EQ(reg.ReadString("clientpath"), "/opt/quorvane/client/");
  EXPECT_EQ(reg.ReadString("ProfileType"), "0");
  EXPECT_EQ(reg.ReadString("WinPath"), "C:\\Quorvane\\Client\\");  // plain backslashes as written
  EXPECT_EQ(reg.ReadString("Escaped"), "a\\b \"q\"");
  // dword:0000001f is read as hex and returned in decimal: 0x1f = 31.
  EXPECT_EQ(reg.ReadString("Count"), "31");
  EXPECT_EQ(reg.ReadString("Title"), "中文");  // in the process code page
  // An empty value name reads the "@" entry.
  EXPECT_EQ(reg.ReadString(""), "default");
  // Names come back in file order, with the default value as an empty name.
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"ClientPath", "ProfileType", "WinPath", "Escaped",
                                                           "Count", "Title", ""}));
}

TEST_F(RegistryTest, AbsentValuesAndKeys) {
  UseRegistry(kRegistry);
  TRegistry reg(HKey::LocalMachine);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\KRN\\Quorvane\\"));
  EXPECT_FALSE(reg.ValueExists("ServerPath"));
  // An absent value reads as an empty string, so only ValueExists tells it apart from an empty
  // value.
  EXPECT_EQ(reg.ReadString("ServerPath"), "");
  EXPECT_TRUE(reg.ValueExists("CLIENTPATH"));

  EXPECT_FALSE(reg.OpenKeyReadOnly("\\Software\\KRN\\Other"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\KR"));      // a prefix of a name is no key
  EXPECT_TRUE(reg.KeyExists("\\Software\\Classes"));  // holds only a sub-key
  // Deep was never written as a section, but opens because its sub-key Sub exists.
  EXPECT_TRUE(reg.OpenKeyReadOnly("\\Software\\Classes\\Deep"));
  EXPECT_TRUE(reg.OpenKeyReadOnly("Sub"));  // relative to the open key
  EXPECT_EQ(reg.ReadString("X"), "1");
  reg.CloseKey();
  // After CloseKey no key is open, so nothing is found.
  EXPECT_FALSE(reg.ValueExists("X"));

  TRegistry user(HKey::CurrentUser);
  // Roots are separate: HKEY_CURRENT_USER has Software\KRN but not the HKLM key beneath it.
  EXPECT_FALSE(user.KeyExists("\\Software\\KRN\\Quorvane"));
  ASSERT_TRUE(user.OpenKeyReadOnly("Software\\KRN"));
  EXPECT_EQ(user.ReadString("User"), "u");
}

TEST_F(RegistryTest, MissingOrBrokenFileIsAnEmptyRegistry) {
  SetRegistryFile(dir_.Path() + "/absent.reg");
  EXPECT_EQ(GetRegistryFile(), dir_.Path() + "/absent.reg");
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\KRN\\Quorvane"));
  EXPECT_EQ(reg.ReadString("ClientPath"), "");

  // The explicit length keeps the leading NUL byte, where the const char* constructor would stop
  // at it.
  UseRegistry(
      std::string("\x00\xFF[\n\"A\"=\"unterminated\n[HKLM\\K]\n\"B\"=\"2\"\n\"C\"=\"no end\n[HKLM\\Cut", 60));
  EXPECT_TRUE(reg.OpenKeyReadOnly("K"));
  EXPECT_EQ(reg.ReadString("B"), "2");
  // C's unterminated string drops that value, while B, which is well formed in the same section,
  // survives.
  EXPECT_FALSE(reg.ValueExists("C"));
}

// A store that is a pipe or a device never holds up start-up, and one that
// cannot be read says so, naming the file.
TEST_F(RegistryTest, StoresThatAreNotReadSayWhy) {
  const std::string fifo = dir_.Path() + "/fifo.reg", loop = dir_.Path() + "/loop.reg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A link to itself makes any open fail with "Too many levels of symbolic links".
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  const std::string present = dir_.Write("registry.reg", "[HKLM\\Other]\n\"V\"=\"1\"\n");
  const struct {
    std::string file;
    std::string error;
  } cases[] = {
      {fifo, "The registry store " + fifo + " is not a regular file"},
      {"/dev/zero", "The registry store /dev/zero is not a regular file"},
      {dir_.Path(), "The registry store " + dir_.Path() + " is not a regular file"},
      {loop, "The registry store " + loop + " cannot be read: Too many levels of symbolic links"},
      {dir_.Path() + "/absent.reg", "There is no registry store at " + dir_.Path() + "/absent.reg"},
      {present, "The registry store " + present + " has no key Software\\KRN\\Quorvane"},
  };
  for (const auto& c : cases) {
    SetRegistryFile(c.file);
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\KRN\\Quorvane")) << c.file;
    EXPECT_EQ(reg.LastError(), c.error);
    // Only the readable store has HKLM\Other, so every failing store acts as an empty one. A
    // failed open leaves later relative lookups resolving from the root.
    EXPECT_EQ(reg.KeyExists("Other"), c.file == present) << c.file;
  }
}

// A key with very many values reads in linear time; a repeated name still
// takes the last value.
TEST_F(RegistryTest, ManyValuesReadInLinearTime) {
  constexpr int kValues = 200000;
  std::string text = "[HKLM\\Big]\n";
  for (int i = 0; i < kValues; ++i) text += "\"V" + std::to_string(i) + "\"=\"" + std::to_string(i) + "\"\n";
  // "v7" replaces V7 regardless of case, and the [HKLM\BIG] section merges into Big. The name
  // count therefore stays at kValues.
  text += "\"v7\"=\"again\"\n[HKLM\\BIG]\n\"V8\"=\"later\"\n";
  UseRegistry(text);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Big"));
  EXPECT_EQ(reg.GetValueNames().size(), size_t(kValues));
  EXPECT_EQ(reg.ReadString("V7"), "again");
  EXPECT_EQ(reg.ReadString("V8"), "later");
  EXPECT_EQ(reg.ReadString("V199999"), "199999");
}

TEST_F(RegistryTest, ChangesShowAtTheNextOpen) {
  UseRegistry("[HKLM\\A]\n\"V\"=\"1\"\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("A"));
  EXPECT_EQ(reg.ReadString("V"), "1");
  // The open key keeps the contents it read, so the rewrite shows only after the key is opened
  // again.
  UseRegistry("[HKLM\\A]\n\"V\"=\"2\"\n");
  EXPECT_EQ(reg.ReadString("V"), "1");
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\A"));
  EXPECT_EQ(reg.ReadString("V"), "2");
}

}  // namespace
}  // namespace qz
