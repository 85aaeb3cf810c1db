// A list of application servers from which a socket connection takes the
// computer to connect to: the first enabled one that has not failed, or in
// turn when load balancing is on.
#pragma once
#include <string>
#include <vector>

namespace qz {

struct TServerItem {
  std::string ComputerName;
  int Port = 0;  // 0: the connection's own port
  bool Enabled = true;
  bool HasFailed = false;
};

class TSimpleObjectBroker {
 public:
  std::vector<TServerItem>& Servers() { return servers_; }
  const std::vector<TServerItem>& Servers() const { return servers_; }
  void AddServer(const std::string& computerName, int port = 0, bool enabled = true);

  bool LoadBalanced() const { return loadBalanced_; }
  void SetLoadBalanced(bool value) { loadBalanced_ = value; }

  // The computer to try for a server; raises ESocketError when every server
  // is disabled or has failed. The name is not used to choose (one list
  // serves every server name).
  std::string GetComputerForGUID(const std::string& serverName);
  int GetPortForComputer(const std::string& computerName) const;  // 0 when unknown
  // A failed computer is skipped until a success or ResetFailures.
  void SetConnectStatus(const std::string& computerName, bool success);
  void ResetFailures();

 private:
  std::vector<TServerItem> servers_;
  bool loadBalanced_ = false;
  size_t next_ = 0;
};

}  // namespace qz
