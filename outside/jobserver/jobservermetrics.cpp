/*
 * Keeps the job server's figures in a TMetrics set and serves them over HTTP on a thread of its
 * own. Watch hooks every dispatch call to count and time it by method, and JobEnded counts the
 * worker's ended jobs by status. At each scrape, Text refreshes the gauges it reads from the
 * store, the login counter and the server before rendering. Health probes the store with one read.
 * Start binds the port and launches the thread; Stop, which the destructor also calls, halts the
 * server and joins the thread.
 */
#include "jobserver/jobservermetrics.h"

#include <httplib.h>

#include <map>

namespace qz {

namespace {

// These are the exported series names; renaming one changes the series that scrapers see.
constexpr const char* kCalls = "qz_jobserver_calls_total";
constexpr const char* kCallErrors = "qz_jobserver_call_errors_total";
constexpr const char* kCallSeconds = "qz_jobserver_call_duration_seconds";
constexpr const char* kJobs = "qz_jobserver_jobs";
constexpr const char* kJobsEnded = "qz_jobserver_jobs_ended_total";
constexpr const char* kPeriodicRuns = "qz_jobserver_periodic_runs_total";
constexpr const char* kLoginsFailed = "qz_jobserver_logins_failed_total";
constexpr const char* kConnections = "qz_jobserver_connections_open";
constexpr const char* kStoreErrors = "qz_jobserver_store_errors_total";
constexpr const char* kStoreUp = "qz_jobserver_store_up";
constexpr const char* kReady = "qz_jobserver_ready";

}  // namespace

// Held through http_ only between a successful Start and Stop.
class TJobServerMetrics::Http {
 public:
  httplib::Server server;
};

// kPeriodicRuns is described as a gauge, not a counter, because Text recomputes the total from the
// store at every scrape.
TJobServerMetrics::TJobServerMetrics(std::shared_ptr<TJobStore> store) : store_(std::move(store)) {
  using K = TMetrics::TKind;
  metrics_.Describe(kReady, K::Gauge, "1 once the server serves");
  metrics_.Describe(kCalls, K::Counter, "Calls made to the job server object, by method");
  metrics_.Describe(kCallErrors, K::Counter, "Calls that raised an error, by method");
  metrics_.Describe(kCallSeconds, K::Histogram, "How long calls took, by method");
  metrics_.Describe(kJobs, K::Gauge, "Jobs in the store, by status");
  metrics_.Describe(kJobsEnded, K::Counter, "Jobs this server's worker ended, by status");
  metrics_.Describe(kPeriodicRuns, K::Gauge, "Runs made of the periodic jobs in the store");
  metrics_.Describe(kLoginsFailed, K::Counter, "Logins refused (unknown user or wrong password)");
  metrics_.Describe(kConnections, K::Gauge, "Client connections open");
  metrics_.Describe(kStoreErrors, K::Counter, "Reads of the store that failed (health checks and scrapes)");
  metrics_.Describe(kStoreUp, K::Gauge, "1 when the store answered the last read");
}

TJobServerMetrics::~TJobServerMetrics() {
  Stop();
}

// Keeps a raw pointer to the server, and the observer captures this, so both the server and this
// object must outlive the calls and scrapes that use them. Each call adds one to the call counter,
// one to the errors counter if it failed, and its seconds to the histogram, all labelled by
// method.
void TJobServerMetrics::Watch(TDispatchServer& server) {
  server_ = &server;
  server.SetCallObserver([this](const std::string& name, double seconds, bool failed) {
    const std::string label = TMetrics::Label("method", name);
    metrics_.Add(kCalls, label);
    if (failed) metrics_.Add(kCallErrors, label);
    metrics_.Observe(kCallSeconds, label, seconds);
  });
}

void TJobServerMetrics::JobEnded(const TJobRecord& job) {
  metrics_.Add(kJobsEnded, TMetrics::Label("status", job.status));
}

std::pair<int, std::string> TJobServerMetrics::Health() {
  // Until ready_ is set, the answer is 503 and the store is not touched.
  if (!ready_) return {503, "starting\n"};
  try {
    // The count is discarded; only whether the read throws decides the answer.
    store_->CountDue("0000-00-00 00:00:00");
    metrics_.Set(kStoreUp, "", 1);
    return {200, "ready\n"};
  } catch (const std::exception& e) {
    metrics_.Add(kStoreErrors);
    metrics_.Set(kStoreUp, "", 0);
    return {503, std::string("the store does not answer: ") + e.what() + "\n"};
  }
}

std::string TJobServerMetrics::Text() {
  metrics_.Set(kReady, "", ready_ ? 1 : 0);
  metrics_.Set(kLoginsFailed, "", double(FailedJobServerLogins().load()));
  // The connection gauge is set only after Watch has supplied a server.
  if (server_) metrics_.Set(kConnections, "", double(server_->OpenConnectionCount()));
  try {
    std::map<std::string, int> byStatus;
    // The five known statuses are seeded with 0 so each appears even when no job has it; any other
    // status a job carries gets its own label as it is met.
    for (const char* s : {kJobQueued, kJobScheduled, kJobRunning, kJobFinished, kJobFailed}) byStatus[s] = 0;
    for (const TJobRecord& job : store_->Jobs()) ++byStatus[job.status];
    int runs = 0;
    for (const TJobRecord& job : store_->PeriodicJobs())
      if (std::optional<TPeriodicState> state = store_->PeriodicState(job.jobNo)) runs += state->runs;
    // Cleared only after both reads have succeeded, so a status that is no longer in the store
    // leaves no stale series, and a failed read leaves the previous values in place.
    metrics_.Clear(kJobs);
    for (const auto& [status, n] : byStatus) metrics_.Set(kJobs, TMetrics::Label("status", status), n);
    metrics_.Set(kPeriodicRuns, "", runs);
    metrics_.Set(kStoreUp, "", 1);
  } catch (const std::exception&) {
    metrics_.Add(kStoreErrors);
    metrics_.Set(kStoreUp, "", 0);
  }
  return metrics_.Text();
}

int TJobServerMetrics::Start(const std::string& address, int port, std::string& error) {
  http_ = std::make_unique<Http>();
  http_->server.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
    const auto [status, text] = Health();
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
  });
  http_->server.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(Text(), "text/plain; version=0.0.4; charset=utf-8");
  });
  // With port 0, httplib picks a free port and returns it or -1. A fixed port yields itself on
  // success and -1 on failure, so bound <= 0 covers every failure.
  const int bound = port ? (http_->server.bind_to_port(address.c_str(), port) ? port : -1)
                         : http_->server.bind_to_any_port(address.c_str());
  if (bound <= 0) {
    error = "cannot listen on " + address + ":" + std::to_string(port) + " for the metrics";
    // Resetting http_ here turns a later Stop, including the destructor's, into a no-op.
    http_.reset();
    return -1;
  }
  // Requests are served on this thread, so Health and Text run concurrently with the dispatch
  // server's call observer.
  thread_ = std::thread([this] { http_->server.listen_after_bind(); });
  return bound;
}

void TJobServerMetrics::Stop() {
  // Does nothing if Start never succeeded or Stop already ran; stop() makes listen_after_bind
  // return, so the join can finish.
  if (!http_) return;
  http_->server.stop();
  if (thread_.joinable()) thread_.join();
  http_.reset();
}

}  // namespace qz
