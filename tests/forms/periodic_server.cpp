/*
 * Wraps a job store over the given file and a worker that reads that store, and both are shared by
 * every server object that NewObject hands out, so a request sent through such an object reaches
 * the store the worker scans. StepClock drives the worker through test-chosen instants, and Runs
 * reads back what was recorded for one periodic job. SetTimeZone is called only when
 * TTimeZone::Load yields a zone, and ZoneLoaded reports whether that happened.
 */
#include "periodic_server.h"

#include "dates/tzone.h"
#include "jobserver/dmprinttally.h"
#include "jobserver/jobstore.h"
#include "jobserver/jobworker.h"
#include "jobserver/varjson.h"

namespace qz::test {

struct TPeriodicServer::TImpl {
  std::shared_ptr<TJobStore> store;
  std::shared_ptr<TJobWorker> worker;
  bool zone = false;
};

TPeriodicServer::TPeriodicServer(const std::string& File, const std::string& LibDir, const std::string& Zone)
    : impl_(std::make_unique<TImpl>()) {
  impl_->store = std::make_shared<TJobStore>(File);
  impl_->worker = std::make_shared<TJobWorker>(impl_->store, LibDir);
  if (auto zone = TTimeZone::Load(Zone)) {
    impl_->worker->SetTimeZone(*zone);
    impl_->zone = true;
  }
}

TPeriodicServer::~TPeriodicServer() = default;

DispatchPtr TPeriodicServer::NewObject() {
  return std::make_shared<TdmPrintTally>(impl_->store, impl_->worker);
}

bool TPeriodicServer::ZoneLoaded() const {
  return impl_->zone;
}

void TPeriodicServer::StepClock(int64_t From, int64_t To, int Minutes) {
  // Steps are Minutes*60 seconds apart and To is included when hit exactly: From 0, To 1200,
  // Minutes 10 runs the worker at 0, 600 and 1200.
  for (int64_t t = From; t <= To; t += Minutes * 60) impl_->worker->RunDueJobsAt(t);
}

std::vector<TPeriodicRunRecord> TPeriodicServer::Runs(const std::string& PeriodicJob) {
  std::vector<TPeriodicRunRecord> out;
  for (const std::string& no : impl_->store->PeriodicRuns(PeriodicJob)) {
    const std::optional<TJobRecord> j = impl_->store->FindJob(no);
    if (!j) continue;
    TPeriodicRunRecord r{j->runTime, j->startTime, j->status, j->errorText, {}};
    // A run whose stored parameters do not parse as JSON is still listed, with an empty params
    // Variant.
    try {
      r.params = JsonToVariant(j->params);
    } catch (const std::exception&) {
    }
    out.push_back(r);
  }
  return out;
}

std::vector<std::string> TPeriodicServer::NextRuns() {
  return impl_->worker->NextPeriodicRuns();
}

}  // namespace qz::test
