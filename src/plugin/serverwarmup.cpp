#include "plugin/serverwarmup.h"

#include <atomic>

#include "forms/baseopt.h"
#include "platform/com/dispatch.h"
#include "services/quorvaneini.h"

namespace qz {

namespace {

// The address a form connects to: the first of the configured servers.
bool InProcessServerConfigured() {
  TQuorvaneIniC ini;
  const Variant& servers = ini.ServerList();
  if (!servers.IsArray() || servers.DimCount() != 2 || servers.HighBound(2) < servers.LowBound(2))
    return false;
  return servers.At(servers.LowBound(1), servers.LowBound(2)).AsString() == "127.0.0.1";
}

void WarmUp() {
  try {
    if (!InProcessServerConfigured()) return;
    HMODULE module = LoadClassLibrary(TfrmBaseOpt::kJobServerName);
    if (!module) return;  // an in-process registration serves it
    WarmUpClassLibrary(module);
  } catch (...) {
    // Whatever it was, the form meets the same failure when it connects,
    // and reports it; nothing may leave the thread.
  }
}

std::atomic<bool> started{false};

}  // namespace

TServerWarmUp::TServerWarmUp() {
  if (!started.exchange(true)) thread_ = std::thread(WarmUp);
}

TServerWarmUp::~TServerWarmUp() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace qz
