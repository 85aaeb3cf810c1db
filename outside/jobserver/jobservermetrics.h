// jobserverd's health check and figures, served over HTTP on a loopback
// port (--metrics-port):
//   GET /health   200 "ready" when the server serves and its store answers,
//                 else 503 and why
//   GET /metrics  the figures in the scrape format: calls per method and
//                 their durations, jobs by status, jobs ended, periodic runs
//                 made, logins failed, connections open, store errors
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "jobserver/jobstore.h"
#include "platform/net/dispatchserver.h"
#include "platform/sys/metrics.h"

namespace qz {

// Failed logins of this process's job servers.
inline std::atomic<uint64_t>& FailedJobServerLogins() {
  static std::atomic<uint64_t> count{0};
  return count;
}

class TJobServerMetrics {
 public:
  explicit TJobServerMetrics(std::shared_ptr<TJobStore> store);
  ~TJobServerMetrics();  // stops
  TJobServerMetrics(const TJobServerMetrics&) = delete;
  TJobServerMetrics& operator=(const TJobServerMetrics&) = delete;

  // Watches the server's calls and connections (before its Start).
  void Watch(TDispatchServer& server);
  // A job ended (the worker's report).
  void JobEnded(const TJobRecord& job);
  // Once the daemon serves: /health answers ready.
  void SetReady(bool ready) { ready_ = ready; }

  // The answers of /health (status and text) and /metrics.
  std::pair<int, std::string> Health();
  std::string Text();

  // Serves /health and /metrics on address:port (0: a free one) on a thread
  // of its own; answers the bound port, or -1 with the reason in error.
  int Start(const std::string& address, int port, std::string& error);
  void Stop();

 private:
  class Http;
  std::shared_ptr<TJobStore> store_;
  TDispatchServer* server_ = nullptr;
  TMetrics metrics_;
  std::atomic<bool> ready_{false};
  std::unique_ptr<Http> http_;
  std::thread thread_;
};

}  // namespace qz
