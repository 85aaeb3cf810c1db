// jobserverd's settings file and its secrets, as an administrator meets
// them: a file of "key = value" lines read before the command line,
// --check-config, and secrets only from owner-only files.
#include "jobserver/jobserverconfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "daemonprocess.h"
#include "jobserver_testutil.h"

namespace qz {
namespace {

struct TRun {
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs jobserverd with the arguments (no word of which holds a space) and
// its output gathered; QZ_ variables of this process are not handed on.
TRun RunJobServer(const std::string& args) {
  TRun run;
  const std::string command =
      "env -u QZ_JOBSERVER_DB -u QZ_JOBSERVER_STORE " + std::string(QZ_JOBSERVERD) + " " + args + " 2>&1";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return run;
  char buf[4096];
  while (fgets(buf, sizeof buf, out)) run.output += buf;
  const int status = pclose(out);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

void Write(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

TEST(ConfigFile, ReadsSettingsAsOptionsAndSaysWhichLineIsWrong) {
  test::TTempDir dir;
  const std::vector<TConfigKey> keys = {{"port"}, {"db"}, {"no-worker", true}};
  const struct {
    std::string text;
    std::string error;  // a part of the error text; empty: read
    std::vector<std::string> args;
  } cases[] = {
      {"# settings\n\n; old style\nport = 2110\n  db=\"/var/lib/qz/my jobs.db\"  \r\nno-worker = yes\n",
       "",
       {"--port", "2110", "--db", "/var/lib/qz/my jobs.db", "--no-worker"}},
      {"no-worker = no\nport=1\nport=2\n", "", {"--port", "1", "--port", "2"}},
      {"port = 1\nverbose = yes\n", ":2: unknown key 'verbose'", {}},
      {"port 211\n", ":1: not a setting (key = value): port 211", {}},
      {"no-worker = maybe\n", ":1: no-worker takes yes or no, not 'maybe'", {}},
      {"db =\n", ":1: db needs a value", {}},
      {"[jobserverd]\nport = 1\n", ":1: not a setting", {}},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File("a.conf");
    Write(path, c.text, 0644);
    std::vector<std::string> args;
    const std::string error = ReadConfigFile(path, keys, args);
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.text;
      EXPECT_EQ(args, c.args) << c.text;
    } else {
      EXPECT_EQ(error.rfind(path, 0), 0u) << error;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
  }
  std::vector<std::string> args;
  EXPECT_NE(ReadConfigFile(dir.File("none.conf"), keys, args).find("cannot read the settings file"),
            std::string::npos);
}

TEST(ConfigFile, TheCommandLineNamesTheFileAndWins) {
  test::TTempDir dir;
  const std::string path = dir.File("p.conf");
  Write(path, "port = 1\ndb = file.db\n", 0644);
  const std::vector<TConfigKey> keys = {{"port"}, {"db"}};
  TProgramArgs given = ProgramArgs("qz-none", keys, {"--port", "2", "--config", path, "--check-config"});
  EXPECT_EQ(given.error, "");
  EXPECT_TRUE(given.checkOnly);
  EXPECT_EQ(given.args, (std::vector<std::string>{"--port", "1", "--db", "file.db", "--port", "2"}));
  // An error about an option the file set names the file's line; about one
  // the command line set, it does not.
  EXPECT_EQ(given.Where("option --db needs a file name"), path + ":2: option --db needs a file name");
  EXPECT_EQ(given.Where("option --port needs a number"), "option --port needs a number");
  EXPECT_EQ(ProgramArgs("qz-none", keys, {"--config="}).error, "option --config needs a file name");
  EXPECT_NE(ProgramArgs("qz-none", keys, {"--check-config"}).error.find("no settings file to check"),
            std::string::npos);
  EXPECT_EQ(ProgramArgs("qz-none", keys, {"--port", "3"}).args, (std::vector<std::string>{"--port", "3"}))
      << "without --config and without /etc/qz/qz-none.conf no file is read";
}

TEST(ConfigFile, SecretsComeOnlyFromOwnerOnlyFiles) {
  test::TTempDir dir;
  const std::string secret = dir.File("secret");
  std::string read;
  for (mode_t mode : {0640, 0604, 0620, 0660}) {
    Write(secret, "pa ss\n", mode);
    const std::string error = ReadSecretFile(secret, "the password file", read);
    EXPECT_NE(error.find("make it owner-only (chmod 600 " + secret + ")"), std::string::npos)
        << mode << error;
  }
  Write(secret, "pa ss\r\nsecond line\n", 0600);
  EXPECT_EQ(ReadSecretFile(secret, "the password file", read), "");
  EXPECT_EQ(read, "pa ss");
  Write(secret, "\n", 0400);
  EXPECT_NE(ReadSecretFile(secret, "the password file", read).find("is empty"), std::string::npos);
  symlink(secret.c_str(), dir.File("link").c_str());
  EXPECT_NE(CheckSecretFile(dir.File("link"), "the TLS key").find("not a regular file"), std::string::npos);
}

// The daemon's own checks: --check-config reads the file and the secrets'
// files and says what is wrong where; nothing secret is written out.
TEST(JobServerConfig, CheckConfigValidatesTheFileAndItsSecrets) {
  test::TTempDir dir;
  const std::string conf = dir.File("jobserverd.conf"), key = dir.File("key.pem"),
                    pw = dir.File("smtp-password");
  Write(key, "not really a key\n", 0640);
  Write(pw, "m@il secret\n", 0600);
  const struct {
    std::string text;
    int status;
    std::string output;  // a part of what it says
  } cases[] = {
      {"port = 0\ndb = " + dir.File("jobs.db") +
           "\nno-worker = yes\nsmtp-url = smtp://127.0.0.1:2525\n"
           "smtp-user = jobs\nsmtp-password-file = " +
           pw + "\n",
       0, "jobserverd: the settings of " + conf + " are good"},
      {"port = 0\n\nport = 70000\n", 2,
       conf + ":3: option --port needs a number from 0 to 65535, not '70000'"},
      {"listen = 127.0.0.1\nlistne = 0.0.0.0\n", 2, conf + ":2: unknown key 'listne'"},
      {"tls-cert = " + key + "\ntls-key = " + key + "\n", 2, "make it owner-only (chmod 600 " + key + ")"},
      {"store = postgresql://qz:s3cret@db.example/jobs\n", 2, "the store's address holds a password"},
      {"db = jobs.db\nstore-password-file = " + pw + "\n", 2,
       "store-password-file is for a postgresql:// store"},
      {"smtp-url = smtp://jobs:m%40il@127.0.0.1\n", 2, "smtp-url holds a login"},
      {"smtp-url = smtp://127.0.0.1\nsmtp-user = jobs\n", 2, "smtp-user and smtp-password-file go together"},
      {"timezone = Mars/Olympus\n", 2, "unknown time zone 'Mars/Olympus'"},
      {"help = yes\n", 2, "unknown key 'help'"},
  };
  for (const auto& c : cases) {
    Write(conf, c.text, 0644);
    const TRun run = RunJobServer("--config " + conf + " --check-config");
    EXPECT_EQ(run.status, c.status) << c.text << run.output;
    EXPECT_NE(run.output.find(c.output), std::string::npos) << c.text << run.output;
    EXPECT_EQ(run.output.find("s3cret"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("m@il"), std::string::npos) << run.output;
  }
  const TRun missing = RunJobServer("--config " + dir.File("none.conf") + " --check-config");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("cannot read the settings file " + dir.File("none.conf")), std::string::npos);
}

// The daemon runs with the file's settings, the command line's own winning.
TEST(JobServerConfig, TheDaemonServesWithTheFilesSettings) {
  test::TTempDir dir;
  const std::string conf = dir.File("jobserverd.conf");
  Write(conf, "port = 70000\n", 0644);
  // A file with a wrong value does not start the daemon, even if the command line sets the value again.
  TRun bad = RunJobServer("--config " + conf + " --port 0 --help");
  EXPECT_EQ(bad.status, 2) << bad.output;
  Write(conf, "port = 0\ndb = " + dir.File("file.db") + "\nno-worker = yes\n", 0644);
  // --help shows the options and touches nothing.
  TRun help = RunJobServer("--config " + conf + " --db " + dir.File("line.db") + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--check-config"), std::string::npos);
  // Started with the file: its port (0, any free one) and worker setting, the command line's store.
  {
    test::TDaemonProcess daemon(QZ_JOBSERVERD, {"--config", conf, "--db", dir.File("line.db")}, {}, nullptr);
    EXPECT_GT(daemon.WaitForPort(), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.File("line.db")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("file.db")));
}

}  // namespace
}  // namespace qz
