// The store's password on a PostgreSQL server that asks for one: jobserverd
// reads it from an owner-only file and serves; a file others may read is
// refused before anything connects, and so is a wrong or a missing password.
#include <libpq-fe.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "cluster.h"
#include "outside/jobserver/daemonprocess.h"
#include "outside/jobserver/jobserver_testutil.h"

namespace qz::test {
namespace {

bool Exec(const std::string& url, const std::string& sql) {
  PGconn* c = PQconnectdb(url.c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
  }
  PQfinish(c);
  return ok;
}

// Runs jobserverd on the store until it names its port (then stops it) or
// ends by itself: the port (0 when none) and the exit status.
std::pair<int, int> RunDaemon(const std::string& store, const std::string& passwordFile) {
  std::vector<std::string> args = {"--store", store, "--port", "0", "--no-worker"};
  if (!passwordFile.empty()) args.insert(args.end(), {"--store-password-file", passwordFile});
  pid_t pid = -1;
  FILE* out = SpawnWithOutput(QZ_JOBSERVERD, args, {}, pid);
  if (!out) return {0, -1};
  int port = 0;
  char line[4096];
  while (!port && fgets(line, sizeof line, out)) {
    // "jobserverd: serving ... on 127.0.0.1:PORT"
    const char* at = std::strstr(line, "127.0.0.1:");
    if (std::strncmp(line, "jobserverd: serving", 19) == 0 && at) port = std::atoi(at + 10);
  }
  if (port) kill(pid, SIGTERM);
  fclose(out);
  int status = 0;
  waitpid(pid, &status, 0);
  return {port, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(StorePassword, IsReadFromAnOwnerOnlyFileAndRefusedFromOneOthersCanRead) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  unsetenv("PGPASSWORD");
  TPgCluster& cluster = Cluster();
  // A role of its own that logs in with a password; the other tests' roles keep theirs.
  ASSERT_TRUE(Exec(cluster.Url("postgres"), "CREATE ROLE qz_pw LOGIN PASSWORD 'pg-Secret-1'"));
  ASSERT_TRUE(Exec(cluster.Url("postgres"), "CREATE DATABASE qz_pw OWNER qz_pw"));
  const std::string hba = cluster.Folder() + "/data/pg_hba.conf";
  std::ifstream in(hba);
  const std::string rules((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::ofstream(hba, std::ios::trunc) << "local all qz_pw scram-sha-256\n" << rules;
  ASSERT_TRUE(Exec(cluster.Url("postgres"), "SELECT pg_reload_conf()"));
  const std::string store = "postgresql:///qz_pw?host=" + cluster.Folder() + "&user=qz_pw";
  ASSERT_FALSE(Exec(store, "SELECT 1")) << "the role must need its password";

  const std::string good = dir.File("store.pw"), wrong = dir.File("wrong.pw");
  std::ofstream(good) << "pg-Secret-1\n";
  std::ofstream(wrong) << "pg-Secret-2\n";
  chmod(wrong.c_str(), 0600);
  const struct {
    const char* what;
    std::string file;
    mode_t mode;
    bool serves;
  } cases[] = {
      {"a file others can read", good, 0644, false},
      {"a file its group can read", good, 0640, false},
      {"no password", "", 0, false},
      {"a wrong password", wrong, 0600, false},
      {"an owner-only file", good, 0600, true},
  };
  for (const auto& c : cases) {
    if (!c.file.empty() && c.file == good) chmod(good.c_str(), c.mode);
    const auto [port, status] = RunDaemon(store, c.file);
    EXPECT_EQ(port != 0, c.serves) << c.what;
    if (!c.serves) {
      EXPECT_NE(status, 0) << c.what;
    }
  }
  // It made its tables in the database the password opened.
  EXPECT_TRUE(Exec(cluster.Url("qz_pw"), "SELECT 1 FROM JOBS LIMIT 1"));
}

}  // namespace
}  // namespace qz::test
