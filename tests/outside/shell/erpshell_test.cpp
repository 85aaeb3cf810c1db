// erpshell as a program: exit codes and errors of its command line, and one
// whole run against the real report plug-in on the embedded default.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef QZ_HAVE_JOBSERVER
#include "jobserver/dmprinttally.h"
#include "jobserver/jobserverdaemon.h"
#include "outside/jobserver/jobserver_testutil.h"
#include "platform/net/test_cert.h"
#endif
#include "support/closed_port.h"

// The test process's own environment; Run copies it to each child after dropping the variables it
// sets itself.
extern char** environ;

namespace qz {
namespace {

namespace fs = std::filesystem;

// One finished erpshell run. exitCode stays -1 only when the child could not be started; err then
// holds a fixed message and out stays empty.
struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

// Each test gets a fresh folder from SetUp, removed in TearDown. Run puts the child's standard
// output and error, the job database and TMPDIR in that folder, so a test sees only its own files
// and runs.
class ShellRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable string
    // passed by data(). If it fails, the ASSERT ends SetUp and the test body is skipped.
    std::string pattern = (fs::temp_directory_path() / "erpshell_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps remove_all from throwing, so a folder a child left behind
    // cannot fail the test at teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Every name a test uses resolves inside its own temporary folder; a name with a slash such as
  // "client/x" goes into a subfolder that must already exist.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void WriteFile(const std::string& name, const std::string& text) const {
    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before the next Run reads it.
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  // Reads the whole file as bytes; a file that is missing or cannot be opened gives an empty
  // string.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs erpshell with its output in files of the temporary folder; the job
  // server keeps its jobs there too.
  RunResult Run(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {}) const {
    // args is taken by value, so putting the build's erpshell path in front as argv[0] leaves the
    // caller's vector unchanged.
    args.insert(args.begin(), QZ_ERPSHELL);
    std::vector<char*> argv;
    // The pointers point into args and env, which live until posix_spawn returns; both lists need
    // the trailing null.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // These come first, then the caller's extraEnv. Any QZ_ or TMPDIR variable of the test process
    // is dropped below, so the child's settings come only from these two lists.
    std::vector<std::string> env = {"QZ_JOBSERVER_DB=" + Path("jobs.db"), "QZ_CODEPAGE=936",
                                    "TMPDIR=" + dir_.string()};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // rfind(prefix, 0) == 0 is a starts-with test: "QZ_PLUGIN=x" and "TMPDIR=/tmp" are left out,
    // while "PATH=..." and "HOME=..." pass through.
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("QZ_", 0) != 0 && std::string(*e).rfind("TMPDIR=", 0) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Standard input comes from /dev/null, so a read sees end of file at once instead of waiting.
    // Both output files are truncated, so each Run replaces what the previous one wrote.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, Path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    RunResult r;
    // posix_spawn, unlike posix_spawnp, takes argv[0] as a path and does not search PATH. A
    // nonzero rc means no child exists to wait for.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      r.err = "cannot start erpshell";
      return r;
    }
    int status = 0;
    // waitpid has no time limit, so a shell that never ends holds up the test.
    waitpid(pid, &status, 0);
    // The exit code is reported the way a shell reports it: a normal exit gives its status, and a
    // signal gives 128 plus its number, so SIGSEGV (11) gives 139.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Both files are read only after the child has ended, so they hold everything it wrote.
    r.out = ReadFile(Path("out.txt"));
    r.err = ReadFile(Path("err.txt"));
    return r;
  }

  fs::path dir_;
};

// Exit codes are 0 for --help and 2 for usage errors. The checks in this test expect 2 even though
// the plug-in does not exist, although a missing plug-in alone gives 1 in the next test.
TEST_F(ShellRun, HelpAndUsageErrors) {
  RunResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: erpshell --plugin PATH"), std::string::npos);

  RunResult none = Run({});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "erpshell: no plug-in given (--plugin PATH)\nTry 'erpshell --help'.\n");

  // A bad script is refused before anything is loaded.
  WriteFile("bad.txt", "show\nclick\n");
  // The script's second line, "click", has no component name; the message names the script file
  // and its line, here 2.
  RunResult bad = Run({"--plugin", Path("missing.so"), "--script", Path("bad.txt")});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("bad.txt:2: click: missing component name"), std::string::npos) << bad.err;

  // A script that cannot be read is still a usage error, checked before the missing plug-in.
  RunResult noScript = Run({"--plugin", Path("missing.so"), "--script", Path("absent.txt")});
  EXPECT_EQ(noScript.exitCode, 2);
  EXPECT_NE(noScript.err.find("cannot read script"), std::string::npos) << noScript.err;

  // The same holds for a registry file that is not there.
  RunResult noRegistry = Run({"--plugin", Path("missing.so"), "--registry", Path("absent.reg")});
  EXPECT_EQ(noRegistry.exitCode, 2);
  EXPECT_NE(noRegistry.err.find("registry file"), std::string::npos) << noRegistry.err;
}

// Status 1 separates plug-in failures from usage errors (2). A missing file and a file that exists
// but is no loadable library give different messages.
TEST_F(ShellRun, APluginThatDoesNotLoadIsAPluginFailure) {
  RunResult missing = Run({"--plugin", Path("missing.so")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("plug-in '" + Path("missing.so") + "' not found"), std::string::npos)
      << missing.err;

  WriteFile("garbage.so", "not a library");
  RunResult garbage = Run({"--plugin", Path("garbage.so")});
  EXPECT_EQ(garbage.exitCode, 1);
  EXPECT_NE(garbage.err.find("cannot load plug-in"), std::string::npos) << garbage.err;
}

// Lines of the output that start with a prefix, in order.
[[maybe_unused]] std::vector<std::string> LinesStarting(const std::string& out, const std::string& prefix) {
  // [[maybe_unused]] prevents an unused-function warning when the #if blocks compile out every
  // caller.
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

#ifdef QZ_PLUGIN_PATH
using test::ClosedPort;
#endif

TEST_F(ShellRun, RunsTheReportShowsItAndClosesIt) {
#ifndef QZ_PLUGIN_PATH
  GTEST_SKIP() << "the report plug-in KXVR24C is not built";
#else
  // Commands are one per line; the png command writes a picture to the path given on its line,
  // separately from --png.
  WriteFile("run.txt",
            "# the user looks, then closes the form\ninfo\nlogs\npng " + Path("later.png") + "\nclose\n");
  RunResult r = Run({"--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY, "--script", Path("run.txt"),
                     "--png", Path("form.png")});
  // In process: the job server is made by its class name, no socket.
  EXPECT_NE(r.out.find("codelog \"\"\ntextlog \"\"\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> notes = LinesStarting(r.out, "notify ");
  // No other lines may start with "notify ", and these four must appear in this order.
  std::vector<std::string> expected = {"notify 256 created", "notify 272 shown", "notify 288 hidden",
                                       "notify 304 destroyed"};
  EXPECT_EQ(notes, expected) << r.out << r.err;
  EXPECT_NE(r.out.find("execute 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("info 0 [\"ADMIN\", \"QZ01\", \"KXVR24\""), std::string::npos) << r.out;
  // Closed without submitting: the result follows the destroy notification.
  EXPECT_NE(r.out.find("notify 304 destroyed\nResultCode "), std::string::npos) << r.out;
  // Exactly one ResultData line, because the run ends once.
  EXPECT_EQ(LinesStarting(r.out, "ResultData ").size(), 1u) << r.out;
  // Bytes 1 to 3 of a PNG file's signature are the letters "PNG"; this checks both the --png
  // picture and the one from the script.
  for (const char* png : {"form.png", "later.png"}) EXPECT_EQ(ReadFile(Path(png)).substr(1, 3), "PNG") << png;
#endif
}

TEST_F(ShellRun, ASchemeSavedThroughTheDialogAndThePeriodicPreview) {
#ifndef QZ_PLUGIN_PATH
  GTEST_SKIP() << "the report plug-in KXVR24C is not built";
#else
  // The second line sets a field of the dialog that the first commands open. The name given to it
  // is only text to type.
  WriteFile("run.txt",
            "set sp01/edBegin YP0001\n"
            "dialog-set edConName 月初\ndialog-click btnOk\nclick btnInsert\n"
            "click btnPeriod\nclick rdoEveryMonth\npreview\nclose\n");
  RunResult r = Run({"--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY, "--script", Path("run.txt")});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("modal TfrmGeneCondition "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("-> OK\n"), std::string::npos) << r.out;
  const std::vector<std::string> runs = LinesStarting(r.out, "preview ");
  // ASSERT because the loop below only means something with exactly five lines.
  ASSERT_EQ(runs.size(), 5u) << r.out;
  // Monthly on the 1st at 00:00: five first days in a row.
  for (const std::string& line : runs) EXPECT_NE(line.find("-01 00:00"), std::string::npos) << line;
  // A dialog step for a form that is not there stops the script.
  WriteFile("bad.txt", "dialog-click\n");
  // Exit 2, the same code as the script errors in HelpAndUsageErrors.
  EXPECT_EQ(
      Run({"--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY, "--script", Path("bad.txt")}).exitCode,
      2);
#endif
}

TEST_F(ShellRun, AServerThatRefusesStopsTheStartWithItsCode) {
#ifndef QZ_PLUGIN_PATH
  GTEST_SKIP() << "the report plug-in KXVR24C is not built";
#else
  // ClosedPort supplies the port; this test expects the connection to be refused there.
  RunResult r = Run({"--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY, "--server",
                     "localhost:" + std::to_string(ClosedPort())});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  // The output's very first line names the server the shell uses.
  EXPECT_EQ(r.out.rfind("server localhost:", 0), 0u) << r.out;
  EXPECT_EQ(LinesStarting(r.out, "box error ").size(), 1u) << r.out;
  std::vector<std::string> codes = LinesStarting(r.out, "codelog ");
  ASSERT_EQ(codes.size(), 1u) << r.out;
  // A single codelog line carrying the error code the form logged for the refused start.
  EXPECT_NE(codes[0].find("E;000006; \""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("notify 304 destroyed"), std::string::npos) << r.out;
  // The form's Execute answered -1, and the shell reports this on standard error.
  EXPECT_NE(r.err.find("Execute answered -1"), std::string::npos) << r.err;
#endif
}

// Shells whose form cannot connect end with status 1 every time, whatever
// the start left running when the process ends: a server that refuses and
// an installation that names no server, in turn. QZ_TEST_FAILED_SHELLS
// asks for more runs than the usual few dozen (scripts/failed_shells.sh
// runs a thousand).
TEST_F(ShellRun, ShellsWhoseFormCannotConnectAllEndWithStatusOne) {
#ifndef QZ_PLUGIN_PATH
  GTEST_SKIP() << "the report plug-in KXVR24C is not built";
#else
  fs::create_directories(dir_ / "client");
  // ComputerName is empty, so this installation names no server.
  WriteFile("client/QuorvaneC.ini",
            "[CodePage]\nUICodePage=936\nDBCodePage=936\n[Server Information]\n"
            "ComputerName=\nServerPort=211\nSupportCallBack=0\n");
  // The registry file points the client path at the folder written above; the trailing slash is
  // part of the written value.
  WriteFile("empty.reg", "[HKEY_LOCAL_MACHINE\\Software\\KRN\\Quorvane]\n\"ClientPath\"=\"" +
                             Path("client/") + "\"\n\"ProfileType\"=\"0\"\n");
  const char* asked = std::getenv("QZ_TEST_FAILED_SHELLS");
  // At least 2, so each kind of start runs at least once: "1" or text that atoi reads as 0 both
  // give 2, and an unset variable gives 40.
  const int runs = asked ? std::max(2, std::atoi(asked)) : 40;
  for (int i = 0; i < runs; ++i) {
    // Odd runs use the installation with no server, and even runs use the refusing port.
    RunResult r = i % 2 ? Run({"--plugin", QZ_PLUGIN_PATH, "--registry", Path("empty.reg")})
                        : Run({"--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY, "--server",
                               "localhost:" + std::to_string(ClosedPort())});
    // ASSERT stops at the first failing run; the message gives its index and which kind it was.
    ASSERT_EQ(r.exitCode, 1) << "run " << i << (i % 2 ? " (no server named)" : " (refused)") << "\n"
                             << r.out << r.err;
    ASSERT_NE(r.err.find("Execute answered -1"), std::string::npos) << "run " << i << "\n" << r.err;
  }
#endif
}

// Freeing the form is the controller's own call, so a failure there is
// reported (status 1) instead of ending the process from the destructor.
TEST_F(ShellRun, AFormThatCannotBeFreedIsReported) {
  // The shell still reached execute 0. The failure comes from freeing the form, and it ends the
  // run with status 1 and a message on standard error.
  RunResult r = Run({"--plugin", QZ_THROWING_PLUGIN});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("execute 0"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("erpshell: freeing the form: the form would not go"), std::string::npos) << r.err;
}

TEST_F(ShellRun, ConnectsToTheJobServerOverTheSocket) {
#if !defined(QZ_PLUGIN_PATH) || !defined(QZ_HAVE_JOBSERVER)
  GTEST_SKIP() << "the report plug-in or the job server is not built";
#else
  // Port 0 lets the system choose a free port, which Port() reads back after Start.
  auto store = std::make_shared<TJobStore>(Path("daemon.db"));
  TDispatchServer server(MakeJobServerFactory(store));
  server.SetAddress("127.0.0.1");
  server.SetPort(0);
  server.Start();
  WriteFile("run.txt", "logs\nclose\n");
  // "localhost", not "127.0.0.1": that address means the server in process.
  RunResult r = Run({"--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY, "--script", Path("run.txt"),
                     "--server", "localhost:" + std::to_string(server.Port())});
  // The server is stopped before the checks; ConnectionCount is still read after Stop.
  server.Stop();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("execute 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("codelog \"\""), std::string::npos) << r.out;
  EXPECT_GE(server.ConnectionCount(), 1u) << "the form's session came over the socket";
#endif
}

#if defined(QZ_HAVE_JOBSERVER) && defined(QZ_FAKE_LIBDIR)
// Jobs handed in beforehand, as the form would, through a job server object
// on the same job file.
class ShellJobs : public ShellRun {
 protected:
  // The no-op deleter keeps TdmPrintTally from deleting a store the caller owns, so the store must
  // outlive this call. Three requests are sent and their job numbers come back in this order.
  // Later tests expect the first to finish with a file, the second to fail, and the third to
  // finish with no files.
  std::vector<std::string> SubmitJobs(TJobStore& store) {
    Variant server(
        DispatchPtr(std::make_shared<TdmPrintTally>(std::shared_ptr<TJobStore>(&store, [](auto*) {}))));
    std::vector<std::string> jobs;
    for (const char16_t* command : {u"ok", u"raise", u"none"}) {
      Variant request = test::FakeRequest(command, 0, Now());
      jobs.push_back(test::Utf8(CallMethod(server, "Request", {ByRef(request)})));
    }
    return jobs;
  }
  // QZ_FAKE_LIBDIR is a string literal joined at compile time; reports go under the test's folder.
  std::vector<std::string> Env() const {
    return {"QZ_JOBSERVER_LIBDIR=" QZ_FAKE_LIBDIR, "QZ_REPORT_DIR=" + Path("reports")};
  }
};

TEST_F(ShellJobs, ListsJobsAndRunsThemInProcessOnRequest) {
#ifndef QZ_PLUGIN_PATH
  GTEST_SKIP() << "the report plug-in KXVR24C is not built";
#else
  std::vector<std::string> jobs;
  {
    // The block destroys the store before erpshell opens the same jobs.db that Run names in
    // QZ_JOBSERVER_DB.
    TJobStore store(Path("jobs.db"));
    jobs = SubmitJobs(store);
  }
  // --jobs with no plug-in only lists; all three jobs are still queued.
  RunResult listed = Run({"--jobs", "--registry", QZ_RUN_REGISTRY}, Env());
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, "jobs 3\njob " + jobs[0] + " QZFAKE ZHANGWEI queue QUEUED\njob " + jobs[1] +
                            " QZFAKE ZHANGWEI queue QUEUED\njob " + jobs[2] +
                            " QZFAKE ZHANGWEI queue QUEUED\n");

  WriteFile("run.txt", "wait-jobs\njobs\nwait-jobs\nclose\n");
  RunResult r =
      Run({"--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY, "--script", Path("run.txt")}, Env());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The expected counts are 3 for the first wait and 0 for the second, after all three jobs have
  // run.
  EXPECT_EQ(LinesStarting(r.out, "wait-jobs "),
            (std::vector<std::string>{"wait-jobs 3 run", "wait-jobs 0 run"}));
  std::vector<std::string> lines = LinesStarting(r.out, "job ");
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // Prefix checks, because the start time after "start " changes with each run.
  EXPECT_EQ(lines[0].rfind("job " + jobs[0] + " QZFAKE ZHANGWEI queue FINISHED 100% done start ", 0), 0u)
      << r.out;
  EXPECT_EQ(lines[1].rfind("job " + jobs[1] + " QZFAKE ZHANGWEI queue FAILED 0% start ", 0), 0u) << r.out;
  // Full paths a person can open, and the library's reason.
  const std::string pdf = Path("reports") + "/" + jobs[0] + "/KXVR24.pdf";
  EXPECT_NE(r.out.find("\n  output " + pdf + "\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_NE(r.out.find("\n  error \"" + WideToUtf8(u"没有这张表") + "\"\njob "), std::string::npos) << r.out;
  // A run that lists no files finishes and says why there are none.
  EXPECT_NE(r.out.find(" FINISHED 100% start "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  message \"the library listed no output files (no run.json)\"\n"),
            std::string::npos)
      << r.out;
#endif
}

// The job actions on the job server in process: each says what it did; a
// refusal says why and exits 1; an unknown action is a usage error.
TEST_F(ShellJobs, ActsOnOneJob) {
  std::vector<std::string> jobs;
  {
    // The store is closed again before the shell uses the file.
    TJobStore store(Path("jobs.db"));
    jobs = SubmitJobs(store);
  }
  auto act = [&](const char* action, const std::string& jobNo) {
    return Run({"--jobs", action, jobNo, "--registry", QZ_RUN_REGISTRY}, Env());
  };
  RunResult cancelled = act("cancel", jobs[0]);
  EXPECT_EQ(cancelled.exitCode, 0) << cancelled.err;
  EXPECT_EQ(cancelled.out, "job " + jobs[0] + " cancelled\n");
  RunResult again = act("again", jobs[0]);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // "again" makes a new job; the list below then counts four.
  EXPECT_EQ(again.out.rfind("job " + jobs[0] + " run again as job 2", 0), 0u) << again.out;
  RunResult refused = act("pause", jobs[1]);
  EXPECT_EQ(refused.exitCode, 1);
  // A refusal gives status 1 and one line on standard error that says why.
  EXPECT_EQ(refused.err,
            "erpshell: the job action: job " + jobs[1] + " is not periodic; cancel it instead\n");
  EXPECT_EQ(act("keep", jobs[2]).out, "job " + jobs[2] + " kept\n");
  RunResult listed = Run({"--jobs", "--registry", QZ_RUN_REGISTRY}, Env());
  EXPECT_NE(listed.out.find("job " + jobs[0] + " QZFAKE ZHANGWEI queue CANCELLED end "), std::string::npos)
      << listed.out;
  EXPECT_EQ(listed.out.rfind("jobs 4\n", 0), 0u) << listed.out;
  // An unknown action is a usage error, status 2.
  EXPECT_EQ(act("stop", jobs[0]).exitCode, 2);
}

// A job server that checks users: the shell logs in as --user with the
// password from QZ_PASSWORD; none, a wrong one, or one on the command line
// gets it nowhere, and the password is never printed.
TEST_F(ShellJobs, LogsItsUserInToAServerThatChecksUsers) {
  auto store = std::make_shared<TJobStore>(Path("login.db"));
  store->SetPassword("ZHANGWEI", "zhang-secret");
  SubmitJobs(*store);
  TJobServerOptions options;
  options.port = 0;
  // The server is built from the store that now holds a user with a password, so it checks logins.
  std::unique_ptr<TDispatchServer> server = MakeJobDispatchServer(store, nullptr, options);
  server->Start();
  const std::string spec = "localhost:" + std::to_string(server->Port());
  const std::vector<std::string> args = {"--jobs", "--server", spec, "--user", "ZHANGWEI"};
  // The password comes only through QZ_PASSWORD in the child's environment.
  RunResult ok = Run(args, {"QZ_PASSWORD=zhang-secret"});
  RunResult wrong = Run(args, {"QZ_PASSWORD=not-it"});
  RunResult none = Run(args);
  std::vector<std::string> onLine = args;
  // A password given on the command line is refused as a usage error (status 2) before any login.
  onLine.insert(onLine.end(), {"--password", "zhang-secret"});
  RunResult refused = Run(onLine);
  server->Stop();

  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(LinesStarting(ok.out, "job ").size(), 3u) << ok.out;
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.err.find("Login failed: unknown user or wrong password"), std::string::npos) << wrong.err;
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("Login required"), std::string::npos) << none.err;
  EXPECT_EQ(refused.exitCode, 2);
  // Neither stream of any of the four runs may contain the password text.
  for (const RunResult* r : {&ok, &wrong, &none, &refused})
    EXPECT_EQ((r->out + r->err).find("zhang-secret"), std::string::npos) << r->out << r->err;
}

// The client configuration turns TLS on: the shell trusts the certificate
// it names, and without the setting it cannot talk to the TLS server.
TEST_F(ShellJobs, SpeaksTlsWhenTheClientConfigurationSaysSo) {
  const std::string cert = Path("server.pem"), key = Path("server.key");
  ASSERT_TRUE(nettest::MakeTestCertificate(cert, key));
  auto store = std::make_shared<TJobStore>(Path("tls.db"));
  store->SetPassword("ZHANGWEI", "zhang-secret");
  SubmitJobs(*store);
  TJobServerOptions options;
  options.port = 0;
  options.tlsCert = cert;
  options.tlsKey = key;
  std::unique_ptr<TDispatchServer> server = MakeJobDispatchServer(store, nullptr, options);
  server->Start();
  fs::create_directories(Path("client"));
  WriteFile("client/QuorvaneC.ini",
            "[Server Information]\nComputerName=localhost\nUseTLS=Y\nTLSCAFile=../server.pem\n");
  WriteFile("tls.reg",
            "[HKEY_LOCAL_MACHINE\\Software\\KRN\\Quorvane]\n\"ClientPath\"=\"" + Path("client") + "\"\n");
  // An empty registry names no client folder, so the TLS setting is not found and the plain
  // connection to the TLS server fails.
  WriteFile("plain.reg", "");
  const std::string spec = "localhost:" + std::to_string(server->Port());
  RunResult secure = Run({"--jobs", "--registry", Path("tls.reg"), "--server", spec, "--user", "ZHANGWEI"},
                         {"QZ_PASSWORD=zhang-secret"});
  RunResult plain = Run({"--jobs", "--registry", Path("plain.reg"), "--server", spec, "--user", "ZHANGWEI"},
                        {"QZ_PASSWORD=zhang-secret"});
  server->Stop();
  EXPECT_EQ(secure.exitCode, 0) << secure.err;
  EXPECT_EQ(LinesStarting(secure.out, "job ").size(), 3u) << secure.out;
  EXPECT_EQ(plain.exitCode, 1) << plain.out;
}

TEST_F(ShellJobs, ListsAndRunsTheJobsOfASocketServer) {
  auto store = std::make_shared<TJobStore>(Path("daemon.db"));
  std::vector<std::string> jobs = SubmitJobs(*store);
  // setenv affects the worker, which runs in this process. Run removes QZ_ variables from what it
  // passes on, so the child shell never sees this one; unsetenv clears it for later tests.
  setenv("QZ_REPORT_DIR", Path("reports").c_str(), 1);
  auto worker = std::make_shared<TJobWorker>(store, QZ_FAKE_LIBDIR);
  TDispatchServer server(MakeJobServerFactory(store, worker));
  server.SetAddress("127.0.0.1");
  server.SetPort(0);
  server.Start();
  const std::string spec = "localhost:" + std::to_string(server.Port());
  RunResult before = Run({"--jobs", "--server", spec});
  // All three jobs run between the two listings, so "before" shows them waiting and "after" shows
  // the results.
  EXPECT_EQ(worker->RunDueJobs(Now()), 3);
  RunResult after = Run({"--jobs", "--server", spec});
  // Nothing listens on this port, so listing fails with status 1 and an error that names the job
  // list.
  RunResult closed = Run({"--jobs", "--server", "localhost:" + std::to_string(test::ClosedPort())});
  server.Stop();
  unsetenv("QZ_REPORT_DIR");

  EXPECT_EQ(before.exitCode, 0) << before.err;
  EXPECT_EQ(LinesStarting(before.out, "job ").size(), 3u) << before.out;
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_NE(after.out.find(" FINISHED 100% done "), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("  output " + Path("reports") + "/" + jobs[0] + "/KXVR24.pdf\n"),
            std::string::npos)
      << after.out;
  EXPECT_EQ(closed.exitCode, 1);
  EXPECT_EQ(closed.err.rfind("erpshell: the job list: ", 0), 0u) << closed.err;
}
#endif

#if defined(QZ_PLUGIN_PATH) && defined(QZ_REPORT_LIBRARY)
// The whole job on the embedded default: the user chooses an item range and
// the web page on the system page, hands the job to the queue, and the
// in-process worker makes the report from the sample database with the
// real server-side library; the list names the files.
TEST_F(ShellRun, AJobHandedToTheQueueComesOutAsReportFiles) {
  // The script ends without close, after wait-jobs and jobs; the check below expects ResultCode 1.
  WriteFile("run.txt",
            "set sp01/edBegin YP0002\nset sp01/edFinal YP0003\ntab tsOption2\nclick chkHTML\n"
            "answer OK\nclick btnOk\nwait-jobs\njobs\n");
  RunResult r = Run({"--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY, "--script", Path("run.txt")},
                    {"QZ_REPORT_DIR=" + Path("reports")});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(LinesStarting(r.out, "tab ").size(), 0u) << r.out;
  std::vector<std::string> data = LinesStarting(r.out, "ResultData \"");
  ASSERT_EQ(data.size(), 1u) << r.out;
  // "ResultData \"" is 12 characters and the closing quote is the last one, so for `ResultData
  // "17"` (15 characters) substr(12, 2) gives "17".
  const std::string jobNo = data[0].substr(12, data[0].size() - 13);
  EXPECT_NE(r.out.find("ResultCode 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("wait-jobs 1 run\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("job " + jobNo + " KXVR24 ADMIN queue FINISHED 100% "), std::string::npos) << r.out;
  const std::string folder = Path("reports") + "/" + jobNo + "/";
  for (const char* name : {"KXVR24.pdf", "KXVR24.html"}) {
    EXPECT_NE(r.out.find("  output " + folder + name + "\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(folder + name)) << name;
  }
  // A PDF starts with "%PDF-".
  EXPECT_EQ(ReadFile(folder + "KXVR24.pdf").substr(0, 5), "%PDF-");
  const std::string html = ReadFile(folder + "KXVR24.html");
  EXPECT_NE(html.find("YP0002"), std::string::npos);
  EXPECT_NE(html.find("YP0003"), std::string::npos);
  // YP0005 lies outside the range YP0002 to YP0003 that was set.
  EXPECT_EQ(html.find("YP0005"), std::string::npos) << "only the chosen items";
}

// 直接查询 on the embedded default: the report is made in the shell's
// process, the shell names it, and the job list shows the run ended with it.
TEST_F(ShellRun, ADirectQueryNamesItsReportAndEndsInTheJobList) {
  WriteFile("run.txt", "set sp01/edBegin YP0002\nset sp01/edFinal YP0003\nclick btnQuery\njobs\nclose\n");
  RunResult r = Run({"--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY, "--script", Path("run.txt")},
                    {"QZ_REPORT_DIR=" + Path("reports")});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<std::string> jobs = LinesStarting(r.out, "job ");
  ASSERT_EQ(jobs.size(), 1u) << r.out;
  // "job " is 4 characters, so for "job 7 X ..." the next space is at 5 and substr(4, 1) gives
  // "7".
  const std::string jobNo = jobs[0].substr(4, jobs[0].find(' ', 4) - 4);
  EXPECT_EQ(jobs[0].rfind("job " + jobNo + " KXVR24 ADMIN direct FINISHED end ", 0), 0u) << r.out;
  const std::string pdf = Path("reports") + "/" + jobNo + "/KXVR24.pdf";
  EXPECT_EQ(ReadFile(pdf).substr(0, 5), "%PDF-");
  // Said when the query ends, and listed with the job.
  EXPECT_EQ(LinesStarting(r.out, "output "), std::vector<std::string>{"output " + pdf}) << r.out;
  EXPECT_NE(r.out.find("\n  output " + pdf + "\n"), std::string::npos) << r.out;
  // A direct query that succeeds shows no message box.
  EXPECT_EQ(r.out.find("box "), std::string::npos) << "nothing to say: " << r.out;
}

// A document type the form lets through but the library refuses for this
// user: the reason once, readable, and the run ends FAILED in the list.
TEST_F(ShellRun, ADirectQueryTheLibraryRefusesSaysWhyOnceAndFails) {
  WriteFile("run.txt",
            "set sp01/edBegin YP0002\nclick chk04\nset ed05 YH03\nanswer OK\nclick btnQuery\njobs\nclose\n");
  RunResult r = Run({"--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY, "--script", Path("run.txt"),
                     "--user", "ZHANGWEI"},
                    {"QZ_REPORT_DIR=" + Path("reports")});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The reason is the library's text, converted to UTF-8 as the shell prints it.
  const std::string reason = WideToUtf8(u"E;100007;此单别不存在或单据性质不符!");
  const std::vector<std::string> boxes = LinesStarting(r.out, "box error ");
  ASSERT_EQ(boxes.size(), 1u) << r.out;
  EXPECT_NE(boxes[0].find(WideToUtf8(u"产生报表失败! 原因: \\r") + reason + "; \""), std::string::npos)
      << boxes[0];
  // When find and rfind give the same position, the reason appears exactly once in the box.
  EXPECT_EQ(boxes[0].find(reason), boxes[0].rfind(reason)) << "once: " << boxes[0];
  const std::vector<std::string> jobs = LinesStarting(r.out, "job ");
  ASSERT_EQ(jobs.size(), 1u) << r.out;
  EXPECT_NE(jobs[0].find(" direct FAILED "), std::string::npos) << r.out;
  // The job's error line carries the same reason, and the FAILED run lists no output.
  EXPECT_NE(r.out.find("\n  error \"" + reason + "; \"\n"), std::string::npos) << r.out;
  EXPECT_TRUE(LinesStarting(r.out, "output ").empty()) << r.out;
}
#endif

}  // namespace
}  // namespace qz
