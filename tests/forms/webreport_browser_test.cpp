// The web report seen in a real browser: the form's web action makes the
// report in process with the real server-side library, checks the web
// report site (started here on loopback) and opens its page; headless
// Chromium loads that page, which must show the report's rows in Chinese,
// and keeps a screenshot in the build folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "controls/selectpnl.h"
#include "platform/net/webobjects.h"
#include "platform/ui/buttons.h"
#include "report_fixture.h"

// Declared here so the spawned children get the test's own environment, including PATH and the QZ_
// variables that SetUp sets.
extern char** environ;

namespace qz::test {
namespace {

#if defined(QZ_REPORTSITE_PATH) && defined(QZ_SERVERLIB_MODULE)

// Runs argv (no shell) and answers its standard output; the exit status in *status.
std::string Output(const std::vector<std::string>& argv, int* status) {
  // The child's standard output becomes the pipe's write end, its standard error goes to /dev/null
  // so only standard output is answered, and the child closes its copy of the read end.
  int fds[2];
  // Without a pipe nothing is run and an empty string is answered.
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  // posix_spawnp takes non-const pointers; the strings in argv outlive the call, so borrowing
  // their buffers holds.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or read at the loop below would never see end-of-file
  // while that writer stays open.
  close(fds[1]);
  std::string out;
  char buf[4096];
  // Reads until end-of-file or an error, and reads nothing when the spawn failed.
  for (ssize_t n; rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(fds[0]);
  *status = -1;
  // When the spawn failed, *status stays -1; otherwise it receives the raw wait status that
  // callers test with WIFEXITED and WEXITSTATUS.
  if (rc == 0) waitpid(pid, status, 0);
  return out;
}

// Answers the first executable name in a PATH entry, or an empty string. For PATH "/a:/b": at=0,
// end=2 tries "/a/name", then at=3, end=5 tries "/b/name", then at=6 is past the size 5 and the
// loop ends.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= p.size();) {
    const size_t end = p.find(':', at) == std::string::npos ? p.size() : p.find(':', at);
    std::string f = p.substr(at, end - at) + "/" + name;
    if (access(f.c_str(), X_OK) == 0) return f;
    at = end + 1;
  }
  return "";
}

// The fixture points the form at a folder holding the built server library, starts the report
// site, and swaps the browser class for one that only records the address, so that Chromium can
// load that address instead.
class WebReportBrowserTest : public ReportFormTest {
 protected:
  void SetUp() override {
    ReportFormTest::SetUp();
    // Both the client path and the server path name the test folder.
    WriteFile("registry.reg",
              "[HKEY_LOCAL_MACHINE\\Software\\KRN\\Quorvane]\n\"ClientPath\"=\"" + dir_ +
                  "\"\n\"ServerPath\"=\"" + dir_ +
                  "\"\n[HKEY_LOCAL_MACHINE\\Software\\WBLT\\Mirelbrook]\n\"GoAhead\"=\"0\"\n");
    WriteFile("QuorvaneS.ini", "[WorkDLLPath]\nA=libs\n");
    std::filesystem::create_directories(dir_ + "libs");
    // The built library goes under libs, the work library folder that the ini names, as
    // KXVR24S.so.
    std::filesystem::copy_file(QZ_SERVERLIB_MODULE, dir_ + "libs/KXVR24S.so");
    // These variables are set before StartSite, so the site process inherits them through environ
    // along with the key file.
    setenv("QZ_ERP_DB", QZ_SAMPLE_DB, 1);
    setenv("QZ_REPORT_DIR", (dir_ + "reports").c_str(), 1);
    setenv("QZ_SERVERLIB_DB", (dir_ + "runs.db").c_str(), 1);
    // The key the job server signs the address with and the site checks it with.
    setenv("QZ_REPORT_KEY_FILE", (dir_ + "report.key").c_str(), 1);
    StartSite();
    // Properties take and ignore any value; Navigate only records its first argument.
    RegisterClassFactory("InternetExplorer.Application", [this] {
      auto browser = std::make_shared<TAutoObject>("InternetExplorer.Application");
      for (const char* p : {"Visible", "left", "top", "height", "width", "menubar", "addressbar", "toolbar"})
        browser->AddProperty(
            p, [] { return Variant(); }, [](const Variant&) {});
      browser->AddMethod("Navigate", [this](std::vector<DispArg>& args) {
        navigated.push_back(args.at(0).Get().AsString());
        return Variant();
      });
      return browser;
    });
  }
  void TearDown() override {
    // site_ stays 0 when the site was never spawned, so no process gets killed.
    if (site_ > 0) {
      kill(site_, SIGTERM);
      waitpid(site_, nullptr, 0);
    }
    RegisterWebClasses();
    // Removed so later tests in the process do not see this test's database, folders or key.
    for (const char* v : {"QZ_ERP_DB", "QZ_REPORT_DIR", "QZ_SERVERLIB_DB", "QZ_REPORT_KEY_FILE"}) unsetenv(v);
    ReportFormTest::TearDown();
  }
  // The site on a free loopback port; its first line names the port.
  void StartSite() {
    // Reads the site's standard output one byte at a time, stopping at the first newline, and
    // keeps the address that this line names.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string reports = dir_ + "reports";
    const char* argv[] = {QZ_REPORTSITE_PATH, "--reports", reports.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&site_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Without this close, a site that exits before writing a line would leave read blocked instead
    // of answering 0.
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    const size_t at = line.find("http://");
    ASSERT_NE(at, std::string::npos) << "the site did not start: " << line;
    site = line.substr(at);
  }

  // site_ is the site's process id; site is its base address; navigated holds each address that
  // Navigate received.
  pid_t site_ = 0;
  std::string site;
  std::vector<std::string> navigated;
};

TEST_F(WebReportBrowserTest, TheWebActionOpensAPageChromiumShowsWithTheRows) {
  // Gives the form the site's address as its web report site.
  Record("CMSMA/02/", {site});
  auto* form = NewForm<TfrmKXVR24>();
  form->sp03->edBegin->SetText("2026/01/01");
  form->sp03->edFinal->SetText("2026/12/31");
  form->btnWebDesign->Click();
  // On failure, shows the form's message log and the first box's text.
  ASSERT_EQ(navigated.size(), 1u) << Utf8(form->Messages().TextLog())
                                  << (BoxTexts().empty() ? "" : Utf8(BoxTexts()[0]));
  EXPECT_TRUE(driver.Boxes().empty()) << Utf8(BoxTexts()[0]);
  const std::string address = navigated[0];
  // rfind with position 0 is a prefix test.
  EXPECT_EQ(address.rfind(site + "/Server/ReportView.aspx?UserID=U1&", 0), 0u) << address;

  const std::string chromium = FindOnPath("chromium");
  if (chromium.empty())
    GTEST_SKIP()
        << "chromium is not installed (scripts/setup.sh installs it): the page was not loaded in a browser";
  const std::string profile = dir_ + "chromium";
  // A profile inside the test folder keeps runs from sharing browser state.
  const std::vector<std::string> common = {chromium,        "--headless",     "--no-sandbox",
                                           "--disable-gpu", "--no-first-run", "--user-data-dir=" + profile};
  int status = 0;
  std::vector<std::string> dump = common;
  dump.push_back("--dump-dom");
  dump.push_back(address);
  // --dump-dom prints the loaded page's DOM to standard output, which Output captures.
  const std::string dom = Output(dump, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "chromium --dump-dom failed";
  // Utf8 turns the GB literals into UTF-8, which is how the page holds them.
  EXPECT_NE(dom.find(Utf8("养护药品报表")), std::string::npos) << dom.substr(0, 2000);
  EXPECT_NE(dom.find("<th><a"), std::string::npos);
  EXPECT_NE(dom.find(Utf8("阿莫西林胶囊")), std::string::npos) << "the first item's rows, in Chinese";
  EXPECT_NE(dom.find("id=\"pagerbottom\""), std::string::npos);

  const std::string shot = std::string(QZ_SCREENSHOT_DIR) + "/webreport.png";
  // Removed first, so that the file existing afterwards proves this run wrote it.
  std::filesystem::remove(shot);
  std::vector<std::string> picture = common;
  picture.push_back("--screenshot=" + shot);
  picture.push_back("--window-size=1024,960");
  picture.push_back(address);
  // The exit status is not checked; the file's existence and size are.
  Output(picture, &status);
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 10000u) << "a page with a table, not an empty picture";
}

#endif

}  // namespace
}  // namespace qz::test
