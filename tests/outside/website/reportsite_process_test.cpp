// reportsite as an administrator runs it: settings from a file, checked
// before it starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jobmonitor_fixture.h"
#include "outside/httpget.h"

// `posix_spawn` is passed this process's environment, so variables set with `setenv` reach the
// spawned site.
extern "C" char** environ;

namespace qz {
namespace {

using test::Figure;
using test::Get;

// Each test gets its own temporary folder; TearDown stops any process still running before the
// folder is removed.
class ReportSiteProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` replaces `XXXXXX` in the buffer in place and creates the folder; it returns null
    // on failure.
    std::string templ = std::filesystem::temp_directory_path().string() + "/qz_reportsite_XXXXXX";
    ASSERT_TRUE(mkdtemp(templ.data()));
    dir_ = templ;
  }
  void TearDown() override {
    Stop();
    std::filesystem::remove_all(dir_);
  }
  // Starts reportsite; its standard output is read line by line.
  void Start(const std::vector<std::string>& args) {
    // `posix_spawn` does not search PATH, so the program must be named by its path.
    std::vector<std::string> all = {QZ_REPORTSITE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // `argv` points into the strings of `all`, so `all` must outlive the spawn.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and standard error both go to the pipe. The read end is closed in the child.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that reading sees end of file once the child exits.
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  std::string Line() {
    char buf[4096];
    // Empty on end of file, on a read error, or when nothing was started. `fgets` keeps the
    // newline, so a blank line is `"\n"`; lines longer than 4095 bytes come back in pieces.
    return out_ && fgets(buf, sizeof buf, out_) ? std::string(buf) : std::string();
  }
  // The number after prefix in the first line that begins with it; 0 when none.
  int NumberAfter(const std::string& prefix) {
    // This blocks while the running site prints nothing. It gives up with 0 only when the output
    // ends.
    for (std::string l = Line(); !l.empty(); l = Line())
      if (l.rfind(prefix, 0) == 0) return std::atoi(l.c_str() + prefix.size());
    return 0;
  }
  int Stop() {
    int status = 0;
    if (pid_ > 0) {
      // SIGTERM asks the site to stop; waiting collects its exit status.
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (out_) fclose(out_);
    out_ = nullptr;
    // A site killed by a signal gives -1. When no process ran, status stays 0, which reads as exit
    // code 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

TEST_F(ReportSiteProcess, TakesItsSettingsFromAFile) {
  const std::string conf = dir_ + "/reportsite.conf";
  // `port = 0` lets the system pick a port; the site prints the one it got.
  std::ofstream(conf) << "# the site\nbind = 127.0.0.1\nport = 0\nreports = " << dir_ << "/reports\n"
                      << "key-file = " << dir_ << "/report.key\n";
  Start({"--config", conf});
  const int site = NumberAfter("reportsite: listening on http://127.0.0.1:");
  ASSERT_GT(site, 0);
  EXPECT_EQ(Get(site, "/nothing/here").status, 404);
  // The key file is created at the path the settings give.
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/report.key")) << "the key file the settings name";
  EXPECT_EQ(Stop(), 0);
}

// As the service runs: the job monitor in front of a job server, its
// figures scraped, its events one a line with no password in them.
TEST_F(ReportSiteProcess, LogsItsEventsAndCountsItsRequestsWithoutSecrets) {
  // Set in this process before the store hashes the password, and passed on to the spawned site
  // through `environ`.
  setenv("QZ_PWHASH_OPSLIMIT", "1", 1);
  setenv("QZ_PWHASH_MEMLIMIT", "8192", 1);
  auto store = std::make_shared<TJobStore>(dir_ + "/jobs.db");
  store->SetPassword("ZHANGWEI", test::kZhangPassword);
  TJobServerOptions options;
  options.port = 0;
  // The job server also listens on a port the system picks; `Port()` gives it after `Start`.
  std::unique_ptr<TDispatchServer> jobServer = MakeJobDispatchServer(store, nullptr, options);
  jobServer->Start();
  std::filesystem::create_directories(dir_ + "/reports");
  Start({"--reports", dir_ + "/reports", "--key-file", dir_ + "/report.key", "--job-server",
         "127.0.0.1:" + std::to_string(jobServer->Port()), "--log-file", dir_ + "/site.log"});
  const int site = NumberAfter("reportsite: listening on http://127.0.0.1:");
  ASSERT_GT(site, 0);
  EXPECT_EQ(Get(site, "/health").status, 200);
  const std::string before = Get(site, "/metrics").body;
  test::TCookieClient c(site);
  EXPECT_EQ(c.LogIn("ZHANGWEI", "wrong-guess").status, 401);
  EXPECT_EQ(c.LogIn("ZHANGWEI", test::kZhangPassword).status, 303);
  EXPECT_EQ(c.Get("/jobs").status, 200);
  const std::string after = Get(site, "/metrics").body;
  EXPECT_EQ(Figure(after, "qz_reportsite_logins_failed_total"), 1) << after;
  EXPECT_EQ(Figure(after, "qz_reportsite_requests_total{code=\"303\"}"), 1);
  EXPECT_GE(Figure(after, "qz_reportsite_requests_total{code=\"200\"}"),
            Figure(before, "qz_reportsite_requests_total{code=\"200\"}") + 3);
  // The `+Inf` bucket counts every timed request, so it must grow.
  EXPECT_GT(Figure(after, "qz_reportsite_request_duration_seconds_bucket{le=\"+Inf\"}"),
            Figure(before, "qz_reportsite_request_duration_seconds_bucket{le=\"+Inf\"}"));
  // The site is stopped before the log is read, so the `stopped` event is already written.
  EXPECT_EQ(Stop(), 0);
  jobServer->Stop();

  std::ifstream in(dir_ + "/site.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The `started` line is matched up to `port=`, whatever port was picked. The lines ending in
  // `\n` must have no further fields.
  for (const char* line : {"level=info program=reportsite event=started address=127.0.0.1 port=",
                           "level=warning program=reportsite event=login-failed user=ZHANGWEI peer=127.0.0.1",
                           "level=info program=reportsite event=login user=ZHANGWEI peer=127.0.0.1\n",
                           "level=info program=reportsite event=stopped\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // Neither the wrong password, nor any text containing `secret`, nor the session cookie value may
  // appear in the log.
  EXPECT_EQ(log.find("wrong-guess"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_EQ(log.find(c.cookies_["qz_jobs"]), std::string::npos) << "nor the session";
}

TEST_F(ReportSiteProcess, CheckConfigSaysWhatIsWrongAndWhere) {
  const std::string conf = dir_ + "/reportsite.conf";
  const struct {
    std::string text;
    int status;
    std::string output;
  } cases[] = {
      {"port = 8088\nreports = /var/lib/qz/reports\n", 0,
       "reportsite: the settings of " + conf + " are good"},
      {"port = 8088\nport = http\n", 2,
       conf + ":2: option --port needs a number from 0 to 65535, not 'http'"},
      {"bind = 127.0.0.1\nlisten = 0.0.0.0\n", 2, conf + ":2: unknown key 'listen'"},
  };
  for (const auto& c : cases) {
    std::ofstream(conf) << c.text;
    // With `--check-config` the site exits by itself, so the output is read to its end and the
    // process is reaped here rather than by Stop.
    Start({"--config", conf, "--check-config"});
    std::string output;
    for (std::string l = Line(); !l.empty(); l = Line()) output += l;
    int status = 0;
    waitpid(pid_, &status, 0);
    // Clearing `pid_` keeps TearDown's Stop from signalling and waiting on a process already
    // reaped.
    pid_ = -1;
    // Good settings exit 0. A bad value or an unknown key exits 2, with a message naming the file
    // and line, such as `:2:`.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << c.text << output;
    EXPECT_NE(output.find(c.output), std::string::npos) << c.text << output;
  }
}

}  // namespace
}  // namespace qz
