// The job server's state in one SQLite file: condition schemes, jobs with
// their request parameters, the job number sequence and the rights table.
// All texts are UTF-8. One store may be shared by several server objects
// (and threads); every operation takes the store's lock.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace qz {

class EJobStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
  std::string status;      // QUEUED, SCHEDULED, RUNNING, FINISHED
  std::string message;     // last status message
  std::string statusTime;  // "yyyy-mm-dd hh:nn:ss" of the last status change
  std::string created;     // "yyyy-mm-dd hh:nn:ss"
  std::string params;      // the request parameters as JSON text
};

// The rights record parts (see GetPower).
struct TRights {
  std::string fields;  // six ","-separated fields
  std::string textA, textB;
  std::string limitPrefix;
  std::vector<std::string> limitItems;
};

class TJobStore {
 public:
  // Opens or creates the file; raises EJobStoreError when it cannot be
  // opened, is not a database, or holds a newer layout. Never empties a file.
  explicit TJobStore(const std::string& fileName);
  ~TJobStore();
  TJobStore(const TJobStore&) = delete;
  TJobStore& operator=(const TJobStore&) = delete;

  // One store per file in this process, shared by whoever asks for it.
  static std::shared_ptr<TJobStore> Shared(const std::string& fileName);

  const std::string& FileName() const { return fileName_; }

  // Schemes. The three changing calls answer an error text (empty: done).
  std::string InsertScheme(const TConScheme& scheme, bool replace);
  std::string DeleteScheme(const TSchemeKey& key);
  std::string RenameScheme(const TSchemeKey& from, const TSchemeKey& to);
  std::vector<TConScheme> Schemes(const std::string& creator, const std::string& programme);

  // Stores the job and gives it the next job number: the clock's date
  // "yyyymmdd" followed by a six-digit sequence that never repeats in this
  // file. Returns the number (also written into job.jobNo).
  std::string AddJob(TJobRecord& job);
  // False when there is no such job.
  bool UpdateJobStatus(const std::string& jobNo, const std::string& status, const std::string& message,
                       const std::string& statusTime);
  std::optional<TJobRecord> FindJob(const std::string& jobNo);

  // The most specific row of the rights table: (user, program), (user, "*"),
  // ("*", program), ("*", "*"); no row at all gives no rights.
  TRights Rights(const std::string& user, const std::string& programme);

 private:
  void CreateSchema();
  bool SchemeExists(const TSchemeKey& key);

  std::string fileName_;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace qz
