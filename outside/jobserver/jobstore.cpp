#include "jobserver/jobstore.h"

#include <sqlite3.h>

#include <cstdio>
#include <map>

#include "platform/sys/datetime.h"

namespace qz {

namespace {

// Layout version kept in the file's user_version. Each step below takes a
// file from the version before it to its own; a new file runs them all.
constexpr int kLayoutVersion = 3;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS CONSAVE (
  NCONDITION  TEXT NOT NULL,
  CREATOR     TEXT NOT NULL,
  PROGRAMME   TEXT NOT NULL,
  CREATE_DATE TEXT NOT NULL,
  SCONDITION  TEXT NOT NULL,
  VCONDITION  TEXT NOT NULL,
  PRIMARY KEY (NCONDITION, CREATOR, PROGRAMME)
);
CREATE TABLE IF NOT EXISTS JOBS (
  ID          INTEGER PRIMARY KEY AUTOINCREMENT,
  JOB_NO      TEXT UNIQUE,
  KIND        TEXT NOT NULL,
  PROGRAMME   TEXT NOT NULL,
  COMPANY     TEXT NOT NULL,
  CREATOR     TEXT NOT NULL,
  DBNAME      TEXT NOT NULL,
  MODE        INTEGER NOT NULL,
  RUN_TIME    TEXT NOT NULL,
  PERIODIC    TEXT NOT NULL,
  SCHEDULE    TEXT NOT NULL,
  COMPUTER    TEXT NOT NULL,
  STATUS      TEXT NOT NULL,
  MESSAGE     TEXT NOT NULL,
  STATUS_TIME TEXT NOT NULL,
  CREATED     TEXT NOT NULL,
  PARAMS      TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS POWER (
  USER_ID      TEXT NOT NULL,
  PROGRAMME    TEXT NOT NULL,
  FIELDS       TEXT NOT NULL,
  TEXT_A       TEXT NOT NULL,
  TEXT_B       TEXT NOT NULL,
  LIMIT_PREFIX TEXT NOT NULL,
  LIMIT_ITEMS  TEXT NOT NULL,
  PRIMARY KEY (USER_ID, PROGRAMME)
);
)sql";

// Layout 2: what the worker records about each run.
const char* const kLayout2 = R"sql(
ALTER TABLE JOBS ADD COLUMN START_TIME TEXT NOT NULL DEFAULT '';
ALTER TABLE JOBS ADD COLUMN END_TIME   TEXT NOT NULL DEFAULT '';
ALTER TABLE JOBS ADD COLUMN ERROR_TEXT TEXT NOT NULL DEFAULT '';
ALTER TABLE JOBS ADD COLUMN OUTPUTS    TEXT NOT NULL DEFAULT '';
ALTER TABLE JOBS ADD COLUMN PROGRESS   INTEGER NOT NULL DEFAULT 0;
ALTER TABLE JOBS ADD COLUMN STAGE      TEXT NOT NULL DEFAULT '';
ALTER TABLE JOBS ADD COLUMN WORKER     TEXT NOT NULL DEFAULT '';
CREATE INDEX IF NOT EXISTS JOBS_STATUS ON JOBS (STATUS);
)sql";

// Layout 3: where each periodic job stands in its schedule.
const char* const kLayout3 = R"sql(
CREATE TABLE IF NOT EXISTS PERIODIC (
  JOB_NO    TEXT PRIMARY KEY,
  ZONE      TEXT NOT NULL,
  NEXT_AT   INTEGER NOT NULL,
  NEXT_WALL INTEGER NOT NULL,
  NEXT_DATE TEXT NOT NULL,
  RUNS      INTEGER NOT NULL,
  LAST_RUN  TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS PERIODIC_RUNS (
  JOB_NO   TEXT PRIMARY KEY,
  PARENT   TEXT NOT NULL,
  RUN_DATE TEXT NOT NULL,
  ORDINAL  INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS PERIODIC_RUNS_PARENT ON PERIODIC_RUNS (PARENT);
)sql";

// Everyone may do everything unless the table says otherwise.
const char* const kDefaultRights =
    "INSERT OR IGNORE INTO POWER VALUES ('*', '*', 'Y,Y,Y,YYYYYYYY,Y,Y', 'Y', 'Y', '', '')";

// A prepared statement that binds texts and integers by position.
class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) Fail();
  }
  ~TStatement() { sqlite3_finalize(st_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  TStatement& Bind(int index, const std::string& text) {
    if (sqlite3_bind_text(st_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
      Fail();
    return *this;
  }
  TStatement& Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(st_, index, value) != SQLITE_OK) Fail();
    return *this;
  }
  // True while there is a row.
  bool Step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Fail();
    return false;
  }
  std::string Text(int col) const {
    const unsigned char* t = sqlite3_column_text(st_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st_, col)) : std::string();
  }
  int64_t Int(int col) const { return sqlite3_column_int64(st_, col); }

 private:
  [[noreturn]] void Fail() { throw EJobStoreError(std::string("job store: ") + sqlite3_errmsg(db_)); }
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string text = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    throw EJobStoreError("job store: " + text);
  }
}

// Rolls back unless committed, so a failed step leaves nothing half-written.
class TTransaction {
 public:
  explicit TTransaction(sqlite3* db) : db_(db) { Exec(db_, "BEGIN IMMEDIATE"); }
  ~TTransaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    Exec(db_, "COMMIT");
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

std::vector<std::string> SplitItems(const std::string& text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

std::string SchemeExistsText(const std::string& name) {
  return "方案名称已经存在: " + name;
}
std::string SchemeMissingText(const std::string& name) {
  return "方案不存在: " + name;
}

}  // namespace

TJobStore::TJobStore(const std::string& fileName) : fileName_(fileName) {
  int rc = sqlite3_open_v2(fileName.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw EJobStoreError("cannot open job database " + fileName + ": " + text);
  }
  // Another process (the daemon, an in-process server) may hold the file briefly.
  sqlite3_busy_timeout(db_, 5000);
  try {
    CreateSchema();
  } catch (const EJobStoreError& e) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw EJobStoreError("cannot use job database " + fileName + ": " + e.what());
  }
}

TJobStore::~TJobStore() {
  sqlite3_close(db_);
}

void TJobStore::CreateSchema() {
  // Reading the version first makes a file that is not a database fail here,
  // before anything is written to it.
  int version = 0;
  {
    TStatement st(db_, "PRAGMA user_version");
    if (st.Step()) version = static_cast<int>(st.Int(0));
  }
  if (version > kLayoutVersion)
    throw EJobStoreError("layout version " + std::to_string(version) + " is newer than this server's (" +
                         std::to_string(kLayoutVersion) + ")");
  if (version == kLayoutVersion) return;
  // All steps in one transaction: a file is upgraded whole or not at all.
  TTransaction tx(db_);
  if (version == 0) {
    Exec(db_, kSchema);
    Exec(db_, kDefaultRights);
  }
  if (version < 2) Exec(db_, kLayout2);
  if (version < 3) Exec(db_, kLayout3);
  Exec(db_, ("PRAGMA user_version = " + std::to_string(kLayoutVersion)).c_str());
  tx.Commit();
}

std::shared_ptr<TJobStore> TJobStore::Shared(const std::string& fileName) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<TJobStore>> stores;
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<TJobStore> store = stores[fileName].lock();
  if (!store) {
    store = std::make_shared<TJobStore>(fileName);
    stores[fileName] = store;
  }
  return store;
}

bool TJobStore::SchemeExists(const TSchemeKey& key) {
  TStatement st(db_, "SELECT 1 FROM CONSAVE WHERE NCONDITION = ?1 AND CREATOR = ?2 AND PROGRAMME = ?3");
  st.Bind(1, key.name).Bind(2, key.creator).Bind(3, key.programme);
  return st.Step();
}

std::string TJobStore::InsertScheme(const TConScheme& s, bool replace) {
  std::lock_guard<std::mutex> lock(mutex_);
  TTransaction tx(db_);
  if (SchemeExists({s.name, s.creator, s.programme}) && !replace) return SchemeExistsText(s.name);
  TStatement st(db_, "INSERT OR REPLACE INTO CONSAVE VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  st.Bind(1, s.name).Bind(2, s.creator).Bind(3, s.programme).Bind(4, s.createDate);
  st.Bind(5, s.sCondition).Bind(6, s.vCondition).Step();
  tx.Commit();
  return {};
}

std::string TJobStore::DeleteScheme(const TSchemeKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  TStatement st(db_, "DELETE FROM CONSAVE WHERE NCONDITION = ?1 AND CREATOR = ?2 AND PROGRAMME = ?3");
  st.Bind(1, key.name).Bind(2, key.creator).Bind(3, key.programme).Step();
  return sqlite3_changes(db_) > 0 ? std::string() : SchemeMissingText(key.name);
}

std::string TJobStore::RenameScheme(const TSchemeKey& from, const TSchemeKey& to) {
  std::lock_guard<std::mutex> lock(mutex_);
  TTransaction tx(db_);
  if (!SchemeExists(from)) return SchemeMissingText(from.name);
  if (from.name == to.name && from.creator == to.creator && from.programme == to.programme) return {};
  if (SchemeExists(to)) return SchemeExistsText(to.name);
  TStatement st(db_,
                "UPDATE CONSAVE SET NCONDITION = ?4, CREATOR = ?5, PROGRAMME = ?6 "
                "WHERE NCONDITION = ?1 AND CREATOR = ?2 AND PROGRAMME = ?3");
  st.Bind(1, from.name).Bind(2, from.creator).Bind(3, from.programme);
  st.Bind(4, to.name).Bind(5, to.creator).Bind(6, to.programme).Step();
  tx.Commit();
  return {};
}

std::vector<TConScheme> TJobStore::Schemes(const std::string& creator, const std::string& programme) {
  std::lock_guard<std::mutex> lock(mutex_);
  TStatement st(db_,
                "SELECT NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, SCONDITION, VCONDITION FROM CONSAVE "
                "WHERE CREATOR = ?1 AND PROGRAMME = ?2 ORDER BY NCONDITION");
  st.Bind(1, creator).Bind(2, programme);
  std::vector<TConScheme> rows;
  while (st.Step()) rows.push_back({st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5)});
  return rows;
}

std::string TJobStore::AddJob(TJobRecord& job) {
  std::lock_guard<std::mutex> lock(mutex_);
  TTransaction tx(db_);
  InsertJob(job);
  tx.Commit();
  return job.jobNo;
}

void TJobStore::InsertJob(TJobRecord& job) {
  // The row id comes from AUTOINCREMENT, which never hands out a number twice
  // in one file, even after rows were deleted: that is the sequence.
  TStatement ins(db_,
                 "INSERT INTO JOBS (KIND, PROGRAMME, COMPANY, CREATOR, DBNAME, MODE, RUN_TIME, PERIODIC, "
                 "SCHEDULE, COMPUTER, STATUS, MESSAGE, STATUS_TIME, CREATED, PARAMS) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
  ins.Bind(1, job.kind).Bind(2, job.programme).Bind(3, job.company).Bind(4, job.creator).Bind(5, job.dbName);
  ins.Bind(6, job.mode).Bind(7, job.runTime).Bind(8, std::string(job.periodic ? "Y" : "N"));
  ins.Bind(9, job.schedule).Bind(10, job.computer).Bind(11, job.status).Bind(12, job.message);
  ins.Bind(13, job.statusTime).Bind(14, job.created).Bind(15, job.params).Step();
  const int64_t id = sqlite3_last_insert_rowid(db_);
  char seq[32];
  std::snprintf(seq, sizeof seq, "%06lld", static_cast<long long>(id));
  job.jobNo = FormatDateTime("yyyymmdd", Now()) + seq;
  TStatement upd(db_, "UPDATE JOBS SET JOB_NO = ?1 WHERE ID = ?2");
  upd.Bind(1, job.jobNo).Bind(2, id).Step();
}

bool TJobStore::UpdateJobStatus(const std::string& jobNo, const std::string& status,
                                const std::string& message, const std::string& statusTime) {
  std::lock_guard<std::mutex> lock(mutex_);
  TStatement st(db_, "UPDATE JOBS SET STATUS = ?2, MESSAGE = ?3, STATUS_TIME = ?4 WHERE JOB_NO = ?1");
  st.Bind(1, jobNo).Bind(2, status).Bind(3, message).Bind(4, statusTime).Step();
  return sqlite3_changes(db_) > 0;
}

namespace {}  // namespace

std::string JoinJobOutputs(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& s : paths) {
    if (!out.empty()) out += '\n';
    out += s;
  }
  return out;
}

namespace {

const char* const kJobColumns =
    "JOB_NO, KIND, PROGRAMME, COMPANY, CREATOR, DBNAME, MODE, RUN_TIME, PERIODIC, SCHEDULE, COMPUTER, "
    "STATUS, MESSAGE, STATUS_TIME, CREATED, PARAMS, START_TIME, END_TIME, ERROR_TEXT, OUTPUTS, PROGRESS, "
    "STAGE, WORKER";

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    if (nl > start) items.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return items;
}

// A row selected with kJobColumns.
TJobRecord ReadJob(const TStatement& st) {
  TJobRecord j;
  j.jobNo = st.Text(0);
  j.kind = st.Text(1);
  j.programme = st.Text(2);
  j.company = st.Text(3);
  j.creator = st.Text(4);
  j.dbName = st.Text(5);
  j.mode = static_cast<int>(st.Int(6));
  j.runTime = st.Text(7);
  j.periodic = st.Text(8) == "Y";
  j.schedule = st.Text(9);
  j.computer = st.Text(10);
  j.status = st.Text(11);
  j.message = st.Text(12);
  j.statusTime = st.Text(13);
  j.created = st.Text(14);
  j.params = st.Text(15);
  j.startTime = st.Text(16);
  j.endTime = st.Text(17);
  j.errorText = st.Text(18);
  j.outputs = SplitLines(st.Text(19));
  j.progress = static_cast<int>(st.Int(20));
  j.stage = st.Text(21);
  j.worker = st.Text(22);
  return j;
}

// The due jobs at ?1, in the order the worker takes them.
const char* const kDueWhere =
    " FROM JOBS WHERE KIND = 'Request' AND PERIODIC = 'N' AND "
    "(STATUS = 'QUEUED' OR (STATUS = 'SCHEDULED' AND RUN_TIME <= ?1)) ";
const char* const kDueOrder =
    " ORDER BY (MODE <> 1), CASE WHEN STATUS = 'SCHEDULED' THEN RUN_TIME ELSE CREATED END, ID";

}  // namespace

std::optional<TJobRecord> TJobStore::FindJob(const std::string& jobNo) {
  std::lock_guard<std::mutex> lock(mutex_);
  TStatement st(db_, (std::string("SELECT ") + kJobColumns + " FROM JOBS WHERE JOB_NO = ?1").c_str());
  st.Bind(1, jobNo);
  if (!st.Step()) return std::nullopt;
  return ReadJob(st);
}

std::vector<TJobRecord> TJobStore::Jobs(const std::string& status) {
  std::lock_guard<std::mutex> lock(mutex_);
  TStatement st(
      db_,
      (std::string("SELECT ") + kJobColumns + " FROM JOBS WHERE ?1 = '' OR STATUS = ?1 ORDER BY ID").c_str());
  st.Bind(1, status);
  std::vector<TJobRecord> jobs;
  while (st.Step()) jobs.push_back(ReadJob(st));
  return jobs;
}

std::optional<TJobRecord> TJobStore::ClaimNextDue(const std::string& now, const std::string& worker) {
  std::lock_guard<std::mutex> lock(mutex_);
  // BEGIN IMMEDIATE takes the file's write lock before the choice, so two
  // workers (threads or processes) never choose the same job.
  TTransaction tx(db_);
  std::string jobNo;
  {
    TStatement pick(db_, (std::string("SELECT JOB_NO") + kDueWhere + kDueOrder + " LIMIT 1").c_str());
    pick.Bind(1, now);
    if (!pick.Step()) return std::nullopt;
    jobNo = pick.Text(0);
  }
  TStatement claim(db_,
                   "UPDATE JOBS SET STATUS = 'RUNNING', START_TIME = ?2, STATUS_TIME = ?2, WORKER = ?3, "
                   "PROGRESS = 0, STAGE = '', END_TIME = '', ERROR_TEXT = '', OUTPUTS = '', MESSAGE = '' "
                   "WHERE JOB_NO = ?1");
  claim.Bind(1, jobNo).Bind(2, now).Bind(3, worker).Step();
  TStatement read(db_, (std::string("SELECT ") + kJobColumns + " FROM JOBS WHERE JOB_NO = ?1").c_str());
  read.Bind(1, jobNo);
  read.Step();
  TJobRecord job = ReadJob(read);
  tx.Commit();
  return job;
}

std::vector<TJobRecord> TJobStore::PeriodicJobs() {
  std::lock_guard<std::mutex> lock(mutex_);
  TStatement st(db_, (std::string("SELECT ") + kJobColumns +
                      " FROM JOBS WHERE KIND = 'Request' AND PERIODIC = 'Y' AND STATUS = 'SCHEDULED' ORDER BY ID")
                         .c_str());
  std::vector<TJobRecord> jobs;
  while (st.Step()) jobs.push_back(ReadJob(st));
  return jobs;
}

std::optional<TPeriodicState> TJobStore::PeriodicState(const std::string& jobNo) {
  std::lock_guard<std::mutex> lock(mutex_);
  TStatement st(db_,
                "SELECT JOB_NO, ZONE, NEXT_AT, NEXT_WALL, NEXT_DATE, RUNS, LAST_RUN FROM PERIODIC WHERE JOB_NO = ?1");
  st.Bind(1, jobNo);
  if (!st.Step()) return std::nullopt;
  return TPeriodicState{st.Text(0), st.Text(1), st.Int(2), st.Int(3), st.Text(4), static_cast<int>(st.Int(5)),
                        st.Text(6)};
}

std::vector<std::string> TJobStore::PeriodicRuns(const std::string& parent) {
  std::lock_guard<std::mutex> lock(mutex_);
  TStatement st(db_, "SELECT JOB_NO FROM PERIODIC_RUNS WHERE PARENT = ?1 ORDER BY ORDINAL");
  st.Bind(1, parent);
  std::vector<std::string> runs;
  while (st.Step()) runs.push_back(st.Text(0));
  return runs;
}

bool TJobStore::StartPeriodic(const TPeriodicState& s) {
  std::lock_guard<std::mutex> lock(mutex_);
  TStatement st(db_, "INSERT OR IGNORE INTO PERIODIC VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  st.Bind(1, s.jobNo).Bind(2, s.zone).Bind(3, s.nextAt).Bind(4, s.nextWall).Bind(5, s.nextDate);
  st.Bind(6, s.runs).Bind(7, s.lastRun).Step();
  return sqlite3_changes(db_) > 0;
}

std::string TJobStore::AddPeriodicRun(const std::string& jobNo, int64_t expectedAt, TJobRecord& run,
                                      const std::string& runDate, const TPeriodicState& next, bool ended, const std::string& endMessage,
                                      const std::string& when) {
  std::lock_guard<std::mutex> lock(mutex_);
  TTransaction tx(db_);
  {
    TStatement check(db_, "SELECT 1 FROM PERIODIC WHERE JOB_NO = ?1 AND NEXT_AT = ?2");
    check.Bind(1, jobNo).Bind(2, expectedAt);
    if (!check.Step()) return {};
  }
  InsertJob(run);
  TStatement upd(db_,
                 "UPDATE PERIODIC SET NEXT_AT = ?2, NEXT_WALL = ?3, NEXT_DATE = ?4, RUNS = ?5, LAST_RUN = ?6 "
                 "WHERE JOB_NO = ?1");
  upd.Bind(1, jobNo).Bind(2, next.nextAt).Bind(3, next.nextWall).Bind(4, next.nextDate).Bind(5, next.runs);
  upd.Bind(6, run.jobNo).Step();
  TStatement link(db_, "INSERT INTO PERIODIC_RUNS VALUES (?1, ?2, ?3, ?4)");
  link.Bind(1, run.jobNo).Bind(2, jobNo).Bind(3, runDate).Bind(4, next.runs).Step();
  if (ended) {
    TStatement fin(db_, "UPDATE JOBS SET STATUS = 'FINISHED', MESSAGE = ?2, STATUS_TIME = ?3 WHERE JOB_NO = ?1");
    fin.Bind(1, jobNo).Bind(2, endMessage).Bind(3, when).Step();
  }
  tx.Commit();
  return run.jobNo;
}

int TJobStore::CountDue(const std::string& now) {
  std::lock_guard<std::mutex> lock(mutex_);
  TStatement st(db_, (std::string("SELECT COUNT(*)") + kDueWhere).c_str());
  st.Bind(1, now);
  st.Step();
  return static_cast<int>(st.Int(0));
}

bool TJobStore::FinishJob(const std::string& jobNo, const std::string& worker, const std::string& status,
                          const std::string& errorText, const std::vector<std::string>& outputs,
                          const std::string& endTime, const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  TStatement st(db_,
                "UPDATE JOBS SET STATUS = ?3, ERROR_TEXT = ?4, MESSAGE = ?7, OUTPUTS = ?5, END_TIME = ?6, "
                "STATUS_TIME = ?6, PROGRESS = CASE WHEN ?3 = 'FINISHED' THEN 100 ELSE PROGRESS END "
                "WHERE JOB_NO = ?1 AND WORKER = ?2 AND STATUS = 'RUNNING'");
  st.Bind(1, jobNo).Bind(2, worker).Bind(3, status).Bind(4, errorText).Bind(5, JoinJobOutputs(outputs));
  st.Bind(6, endTime).Bind(7, message).Step();
  return sqlite3_changes(db_) > 0;
}

bool TJobStore::SetJobProgress(const std::string& jobNo, int percent, const std::string& stage) {
  std::lock_guard<std::mutex> lock(mutex_);
  TStatement st(db_, "UPDATE JOBS SET PROGRESS = ?2, STAGE = ?3 WHERE JOB_NO = ?1 AND STATUS = 'RUNNING'");
  st.Bind(1, jobNo).Bind(2, int64_t{percent}).Bind(3, stage).Step();
  return sqlite3_changes(db_) > 0;
}

bool TJobStore::InterruptJob(const std::string& jobNo, const std::string& worker, const std::string& text,
                             const std::string& when) {
  std::lock_guard<std::mutex> lock(mutex_);
  TStatement st(db_,
                "UPDATE JOBS SET STATUS = 'INTERRUPTED', ERROR_TEXT = ?3, MESSAGE = ?3, END_TIME = ?4, "
                "STATUS_TIME = ?4 WHERE JOB_NO = ?1 AND WORKER = ?2 AND STATUS = 'RUNNING'");
  st.Bind(1, jobNo).Bind(2, worker).Bind(3, text).Bind(4, when).Step();
  return sqlite3_changes(db_) > 0;
}

TPowerRecord TJobStore::Rights(const std::string& user, const std::string& programme) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The most specific row wins: an exact user beats "*", then an exact program.
  TStatement st(db_,
                "SELECT FIELDS, TEXT_A, TEXT_B, LIMIT_PREFIX, LIMIT_ITEMS FROM POWER "
                "WHERE USER_ID IN (?1, '*') AND PROGRAMME IN (?2, '*') "
                "ORDER BY (USER_ID = '*'), (PROGRAMME = '*') LIMIT 1");
  st.Bind(1, user).Bind(2, programme);
  TPowerRecord r;
  if (!st.Step()) {
    r.fields = "N,N,N,NNNNNNNN,N,N";
    r.textA = r.textB = "N";
    return r;
  }
  r.fields = st.Text(0);
  r.textA = st.Text(1);
  r.textB = st.Text(2);
  r.limitPrefix = st.Text(3);
  r.limitItems = SplitItems(st.Text(4));
  return r;
}

}  // namespace qz
