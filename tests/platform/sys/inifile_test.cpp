/*
 * Tests TIniFile reading and the ReadRegularFile helper beneath it. Section and key names match
 * without regard to case, the first of two equal keys wins, and a repeated section continues the
 * first one. Names and values are trimmed, and a line without '=' is skipped. Numbers parse
 * strictly and fall back to the default. Anything that is not a readable regular file reads as
 * empty. UTF-16 and UTF-8 files with a byte order mark are turned into the process code page.
 */
#include "platform/sys/inifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/codepage.h"
#include "platform/sys/system.h"
#include "platform/sys/temp_dir.h"

namespace qz {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

class IniFileTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

// Each line tests one parsing rule checked below; lines end in CRLF.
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
  // "[ Main ]" matches "main", and the blanks around key and value are trimmed; "key=second" is
  // shadowed by the first Key.
  EXPECT_EQ(ini.ReadString("main", "KEY", "def"), "value with blanks");
  EXPECT_EQ(ini.ReadString("Main", "Empty", "def"), "");  // present but empty: not the default
  EXPECT_EQ(ini.ReadString("Main", "Quoted", ""), "\"q\"");
  // The value is split at the first '=' only.
  EXPECT_EQ(ini.ReadString("Main", "Path", ""), "a=b");
  EXPECT_EQ(ini.ReadString("Main", "Missing", "def"), "def");
  EXPECT_EQ(ini.ReadString("Nowhere", "Key", "def"), "def");
  EXPECT_EQ(ini.ReadString("Main", "Late", ""), "yes");  // a repeated section continues the first
  EXPECT_TRUE(ini.ValueExists("MAIN", "empty"));
  EXPECT_FALSE(ini.ValueExists("Main", "no equals sign"));
  EXPECT_TRUE(ini.SectionExists("other"));
  // An entry before any section creates no section.
  EXPECT_FALSE(ini.SectionExists("Orphan"));
}

TEST_F(IniFileTest, ListsEntriesAndSectionsInFileOrder) {
  TIniFile ini(dir_.Write("q.ini", kQuirks));
  // Every entry is listed, duplicates too, with its key spelled as in the file; Late from the
  // repeated [MAIN] comes last.
  EXPECT_EQ(ini.ReadSectionValues("main"), (Entries{{"Key", "value with blanks"},
                                                    {"key", "second"},
                                                    {"Empty", ""},
                                                    {"Quoted", "\"q\""},
                                                    {"Path", "a=b"},
                                                    {"Late", "yes"}}));
  EXPECT_EQ(ini.ReadSection("Other"), (std::vector<std::string>{"B", "A"}));
  // A repeated section is listed once, spelled as first seen.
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
  // A number reads as a flag, and any nonzero value is true.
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

  // The length is given because the text starts with a NUL byte; its 14 bytes are two garbage
  // lines that are skipped.
  std::string garbage("\x00\xFF[\x01\x02=\x03\n\x7F\x80\x81=\xFE\n", 14);
  garbage += "[Ok]\nA=1\n";
  TIniFile binary(dir_.Write("g.ini", garbage));
  EXPECT_EQ(binary.ReadString("Ok", "A", ""), "1");

  TIniFile truncated(dir_.Write("t.ini", "[S]\nA=1\nB=par"));
  EXPECT_EQ(truncated.ReadString("S", "B", ""), "par");
  // A section header cut off at the end of the file still counts as a section.
  TIniFile openSection(dir_.Write("u.ini", "[S]\nA=1\n[Cut"));
  EXPECT_EQ(openSection.ReadString("S", "A", ""), "1");
  EXPECT_TRUE(openSection.SectionExists("Cut"));
}

// Start-up must never wait on a configuration file: what is not a regular
// file reads as missing, at once.
TEST_F(IniFileTest, PipesDevicesAndFoldersReadAsMissing) {
  const std::string fifo = dir_.Path() + "/fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO would block an open until a writer came, and /dev/zero never ends, so all of these must
  // be turned away before reading.
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null"), dir_.Path()}) {
    TIniFile ini(path);
    EXPECT_TRUE(ini.ReadSections().empty()) << path;
    EXPECT_EQ(ini.ReadString("A", "B", "def"), "def") << path;
  }
}

// Reading stays linear in the number of sections (a quadratic search for a
// repeated section took minutes here).
TEST_F(IniFileTest, ManySectionsReadInLinearTime) {
  constexpr int kSections = 300000;
  std::string text;
  text.reserve(kSections * 24);
  for (int i = 0; i < kSections; ++i)
    text += "[Section" + std::to_string(i) + "]\nKey=" + std::to_string(i) + "\n";
  // This repeats Section7 in other case, which must merge into it and not add a 300001st section.
  text += "[SECTION7]\nLate=yes\n";
  TIniFile ini(dir_.Write("big.ini", text));
  const std::vector<std::string> sections = ini.ReadSections();
  ASSERT_EQ(sections.size(), size_t(kSections));
  EXPECT_EQ(sections.front(), "Section0");
  EXPECT_EQ(sections.back(), "Section299999");
  EXPECT_EQ(ini.ReadString("section299999", "key", ""), "299999");
  EXPECT_EQ(ini.ReadSectionValues("Section7"), (Entries{{"Key", "7"}, {"Late", "yes"}}));
}

TEST(ReadRegularFile, ReadsOnlyRegularFilesUpToALimit) {
  test::TempDir dir;
  const std::string file = dir.Write("a.txt", "0123456789");
  const std::string loop = dir.Path() + "/loop";
  // A link pointing to itself fails with ELOOP, which counts as Unreadable, not Missing.
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  const struct {
    std::string path;
    size_t limit;
    TFileRead result;
    const char* text;
    const char* why;
  } cases[] = {
      {file, 10, TFileRead::Ok, "0123456789", ""},
      {file, 9, TFileRead::Unreadable, "", "larger than 9 bytes"},
      {dir.Path() + "/absent", 10, TFileRead::Missing, "", "No such file or directory"},
      {file + "/below", 10, TFileRead::Missing, "", "Not a directory"},
      {dir.Path(), 10, TFileRead::NotRegular, "", "not a regular file"},
      {"/dev/zero", 10, TFileRead::NotRegular, "", "not a regular file"},
      {loop, 10, TFileRead::Unreadable, "", "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    // Both outputs start as "stale" to show that every result overwrites them.
    std::string text = "stale", why = "stale";
    EXPECT_EQ(ReadRegularFile(c.path, text, why, c.limit), c.result) << c.path;
    EXPECT_EQ(text, c.text) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
  }
}

TEST_F(IniFileTest, UnicodeFilesReadInTheProcessCodePage) {
  const int saved = GetProcessCodePage();
  SetProcessCodePage(936);
  // The file is built as a byte order mark followed by UTF-16LE, each unit written low byte first.
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : std::u16string(u"[S]\r\nName=中文\r\n")) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  EXPECT_EQ(TIniFile(dir_.Write("w.ini", utf16)).ReadString("S", "Name", ""), "中文");
  EXPECT_EQ(TIniFile(dir_.Write("u8.ini", "\xEF\xBB\xBF[S]\nName=\xE4\xB8\xAD\xE6\x96\x87\n"))
                .ReadString("S", "Name", ""),
            "中文");
  // Plain bytes are taken as they are, which needs the literal stored in code page 936.
  EXPECT_EQ(TIniFile(dir_.Write("gb.ini", "[S]\nName=中文\n")).ReadString("S", "Name", ""), "中文");
  SetProcessCodePage(saved);
}

}  // namespace
}  // namespace qz
