// jobserverd as a child process for the cluster tests and benchmarks: its
// output is read on a thread of its own (so the daemon never blocks on a
// full pipe), the port it serves is taken from its first lines, and each
// "job <no> FINISHED" it reports is counted; the caller waits on those
// events, never for a time.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>  // (<chrono> itself does not compile as CP936)
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" char** environ;

namespace qz::test {

// Starts `program` with `args` and the environment `env` plus this
// process's own without its QZ_ variables, its standard output into a pipe.
// Answers the pipe's reading end (null when it could not start).
inline FILE* SpawnWithOutput(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, pid_t& pid) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("QZ_", 0) != 0) environment.push_back(*e);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  pid = -1;
  if (pipe(fds) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  return fdopen(fds[0], "r");
}

class TDaemonProcess {
 public:
  // onFinished: called (on the reading thread) with each finished job's number.
  TDaemonProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, std::function<void(const std::string&)> onFinished)
      : onFinished_(std::move(onFinished)) {
    FILE* out = SpawnWithOutput(program, args, env, pid_);
    if (out) reader_ = std::thread([this, out] { Read(out); });
  }
  ~TDaemonProcess() {
    Stop(SIGTERM);
    if (reader_.joinable()) reader_.join();
  }
  TDaemonProcess(const TDaemonProcess&) = delete;
  TDaemonProcess& operator=(const TDaemonProcess&) = delete;

  // The port it serves, once it says so; 0 when it ended first or took
  // longer than a minute.
  int WaitForPort() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::minutes(1), [this] { return port_ != 0 || ended_; });
    return port_;
  }
  pid_t Pid() const { return pid_; }
  // Ends it with the signal and waits for it.
  void Stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  void Read(FILE* out) {
    char buf[4096];
    const std::string serving = " on 127.0.0.1:", finished = "jobserverd: job ";
    while (fgets(buf, sizeof buf, out)) {
      const std::string line = buf;
      size_t at = line.find(serving);
      if (line.rfind("jobserverd: serving", 0) == 0 && at != std::string::npos) {
        std::lock_guard<std::mutex> lock(mutex_);
        port_ = std::atoi(line.c_str() + at + serving.size());
        changed_.notify_all();
      } else if (line.rfind(finished, 0) == 0 && line.find(" FINISHED") != std::string::npos) {
        onFinished_(line.substr(finished.size(), line.find(' ', finished.size()) - finished.size()));
      }
    }
    fclose(out);
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  std::function<void(const std::string&)> onFinished_;
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int port_ = 0;
  bool ended_ = false;
};

}  // namespace qz::test
