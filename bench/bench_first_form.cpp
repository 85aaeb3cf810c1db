// The KXVR24 form from the controller's Execute to shown and ready, in a new
// process each time (the first form meets the process's one-time work:
// font configuration, the design fonts, class records, the job server's module),
// beside a later form of the same process (Execute again after the first
// closed). Targets: the first at most 5 ms, later ones under 1 ms.
//
// Each measure forks a child before anything of the runtime is touched; the
// child sets up what the shell sets up before Execute (registry, host
// object, the plug-in loaded, its controller), times the first and a second
// form and writes both through a pipe. The run's embedded default (run/ of
// this build, the sample database) is what erpshell uses; the job database
// is made once before the measured runs. Nothing is kept from one process
// to the next but what the system itself keeps (its file cache, the font
// library's caches). The whole process, with the shell's own start, is
// measured by bench_shell_process.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "contracts/controller.h"
#include "hostsvc/hostobject.h"
#include "platform/com/dispatch.h"
#include "platform/sys/registry.h"
#include "platform/sys/system.h"
#include "platform/ui/application.h"
#include "platform/ui/uiwarmup.h"

namespace {

double Seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One form: wall time, and the processor time of the calling thread (the
// form's own work; the rest of the wall time is waiting, for the warm-up
// threads or for a processor on a busy machine).
struct FormTime {
  double wall = -1, cpu = 0;  // seconds; negative: failed
};

struct Times {
  FormTime first, later;
};

// One form from Execute to shown, with its notifications delivered.
FormTime OpenForm(qz::TDLLBaseController& c) {
  qz::Variant params =
      qz::VarArrayOf({qz::Variant(std::u16string(u"ADMIN")), qz::Variant(std::u16string(u"QZ01")),
                      qz::Variant(std::u16string(u"QZPHARM")), qz::Variant(0), qz::Variant()});
  double t0 = Seconds();
  const double cpu0 = ThreadSeconds();
  if (c.Execute(params) != 0) return {};
  c.SetVisible(qz::kWordTrue);
  qz::Application().ProcessMessages();
  return {Seconds() - t0, ThreadSeconds() - cpu0};
}

void CloseForm(qz::TDLLBaseController& c) {
  for (qz::TCustomForm* f : qz::Application().Forms())
    if (f->Visible()) f->Close();
  qz::Application().ProcessMessages();
}

Times Child(const std::string& jobs) {
  Times t;
  // As the shell does when it starts: the environment first (no thread may
  // read it while it changes), then the fonts get ready while it makes the
  // host object and loads the plug-in.
  setenv("QZ_JOBSERVER_DB", jobs.c_str(), 1);
  setenv("QZ_ERP_DB", QZ_BENCH_SAMPLE_DB, 1);
  qz::TUiWarmUp warmUp;
  qz::SetRegistryFile(QZ_BENCH_RUN_DIR "/registry.reg");
  qz::InitUiCoreClasses();
  qz::HostConfig config;
  config.databasePath = QZ_BENCH_SAMPLE_DB;
  config.userId = "ADMIN";
  config.companyId = "QZ01";
  qz::Variant host(qz::CreateHostObject(config));
  qz::HMODULE lib = qz::LoadLibrary(QZ_BENCH_PLUGIN);
  if (!lib) return t;
  auto get = reinterpret_cast<TGetControllerProc>(qz::GetProcAddress(lib, "GetController"));
  qz::TDLLBaseController* c = get ? get() : nullptr;
  if (!c) return t;
  c->HostObject = host;
  t.first = OpenForm(*c);
  CloseForm(*c);
  t.later = OpenForm(*c);
  CloseForm(*c);
  delete c;
  return t;
}

// The job database of the runs: made by the first child, as an
// installation has one before its first form, in a folder of its own as
// the user's state folder keeps it (the store watches its folder, and a
// shared temporary folder holds a great many other names).
const std::string& JobFolder() {
  static const std::string folder = [] {
    std::string templ = std::filesystem::temp_directory_path() / "qzbenchformXXXXXX";
    return mkdtemp(templ.data()) ? templ : std::string();
  }();
  return folder;
}
const std::string& JobDatabase() {
  static const std::string path = JobFolder() + "/jobs.db";
  return path;
}

Times InNewProcess() {
  int fd[2];
  if (pipe(fd) != 0) return {};
  const std::string& jobs = JobDatabase();
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    // The child's output would mix with the benchmark's table.
    std::freopen("/dev/null", "w", stdout);
    Times t = Child(jobs);
    if (write(fd[1], &t, sizeof t) != sizeof t) _exit(1);
    _exit(0);
  }
  close(fd[1]);
  Times t;
  if (read(fd[0], &t, sizeof t) != sizeof t) t = Times{};
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return t;
}

std::vector<double> firsts, laters, firstCpus, laterCpus;

void BM_FirstForm(benchmark::State& state) {
  InNewProcess();  // makes the job database
  for (auto _ : state) {
    Times t = InNewProcess();
    if (t.first.wall < 0 || t.later.wall < 0) {
      state.SkipWithError("the form did not start (run erpshell to see why)");
      break;
    }
    firsts.push_back(t.first.wall * 1e3);
    laters.push_back(t.later.wall * 1e3);
    firstCpus.push_back(t.first.cpu * 1e3);
    laterCpus.push_back(t.later.cpu * 1e3);
    state.SetIterationTime(t.first.wall);
  }
}
BENCHMARK(BM_FirstForm)->Iterations(14)->UseManualTime()->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove_all(JobFolder());
  if (firsts.empty()) return 1;
  const double first = Median(firsts), later = Median(laters);
  const auto over = [](const std::vector<double>& v, double limit) {
    return std::count_if(v.begin(), v.end(), [limit](double x) { return x > limit; });
  };
  std::printf("\nForm from Execute to ready, median of %zu new processes (wall time):\n", firsts.size());
  std::printf("%-34s %10.3f ms  (max %.3f, %ld over 10 ms; target <= 5.00: %s)\n", "first form of a process",
              first, *std::max_element(firsts.begin(), firsts.end()), long(over(firsts, 10)),
              first <= 5 ? "met" : "NOT met");
  std::printf("%-34s %10.3f ms  (max %.3f; target < 1.00: %s)  first/later ratio %.2f\n",
              "later form (baseline)", later, *std::max_element(laters.begin(), laters.end()),
              later < 1 ? "met" : "NOT met", first / later);
  std::printf("%-34s %10.3f ms first, %.3f ms later (the rest of the wall time is waiting)\n",
              "processor time of the calling thread", Median(firstCpus), Median(laterCpus));
  benchmark::Shutdown();
  return 0;
}
