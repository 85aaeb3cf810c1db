// A job server with its worker over a job file of the test's own, for the
// forms' end-to-end tests: the form's request goes into the store, and the
// worker runs the periodic job under a clock the test sets.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"

namespace qz::test {

// One run of a periodic job as the worker recorded it.
struct TPeriodicRunRecord {
  std::string runTime, startTime, status, errorText;
  Variant params;  // the run's request parameters, read back from the store
};

class TPeriodicServer {
 public:
  // File: the job file; LibDir: the folder of the server-side libraries;
  // Zone: the time zone of the job's wall-clock times.
  TPeriodicServer(const std::string& File, const std::string& LibDir, const std::string& Zone);
  ~TPeriodicServer();
  DispatchPtr NewObject();  // a server object (one per session)
  bool ZoneLoaded() const;
  // Runs what is due at each instant (seconds since 1970 UTC) from From to
  // To, every Minutes.
  void StepClock(int64_t From, int64_t To, int Minutes);
  std::vector<TPeriodicRunRecord> Runs(const std::string& PeriodicJob);
  // The job server's own words for the job's next run.
  std::vector<std::string> NextRuns();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace qz::test
