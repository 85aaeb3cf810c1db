// Loading the plug-in does nothing but list its class records: no thread
// is started, no priority changed, and the library can be unloaded again
// (it does not pin itself), after which the runtime has forgotten its
// classes; loaded once more, it serves as before. Checked in a new run of
// this program, before anything of the tests has run, so the one thread
// it has is its own and the runtime it links has just been loaded too.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "contracts/controller.h"
#include "platform/ui/classinfo.h"

namespace qz::test {
namespace {

int Threads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

enum TProbeResult {
  kProbeOk = 0,
  kProbeNotAlone = 10,
  kProbeNoLoad,
  kProbeThreadStarted,
  kProbePriorityChanged,
  kProbeNoClasses,
  kProbePinned,
  kProbeClassesKept,
  kProbeNoReload,
  kProbeNoController,
};

int LoadProbe() {
  if (Threads() != 1) return kProbeNotAlone;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  const int policy = sched_getscheduler(0);
  void* lib = dlopen(QZ_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return kProbeNoLoad;
  if (Threads() != 1) return kProbeThreadStarted;
  if (getpriority(PRIO_PROCESS, 0) != nice || sched_getscheduler(0) != policy) return kProbePriorityChanged;
  if (!FindClass("TfrmKXVR24")) return kProbeNoClasses;
  dlclose(lib);
  if (void* still = dlopen(QZ_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(still);
    return kProbePinned;
  }
  if (FindClass("TfrmKXVR24")) return kProbeClassesKept;
  lib = dlopen(QZ_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!lib || !FindClass("TfrmKXVR24")) return kProbeNoReload;
  auto get = reinterpret_cast<TGetControllerProc>(dlsym(lib, "GetController"));
  TDLLBaseController* c = get ? get() : nullptr;
  if (!c || !c->IsIdle()) return kProbeNoController;
  delete c;
  if (Threads() != 1) return kProbeThreadStarted;  // the controller's work is joined with it
  return kProbeOk;
}
const bool kLoadProbeRun = std::getenv("QZ_TEST_LOAD_PROBE") && (std::_Exit(LoadProbe()), true);

TEST(PluginLoad, LoadingStartsNothingAndUnloadingForgetsItsClasses) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("QZ_TEST_LOAD_PROBE", "1", 1);
    execl("/proc/self/exe", "/proc/self/exe", static_cast<char*>(nullptr));
    std::_Exit(254);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  const char* what[] = {"another thread before the load",
                        "the library did not load",
                        "a thread was started",
                        "a priority was changed",
                        "no class records",
                        "the library stays loaded",
                        "the runtime kept the class records",
                        "loaded again, it serves no classes",
                        "no idle controller"};
  const int code = WEXITSTATUS(status);
  EXPECT_EQ(code, kProbeOk) << (code >= 10 && code < 19 ? what[code - 10] : "the probe did not run");
}

}  // namespace
}  // namespace qz::test
