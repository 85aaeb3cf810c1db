// The job server's worker: takes the jobs handed to the queue, in order, and
// those to run at a set time when it comes, and runs each through the
// program's server-side library ("<folder>/<program id>S.so", export
// "GetSvrController"). It records on the job row the status, start and end,
// the progress the library reports, the output files the library lists in
// "<report folder>/<job number>/run.json" and the error text of a failed run.
//
// Each run happens in a process of its own (the job runner, see
// jobsupervisor.h) within the program's limits; only programs registered
// with the server are run: those SetPrograms names, else those listed in
// "<folder>/programs.list" (one id a line, "#" starts a comment).
//
// A job is claimed in one transaction before it runs, so it runs once only,
// whoever else works on the same file. A job found RUNNING under a worker
// that is gone was interrupted: RecoverInterrupted marks it so and it is not
// run again (its library may have done part of the work).
//
// A periodic job stays SCHEDULED while its schedule lasts; at each due time
// the worker adds one run of it as a job of its own (to run at once), with
// the date conditions moved to the run date by the rules the request
// carries, and plans the next run. Run times are wall-clock times of the
// job's time zone (the worker's when the job is first planned). A worker
// that was not running for several periods makes one run for the latest
// time that was due, not one per period missed.
//
// RunDueJobsAt(instant) is the whole of the work and runs on the caller's
// thread; Start() only adds a thread that calls RunDueJobsNow(). The worker
// keeps time in instants (seconds since 1970 UTC) and turns them into the
// zone's wall-clock time only for stamps and wall-clock cycles: a local
// time read back during the hour the clock repeats would name two instants.
#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dates/tzone.h"
#include "jobserver/jobstore.h"
#include "jobserver/jobsupervisor.h"
#include "platform/sys/datetime.h"

namespace qz {

class TJobWorker {
 public:
  using TClock = std::function<TDateTime()>;
  using TInstantClock = std::function<int64_t()>;
  using TJobDone = std::function<void(const TJobRecord&)>;

  // libDir: the folder of the server-side libraries. clock: the time of
  // each run's end and of the thread's rounds.
  TJobWorker(std::shared_ptr<TJobStore> store, std::string libDir, TClock clock = Now);
  ~TJobWorker();  // stops the thread
  TJobWorker(const TJobWorker&) = delete;
  TJobWorker& operator=(const TJobWorker&) = delete;

  // "host:pid:n", the name under which this worker claims jobs.
  const std::string& Id() const { return id_; }
  const std::string& LibDir() const { return libDir_; }
  // Called after each run with the job as recorded (any thread).
  void SetOnJobDone(TJobDone done);

  // Marks INTERRUPTED every job RUNNING under a worker that is gone (a
  // process of this machine that no longer lives, or a worker object of
  // this process that was destroyed). Returns how many.
  int RecoverInterrupted();
  // Runs every job due at the local time `now`, one after another, until
  // none is left; returns how many ran. Runs of one worker never overlap.
  // In the hour the clock repeats `now` is taken as the reading nearer the
  // worker's clock (see SetInstantClock).
  int RunDueJobs(TDateTime now);
  // The same at an instant (seconds since 1970 UTC): the periodic runs due
  // then are added, then every due job runs at the zone's local time.
  int RunDueJobsAt(int64_t instant);
  // Adds the runs of periodic jobs due at the instant; returns how many.
  int PlanPeriodicRuns(int64_t instant);
  // A round at the instant clock's time: what the thread does.
  int RunDueJobsNow();

  // The clock of the rounds (default: the system's). Once set, it also
  // gives the stamps of each run's end, in the worker's zone. Set it before
  // Start.
  void SetInstantClock(TInstantClock clock);
  int64_t NowInstant() const;

  // The zone of the wall-clock times of periodic jobs planned from now on
  // (default: the machine's, else UTC).
  void SetTimeZone(TTimeZone zone);
  const TTimeZone& TimeZone() const { return zone_; }

  // The next run of each periodic job still on its schedule, one line each:
  // "<job no> <program> <user> next <yyyy-mm-dd hh:nn> <zone>, <n> run(s)
  // made" (or why it has none).
  std::vector<std::string> NextPeriodicRuns();

  // How many jobs are due at `now`.
  int CountDue(TDateTime now);

  // How many runs go on at once (default 1): Start adds workers of their
  // own (each its own id, claims and lease) that take due jobs beside this
  // one; only this one plans periodic runs, retries notices and removes
  // old jobs. Set it before Start.
  void SetWorkers(int count);
  int Workers() const { return workers_; }

  // Jobs that ended more than `days` ago (0: none, the default) are
  // removed with their outputs unless kept; a round does it at most every
  // ten minutes of the round clock. Answers how many were removed.
  void SetRetentionDays(int days);
  int RemoveOldJobs(int64_t instant);

  // The thread: a round of RunDueJobs(clock) at once, after each Wake and
  // every pollMs milliseconds; errors of a round go to the job-done
  // callback's stream (stderr). Stop waits for a run in progress.
  void Start(int pollMs);
  void Stop();
  void Wake();

  // For a store several daemons share: takes a lease of `seconds` and keeps
  // renewing it on a thread of its own (a third of the lease apart, also
  // while a long run goes on), with the leases of the workers Start adds,
  // and each time puts the jobs of workers whose lease ran out back into
  // the queue. Until then, StopLease. Set it before Start.
  void SetLease(int seconds);
  void StopLease();

  // The limits of each run (default: TRunLimits' for every program).
  void SetRunLimits(TRunLimitTable limits);
  // The runner program (default: DefaultJobRunner()).
  void SetRunner(std::string runner);
  // The programs this worker runs, in place of the library folder's list.
  void SetPrograms(std::vector<std::string> programs);
  bool Registered(const std::string& programme) const;

  // The folder the libraries write into: QZ_REPORT_DIR, or "qz_reports" in
  // the user's state folder. A run is refused when PrepareOwnFolder refuses it.
  static std::string ReportDir();

 private:
  void RunJob(const TJobRecord& job);
  // Records the end of a claimed run (retried while the database is away),
  // then tells the recipients and the job-done callback.
  void RecordEnd(const TRunClaim& claim, const TJobRecord& job, const std::string& status,
                 const std::string& error, const std::vector<std::string>& outputs,
                 const std::string& message);
  void PlanPeriodicJob(const TJobRecord& job, int64_t instant, int& added);
  int RunClaimed(const std::string& stamp);
  std::string NowStamp() const;

  std::shared_ptr<TJobStore> store_;
  std::string libDir_;
  TClock clock_;
  TInstantClock instantClock_;
  TTimeZone zone_;
  std::string id_;
  TJobDone onJobDone_;
  std::mutex runMutex_;  // the runs of one worker follow each other
  TRunLimitTable limits_;
  std::string runner_;
  std::set<std::string> programs_;
  bool programsSet_ = false;

  // Made for this worker's settings, to run beside it.
  std::unique_ptr<TJobWorker> MakeSibling();
  // Removes what a failed run left in its folder beside its outputs.
  static void RemoveLeftovers(const std::string& folder, const std::vector<std::string>& outputs);

  int workers_ = 1;
  bool sibling_ = false;
  std::mutex siblingsMutex_;
  std::vector<std::unique_ptr<TJobWorker>> siblings_;
  int leaseSeconds_ = 0;
  int retentionDays_ = 0;
  int64_t lastPurge_ = 0;
  bool purged_ = false;

  std::mutex threadMutex_;
  std::condition_variable wake_;
  bool woken_ = false, stopping_ = false;
  std::thread thread_;

  std::mutex leaseMutex_;
  std::condition_variable leaseWake_;
  bool leaseStopping_ = false;
  std::vector<std::string> leased_;  // the ids whose leases the thread renews
  std::thread leaseThread_;
};

}  // namespace qz
