#include "plugin/serverwarmup.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "forms/baseopt.h"
#include "platform/com/dispatch.h"
#include "services/quorvaneini.h"

namespace qz {

namespace {

// The address a form connects to: the first of the configured servers.
bool InProcessServerConfigured() {
  TQuorvaneIniC ini;
  const Variant& servers = ini.ServerList();
  if (!servers.IsArray() || servers.DimCount() != 2 || servers.HighBound(2) < servers.LowBound(2)) return false;
  return servers.At(servers.LowBound(1), servers.LowBound(2)).AsString() == "127.0.0.1";
}

std::mutex& RunLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: see WaitAtExit
  return *lock;
}

// The end of the process waits until the warm-up leaves the module.
void WaitAtExit() {
  std::lock_guard<std::mutex> lock(RunLock());
}

void WarmUp() {
  std::lock_guard<std::mutex> lock(RunLock());
  try {
    if (!InProcessServerConfigured()) return;
    HMODULE module = LoadClassLibrary(TfrmBaseOpt::kJobServerName);
    if (!module) return;  // an in-process registration serves it
    // Registered once the module is in, so it runs before the module's
    // own objects go.
    std::atexit(WaitAtExit);
    // The module is loaded at the usual priority: loading holds the
    // loader's lock, which the form waits for when it loads a library too.
    // The store is opened at a low priority: the fonts and the form go
    // first, and it runs on a processor they leave free (while the form
    // waits for the fonts, say), ready before the form connects.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    WarmUpClassLibrary(module);
  } catch (...) {
    // The form meets the same failure when it connects, and reports it.
  }
}

}  // namespace

void StartServerWarmUp() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  std::thread(WarmUp).detach();
}

}  // namespace qz
