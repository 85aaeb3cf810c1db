/*
 * Keeps a log of runs in a SQLite file of its own. The constructor checks the folder and the file
 * through PrepareOwnFolder and OpenOwnFile before SQLite opens them. It then refuses a database
 * with a newer user_version or with foreign tables, and creates the RUNS table and marks the
 * version in one transaction. Add inserts one run; All reads every run back in id order.
 */
#include "serverlib/runstore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/sys/ownplace.h"
#include "platform/sys/system.h"
#include "sqlitekit/sqlitekit.h"

namespace qz {

namespace {

constexpr int kLayoutVersion = 1;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS RUNS (
  ID        INTEGER PRIMARY KEY AUTOINCREMENT,
  LAYOUT    TEXT NOT NULL,
  JOB_NO    TEXT NOT NULL,
  ELEMENTS  INTEGER NOT NULL,
  PARAMS    TEXT NOT NULL,
  RUN_TIME  TEXT NOT NULL
);
)sql";

[[noreturn]] void FailRunStore(const std::string& why) {
  throw ERunStoreError(why);
}

// One prepared statement, finalized on every path.
class TStatement : public TSqliteStatement {
 public:
  TStatement(sqlite3* db, const char* sql) : TSqliteStatement(db, sql, FailRunStore) {}
};

}  // namespace

std::string DefaultServerLibDb() {
  const char* env = std::getenv("QZ_SERVERLIB_DB");
  if (env && *env) return env;
  return UserStatePath("qz_serverlib/runs.db");
}

TRunStore::TRunStore(const std::string& fileName) : fileName_(fileName) {
  const size_t slash = fileName.find_last_of('/');
  // This takes the folder of the path: runs.db gives ., /runs.db gives /, and a/runs.db gives a.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
  std::string why = PrepareOwnFolder(folder);
  if (why.empty()) {
    // The file is created here when new, so the ownership checks cover it before SQLite opens it.
    const int fd = OpenOwnFile(fileName, O_RDWR | O_CREAT, why);
    if (fd >= 0) ::close(fd);
  }
  if (!why.empty()) throw ERunStoreError("refusing the run database " + fileName + ": " + why);
  if (sqlite3_open_v2(fileName.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
    // A failed open can still leave a handle that must be closed; a null handle has no message to
    // give.
    const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw ERunStoreError("cannot open the run database " + fileName + ": " + why);
  }
  // A lock held by another connection is waited on for up to 5000 ms instead of failing at once.
  sqlite3_busy_timeout(db_, 5000);
  try {
    int version = 0;
    {
      TStatement st(db_, "PRAGMA user_version");
      if (st.Step()) version = int(st.Int(0));
    }
    if (version > kLayoutVersion)
      throw ERunStoreError("layout version " + std::to_string(version) + " is newer than this library's");
    // Version 0 is a new file or one not yet marked; RUNS and its sequence table are the only
    // tables allowed.
    if (version == 0) {
      // Another program's database is never written into.
      TStatement st(db_,
                    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT IN ('RUNS', "
                    "'sqlite_sequence')");
      if (st.Step() && st.Int(0) > 0) throw ERunStoreError("it holds other tables");
    }
    // IMMEDIATE takes the write lock first, so creating the table and setting the version happen
    // together or not at all.
    Exec("BEGIN IMMEDIATE");
    Exec(kSchema);
    if (version == 0) Exec(("PRAGMA user_version = " + std::to_string(kLayoutVersion)).c_str());
    Exec("COMMIT");
  } catch (const ERunStoreError& e) {
    // A throwing constructor runs no destructor, so the handle is closed here.
    sqlite3_close(db_);
    db_ = nullptr;
    throw ERunStoreError("not a run database: " + fileName + " (" + e.what() + ")");
  }
}

TRunStore::~TRunStore() {
  sqlite3_close(db_);
}

void TRunStore::Exec(const char* sql) {
  SqliteExec(db_, sql, [this](const std::string& why) {
    // Any open transaction is rolled back before the error is raised.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw ERunStoreError(why);
  });
}

int64_t TRunStore::Add(const TRunRecord& run) {
  TStatement st(db_,
                "INSERT INTO RUNS (LAYOUT, JOB_NO, ELEMENTS, PARAMS, RUN_TIME) VALUES (?1, ?2, ?3, ?4, ?5)");
  st.Bind(1, run.layout)
      .Bind(2, run.jobNo)
      .Bind(3, int64_t(run.elements))
      .Bind(4, run.params)
      .Bind(5, run.runTime);
  st.Step();
  // This is the id of the row this connection inserted last, which is the row just added.
  return sqlite3_last_insert_rowid(db_);
}

std::vector<TRunRecord> TRunStore::All() {
  std::vector<TRunRecord> out;
  TStatement st(db_, "SELECT ID, LAYOUT, JOB_NO, ELEMENTS, PARAMS, RUN_TIME FROM RUNS ORDER BY ID");
  while (st.Step()) {
    TRunRecord r;
    r.id = st.Int(0);
    r.layout = st.Text(1);
    r.jobNo = st.Text(2);
    r.elements = int(st.Int(3));
    r.params = st.Text(4);
    r.runTime = st.Text(5);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace qz
