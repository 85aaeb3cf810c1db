// erpshell in each interface language: a client installation of its own
// whose configuration names the interface code page (936, 950 or 437) over
// the GB sample database, with the shipped language files and the real
// translation library; the user's texts go in through the script as typed
// and set texts, and come out in the transcript and the report files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace qz {
namespace {

namespace fs = std::filesystem;

std::string U8(const char8_t* s) {
  return reinterpret_cast<const char*>(s);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TJourney {
  int exitCode = -1;
  std::string out, err;
};

class LanguageJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "erpshell_lang_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The embedded default's installation, with its own client folder in the
  // interface code page and the language files.
  void Install(const std::string& uiCodePage) {
    const fs::path client = dir_ / "client";
    fs::create_directories(client);
    fs::copy(QZ_LANG_SOURCE_DIR, client / "MultiLanguage",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const fs::path runClient = fs::path(QZ_RUN_REGISTRY).parent_path() / "client" / "QuorvaneC.ini";
    std::string ini = ReadFile(runClient);
    ini = std::regex_replace(ini, std::regex("UICodePage=[0-9]+"), "UICodePage=" + uiCodePage);
    std::ofstream(client / "QuorvaneC.ini", std::ios::binary) << ini;
    std::string reg = ReadFile(QZ_RUN_REGISTRY);
    reg = std::regex_replace(reg, std::regex("\"ClientPath\"=\"[^\"]*\""),
                             "\"ClientPath\"=\"" + client.string() + "/\"");
    std::ofstream(dir_ / "registry.reg", std::ios::binary) << reg;
  }

  // The script run by erpshell in that installation; the report files go to
  // reports/ and the jobs to jobs.db in the test's folder.
  TJourney Run(const std::string& uiCodePage, const std::string& script) {
    Install(uiCodePage);
    std::ofstream(dir_ / "run.txt", std::ios::binary) << script;
    std::vector<std::string> args = {QZ_ERPSHELL,
                                     "--plugin",
                                     QZ_PLUGIN_PATH,
                                     "--registry",
                                     (dir_ / "registry.reg").string(),
                                     "--script",
                                     (dir_ / "run.txt").string()};
    std::vector<std::string> env = {"QZ_JOBSERVER_DB=" + (dir_ / "jobs.db").string(), "QZ_CODEPAGE=936",
                                    "TMPDIR=" + dir_.string(),
                                    "QZ_REPORT_DIR=" + (dir_ / "reports").string()};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("QZ_", 0) != 0 && std::string(*e).rfind("TMPDIR=", 0) != 0) env.push_back(*e);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    TJourney r;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(dir_ / "out.txt");
    r.err = ReadFile(dir_ / "err.txt");
    return r;
  }

  // Every report file of a name the run left, read whole.
  std::vector<std::string> ReportFiles(const std::string& name) const {
    std::vector<std::string> out;
    if (!fs::exists(dir_ / "reports")) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "reports"))
      if (e.path().filename() == name) out.push_back(ReadFile(e.path()));
    return out;
  }

  // The names of the condition schemes the job server keeps.
  std::vector<std::string> SchemeNames() const {
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dir_ / "jobs.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT NCONDITION FROM CONSAVE ORDER BY NCONDITION", -1, &st, nullptr) ==
          SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
          names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return names;
  }

  fs::path dir_;
};

// The company's footer of the sample program (CMSMT, GB in the database).
const char8_t kFooter1[] = u8"青舟医药股份有限公司 质量管理部";
const char8_t kFooter2[] = u8"本表仅供内部质量管理使用";

// A traditional-Chinese user hands a job to the queue and runs a direct
// query: the footer the form loaded from the database, a footer line set
// and a sign-in line typed in Big5, all reach the report as the database's
// GB text, nothing replaced.
TEST_F(LanguageJourney, BigFiveQueuedJobAndDirectQueryPrintTheFooterIntact) {
  const TJourney r = Run(
      "950", std::string("set sp01/edBegin YP0002\nset sp01/edFinal YP0004\ntab tsOption2\nclick chkHTML\n") +
                 U8(u8"set edNote3 製表: 王小明\nfocus edSignIn3\ntype 養護主管:\npng ") +
                 (dir_ / "cht.png").string() + "\nanswer OK\nclick btnOk\nwait-jobs\n");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("wait-jobs 1 run\n"), std::string::npos) << r.out;
  // The web page (the queued job writes no report data: it asks for no designer or site).
  for (const char* name : {"KXVR24.html"}) {
    const std::vector<std::string> files = ReportFiles(name);
    ASSERT_EQ(files.size(), 1u) << name;
    for (const char8_t* line : {kFooter1, kFooter2, u8"制表: 王小明", u8"养护主管:", u8"质量管理员:"})
      EXPECT_NE(files[0].find(U8(line)), std::string::npos) << name << ": " << U8(line);
    EXPECT_EQ(files[0].find(U8(u8"？")), std::string::npos) << name << ": a character was lost";
  }

  // The PDF's text as pdftotext reads it.
  auto pdfTexts = [&] {
    std::vector<std::string> texts;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "reports")) {
      if (e.path().filename() != "KXVR24.pdf") continue;
      std::string in = e.path().string(), out = (dir_ / "pdf.txt").string();
      std::vector<char*> argv = {const_cast<char*>("pdftotext"), const_cast<char*>("-layout"), in.data(),
                                 out.data(), nullptr};
      pid_t pid = -1;
      int status = -1;
      if (posix_spawnp(&pid, "pdftotext", nullptr, nullptr, argv.data(), environ) == 0 &&
          waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        texts.push_back(ReadFile(out));
    }
    return texts;
  };
  std::vector<std::string> pdfs = pdfTexts();
  ASSERT_EQ(pdfs.size(), 1u) << "the queued job's PDF";
  for (const char8_t* line : {kFooter1, kFooter2, u8"养护主管:"})
    EXPECT_NE(pdfs[0].find(U8(line)), std::string::npos) << "PDF: " << U8(line);
  fs::remove_all(dir_ / "reports");
  const TJourney q =
      Run("950", "set sp01/edBegin YP0002\nset sp01/edFinal YP0004\nanswer OK\nclick btnQuery\nclose\n");
  ASSERT_EQ(q.exitCode, 0) << q.out << q.err;
  pdfs = pdfTexts();
  ASSERT_EQ(pdfs.size(), 1u) << "the direct query's PDF\n" << q.out;
  EXPECT_NE(pdfs[0].find(U8(kFooter1)), std::string::npos) << pdfs[0];
  EXPECT_NE(pdfs[0].find(U8(kFooter2)), std::string::npos) << pdfs[0];
}

// A scheme named in the save dialog in Big5 is kept under its GB name.
TEST_F(LanguageJourney, BigFiveSchemeNameIsStoredAsTyped) {
  const TJourney r =
      Run("950", U8(u8"set sp01/edBegin YP0001\ndialog-set edConName 養護方案\ndialog-click btnOk\n"
                    u8"click btnInsert\nclose\n"));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(SchemeNames(), std::vector<std::string>{U8(u8"养护方案")}) << r.out;
}

// The same user's round in each interface: a look at the three pages (the
// pictures kept in the build folder), a job handed to the queue, the job
// number's box. The transcript shows what the screen shows: English only in
// the English interface (but for the company's own name in the title), and
// never a replacement or undecodable character.
TEST_F(LanguageJourney, EachInterfaceShowsItsOwnTextsWhole) {
  const char* shots = std::getenv("QZ_BUILD_DIR");
  for (const char* ui : {"936", "950", "437"}) {
    SCOPED_TRACE(ui);
    const std::string png = shots ? std::string(shots) + "/language/journey_" + ui : (dir_ / ui).string();
    if (shots) fs::create_directories(std::string(shots) + "/language");
    const TJourney r = Run(ui, "png " + png + "_conditions.png\ntab tsOption2\npng " + png +
                                   "_system.png\nclick btnPeriod\npng " + png +
                                   "_periodic.png\nclick btnPeriod\nanswer OK\nclick btnOk\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> boxes;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("box ", 0) == 0 || line.rfind("modal ", 0) == 0) boxes.push_back(line);
    ASSERT_FALSE(boxes.empty()) << r.out;
    for (const std::string& line : boxes) {
      EXPECT_EQ(line.find(U8(u8"？")), std::string::npos) << line;
      EXPECT_EQ(line.find(U8(u8"\uFFFD")), std::string::npos) << line;
      // The title ends with the company's tag, which is the company's data;
      // the buttons and the text after it are the interface's.
      const size_t shown = line.find("\" [");
      const std::string texts = shown == std::string::npos ? line : line.substr(shown);
      const bool ascii = std::all_of(texts.begin(), texts.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      if (std::string(ui) == "437") {
        EXPECT_TRUE(ascii) << line;
      }
    }
    // The job number's box: its title as the frame shows it (the system's
    // GB, whatever the interface), its text in the interface's language.
    const struct {
      const char* ui;
      std::string box;
    } expected[] = {
        {"936", U8(u8"box information \"养护药品报表[青舟医药]\" [OK \"确定\"] \"报表请求已送出")},
        {"950", U8(u8"box information \"养护药品报表[青舟医药]\" [OK \"確定\"] \"報表請求已送出")},
        {"437", "\" [OK \"OK\"] \"The report request has been sent"},
    };
    for (const auto& e : expected) {
      if (e.ui == std::string(ui)) {
        EXPECT_NE(r.out.find(e.box), std::string::npos) << r.out;
      }
    }
    for (const char* page : {"_conditions.png", "_system.png", "_periodic.png"})
      EXPECT_EQ(ReadFile(png + page).substr(1, 3), "PNG") << page;
  }
}

// The forms, built from their descriptions, look exactly as their reference
// pictures in each interface, as a user opens them: the condition page (and
// a selection panel turned to its list), the system page, the recipients'
// picker, the scheme-save dialog and the periodic page with each cycle's
// controls (its start moved to a fixed day, so that its next runs are the
// same every day). With QZ_FORM_PICTURES naming a folder, the pictures made
// are kept there too (to renew a reference after a change meant to show).
TEST_F(LanguageJourney, EachFormLooksAsItsReferencePicture) {
  const fs::path refs =
      fs::path(std::getenv("QZ_TEST_DATA") ? std::getenv("QZ_TEST_DATA") : "tests/data") / "forms";
  const std::vector<std::string> pages = {"options",       "options-list",   "system",
                                          "notify",        "save",           "periodic-day",
                                          "periodic-week", "periodic-month", "periodic-hour"};
  for (const char* ui : {"936", "950", "437"}) {
    SCOPED_TRACE(ui);
    const std::string at = (dir_ / ui).string() + "-";
    const TJourney r =
        Run(ui, "png " + at + "options.png\nclick sp01/chkChoice\npng " + at +
                    "options-list.png\nclick sp01/chkChoice\ntab tsOption2\npng " + at +
                    "system.png\nclick chkNotify\nmodal Cancel\npng " + at +
                    "notify.png\nend\nclick btnNotify\nmodal Cancel\npng " + at +
                    "save.png\nend\nclick btnInsert\nclick btnPeriod\nset meStartDate 2099/01/05\n"
                    "click rdoEveryday\npng " +
                    at + "periodic-day.png\nclick rdoEveryWeek\npng " + at +
                    "periodic-week.png\nclick rdoEveryMonth\nclick rdomonth_2\npng " + at +
                    "periodic-month.png\nclick rbEveryHour\npng " + at + "periodic-hour.png\nclose\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const std::string& page : pages) {
      const std::string name = std::string(ui) + "-" + page + ".png";
      if (const char* keep = std::getenv("QZ_FORM_PICTURES"))
        fs::copy_file(at + page + ".png", fs::path(keep) / name, fs::copy_options::overwrite_existing);
      const std::string want = ReadFile(refs / name);
      EXPECT_FALSE(want.empty()) << name << ": no reference picture";
      EXPECT_TRUE(ReadFile(at + page + ".png") == want) << name << " differs from its reference picture";
    }
  }
}

}  // namespace
}  // namespace qz
