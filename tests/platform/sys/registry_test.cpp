#include "platform/sys/registry.h"

#include <gtest/gtest.h>

#include "platform/sys/codepage.h"
#include "platform/sys/temp_dir.h"

namespace qz {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetProcessCodePage(); }
  void TearDown() override {
    SetRegistryFile("");
    SetProcessCodePage(saved_);
  }
  void UseRegistry(const std::string& text) { SetRegistryFile(dir_.Write("registry.reg", text)); }

  test::TempDir dir_;
  int saved_ = 936;
};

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
  ASSERT_TRUE(reg.OpenKeyReadOnly("software\\krn\\QUORVANE"));
  EXPECT_EQ(reg.ReadString("ClientPath"), "/opt/quorvane/client/");
  EXPECT_EQ(reg.ReadString("clientpath"), "/opt/quorvane/client/");
  EXPECT_EQ(reg.ReadString("ProfileType"), "0");
  EXPECT_EQ(reg.ReadString("WinPath"), "C:\\Quorvane\\Client\\");  // plain backslashes as written
  EXPECT_EQ(reg.ReadString("Escaped"), "a\\b \"q\"");
  EXPECT_EQ(reg.ReadString("Count"), "31");
  EXPECT_EQ(reg.ReadString("Title"), "中文");  // in the process code page
  EXPECT_EQ(reg.ReadString(""), "default");
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"ClientPath", "ProfileType", "WinPath", "Escaped",
                                                           "Count", "Title", ""}));
}

TEST_F(RegistryTest, AbsentValuesAndKeys) {
  UseRegistry(kRegistry);
  TRegistry reg(HKey::LocalMachine);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\KRN\\Quorvane\\"));
  EXPECT_FALSE(reg.ValueExists("ServerPath"));
  EXPECT_EQ(reg.ReadString("ServerPath"), "");
  EXPECT_TRUE(reg.ValueExists("CLIENTPATH"));

  EXPECT_FALSE(reg.OpenKeyReadOnly("\\Software\\KRN\\Other"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\KR"));      // a prefix of a name is no key
  EXPECT_TRUE(reg.KeyExists("\\Software\\Classes"));  // holds only a sub-key
  EXPECT_TRUE(reg.OpenKeyReadOnly("\\Software\\Classes\\Deep"));
  EXPECT_TRUE(reg.OpenKeyReadOnly("Sub"));  // relative to the open key
  EXPECT_EQ(reg.ReadString("X"), "1");
  reg.CloseKey();
  EXPECT_FALSE(reg.ValueExists("X"));

  TRegistry user(HKey::CurrentUser);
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

  UseRegistry(
      std::string("\x00\xFF[\n\"A\"=\"unterminated\n[HKLM\\K]\n\"B\"=\"2\"\n\"C\"=\"no end\n[HKLM\\Cut", 60));
  EXPECT_TRUE(reg.OpenKeyReadOnly("K"));
  EXPECT_EQ(reg.ReadString("B"), "2");
  EXPECT_FALSE(reg.ValueExists("C"));
}

TEST_F(RegistryTest, ChangesShowAtTheNextOpen) {
  UseRegistry("[HKLM\\A]\n\"V\"=\"1\"\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("A"));
  EXPECT_EQ(reg.ReadString("V"), "1");
  UseRegistry("[HKLM\\A]\n\"V\"=\"2\"\n");
  EXPECT_EQ(reg.ReadString("V"), "1");
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\A"));
  EXPECT_EQ(reg.ReadString("V"), "2");
}

}  // namespace
}  // namespace qz
