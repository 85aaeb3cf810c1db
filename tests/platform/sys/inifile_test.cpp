#include "platform/sys/inifile.h"

#include <gtest/gtest.h>

#include "platform/sys/codepage.h"
#include "platform/sys/temp_dir.h"

namespace qz {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

class IniFileTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

const char kQuirks[] =
    "; a comment\r\n"
    "Orphan=before any section\r\n"
    "[ Main ]\r\n"
    "  Key =  value with blanks  \r\n"
    "key=second\r\n"
    "Empty=\r\n"
    "Quoted=\"q\"\r\n"
    "no equals sign\r\n"
    "Path=a=b\r\n"
    "; Key=commented\r\n"
    "[Other]\r\n"
    "B=2\r\n"
    "A=1\r\n"
    "[MAIN]\r\n"
    "Late=yes\r\n";

TEST_F(IniFileTest, ReadsNamesWithoutRegardToCaseAndFirstDuplicateWins) {
  TIniFile ini(dir_.Write("q.ini", kQuirks));
  EXPECT_EQ(ini.ReadString("main", "KEY", "def"), "value with blanks");
  EXPECT_EQ(ini.ReadString("Main", "Empty", "def"), "");  // present but empty: not the default
  EXPECT_EQ(ini.ReadString("Main", "Quoted", ""), "\"q\"");
  EXPECT_EQ(ini.ReadString("Main", "Path", ""), "a=b");
  EXPECT_EQ(ini.ReadString("Main", "Missing", "def"), "def");
  EXPECT_EQ(ini.ReadString("Nowhere", "Key", "def"), "def");
  EXPECT_EQ(ini.ReadString("Main", "Late", ""), "yes");  // a repeated section continues the first
  EXPECT_TRUE(ini.ValueExists("MAIN", "empty"));
  EXPECT_FALSE(ini.ValueExists("Main", "no equals sign"));
  EXPECT_TRUE(ini.SectionExists("other"));
  EXPECT_FALSE(ini.SectionExists("Orphan"));
}

TEST_F(IniFileTest, ListsEntriesAndSectionsInFileOrder) {
  TIniFile ini(dir_.Write("q.ini", kQuirks));
  EXPECT_EQ(ini.ReadSectionValues("main"), (Entries{{"Key", "value with blanks"},
                                                    {"key", "second"},
                                                    {"Empty", ""},
                                                    {"Quoted", "\"q\""},
                                                    {"Path", "a=b"},
                                                    {"Late", "yes"}}));
  EXPECT_EQ(ini.ReadSection("Other"), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "Other"}));
  EXPECT_TRUE(ini.ReadSectionValues("none").empty());
}

TEST_F(IniFileTest, NumbersAndFlagsFallBackToTheDefault) {
  TIniFile ini(dir_.Write("n.ini",
                          "[N]\nPlain=12\nNeg=-3\nBlank= 7 \nWord=x\nMixed=12x\nEmpty=\nHuge=99999999999\n"
                          "Zero=0\nTwo=2\nYes=yes\n"));
  const struct {
    const char* key;
    int expected;
  } ints[] = {{"Plain", 12}, {"Neg", -3},   {"Blank", 7}, {"Word", 42},
              {"Mixed", 42}, {"Empty", 42}, {"Huge", 42}, {"Absent", 42}};
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("N", c.key, 42), c.expected) << c.key;
  EXPECT_FALSE(ini.ReadBool("N", "Zero", true));
  EXPECT_TRUE(ini.ReadBool("N", "Two", false));
  EXPECT_TRUE(ini.ReadBool("N", "Yes", true));  // not a number: the default
  EXPECT_FALSE(ini.ReadBool("N", "Yes", false));
}

TEST_F(IniFileTest, BadFilesReadAsEmptyOrAsFarAsTheyGo) {
  TIniFile missing(dir_.Path() + "/absent.ini");
  EXPECT_EQ(missing.ReadString("A", "B", "def"), "def");
  EXPECT_TRUE(missing.ReadSections().empty());
  EXPECT_EQ(missing.FileName(), dir_.Path() + "/absent.ini");

  TIniFile folder(dir_.Path());  // a folder, not a file
  EXPECT_TRUE(folder.ReadSections().empty());

  std::string garbage("\x00\xFF[\x01\x02=\x03\n\x7F\x80\x81=\xFE\n", 14);
  garbage += "[Ok]\nA=1\n";
  TIniFile binary(dir_.Write("g.ini", garbage));
  EXPECT_EQ(binary.ReadString("Ok", "A", ""), "1");

  TIniFile truncated(dir_.Write("t.ini", "[S]\nA=1\nB=par"));
  EXPECT_EQ(truncated.ReadString("S", "B", ""), "par");
  TIniFile openSection(dir_.Write("u.ini", "[S]\nA=1\n[Cut"));
  EXPECT_EQ(openSection.ReadString("S", "A", ""), "1");
  EXPECT_TRUE(openSection.SectionExists("Cut"));
}

TEST_F(IniFileTest, UnicodeFilesReadInTheProcessCodePage) {
  const int saved = GetProcessCodePage();
  SetProcessCodePage(936);
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : std::u16string(u"[S]\r\nName=中文\r\n")) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  EXPECT_EQ(TIniFile(dir_.Write("w.ini", utf16)).ReadString("S", "Name", ""), "中文");
  EXPECT_EQ(TIniFile(dir_.Write("u8.ini", "\xEF\xBB\xBF[S]\nName=\xE4\xB8\xAD\xE6\x96\x87\n"))
                .ReadString("S", "Name", ""),
            "中文");
  EXPECT_EQ(TIniFile(dir_.Write("gb.ini", "[S]\nName=中文\n")).ReadString("S", "Name", ""), "中文");
  SetProcessCodePage(saved);
}

}  // namespace
}  // namespace qz
