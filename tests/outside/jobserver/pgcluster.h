// A throw-away PostgreSQL cluster for tests and benchmarks: initdb in a
// temporary folder, the server on a Unix socket in that folder (no TCP
// port), stopped and removed at the end. Run as root (as CI is), the
// cluster belongs to "nobody": the server refuses to run as root.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern "C" char** environ;

namespace qz::test {

class TPgCluster {
 public:
  // The folder of initdb and postgres: the newest /usr/lib/postgresql/<n>/bin
  // that holds both; empty when PostgreSQL is not installed.
  static std::string BinDir() {
    std::vector<std::string> found;
    if (DIR* d = opendir("/usr/lib/postgresql")) {
      while (dirent* e = readdir(d)) {
        const std::string bin = std::string("/usr/lib/postgresql/") + e->d_name + "/bin/";
        if (e->d_name[0] != '.' && access((bin + "initdb").c_str(), X_OK) == 0 &&
            access((bin + "postgres").c_str(), X_OK) == 0)
          found.push_back(bin);
      }
      closedir(d);
    }
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return found.empty() ? std::string() : found.back();
  }

  TPgCluster() = default;
  ~TPgCluster() {
    Stop();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  TPgCluster(const TPgCluster&) = delete;
  TPgCluster& operator=(const TPgCluster&) = delete;

  // Makes and starts the cluster; false with the reason in `why`.
  // `settings`: extra "-c name=value" server settings.
  bool Start(std::string& why, const std::string& settings = "-c fsync=off -c synchronous_commit=off") {
    bin_ = BinDir();
    if (bin_.empty()) return why = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)", false;
    std::string templ = "/tmp/qz_pg_XXXXXX";
    if (!mkdtemp(templ.data())) return why = "no temporary folder", false;
    dir_ = templ;
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
        return why = "cannot hand the cluster's folder to the user nobody", false;
    }
    if (Run({bin_ + "initdb", "-D", dir_ + "/data", "-U", "qz", "--auth=trust", "-E", "UTF8",
             "--no-locale"}) != 0)
      return why = "initdb failed; see " + dir_ + "/log", false;
    settings_ = settings;
    return Resume(why);
  }
  // Starts the stopped server again (a test of a database that went away).
  bool Resume(std::string& why) {
    if (Run({bin_ + "pg_ctl", "-D", dir_ + "/data", "-w", "-l", dir_ + "/server.log", "-o",
             "-k " + dir_ + " -c listen_addresses= -c max_connections=200 " + settings_, "start"}) != 0)
      return why = "the server did not start; see " + dir_ + "/server.log", false;
    running_ = true;
    return true;
  }
  void Stop() {
    if (running_) Run({bin_ + "pg_ctl", "-D", dir_ + "/data", "-w", "-m", "fast", "stop"});
    running_ = false;
  }

  // The address of database `name` on the cluster.
  std::string Url(const std::string& name) const {
    return "postgresql:///" + name + "?host=" + dir_ + "&user=qz";
  }
  // A new empty database; its address, or empty.
  std::string NewDatabase() {
    const std::string name = "qz_" + std::to_string(++databases_);
    PGconn* c = PQconnectdb(Url("postgres").c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
      PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
    PQfinish(c);
    return ok ? Url(name) : std::string();
  }
  const std::string& Folder() const { return dir_; }

 private:
  // Runs a program of the cluster (as nobody under root); its exit status.
  int Run(std::vector<std::string> args) const {
    if (geteuid() == 0)
      args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = dir_ + "/log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string bin_, dir_, settings_;
  bool running_ = false;
  int databases_ = 0;
};

}  // namespace qz::test
