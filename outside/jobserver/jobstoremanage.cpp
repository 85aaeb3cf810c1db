// Managing jobs in the store: cancel, run again, pause, resume, end, keep,
// and the removal of old ended jobs. Who may do it is the caller's check;
// the store checks that the job is in a state the change fits.
#include <cstdlib>

#include "jobserver/jobstore.h"
#include "jobserver/sqlconnection.h"

namespace qz {

namespace {

std::string NotFound(const std::string& jobNo) {
  return "job " + jobNo + " not found";
}

// The statuses of a job that ended.
const char* const kEndedStatuses = "('FINISHED', 'FAILED', 'INTERRUPTED', 'CANCELLED')";

}  // namespace

// Returns an empty string on success, else the reason. The row is read and changed inside one
// transaction, so the status checked is the one that is changed. A job not yet running is
// cancelled at once; a running Request job is only marked with CANCEL_BY.
std::string TJobStore::CancelJob(const std::string& jobNo, const std::string& by, const std::string& when) {
  std::lock_guard<std::mutex> lock(mutex_);
  TSqlTransaction tx(*db_);
  // The dialect's row-lock suffix holds this row until commit, so no other change can slip in
  // between the status check and the update.
  const TSqlResult r = db_->Query(
      std::string("SELECT STATUS, KIND FROM JOBS WHERE JOB_NO = $1") + db_->Dialect().lockRow, {jobNo});
  if (r.rows.empty()) return NotFound(jobNo);
  const std::string& status = r.rows[0][0];
  if (status == kJobQueued || status == kJobScheduled || status == kJobPaused) {
    db_->Query(
        "UPDATE JOBS SET STATUS = 'CANCELLED', MESSAGE = $2, STATUS_TIME = $3, END_TIME = $3 "
        "WHERE JOB_NO = $1",
        {jobNo, "cancelled by " + by, when});
    tx.Commit();
    return {};
  }
  if (status == kJobRunning) {
    // A direct run goes on in its client: nobody here can end it.
    if (r.rows[0][1] != "Request") return "job " + jobNo + " runs in its client and cannot be ended here";
    // The CANCEL_BY = '' condition keeps the first canceller's name. A second cancel of the same
    // running job changes nothing but still returns success.
    db_->Query("UPDATE JOBS SET CANCEL_BY = $2 WHERE JOB_NO = $1 AND CANCEL_BY = ''", {jobNo, by});
    tx.Commit();
    return {};
  }
  return "job " + jobNo + " has ended (" + status + "); there is nothing to cancel";
}

// newJobNo is cleared first, so it stays empty on every failure, including when AddJob throws.
// EJobStoreUnavailable derives from EJobStoreError, so it is also turned into a returned message.
// The new job copies the old job's programme, owner, computer and params, and is queued to run at
// `when`.
std::string TJobStore::RunJobAgain(const std::string& jobNo, const std::string& by, const std::string& when,
                                   std::string& newJobNo) {
  newJobNo.clear();
  const std::optional<TJobRecord> old = FindJob(jobNo);
  if (!old) return NotFound(jobNo);
  if (old->kind != "Request") return "job " + jobNo + " was a direct run; run it again from its form";
  if (old->periodic) return "job " + jobNo + " is periodic; its runs are made by its schedule";
  if (old->status != kJobFinished && old->status != kJobFailed && old->status != kJobInterrupted &&
      old->status != kJobCancelled)
    return "job " + jobNo + " has not ended (" + old->status + "); only an ended job is run again";
  TJobRecord job;
  job.kind = old->kind;
  job.programme = old->programme;
  job.company = old->company;
  job.creator = old->creator;  // the new job is the owner's, whoever asked
  job.dbName = old->dbName;
  job.mode = 0;
  job.runTime = when;
  job.computer = old->computer;
  job.status = kJobQueued;
  job.message = "run again of job " + jobNo + " by " + by;
  job.statusTime = job.created = when;
  job.params = old->params;
  try {
    newJobNo = AddJob(job);
  } catch (const EJobStoreError& e) {
    return e.what();
  }
  return {};
}

// The conditional update both checks and changes the job. The extra read runs only when no row
// changed, and only to explain why. For example, a periodic job that is RUNNING changes 0 rows and
// gets "job N is RUNNING, not on its schedule".
std::string TJobStore::PauseJob(const std::string& jobNo, const std::string& by, const std::string& when) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (db_->Query("UPDATE JOBS SET STATUS = 'PAUSED', MESSAGE = $2, STATUS_TIME = $3 "
                 "WHERE JOB_NO = $1 AND PERIODIC = 'Y' AND STATUS = 'SCHEDULED'",
                 {jobNo, "paused by " + by, when})
          .changes > 0)
    return {};
  const TSqlResult r = db_->Query("SELECT STATUS, PERIODIC FROM JOBS WHERE JOB_NO = $1", {jobNo});
  if (r.rows.empty()) return NotFound(jobNo);
  if (r.rows[0][1] != "Y") return "job " + jobNo + " is not periodic; cancel it instead";
  return "job " + jobNo + " is " + r.rows[0][0] + ", not on its schedule";
}

std::string TJobStore::ResumeJob(const std::string& jobNo, const std::string& by, const std::string& when) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (db_->Query("UPDATE JOBS SET STATUS = 'SCHEDULED', MESSAGE = $2, STATUS_TIME = $3 "
                 "WHERE JOB_NO = $1 AND PERIODIC = 'Y' AND STATUS = 'PAUSED'",
                 {jobNo, "resumed by " + by, when})
          .changes > 0)
    return {};
  const TSqlResult r = db_->Query("SELECT STATUS FROM JOBS WHERE JOB_NO = $1", {jobNo});
  if (r.rows.empty()) return NotFound(jobNo);
  return "job " + jobNo + " is " + r.rows[0][0] + ", not paused";
}

// Ends the schedule of a periodic job that is SCHEDULED or PAUSED by marking it FINISHED with an
// end time. A job in any other state is left as it is and reported.
std::string TJobStore::EndJob(const std::string& jobNo, const std::string& by, const std::string& when) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (db_->Query("UPDATE JOBS SET STATUS = 'FINISHED', MESSAGE = $2, STATUS_TIME = $3, END_TIME = $3 "
                 "WHERE JOB_NO = $1 AND PERIODIC = 'Y' AND STATUS IN ('SCHEDULED', 'PAUSED')",
                 {jobNo, "the schedule was ended by " + by, when})
          .changes > 0)
    return {};
  const TSqlResult r = db_->Query("SELECT STATUS, PERIODIC FROM JOBS WHERE JOB_NO = $1", {jobNo});
  if (r.rows.empty()) return NotFound(jobNo);
  if (r.rows[0][1] != "Y") return "job " + jobNo + " is not periodic; cancel it instead";
  return "job " + jobNo + " has ended (" + r.rows[0][0] + ")";
}

// A change count of 0 is taken to mean that no row has this job number.
std::string TJobStore::KeepJob(const std::string& jobNo, bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (db_->Query("UPDATE JOBS SET KEEP = $2 WHERE JOB_NO = $1", {jobNo, std::string(keep ? "Y" : "N")})
          .changes == 0)
    return NotFound(jobNo);
  return {};
}

// Works in two phases. It first lists the candidates under one lock, then removes each one in its
// own transaction, so the lock is never held across FindJob. It returns the records of the jobs
// that were actually deleted.
std::vector<TJobRecord> TJobStore::PurgeEnded(const std::string& before) {
  // Ended when it last changed: the end of its run, else its status time.
  const std::string old =
      std::string("STATUS IN ") + kEndedStatuses +
      " AND KEEP = 'N' AND (CASE WHEN END_TIME <> '' THEN END_TIME ELSE STATUS_TIME END) < $1 "
      "AND NOT EXISTS (SELECT 1 FROM PERIODIC_RUNS P JOIN JOBS R ON R.JOB_NO = P.JOB_NO "
      "WHERE P.PARENT = JOBS.JOB_NO)";
  // The NOT EXISTS clause keeps a parent while any of its runs is still in JOBS. Depending on the
  // ID order, such a parent may be skipped in this pass and removed in a later one, once its runs
  // are gone.
  std::vector<std::string> numbers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& row : db_->Query("SELECT JOB_NO FROM JOBS WHERE " + old + " ORDER BY ID", {before}).rows)
      numbers.push_back(row[0]);
  }
  std::vector<TJobRecord> removed;
  for (const std::string& jobNo : numbers) {
    std::optional<TJobRecord> job = FindJob(jobNo);
    if (!job) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    TSqlTransaction tx(*db_);
    // Asked again inside: it may have been kept or run again meanwhile.
    if (db_->Query("DELETE FROM JOBS WHERE JOB_NO = $2 AND " + old, {before, jobNo}).changes == 0) continue;
    // Removes both the links where this job is a run and those where it is the parent.
    db_->Query("DELETE FROM PERIODIC_RUNS WHERE JOB_NO = $1 OR PARENT = $1", {jobNo});
    db_->Query("DELETE FROM PERIODIC WHERE JOB_NO = $1", {jobNo});
    db_->Query("DELETE FROM OUTBOX WHERE JOBNO = $1", {jobNo});
    tx.Commit();
    removed.push_back(std::move(*job));
  }
  return removed;
}

}  // namespace qz
