// The job server's state: condition schemes, jobs with their request
// parameters, the job number sequence, the rights table and the users'
// password hashes. It lives in a SQLite file (one machine, the default) or
// in a PostgreSQL database that several daemons share; the behaviour is the
// same. All texts are UTF-8. One store may be shared by several server
// objects (and threads); every operation takes the store's lock.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobserver/jobstoreerror.h"

namespace qz {

class TSqlConnection;

// Limits and costs a store works with; FromEnvironment reads them from the
// QZ_JOBSERVER_MAX_* and QZ_PWHASH_* variables, each with a default.
struct TJobStoreSettings {
  size_t maxSchemeText = 256 * 1024;  // bytes of each of a scheme's texts (QZ_JOBSERVER_MAX_SCHEME_TEXT)
  size_t maxRequest = 1024 * 1024;    // bytes of a request as stored (QZ_JOBSERVER_MAX_REQUEST)
  int maxSchemesPerUser = 500;        // schemes one user may keep (QZ_JOBSERVER_MAX_SCHEMES)
  // Connections kept for reads beside the one that writes (QZ_JOBSERVER_READERS): a read
  // does not wait for a write in progress. 0: every call shares the one connection.
  int readConnections = 4;
  // The password hash's cost (QZ_PWHASH_OPSLIMIT, QZ_PWHASH_MEMLIMIT in bytes).
  unsigned long long pwOps = 3;
  size_t pwMem = 64u * 1024 * 1024;
  // The users a new store starts with: lines "USER_ID hash" (QZ_JOBSERVER_USERS,
  // the sample data's file for instance); without one a new store has no
  // user until its administrator is set (jobserverd --init-admin).
  std::string usersFile;
  // How long a rights answer is kept on a database server, where other
  // daemons may change the table unseen (a file sees every change at once).
  int rightsRefreshMs = 1000;
  // Programs whose run may be made again after its worker's lease ran out
  // (QZ_JOBSERVER_REPEATABLE, program ids separated by commas): at least
  // once. Every other program's run is then INTERRUPTED: at most once.
  std::string repeatable;
  bool Repeatable(const std::string& programme) const;
  // Users who may manage everyone's jobs (QZ_JOBSERVER_ADMINS, user ids
  // separated by commas; jobserverd --admins).
  std::string admins;
  bool Administrator(const std::string& user) const;
  static TJobStoreSettings FromEnvironment();
};

// One claim of a run: the job, the worker that claimed it and the claim's
// number (the job's ATTEMPTS once claimed). Every write of the run carries
// it and is refused once the job is no longer RUNNING under that very
// claim: a worker that was paused past its lease cannot write into a later
// claim of the job, its own included.
struct TRunClaim {
  std::string jobNo, worker;
  int attempt = 0;
};

struct TConScheme {
  std::string name;        // NCONDITION
  std::string creator;     // CREATOR
  std::string programme;   // PROGRAMME
  std::string createDate;  // CREATE_DATE, "yyyymmdd"
  std::string sCondition;  // SCONDITION
  std::string vCondition;  // VCONDITION
};

struct TSchemeKey {
  std::string name, creator, programme;
};

struct TJobRecord {
  std::string jobNo;
  std::string kind;  // "Request" (handed to the queue) or "Request1" (a direct run)
  std::string programme, company, creator, dbName;
  int mode = 0;         // 0 queue, 1 at once, 2 at a set time
  std::string runTime;  // "yyyy-mm-dd hh:nn:ss"
  bool periodic = false;
  std::string schedule;    // the schedule record as JSON text, empty when not periodic
  std::string computer;    // Request1's computer name
  std::string status;      // one of the kJob... statuses below
  std::string message;     // last status message
  std::string statusTime;  // "yyyy-mm-dd hh:nn:ss" of the last status change
  std::string created;     // "yyyy-mm-dd hh:nn:ss"
  std::string params;      // the request parameters as JSON text
  // What the worker recorded about the run.
  std::string startTime, endTime;    // "yyyy-mm-dd hh:nn:ss", empty until then
  std::string errorText;             // why the run failed or was interrupted
  std::vector<std::string> outputs;  // full paths of the files the run made
  int progress = 0;                  // percent, 0..100
  std::string stage;                 // the library's word for what it is doing
  std::string worker;                // who claimed the run: "host:pid:instance"
  int attempts = 0;                  // claims of the job so far (more than 1: a claim was released)
  // A key the client chose for this request: the same user sending the same
  // key again gets the first job's number instead of a second job.
  std::string requestKey;
  bool keep = false;  // kept past the retention age (KeepJob)
};

inline constexpr const char* kJobQueued = "QUEUED";        // waiting for the worker
inline constexpr const char* kJobScheduled = "SCHEDULED";  // waiting for its run time
inline constexpr const char* kJobRunning = "RUNNING";      // claimed (or a direct run in a client)
inline constexpr const char* kJobFinished = "FINISHED";
inline constexpr const char* kJobFailed = "FAILED";
inline constexpr const char* kJobInterrupted = "INTERRUPTED";  // its worker ended mid-run
inline constexpr const char* kJobCancelled = "CANCELLED";      // its owner or an administrator ended it
inline constexpr const char* kJobPaused = "PAUSED";            // a periodic job whose runs wait

// Output paths are kept one a line (the worker refuses names holding a
// line break).
std::string JoinJobOutputs(const std::vector<std::string>& paths);

// Where a periodic job stands in its schedule (one row per periodic job,
// made when a worker first plans it). Instants are seconds since 1970 UTC.
struct TPeriodicState {
  std::string jobNo;
  std::string zone;      // the time zone of its wall-clock times
  int64_t nextAt = 0;    // when the next run is due
  int64_t nextWall = 0;  // the same as a local wall-clock time
  std::string nextDate;  // the next run's date "yyyymmdd"
  int runs = 0;          // runs made so far
  std::string lastRun;   // job number of the last run made
};

// One notification of an ended job: a recipient (row of the job's
// recipients text) on one channel. A job, row and channel are kept once.
struct TOutboxItem {
  long long id = 0;
  std::string jobNo, recipientId, recipientName;
  int row = 0;
  std::string channel;  // "MESSAGE", "SMS", "MAIL"
  std::string address;  // user id, mobile number or e-mail address
  std::string subject, body;
  std::string state;  // "UNSENT", "SENDING", "SENT", "FAILED"
  std::string stateText, created;
};

// The rights record parts (see GetPower).
struct TPowerRecord {
  std::string fields;  // six ","-separated fields
  std::string textA, textB;
  std::string limitPrefix;
  std::vector<std::string> limitItems;
};

class TJobStore {
 public:
  // Opens or creates the store at `where`: a "postgresql://" (or
  // "postgres://") address, else a file name. Raises EJobStoreError when it
  // cannot be opened, is not a database, holds a newer layout, or (a file)
  // is owned by someone else or writable by others, or lies in such a
  // folder. A new file and a folder made for it are the owner's only.
  // Never empties a database. A new store gets the users of the settings'
  // users file. A file's store comes out with one connection, the one that
  // read the layout, idle in the reading pool (see TWriter): the first read
  // finds it ready.
  explicit TJobStore(const std::string& where,
                     TJobStoreSettings settings = TJobStoreSettings::FromEnvironment());
  ~TJobStore();
  TJobStore(const TJobStore&) = delete;
  TJobStore& operator=(const TJobStore&) = delete;

  // One store per place in this process, shared by whoever asks for it.
  static std::shared_ptr<TJobStore> Shared(const std::string& where);

  // Where the store is, as given.
  const std::string& FileName() const { return where_; }
  // True for a SQLite file, false for a database server.
  bool IsFile() const { return isFile_; }
  // Where the store is, fit to print (a password in the address is left out).
  std::string Describe() const;
  const TJobStoreSettings& Settings() const { return settings_; }
  void SetSettings(const TJobStoreSettings& settings);

  // Users' passwords, kept as salted slow hashes. False for an unknown user
  // or a wrong password.
  bool CheckPassword(const std::string& userId, const std::string& password);
  // Creates the user's row when missing.
  void SetPassword(const std::string& userId, const std::string& password);
  // Adds the user with the password; false (nothing changed) when the user
  // id is there already.
  bool AddUser(const std::string& userId, const std::string& password);

  // Schemes. The three changing calls answer an error text (empty: done);
  // texts beyond the settings' size and new schemes beyond a user's count
  // are refused that way.
  std::string InsertScheme(const TConScheme& scheme, bool replace);
  std::string DeleteScheme(const TSchemeKey& key);
  std::string RenameScheme(const TSchemeKey& from, const TSchemeKey& to);
  std::vector<TConScheme> Schemes(const std::string& creator, const std::string& programme);
  // The same schemes, in the same order, handed over one at a time as their
  // kSchemeTexts texts in TConScheme's order; the texts last only for the
  // call (a provider turns them into its packet without a copy first).
  static constexpr size_t kSchemeTexts = 6;
  void ForEachScheme(const std::string& creator, const std::string& programme,
                     const std::function<void(const std::string_view* texts)>& scheme);

  // Stores the job and gives it the next job number: the clock's date
  // "yyyymmdd" followed by a six-digit sequence that never repeats in this
  // store. Returns the number (also written into job.jobNo). A job with a
  // request key that its creator used before is not stored again: the
  // first job's number is returned. A request larger than the settings
  // allow is refused with EJobStoreError.
  std::string AddJob(TJobRecord& job);
  // False when there is no such job.
  bool UpdateJobStatus(const std::string& jobNo, const std::string& status, const std::string& message,
                       const std::string& statusTime);
  std::optional<TJobRecord> FindJob(const std::string& jobNo);
  // Every job, oldest first; with a status, only the jobs in it.
  std::vector<TJobRecord> Jobs(const std::string& status = {});
  // Whether any job is in the status: the check before a look at the jobs
  // that is mostly empty (a worker's recovery when it starts).
  bool AnyJobIn(const std::string& status);

  // The worker's side. A job is due when it was handed to the queue
  // (Request), is not periodic, and is QUEUED, or SCHEDULED with a run time
  // not after `now` ("yyyy-mm-dd hh:nn:ss"). Jobs to run at once come first,
  // then users take turns (the user with the fewest runs going, then the
  // one whose last claim is the oldest), then by the time they became due,
  // then by number.
  // Claims the next due job in one transaction (RUNNING, start time, worker,
  // progress 0) and returns it; nullopt when nothing is due. A job is
  // claimed once only, also by workers in other processes on the same file.
  std::optional<TJobRecord> ClaimNextDue(const std::string& now, const std::string& worker);
  int CountDue(const std::string& now);
  // Records the end of a claimed run: FINISHED or FAILED, the error text,
  // the output files, the end time and the status message. False when the
  // job is not RUNNING under this worker any more.
  bool FinishJob(const std::string& jobNo, const std::string& worker, const std::string& status,
                 const std::string& errorText, const std::vector<std::string>& outputs,
                 const std::string& endTime, const std::string& message);
  bool SetJobProgress(const std::string& jobNo, int percent, const std::string& stage);
  // Marks a run whose worker is gone INTERRUPTED with the text; only while
  // it is still RUNNING under that worker. Such a job is never run again.
  bool InterruptJob(const std::string& jobNo, const std::string& worker, const std::string& text,
                    const std::string& when);

  // Periodic jobs (handed to the queue, periodic, SCHEDULED), oldest first.
  std::vector<TJobRecord> PeriodicJobs();
  std::optional<TPeriodicState> PeriodicState(const std::string& jobNo);
  // Records a periodic job's first planned run unless a state is there
  // already (another worker planned it first): true when recorded.
  bool StartPeriodic(const TPeriodicState& state);
  // The job numbers of the runs made of a periodic job, first first.
  std::vector<std::string> PeriodicRuns(const std::string& parent);
  // One run of a periodic job, in one transaction: when its next run is
  // still due at `expectedAt`, adds `run` as a job of its own (numbered like
  // AddJob, linked to the periodic job with its run date) and moves the
  // state to `next`; when `ended`, the periodic job
  // becomes FINISHED with `endMessage`. Returns the run's job number, empty
  // when another worker made this run already.
  std::string AddPeriodicRun(const std::string& jobNo, int64_t expectedAt, TJobRecord& run,
                             const std::string& runDate, const TPeriodicState& next, bool ended,
                             const std::string& endMessage, const std::string& when);
  // What the job list shows of a periodic job still on its schedule: its
  // next run time ("yyyy-mm-dd hh:nn:ss") and message. False when it is no
  // longer SCHEDULED.
  bool SetPeriodicListing(const std::string& jobNo, const std::string& runTime, const std::string& message);
  // The periodic job a run was made of, its number among the runs (1 the
  // first) and its run date; nothing when the job is no such run.
  struct TPeriodicRunOf {
    std::string parent, runDate;
    int ordinal = 0;
  };
  std::optional<TPeriodicRunOf> PeriodicRunOf(const std::string& jobNo);

  // Leases of the workers of several daemons: a worker renews its lease
  // while it lives; the RUNNING jobs of a worker whose lease ran out go back
  // to the queue (QUEUED) for another worker. Answers how many went back.
  // Workers that never took a lease are not judged. Leases go through a
  // connection of their own: a renewal never waits behind the store's other
  // work (a claim, a client's request, a run's progress), which would let a
  // live worker's lease run out while its daemon is merely busy.
  void RenewLease(const std::string& worker, int seconds);
  // Several workers' leases at once (one daemon's workers), in one transaction.
  void RenewLeases(const std::vector<std::string>& workers, int seconds);
  int ReleaseExpiredLeases();
  // True while the worker's claim of the job holds: the job is RUNNING in
  // its name and its lease (if it took one) has not run out. A worker asks
  // before it starts the library and before it records the end, so a worker
  // that was paused past its lease neither starts nor records a run that is
  // no longer its own.
  bool ClaimHolds(const std::string& jobNo, const std::string& worker);
  // The same for one claim, asked before its library starts. A claim whose
  // own worker's lease ran out while nobody took the job over is handed
  // back to the queue (QUEUED: nothing ran), rather than left RUNNING in
  // the name of a worker that renews its lease but will not run it.
  bool StartRun(const TRunClaim& claim);
  // The progress and the end of a claimed run, written only while the job
  // is RUNNING under that claim (FinishJob's fields otherwise).
  bool SetRunProgress(const TRunClaim& claim, int percent, const std::string& stage);
  bool FinishRun(const TRunClaim& claim, const std::string& status, const std::string& errorText,
                 const std::vector<std::string>& outputs, const std::string& endTime,
                 const std::string& message);

  // Managing jobs (their owner or an administrator; the caller checks who
  // asks). Each answers an error text, empty when done; `by` is who asks,
  // `when` the time of the change ("yyyy-mm-dd hh:nn:ss").
  // A queued, timed or periodic job becomes CANCELLED. A running one is
  // marked: its worker ends the run, removes its partial outputs and
  // records it CANCELLED (see CancelAsked).
  std::string CancelJob(const std::string& jobNo, const std::string& by, const std::string& when);
  // Who asked for the running job to be ended; empty when nobody did.
  std::string CancelAsked(const std::string& jobNo);
  // A finished, failed, interrupted or cancelled job handed to the queue
  // is stored again as a new queued job with the same request; its
  // number goes to newJobNo.
  std::string RunJobAgain(const std::string& jobNo, const std::string& by, const std::string& when,
                          std::string& newJobNo);
  // A periodic job on its schedule stops making runs (PAUSED) and goes on
  // (SCHEDULED); ended, it makes none again (FINISHED).
  std::string PauseJob(const std::string& jobNo, const std::string& by, const std::string& when);
  std::string ResumeJob(const std::string& jobNo, const std::string& by, const std::string& when);
  std::string EndJob(const std::string& jobNo, const std::string& by, const std::string& when);
  // A kept job is passed over by PurgeEnded.
  std::string KeepJob(const std::string& jobNo, bool keep);
  // Removes the rows of jobs that ended (finished, failed, interrupted,
  // cancelled) before `before` and are not kept, with what belongs to
  // them; answers the removed jobs (their outputs are the caller's to
  // remove). A periodic job's row goes once it ended and its runs are gone.
  std::vector<TJobRecord> PurgeEnded(const std::string& before);

  // The outbox (table OUTBOX). Adds the notices in one transaction, passing
  // over a job, row and channel kept before; answers how many were added
  // (each gets the clock's time as CREATED).
  int AddNotices(const std::vector<TOutboxItem>& items);
  // Every notice, or a job's, in the order they were added.
  std::vector<TOutboxItem> Notices(const std::string& jobNo = {});
  // UNSENT -> SENDING; false when someone else took it first or it is gone.
  bool ClaimNotice(long long id);
  void SetNoticeState(long long id, const std::string& state, const std::string& stateText);

  // The most specific row of the rights table: (user, program), (user, "*"),
  // ("*", program), ("*", "*"); no row at all gives no rights.
  TPowerRecord Rights(const std::string& user, const std::string& programme);
  // The same from the rights cache, read on a miss. An answer stays while it
  // is current: on a file, until anything in the file's folder is written
  // (every commit, of this process or another, the sqlite3 shell's
  // included, writes there before it can be seen); on a database server,
  // for settings.rightsRefreshMs at most. The same pointer comes back while
  // the answer stands, so callers may keep what they build from it.
  std::shared_ptr<const TPowerRecord> RightsEntry(const std::string& user, const std::string& programme);
  // Only from the cache, without reading the rights table: null when the
  // cache has no current answer (the check on a file is one cheap query).
  std::shared_ptr<const TPowerRecord> CachedRights(const std::string& user, const std::string& programme);

 private:
  // The password's hash at the store's cost, made outside the store's lock.
  std::string HashPassword(const std::string& userId, const std::string& password);
  // True when the store was made by this call.
  bool Migrate();
  void SeedUsers();
  bool SchemeExists(const TSchemeKey& key);
  void InsertJob(TJobRecord& job);  // under the lock, inside a transaction
  // A new connection to the store. `create`: a file that is not there is
  // made (only the store's opening makes it; a connection opened later
  // fails instead of starting an empty file where the store's went).
  std::unique_ptr<TSqlConnection> Connect(bool create = true) const;
  // Runs `read` on a reading connection of its own, or, when none is free
  // (or the settings keep none), on the writer's under the store's lock.
  template <typename F>
  auto Read(F&& read);

  std::string where_;
  bool isFile_ = true;
  TJobStoreSettings settings_;
  // The writer's connection, under mutex_. On a file it is opened by the
  // first write: the connection that checked the layout at the opening is
  // lent to the reads, so a store that is only read (the schemes and rights
  // a form reads when it opens) opens one connection and reads the
  // database's layout once.
  class TWriter {
   public:
    explicit TWriter(const TJobStore& store);
    ~TWriter();
    TWriter(const TWriter&) = delete;
    TWriter& operator=(const TWriter&) = delete;
    TSqlConnection* operator->() { return &Get(); }
    TSqlConnection& operator*() { return Get(); }
    void Adopt(std::unique_ptr<TSqlConnection> connection);
    std::unique_ptr<TSqlConnection> Release();
    void Close();

   private:
    TSqlConnection& Get();
    const TJobStore& store_;
    std::unique_ptr<TSqlConnection> connection_;
  };
  TWriter db_{*this};
  std::mutex mutex_;
  // The leases' connection, opened at the first lease, under leaseMutex_
  // (settings_ is written under both locks, read under either).
  TSqlConnection& LeaseConnection();
  std::unique_ptr<TSqlConnection> leaseDb_;
  std::mutex leaseMutex_;
  int readPool_ = 0;
  std::mutex readersMutex_;
  std::vector<std::unique_ptr<TSqlConnection>> idleReaders_;
  int openReaders_ = 0;

  // The rights cache. Its entries belong to one state of the store: on a
  // file, until the folder's change watch reports a write; on a server,
  // until the refresh time has passed. A cleared cache starts a new
  // generation.
  TPowerRecord ReadRights(const std::string& user, const std::string& programme);
  // Under rightsMutex_: drops the entries when the store has moved on;
  // answers the current generation, or -1 when the cache cannot be used.
  int64_t RightsGeneration();
  std::mutex rightsMutex_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const TPowerRecord>> rights_;
  int changeWatch_ = -1;  // inotify on the file's folder
  bool changeWatchTried_ = false;
  long long rightsStartedMs_ = -1;  // when the entries began (server)
  int64_t rightsGeneration_ = 0;
};

}  // namespace qz
