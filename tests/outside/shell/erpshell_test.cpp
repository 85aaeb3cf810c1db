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

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef QZ_HAVE_JOBSERVER
#include "jobserver/jobserverdaemon.h"
#endif
#include "support/closed_port.h"

extern char** environ;

namespace qz {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

class ShellRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "erpshell_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs erpshell with its output in files of the temporary folder; the job
  // server keeps its jobs there too.
  RunResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), QZ_ERPSHELL);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"QZ_JOBSERVER_DB=" + Path("jobs.db"), "QZ_CODEPAGE=936",
                                    "TMPDIR=" + dir_.string()};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("QZ_", 0) != 0 && std::string(*e).rfind("TMPDIR=", 0) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, Path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    RunResult r;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      r.err = "cannot start erpshell";
      return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(Path("out.txt"));
    r.err = ReadFile(Path("err.txt"));
    return r;
  }

  fs::path dir_;
};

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
  RunResult bad = Run({"--plugin", Path("missing.so"), "--script", Path("bad.txt")});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("bad.txt:2: click: missing component name"), std::string::npos) << bad.err;

  RunResult noScript = Run({"--plugin", Path("missing.so"), "--script", Path("absent.txt")});
  EXPECT_EQ(noScript.exitCode, 2);
  EXPECT_NE(noScript.err.find("cannot read script"), std::string::npos) << noScript.err;

  RunResult noRegistry = Run({"--plugin", Path("missing.so"), "--registry", Path("absent.reg")});
  EXPECT_EQ(noRegistry.exitCode, 2);
  EXPECT_NE(noRegistry.err.find("registry file"), std::string::npos) << noRegistry.err;
}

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

#ifdef QZ_PLUGIN_PATH
// Lines of the output that start with a prefix, in order.
std::vector<std::string> LinesStarting(const std::string& out, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}
#endif

#ifdef QZ_PLUGIN_PATH
using test::ClosedPort;
#endif

TEST_F(ShellRun, RunsTheReportShowsItAndClosesIt) {
#ifndef QZ_PLUGIN_PATH
  GTEST_SKIP() << "the report plug-in KXVR24C is not built";
#else
  WriteFile("run.txt",
            "# the user looks, then closes the form\ninfo\nlogs\npng " + Path("later.png") + "\nclose\n");
  RunResult r = Run({"--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY, "--script", Path("run.txt"),
                     "--png", Path("form.png")});
  // In process: the job server is made by its class name, no socket.
  EXPECT_NE(r.out.find("codelog \"\"\ntextlog \"\"\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> notes = LinesStarting(r.out, "notify ");
  std::vector<std::string> expected = {"notify 256 created", "notify 272 shown", "notify 288 hidden",
                                       "notify 304 destroyed"};
  EXPECT_EQ(notes, expected) << r.out << r.err;
  EXPECT_NE(r.out.find("execute 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("info 0 [\"ADMIN\", \"QZ01\", \"KXVR24\""), std::string::npos) << r.out;
  // Closed without submitting: the result follows the destroy notification.
  EXPECT_NE(r.out.find("notify 304 destroyed\nResultCode "), std::string::npos) << r.out;
  EXPECT_EQ(LinesStarting(r.out, "ResultData ").size(), 1u) << r.out;
  for (const char* png : {"form.png", "later.png"}) EXPECT_EQ(ReadFile(Path(png)).substr(1, 3), "PNG") << png;
#endif
}

TEST_F(ShellRun, AServerThatRefusesStopsTheStartWithItsCode) {
#ifndef QZ_PLUGIN_PATH
  GTEST_SKIP() << "the report plug-in KXVR24C is not built";
#else
  RunResult r = Run({"--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY, "--server",
                     "localhost:" + std::to_string(ClosedPort())});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("server localhost:", 0), 0u) << r.out;
  EXPECT_EQ(LinesStarting(r.out, "box error ").size(), 1u) << r.out;
  std::vector<std::string> codes = LinesStarting(r.out, "codelog ");
  ASSERT_EQ(codes.size(), 1u) << r.out;
  EXPECT_NE(codes[0].find("E;000006; \""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("notify 304 destroyed"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Execute answered -1"), std::string::npos) << r.err;
#endif
}

TEST_F(ShellRun, ConnectsToTheJobServerOverTheSocket) {
#if !defined(QZ_PLUGIN_PATH) || !defined(QZ_HAVE_JOBSERVER)
  GTEST_SKIP() << "the report plug-in or the job server is not built";
#else
  auto store = std::make_shared<TJobStore>(Path("daemon.db"));
  TDispatchServer server(MakeJobServerFactory(store));
  server.SetAddress("127.0.0.1");
  server.SetPort(0);
  server.Start();
  WriteFile("run.txt", "logs\nclose\n");
  // "localhost", not "127.0.0.1": that address means the server in process.
  RunResult r = Run({"--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY, "--script", Path("run.txt"),
                     "--server", "localhost:" + std::to_string(server.Port())});
  server.Stop();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("execute 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("codelog \"\""), std::string::npos) << r.out;
  EXPECT_GE(server.ConnectionCount(), 1u) << "the form's session came over the socket";
#endif
}

}  // namespace
}  // namespace qz
