// The job server object's calls that manage jobs: cancel, run again,
// pause, resume and end a periodic job, keep past the retention age. Only
// the job's owner or an administrator may; an object without a session
// user (the host's in-process server) acts for the job's owner.
#include "jobserver/dmprinttally.h"
#include "jobserver/varjson.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"

namespace qz {

namespace {

std::string NowStamp() {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", Now());
}

}  // namespace

TJobRecord TdmPrintTally::ManagedJob(const Variant& jobNo, const char* call) {
  if (jobNo.IsArray() || jobNo.Kind() == VarKind::Dispatch || jobNo.IsEmpty() || jobNo.IsNull())
    throw EOleError(std::string(call) + " takes a job number");
  const std::string number = VariantToUtf8(jobNo);
  std::optional<TJobRecord> job = store_->FindJob(number);
  if (!job) throw EOleError("job " + number + " not found");
  if (!sessionUser_.empty() && job->creator != sessionUser_ &&
      !store_->Settings().Administrator(sessionUser_))
    throw EOleError("Access denied: job " + number + " belongs to another user");
  return *job;
}

void TdmPrintTally::AddJobControls() {
  // Each call: the job checked, the change made, a refusal raised and kept.
  auto control = [this](const char* call, size_t argc, auto change) {
    AddMethod(call, [this, call, argc, change](std::vector<DispArg>& a) -> Variant {
      try {
        if (a.size() < argc)
          throw EOleError(std::string(call) + " takes " + std::to_string(argc) + " argument(s), " +
                          std::to_string(a.size()) + " given");
        const TJobRecord job = ManagedJob(a[0].Get(), call);
        const std::string by = sessionUser_.empty() ? job.creator : sessionUser_;
        Variant answer = Variant(true);
        const std::string why = change(job, by, a, answer);
        if (!why.empty()) throw EOleError(why);
        lastError_.clear();
        if (worker_) worker_->Wake();
        return answer;
      } catch (const std::exception& e) {
        lastError_ = e.what();
        throw EOleError(e.what());
      }
    });
  };
  control("CancelJob", 1, [this](const TJobRecord& job, const std::string& by, auto&, Variant&) {
    return store_->CancelJob(job.jobNo, by, NowStamp());
  });
  control("RunJobAgain", 1, [this](const TJobRecord& job, const std::string& by, auto&, Variant& answer) {
    std::string newJobNo;
    std::string why = store_->RunJobAgain(job.jobNo, by, NowStamp(), newJobNo);
    if (why.empty()) answer = Variant(Utf8ToWide(newJobNo));
    return why;
  });
  control("PauseJob", 1, [this](const TJobRecord& job, const std::string& by, auto&, Variant&) {
    return store_->PauseJob(job.jobNo, by, NowStamp());
  });
  control("ResumeJob", 1, [this](const TJobRecord& job, const std::string& by, auto&, Variant&) {
    return store_->ResumeJob(job.jobNo, by, NowStamp());
  });
  control("EndJob", 1, [this](const TJobRecord& job, const std::string& by, auto&, Variant&) {
    return store_->EndJob(job.jobNo, by, NowStamp());
  });
  control("KeepJob", 2, [this](const TJobRecord& job, const std::string&, std::vector<DispArg>& a, Variant&) {
    const Variant& keep = a[1].Get();
    bool flag = false;
    try {
      flag = keep.AsBool();
    } catch (const std::exception&) {
      return std::string("KeepJob's second argument is not a Boolean");
    }
    return store_->KeepJob(job.jobNo, flag);
  });
}

}  // namespace qz
