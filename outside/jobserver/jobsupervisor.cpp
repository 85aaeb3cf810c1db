#include "jobserver/jobsupervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/system.h"

extern "C" char** environ;

namespace qz {

namespace {

// A number from text, or -1.
long Number(const std::string& text) {
  if (text.empty() || text.size() > 9) return -1;
  for (char c : text)
    if (c < '0' || c > '9') return -1;
  return std::atol(text.c_str());
}

void WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// In the child, between fork and exec (async-signal-safe calls only):
// `from` becomes descriptor `to`, open across exec.
void MoveFd(int from, int to) {
  if (from == to)
    fcntl(to, F_SETFD, 0);
  else
    dup2(from, to);
}

// What the runner wrote on the pipe, line by line:
//   "P <percent> <stage>"  progress
//   "E <text>"             the library's error (line breaks as "\n")
//   "M"                    the memory limit was reached
//   "D"                    the library's Run is over
struct TReport {
  std::string pending;
  std::string error;
  bool done = false, memory = false;
};

void TakeLines(TReport& report, const std::function<void(int, const std::string&)>& progress) {
  size_t nl;
  while ((nl = report.pending.find('\n')) != std::string::npos) {
    const std::string line = report.pending.substr(0, nl);
    report.pending.erase(0, nl + 1);
    if (line.rfind("P ", 0) == 0) {
      const size_t space = line.find(' ', 2);
      const long percent = Number(line.substr(2, space == std::string::npos ? std::string::npos : space - 2));
      if (percent >= 0 && progress)
        progress(static_cast<int>(percent),
                 space == std::string::npos ? std::string() : line.substr(space + 1));
    } else if (line.rfind("E ", 0) == 0) {
      std::string text;
      for (size_t i = 2; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          ++i;
          text += line[i] == 'n' ? '\n' : line[i];
        } else {
          text += line[i];
        }
      }
      report.error = text;
    } else if (line == "M") {
      report.memory = true;
    } else if (line == "D") {
      report.done = true;
    }
  }
  // A line without an end that grows without bound is not the runner's.
  if (report.pending.size() > (1u << 20)) report.pending.clear();
}

// Reads what is there; false at the end of the pipe.
bool ReadSome(int fd, TReport& report, const std::function<void(int, const std::string&)>& progress) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      report.pending.append(buf, static_cast<size_t>(n));
      TakeLines(report, progress);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// The runner's command line and environment, made before the fork (the
// child may only call async-signal-safe functions): the environment of this
// process with its code page as the run's, so the library reads and writes
// texts as it would here.
struct TRunnerCommand {
  std::vector<std::string> args, environment;
  std::vector<char*> argv, envp;

  explicit TRunnerCommand(const TRunRequest& request)
      : args{request.runner,
             "--library",
             request.library,
             "--job",
             request.jobNo,
             "--cpu-seconds",
             std::to_string(request.limits.cpuSeconds),
             "--memory-mb",
             std::to_string(request.limits.memoryMb)},
        environment{"QZ_CODEPAGE=" + std::to_string(GetProcessCodePage())} {
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "QZ_CODEPAGE=", 12) != 0) environment.push_back(*e);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

// The child after the fork: its own process group (so that all it starts
// ends with it), default signals, the request on stdin, the log on stdout
// and stderr, the report pipe as descriptor 3, nothing else of the daemon;
// then the runner.
[[noreturn]] void BecomeRunner(const TRunnerCommand& command, int input, int log, int report, pid_t parent) {
  setpgid(0, 0);
  // A daemon killed outright takes its runs with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &byDefault, nullptr);
  sigaction(SIGXCPU, &byDefault, nullptr);
  int fds[4] = {input, log, log, report};
  // Lifted above 3 first so that no move overwrites a source still needed.
  for (int& fd : fds)
    if (fd <= 3) fd = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  for (int target = 0; target < 4; ++target) MoveFd(fds[target], target);
  syscall(SYS_close_range, 4u, ~0u, 0u);
  execve(command.argv[0], command.argv.data(), command.envp.data());
  _exit(127);
}

// How a watched run ended.
struct TWatchEnd {
  int status = 0;
  bool timedOut = false, cancelled = false;
};

// Reads the runner's report until it ends, passes its wall-time limit or a
// stop is asked (then its group is killed); reaps it.
TWatchEnd WatchRunner(pid_t pid, int reportFd, const std::chrono::steady_clock::time_point deadline,
                      TReport& report, const std::function<void(int, const std::string&)>& progress,
                      const std::function<bool()>& stopAsked, int tickMs) {
  fcntl(reportFd, F_SETFL, fcntl(reportFd, F_GETFL) | O_NONBLOCK);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  TWatchEnd end;
  bool pipeOpen = true, reaped = false;
  while (!reaped) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      end.timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd fds[2] = {{pipeOpen ? reportFd : -1, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int wait = static_cast<int>(std::min<long long>(left, pidfd < 0 ? std::min(tickMs, 50) : tickMs));
    poll(fds, 2, wait);
    if (pipeOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
      pipeOpen = ReadSome(reportFd, report, progress);
    if (waitpid(pid, &end.status, WNOHANG) == pid) {
      reaped = true;
      break;
    }
    if (stopAsked && stopAsked()) {
      end.cancelled = true;
      kill(-pid, SIGKILL);
      break;
    }
  }
  if (!reaped) waitpid(pid, &end.status, 0);
  // Whatever the child left running in its group ends with it.
  kill(-pid, SIGKILL);
  if (pipeOpen) ReadSome(reportFd, report, progress);
  if (pidfd >= 0) close(pidfd);
  return end;
}

// The outcome of an ended run: its status and, first of all, why it did not
// complete.
void JudgeRun(const TRunRequest& request, const TWatchEnd& end, const TReport& report, TRunOutcome& outcome) {
  outcome.cancelled = end.cancelled;
  if (WIFEXITED(end.status)) outcome.exitStatus = WEXITSTATUS(end.status);
  if (WIFSIGNALED(end.status)) outcome.signal = WTERMSIG(end.status);
  const TRunLimits& limits = request.limits;
  if (outcome.cancelled) {
    outcome.error = "the run was ended on request";
  } else if (end.timedOut) {
    outcome.error = "the run passed its time limit of " + std::to_string(limits.wallSeconds) + " s";
  } else if (report.memory) {
    outcome.error = "the run passed its memory limit of " + std::to_string(limits.memoryMb) + " MB";
  } else if (outcome.signal == SIGXCPU) {
    outcome.error = "the run passed its CPU-time limit of " + std::to_string(limits.cpuSeconds) + " s";
  } else if (outcome.signal != 0) {
    const char* name = strsignal(outcome.signal);
    outcome.error = "the run was ended by signal " + std::to_string(outcome.signal) + " (" +
                    (name ? name : "unknown") + ")";
  } else if (!report.done) {
    outcome.error = outcome.exitStatus == 127
                        ? "the job runner " + request.runner + " could not be started"
                        : "the run ended early (exit status " + std::to_string(outcome.exitStatus) +
                              ") before the library's run was over";
  } else {
    outcome.completed = true;
    outcome.error = report.error;
  }
}

}  // namespace

const TRunLimits& TRunLimitTable::For(const std::string& programme) const {
  const auto it = programs.find(programme);
  return it == programs.end() ? defaults : it->second;
}

std::string TRunLimitTable::ParsePrograms(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(at, end - at);
    at = end + 1;
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (item.empty()) continue;
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
      const size_t colon = item.find(':', from);
      parts.push_back(item.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
    const bool good = parts.size() == 4 && !parts[0].empty() && Number(parts[1]) > 0 &&
                      Number(parts[2]) > 0 && Number(parts[3]) > 0;
    if (!good) return "'" + item + "' is not PROGRAM:WALL-SECONDS:CPU-SECONDS:MEMORY-MB";
    programs[parts[0]] =
        TRunLimits{static_cast<int>(Number(parts[1])), static_cast<int>(Number(parts[2])), Number(parts[3])};
  }
  return {};
}

std::vector<std::string> SplitProgramList(const std::string& text) {
  std::vector<std::string> items;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(at, end - at);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) items.push_back(item);
    at = end + 1;
  }
  return items;
}

std::string DefaultJobRunner() {
  const char* env = std::getenv("QZ_JOBRUNNER");
  if (env && *env) return env;
  std::string beside =
      ExtractFilePath(GetModuleFileNameOf(reinterpret_cast<const void*>(&DefaultJobRunner))) + "qz-jobrunner";
  if (FileExists(beside)) return beside;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string exe = ExtractFilePath(std::string(self, static_cast<size_t>(n))) + "qz-jobrunner";
    if (FileExists(exe)) return exe;
  }
#ifdef QZ_JOBRUNNER_BUILD
  return QZ_JOBRUNNER_BUILD;
#else
  return beside;
#endif
}

TRunOutcome RunSupervised(const TRunRequest& request,
                          const std::function<void(int, const std::string&)>& progress,
                          const std::function<bool()>& stopAsked, int tickMs) {
  TRunOutcome outcome;
  // The request travels in an anonymous file: a large one never blocks a
  // pipe that a child which died early does not read.
  const int input = memfd_create("qz-run-request", MFD_CLOEXEC);
  if (input < 0) {
    outcome.error = std::string("cannot start the run: ") + std::strerror(errno);
    return outcome;
  }
  WriteAll(input, request.runArrayJson);
  lseek(input, 0, SEEK_SET);
  int control[2];
  if (pipe2(control, O_CLOEXEC) != 0) {
    outcome.error = std::string("cannot start the run: ") + std::strerror(errno);
    close(input);
    return outcome;
  }
  const int log = request.logFile.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                                          : open(request.logFile.c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);

  // Everything the child needs is made before the fork.
  const TRunnerCommand command(request);
  const int devnull = log >= 0 ? log : open("/dev/null", O_WRONLY | O_CLOEXEC);

  const auto started = std::chrono::steady_clock::now();
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) BecomeRunner(command, input, devnull, control[1], parent);
  close(input);
  close(control[1]);
  if (devnull >= 0) close(devnull);
  if (log >= 0 && devnull != log) close(log);
  if (pid < 0) {
    outcome.error = std::string("cannot start the job runner: ") + std::strerror(errno);
    close(control[0]);
    return outcome;
  }
  setpgid(pid, pid);  // also here: a stop asked for at once finds the group
  TReport report;
  const TWatchEnd end =
      WatchRunner(pid, control[0], started + std::chrono::seconds(request.limits.wallSeconds), report,
                  progress, stopAsked, tickMs);
  close(control[0]);
  JudgeRun(request, end, report, outcome);
  return outcome;
}

}  // namespace qz
