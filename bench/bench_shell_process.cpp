// The whole shell as the user meets it: erpshell started, the KXVR24 form
// shown, closed, the process ended; the processor time of the whole process
// (user and system, every thread) and its peak memory, beside the same shell
// with a plug-in that does nothing (bench/noopplugin), in the same run, the
// two measured in turn pair by pair so a machine whose speed drifts (or that
// other work loads) weighs on both alike.
//
// Measures:
//   GB, warm:  the cache folder kept from one run to the next
//   GB, cold:  every run gets a new, empty cache folder (XDG_CACHE_HOME)
//   Big5:      the same form under a traditional Chinese interface (client
//              code page 950, texts through the translation library) beside
//              the form under GB; processor time and peak memory
// Every run has its own user state folder, no HOME outside the benchmark's
// folder, and the job store of the benchmark's folder (made by an untimed
// first run, as an installation has one before its first form).
// Left out: the time the processes wait (for the disk, for a processor),
// which a loaded machine makes meaningless; the wall time is printed for
// information only. Beside each side's processor time are its user part,
// its page faults and its context switches (medians): where a difference
// comes from. The kernel splits user from system time by its clock ticks,
// coarse for one run of 20 ms; the median of many is steadier.
// Usage: bench_shell_process [PAIRS] (default 15).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Sample {
  double cpuMs = 0, userMs = 0, wallMs = 0;
  long peakKb = 0;
  long faults = 0;    // minor page faults (pages first touched)
  long switches = 0;  // context switches, voluntary and not
  int status = -1;
};

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::string Load() {
  double l[3] = {};
  getloadavg(l, 3);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
  return buf;
}

struct Setup {
  fs::path root;
  std::string registry936, registry950;
};

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A client installation of the interface's code page, with the language
// files, and a registry naming it (the class registrations of the build's).
std::string MakeInstallation(const fs::path& root, int uiCodePage) {
  const fs::path client = root / ("client" + std::to_string(uiCodePage));
  fs::create_directories(client);
  fs::copy(QZ_BENCH_SOURCE_DIR "/outside/lang/MultiLanguage", client / "MultiLanguage",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::string ini = ReadText(QZ_BENCH_RUN_DIR "/client/QuorvaneC.ini");
  const size_t at = ini.find("UICodePage=");
  if (at != std::string::npos)
    ini.replace(at, ini.find('\n', at) - at, "UICodePage=" + std::to_string(uiCodePage));
  std::ofstream(client / "QuorvaneC.ini", std::ios::binary) << ini;
  std::string reg = ReadText(QZ_BENCH_RUN_DIR "/registry.reg");
  const size_t key = reg.find("\"ClientPath\"=\"");
  if (key != std::string::npos) {
    const size_t from = key + 14;
    reg.replace(from, reg.find('"', from) - from, client.string() + "/");
  }
  const fs::path file = root / ("registry" + std::to_string(uiCodePage) + ".reg");
  std::ofstream(file, std::ios::binary) << reg;
  return file.string();
}

Sample RunShell(const std::string& plugin, const std::string& registry, const std::string& cache,
                const Setup& s) {
  std::vector<std::string> args = {QZ_BENCH_ERPSHELL, "--plugin",        plugin, "--registry", registry,
                                   "--data",          QZ_BENCH_SAMPLE_DB};
  std::vector<std::string> env = {"QZ_JOBSERVER_DB=" + (s.root / "jobs" / "jobs.db").string(),
                                  "XDG_CACHE_HOME=" + cache, "XDG_STATE_HOME=" + (s.root / "state").string(),
                                  "HOME=" + (s.root / "home").string(), "QZ_CODEPAGE=936"};
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("QZ_", 0) != 0 && v.rfind("XDG_", 0) != 0 && v.rfind("HOME=", 0) != 0) env.push_back(v);
  }
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, (s.root / "err.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  Sample out;
  pid_t pid = -1;
  const double t0 = Now();
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return out;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  out.wallMs = Now() - t0;
  out.cpuMs = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
              double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
  out.userMs = double(use.ru_utime.tv_sec) * 1e3 + double(use.ru_utime.tv_usec) / 1e3;
  out.peakKb = use.ru_maxrss;
  out.faults = use.ru_minflt + use.ru_majflt;
  out.switches = use.ru_nvcsw + use.ru_nivcsw;
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Series {
  std::vector<double> cpu, user, wall, peak, faults, switches;
  void Add(const Sample& s) {
    cpu.push_back(s.cpuMs);
    user.push_back(s.userMs);
    wall.push_back(s.wallMs);
    peak.push_back(double(s.peakKb) / 1024);
    faults.push_back(double(s.faults));
    switches.push_back(double(s.switches));
  }
};

// One measure: `pairs` runs of each side, in turn.
struct Pair {
  Pair(const char* n, const char* b) : name(n), baselineName(b) {}
  const char* name;
  const char* baselineName;
  Series measured, baseline;
  std::vector<double> ratios;  // of each pair
};

// One side's medians: the processor time and its user part, the pages it
// first touched and how often it gave up or lost a processor.
void PrintSide(const char* name, const Series& s) {
  std::printf("%-34s CPU %7.1f ms (user %5.1f)  peak %6.1f MB  wall %7.1f ms  faults %5.0f  switches %3.0f\n",
              name, Median(s.cpu), Median(s.user), Median(s.peak), Median(s.wall), Median(s.faults),
              Median(s.switches));
}

void Print(const Pair& p, double target) {
  const double m = Median(p.measured.cpu), b = Median(p.baseline.cpu);
  PrintSide(p.name, p.measured);
  PrintSide(p.baselineName, p.baseline);
  const double ratio = Median(p.ratios);
  std::printf(
      "%-34s CPU ratio %.2fx (median of pairs; of medians %.2fx; min %.2f max %.2f), peak %+.1f MB;"
      " target <= %.1fx: %s\n\n",
      "", ratio, m / b, *std::min_element(p.ratios.begin(), p.ratios.end()),
      *std::max_element(p.ratios.begin(), p.ratios.end()), Median(p.measured.peak) - Median(p.baseline.peak),
      target, ratio <= target ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  Setup s;
  std::string pattern = (fs::temp_directory_path() / "qzbenchshellXXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  s.root = pattern;
  fs::create_directories(s.root / "home");
  fs::create_directories(s.root / "state");
  fs::create_directory(s.root / "jobs");
  fs::permissions(s.root / "jobs", fs::perms::owner_all);
  s.registry936 = MakeInstallation(s.root, 936);
  s.registry950 = MakeInstallation(s.root, 950);
  const std::string warm = (s.root / "cache").string();
  std::printf("erpshell start -> form shown -> closed -> exit, whole process, %d pairs, load at start %s\n\n",
              pairs, Load().c_str());

  // Untimed: the job store, and the warm cache folder, as an installation has them.
  for (const std::string& reg : {s.registry936, s.registry950}) {
    const Sample first = RunShell(QZ_BENCH_PLUGIN, reg, warm, s);
    if (first.status != 0) {
      std::fprintf(stderr, "erpshell ended with %d (see %s)\n", first.status, (s.root / "err.txt").c_str());
      return 1;
    }
  }
  RunShell(QZ_BENCH_NOOP_PLUGIN, s.registry936, warm, s);

  Pair warmGb{"KXVR24C, GB, warm", "do-nothing plug-in, warm"};
  Pair coldGb{"KXVR24C, GB, cold", "do-nothing plug-in, cold"};
  Pair big5{"KXVR24C, Big5 interface, warm", "KXVR24C, GB interface, warm"};
  int failed = 0, cold = 0;
  auto coldCache = [&] { return (s.root / ("cold" + std::to_string(cold++))).string(); };
  auto take = [&](Series& into, const Sample& x) {
    if (x.status != 0) ++failed;
    into.Add(x);
    return x.cpuMs;
  };
  for (int i = 0; i < pairs; ++i) {
    // Which side goes first changes from pair to pair.
    const bool flip = i % 2;
    double a, b;
    if (!flip) {
      a = take(warmGb.measured, RunShell(QZ_BENCH_PLUGIN, s.registry936, warm, s));
      b = take(warmGb.baseline, RunShell(QZ_BENCH_NOOP_PLUGIN, s.registry936, warm, s));
    } else {
      b = take(warmGb.baseline, RunShell(QZ_BENCH_NOOP_PLUGIN, s.registry936, warm, s));
      a = take(warmGb.measured, RunShell(QZ_BENCH_PLUGIN, s.registry936, warm, s));
    }
    warmGb.ratios.push_back(a / b);
    if (!flip) {
      a = take(coldGb.measured, RunShell(QZ_BENCH_PLUGIN, s.registry936, coldCache(), s));
      b = take(coldGb.baseline, RunShell(QZ_BENCH_NOOP_PLUGIN, s.registry936, coldCache(), s));
    } else {
      b = take(coldGb.baseline, RunShell(QZ_BENCH_NOOP_PLUGIN, s.registry936, coldCache(), s));
      a = take(coldGb.measured, RunShell(QZ_BENCH_PLUGIN, s.registry936, coldCache(), s));
    }
    coldGb.ratios.push_back(a / b);
    if (!flip) {
      a = take(big5.measured, RunShell(QZ_BENCH_PLUGIN, s.registry950, warm, s));
      b = take(big5.baseline, RunShell(QZ_BENCH_PLUGIN, s.registry936, warm, s));
    } else {
      b = take(big5.baseline, RunShell(QZ_BENCH_PLUGIN, s.registry936, warm, s));
      a = take(big5.measured, RunShell(QZ_BENCH_PLUGIN, s.registry950, warm, s));
    }
    big5.ratios.push_back(a / b);
  }
  Print(warmGb, 1.2);
  Print(coldGb, 1.2);
  Print(big5, 1.2);
  std::printf("load at end %s; %d runs failed\n", Load().c_str(), failed);
  std::error_code ec;
  fs::remove_all(s.root, ec);
  return failed ? 1 : 0;
}
