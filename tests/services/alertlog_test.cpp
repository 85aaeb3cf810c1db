/*
 * Tests the alert-log writers: which folder a log goes to (the registry's ClientPath, else its
 * ServerPath, else the user's XDG state folder; generator reports fall back to the temporary
 * folder), how the rotation letter forms the file name, and the timestamped line format. The
 * expected lines show that the fixture fixes the clock at 2004-03-05 13:14:15.678 unless a test
 * sets it again. AlertLog adds helpers for the install folder and the generator log, and
 * ReportExceptionTest empties the registry key, so its reports land in dir_ + "tmp/" and can be
 * compared line by line.
 */
#include "services/alertlog.h"

#include <gtest/gtest.h>

#include "platform/sys/system.h"
#include "services/services_fixture.h"

namespace qz::test {
namespace {

class AlertLog : public ServicesTest {
 protected:
  // The registry's install folder: dir_ + "inst/", written as Windows would.
  void UseInstallFolder(const char* value = "ClientPath") {
    // Writes a one-value registry entry; the value name defaults to ClientPath, and the folder
    // ends in a separator.
    WriteRegistry(std::string("\"") + value + "\"=\"" + dir_ + "inst/\"");
  }
  // The generator log's name carries only the date, with no library name and no rotation letter.
  std::string GeneratorLog() const { return dir_ + "tmp/Log/Alert_ZENTAGenerator_20040305.log"; }
  std::string GeneratorLines() const { return ReadFile(GeneratorLog()); }
};

// D rotates daily (yyyymmdd), M monthly (yyyymm) and Y yearly (yyyy); any other letter, including
// lowercase d or an empty one, falls back to daily, and a name containing a dot gets no ".log".
TEST_F(AlertLog, LineGoesIntoTheInstallFoldersLogByRotation) {
  UseInstallFolder();
  struct Case {
    const char* name;
    const char* rotation;
    const char* file;
  } cases[] = {
      {"libstrs", "D", "Alert_libstrs_20040305.log"},
      {"libstrs", "M", "Alert_libstrs_200403.log"},
      {"libstrs", "Y", "Alert_libstrs_2004.log"},
      {"libstrs", "d", "Alert_libstrs_20040305.log"},  // the letter is compared exactly
      {"libstrs", "", "Alert_libstrs_20040305.log"},
      {"my.txt", "D", "Alert_my.txt_20040305"},  // a "." in the name: no extension
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteAlertLog(c.name, "x", c.rotation)) << c.rotation;
    EXPECT_TRUE(FileExists(dir_ + "inst/Log/" + c.file)) << c.file;
  }
  // A line is the bracketed time with milliseconds after a colon, the text, then CRLF; the monthly
  // file holds one line because only one case writes to it.
  EXPECT_EQ(ReadFile(dir_ + "inst/Log/Alert_libstrs_200403.log"), "[2004/03/05 13:14:15:678] x\r\n");
}

// A folder without a trailing separator still gets "/Log" appended; the second write is appended
// to the same daily file, milliseconds are padded to three digits (5 gives 005), and text with %
// or non-ASCII bytes is written unchanged.
TEST_F(AlertLog, AppendsAndKeepsTextAsGiven) {
  WriteRegistry("\"ServerPath\"=\"" + dir_ + "inst\"");  // ClientPath absent: ServerPath
  ASSERT_TRUE(WriteAlertLog("libstrs", "LINE[2735] 100% 失败", "D"));
  SetFixedClock(EncodeDate(2004, 3, 5) + EncodeTime(23, 59, 59, 5));
  ASSERT_TRUE(WriteAlertLog("libstrs", "second", "D"));
  EXPECT_EQ(Show(ReadFile(dir_ + "inst/Log/Alert_libstrs_20040305.log")),
            Show("[2004/03/05 13:14:15:678] LINE[2735] 100% 失败\r\n[2004/03/05 23:59:59:005] second\r\n"));
}

// Backslashes become slashes and the trailing separator is kept, so the doubled slash before Log
// still reaches win/inst/Log.
TEST_F(AlertLog, BackslashFolderOfTheRegistryIsReadWithSlashes) {
  // The folder ends in a separator, so the path holds "//Log".
  WriteRegistry("\"ClientPath\"=\"" + dir_ + "win\\inst\\\\\"");  // "\\" escapes one
  EXPECT_EQ(GetInstallFolder(), dir_ + "win/inst/");
  ASSERT_TRUE(WriteAlertLog("libstrs", "x", "D"));
  EXPECT_TRUE(FileExists(dir_ + "win/inst/Log/Alert_libstrs_20040305.log"));
}

// With the key present but no folder value, both alert writers append to one file in the user's
// folder, nothing lands beside the host program, and the generator line carries seconds only.
TEST_F(AlertLog, WithoutInstallFolderAlertsGoToTheUsersStateFolderAndReportsToTemp) {
  WriteRegistry("\"ProfileType\"=\"0\"");
  EXPECT_EQ(GetInstallFolder(), GetUserLogFolder());
  EXPECT_EQ(GetGeneratorLogFolder(), dir_ + "tmp/");

  // The process id keeps concurrent runs from sharing a file in the real user folder.
  const std::string name = "qzsvc_test_" + std::to_string(getpid());
  const std::string kept = GetUserLogFolder() + "/Log/Alert_" + name + "_20040305.log";
  EXPECT_TRUE(WriteAlertLog(name, "a", "D"));
  EXPECT_TRUE(WriteLocalAlertLog(name, "b", "D"));
  EXPECT_EQ(ReadFile(kept), "[2004/03/05 13:14:15:678] a\r\n[2004/03/05 13:14:15:678] b\r\n");
  EXPECT_FALSE(FileExists(GetHostExeFolder() + "Log/Alert_" + name + "_20040305.log"));

  EXPECT_TRUE(WriteGeneratorLog("g"));
  EXPECT_EQ(GeneratorLines(), "[2004/03/05 13:14:15] g\r\n");
}

// The local writer uses the user's folder even when ClientPath is set.
TEST_F(AlertLog, LocalAlertLogIgnoresTheRegistry) {
  UseInstallFolder();
  const std::string name = "qzsvc_local_" + std::to_string(getpid());
  EXPECT_TRUE(WriteLocalAlertLog(name, "b", "Y"));
  EXPECT_FALSE(FileExists(dir_ + "inst/Log/Alert_" + name + "_2004.log"));
  EXPECT_TRUE(FileExists(GetUserLogFolder() + "/Log/Alert_" + name + "_2004.log"));
}

// The user's folder as the XDG convention finds it; without one, nothing is
// written anywhere (not beside the programs, not at the root).
TEST_F(AlertLog, TheUsersLogFolderOrNone) {
  // Saves the environment so that the end of the test can restore it.
  const std::string state = std::getenv("XDG_STATE_HOME"),
                    home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // An absolute XDG_STATE_HOME gives itself plus "/qz"; a relative one is ignored in favour of
  // HOME plus "/.local/state/qz"; a relative, missing or empty HOME then gives "".
  struct Case {
    const char* state;
    const char* home;
    std::string folder;
  } cases[] = {
      {"/srv/state", "/home/u", "/srv/state/qz"},
      {"relative/ignored", "/home/u", "/home/u/.local/state/qz"},
      {nullptr, "/home/u", "/home/u/.local/state/qz"},
      {nullptr, "relative", ""},
      {nullptr, nullptr, ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    c.state ? setenv("XDG_STATE_HOME", c.state, 1) : unsetenv("XDG_STATE_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(GetUserLogFolder(), c.folder) << (c.state ? c.state : "-") << " " << (c.home ? c.home : "-");
  }
  // No folder of the user's and none in the registry.
  unsetenv("XDG_STATE_HOME");
  unsetenv("HOME");
  const std::string name = "qzsvc_none_" + std::to_string(getpid());
  // With no folder at all, both writers answer false and create no file, neither beside the
  // program nor under the root.
  EXPECT_FALSE(WriteAlertLog(name, "a", "D"));
  EXPECT_FALSE(WriteLocalAlertLog(name, "b", "D"));
  EXPECT_FALSE(FileExists(GetHostExeFolder() + "Log/Alert_" + name + "_20040305.log"));
  EXPECT_FALSE(FileExists("/Log/Alert_" + name + "_20040305.log"));
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  home.empty() ? unsetenv("HOME") : setenv("HOME", home.c_str(), 1);
}

// Without a registry file the answer is "/tmp" with no trailing slash, while ServerPath alone is
// enough to move generator logs to the install folder.
TEST_F(AlertLog, GeneratorFolderWithoutTheKeyOrTempFolderIsTmp) {
  EXPECT_EQ(GetGeneratorLogFolder(), "/tmp");  // no registry file at all
  UseInstallFolder("ServerPath");
  EXPECT_EQ(GetGeneratorLogFolder(), dir_ + "inst/");
}

// A plain file where the Log folder should be makes each writer answer false; ReportException with
// a null exception returns normally.
TEST_F(AlertLog, WriteFailureAnswersFalse) {
  UseInstallFolder();
  WriteFile("inst/Log", "a file where the folder should be");
  EXPECT_FALSE(WriteAlertLog("libstrs", "x", "D"));
  WriteFile("tmp/Log", "a file where the folder should be");
  WriteRegistry("");
  EXPECT_FALSE(WriteGeneratorLog("x"));
  ReportException(nullptr, "place", "message");  // nothing escapes
}

class ReportExceptionTest : public AlertLog {
 protected:
  void SetUp() override {
    AlertLog::SetUp();
    WriteRegistry("");  // the key without folders: reports go to the temp folder
  }
  // Builds the expected generator lines, each with the seconds-only timestamp and CRLF.
  static std::string Lines(std::initializer_list<std::string> texts) {
    std::string out;
    for (const auto& t : texts) out += "[2004/03/05 13:14:15] " + t + "\r\n";
    return out;
  }
  const std::string dashes = std::string(34, '-');
};

// A place and message of only blanks write just the header, 68 dashes with nothing between the
// halves.
TEST_F(ReportExceptionTest, HeaderAlone) {
  ReportException(nullptr, " \t", "  ");
  EXPECT_EQ(GeneratorLines(), Lines({dashes + dashes}));
}

// Each case starts from a removed log, then expects the header naming the place, a fixed label
// line, one numbered detail line per item, the item count, and the programmer message with its
// spaces kept. EDBEngineError lists each item with a two-digit index, so an empty list gives count
// 0; EOSError is labelled EWin32Error; other exceptions give their class name and a single
// message, with "%s %d" written literally.
TEST_F(ReportExceptionTest, DetailsByKindOfException) {
  struct Case {
    std::shared_ptr<std::exception> error;
    std::vector<std::string> details;
  } cases[] = {
      {std::make_shared<EDBEngineError>("db",
                                        std::vector<EDBEngineError::Item>{{8, "first"}, {-3, "50% done"}}),
       {"EDBEngineError Error 01: Code: 8, Message: first",
        "EDBEngineError Error 02: Code: -3, Message: 50% done"}},
      {std::make_shared<EDBEngineError>("db", std::vector<EDBEngineError::Item>{}), {}},
      {std::make_shared<EOSError>("Access denied", 5),
       {"EWin32Error Error 01: Code: 5, Message: Access denied"}},
      {std::make_shared<EInOutError>("Disk full", 112),
       {"EInOutError Error 01: Code: 112, Message: Disk full"}},
      {std::make_shared<std::runtime_error>("bad %s %d"),
       {"Exception is runtime_error\r\nMessage 01: bad %s %d"}},
      {std::make_shared<EConvertError>("not a date"),
       {"Exception is EConvertError\r\nMessage 01: not a date"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(GeneratorLog());
    ReportException(c.error.get(), "Place", " keep  ");
    std::string want = Lines({dashes + " on Place " + dashes, "讯息信息:"});
    for (const auto& d : c.details) want += Lines({d});
    want += Lines({"ErrorMessage Count: " + std::to_string(c.details.size()), "Programer Message:  keep  "});
    EXPECT_EQ(Show(GeneratorLines()), Show(want)) << c.error->what();
  }
}

}  // namespace
}  // namespace qz::test
