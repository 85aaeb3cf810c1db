/*
 * Picks an application server from a list kept in insertion order, skipping entries that are
 * disabled, marked failed or have no name. It also records each connect result, so a failed
 * computer is passed over until it succeeds again or failures are reset.
 */
#include "platform/net/objectbroker.h"

#include "platform/net/channel.h"

namespace qz {

void TSimpleObjectBroker::AddServer(const std::string& computerName, int port, bool enabled) {
  servers_.push_back({computerName, port, enabled, false});
}

std::string TSimpleObjectBroker::GetComputerForGUID(const std::string& serverName) {
  size_t n = servers_.size();
  // With load balancing, the scan starts just after the server last chosen, so picks rotate;
  // without it, the first usable entry always wins. With three servers and next_ 3, start 3 gives
  // i = 3 % 3 = 0. An empty list never enters the loop and throws.
  size_t start = loadBalanced_ ? next_ : 0;
  for (size_t k = 0; k < n; ++k) {
    size_t i = (start + k) % n;
    const TServerItem& s = servers_[i];
    if (!s.Enabled || s.HasFailed || s.ComputerName.empty()) continue;
    next_ = i + 1;
    return s.ComputerName;
  }
  throw ESocketError("No application server available for " + serverName);
}

int TSimpleObjectBroker::GetPortForComputer(const std::string& computerName) const {
  for (const TServerItem& s : servers_)
    if (s.ComputerName == computerName) return s.Port;
  return 0;
}

// Every entry with that name is updated, so duplicate names share one failure state.
void TSimpleObjectBroker::SetConnectStatus(const std::string& computerName, bool success) {
  for (TServerItem& s : servers_)
    if (s.ComputerName == computerName) s.HasFailed = !success;
}

void TSimpleObjectBroker::ResetFailures() {
  for (TServerItem& s : servers_) s.HasFailed = false;
}

}  // namespace qz
