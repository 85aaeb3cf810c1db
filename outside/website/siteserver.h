// The web report site's HTTP end: GET, HEAD and form POSTs over HTTP/1.1,
// one request per connection. One thread reads every request head at once
// (poll, non-blocking sockets), each within a deadline, so half-sent
// requests hold only their own sockets; complete requests are answered on
// a few worker threads. Each peer address has a share of the connections.
// The end answers two paths itself: /health (200 "ready", or 503 and why)
// and /metrics (its figures in the text format collectors scrape: requests
// by status code, their durations, connections refused, requests timed out,
// and what the handler adds).
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/sys/metrics.h"
#include "website/reportview.h"

namespace qz {

struct TSiteServerOptions {
  std::string bind = "127.0.0.1";
  int port = 0;               // 0: a free one
  int maxConnections = 512;   // at once, in all
  int maxPerPeer = 16;        // at once, from one address
  int headMs = 5000;          // the request line and headers must arrive within this of the accept
  int bodyMs = 5000;          // and a body (none is used) within this after them
  int writeMs = 30000;        // the answer must be taken within this
  size_t maxHead = 16 << 10;  // bytes of request line and headers
  size_t maxBody = 64 << 10;  // bytes of a body (a POSTed form; other bodies are dropped)
  int threads = 4;
  // The answer of /health: status and text; empty: 200 "ready".
  std::function<std::pair<int, std::string>()> health;
};

// One request as the handler sees it.
struct TSiteRequest {
  std::string method;  // GET, HEAD or POST
  std::string path;
  TSiteQuery query;     // percent-decoded pairs, in order, repeats kept
  TSiteQuery form;      // a POSTed application/x-www-form-urlencoded body, decoded alike
  std::string cookies;  // the Cookie header as sent
  std::string peer;     // the client's address
  // The value of cookie `name`; "" when it was not sent.
  std::string Cookie(const std::string& name) const;
  // The value of the form's (else the query's) key; "" when absent.
  std::string Field(const std::string& name) const;
};

using TSiteHandler = std::function<TSiteAnswer(const TSiteRequest& request)>;

// Splits and decodes a query text ("a=1&b=%41"); false when an escape is malformed.
bool ParseSiteQuery(const std::string& text, TSiteQuery& out);

class TSiteServer {
 public:
  TSiteServer(TSiteServerOptions options, TSiteHandler handler);
  ~TSiteServer();  // stops
  TSiteServer(const TSiteServer&) = delete;
  TSiteServer& operator=(const TSiteServer&) = delete;

  // Binds and listens; "" or why not. Port() is the bound port afterwards.
  std::string Bind();
  int Port() const { return port_; }
  // Serves until Stop; the calling thread runs the loop.
  void Run();
  // From any thread or a signal handler.
  void Stop();

  uint64_t TimedOut() const { return timedOut_; }
  uint64_t Refused() const { return refused_; }
  // The figures /metrics shows; the handler may describe and keep its own here.
  TMetrics& Metrics() { return metrics_; }
  // The text /metrics answers.
  std::string MetricsText();

 private:
  class Loop;
  TSiteServerOptions options_;
  TSiteHandler handler_;
  int listenFd_ = -1, wakeFd_ = -1, port_ = 0;
  std::atomic<uint64_t> timedOut_{0}, refused_{0};
  std::atomic<bool> stop_{false};
  TMetrics metrics_;
};

}  // namespace qz
