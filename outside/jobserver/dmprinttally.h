// The job server object "PrintTallyS.dmPrintTally": condition schemes and
// their provider "pvdConSave", job requests and their numbers, job status,
// and the user's rights. One object per client session (it remembers the
// session's scheme selection and last error); the state lives in a shared
// TJobStore.
//
// An object made for a logged-in session acts only as the session's user:
// a call that names another user is refused. An object without a session
// user (the in-process server of the host) acts as the user its calls name.
// Either way the rights table is enforced for the calls it governs.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "jobserver/jobstore.h"
#include "jobserver/jobworker.h"
#include "platform/com/dispatch.h"
#include "platform/net/datapacket.h"
#include "platform/net/dispatchserver.h"

namespace qz {

inline constexpr const char* kPrintTallyProgId = "PrintTallyS.dmPrintTally";
inline constexpr const char* kConSaveProvider = "pvdConSave";
// The provider of the job list: every job with its status, progress, times,
// error text and output files (full paths, one a line).
inline constexpr const char* kJobsProvider = "pvdJobs";
// The answer of SQLType: the kind of database behind the server (1: SQLite).
inline constexpr int kSqlTypeSqlite = 1;

class TdmPrintTally : public TAutoObject, public IQuickCalls, public IPacketSource, public IReplyWriter {
 public:
  // worker: the job runner of this server (may be null: then "RunDueJobs"
  // is refused). A new request wakes it.
  explicit TdmPrintTally(std::shared_ptr<TJobStore> store, std::shared_ptr<TJobWorker> worker = nullptr,
                         std::string sessionUser = {});

  const std::shared_ptr<TJobStore>& Store() const { return store_; }
  const std::string& SessionUser() const { return sessionUser_; }

  // The rights fields this server enforces ("Y" grants): field 2 handing in
  // jobs (Request, Request1), field 3 keeping condition schemes
  // (InsertConTable, DeleteConTable, ChangeConName).
  static constexpr int kJobRight = 2;
  static constexpr int kSchemeRight = 3;

  // GetPower of the session's own user when the store's rights cache holds
  // a current answer, ErrorDescript and SQLType: answered on the server's
  // event thread. Anything else, or any doubt, goes the usual way.
  bool TryQuickCall(const std::string& name, InvokeKind kind, std::vector<DispArg>& args,
                    Variant& result) override;
  // The schemes' provider for a form in this process: its rows as
  // AS_GetRecords answers them.
  bool TryReadPacket(const std::string& providerName, TDataPacket& packet) override;
  // The schemes' provider over a connection: AS_GetRecords's packet written
  // into the reply as the rows are read.
  bool TryWriteResult(const std::string& name, InvokeKind kind, std::vector<DispArg>& args,
                      TReplyFrameWriter& out) override;

 private:
  Variant LoadTable(std::vector<DispArg>& args);
  Variant GetRecords(std::vector<DispArg>& args);
  // The rows of "pvdConSave": the schemes of the user and program LoadTable
  // chose (none before it).
  TDataPacket SchemesPacket();
  Variant InsertConTable(std::vector<DispArg>& args);
  Variant DeleteConTable(std::vector<DispArg>& args);
  Variant ChangeConName(std::vector<DispArg>& args);
  Variant Request(std::vector<DispArg>& args);
  Variant Request1(std::vector<DispArg>& args);
  Variant UpdateStatus1(std::vector<DispArg>& args);
  Variant GetPower(std::vector<DispArg>& args);
  // Runs every job due now on the caller's session and answers how many
  // ran; when it returns, nothing that was due is left waiting.
  Variant RunDueJobs(std::vector<DispArg>& args);

  // Managing a job (dmprinttallyjobs.cpp), for its owner or an
  // administrator: CancelJob, RunJobAgain (answers the new job's number),
  // PauseJob, ResumeJob, EndJob (periodic jobs) and KeepJob(JobNo, Keep).
  // A refusal raises with the reason (also kept for ErrorDescript).
  void AddJobControls();
  // The job, when the session's user may manage it; raises otherwise.
  TJobRecord ManagedJob(const Variant& jobNo, const char* call);

  // Stores a job from Request or Request1; the job number, or "ERROR" with
  // the reason kept for ErrorDescript. Both calls take an optional last
  // argument, a request key: a retry with the same key (same user) answers
  // the first job's number and stores nothing.
  Variant SubmitJob(const Variant& params, const std::string& kind, const std::string& computer,
                    const std::vector<DispArg>& args, size_t keyIndex);
  // Raise EAccessDenied: a call naming a user other than the session's, and
  // a user without the right (field) for the program.
  void CheckActingUser(const std::string& named) const;
  void CheckRight(const std::string& user, const std::string& programme, int field) const;
  // GetPower's answer for the user from a rights entry; the last one built
  // is kept and reused while the store hands out the same entry.
  Variant PowerAnswer(const std::string& user, const std::shared_ptr<const TPowerRecord>& rights);

  std::shared_ptr<TJobStore> store_;
  std::shared_ptr<TJobWorker> worker_;
  std::string sessionUser_;
  bool loaded_ = false;
  std::string loadedUser_, loadedProgramme_;
  std::string lastError_;
  std::shared_ptr<const TPowerRecord> powerRights_;
  std::string powerUser_;
  Variant powerAnswer_;
};

}  // namespace qz
