#include "jobserver/jobstore.h"

#include <dlfcn.h>
#include <sodium.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "jobserver/jobdbplace.h"
#include "jobserver/pgconnection.h"
#include "jobserver/sqliteconnection.h"
#include "platform/sys/datetime.h"

namespace qz {

namespace {

// Layout version: SQLite keeps it in the file's user_version, PostgreSQL in
// the table SCHEMA_VERSION. Each step below takes a store from the version
// before it to its own; a new store runs them all. The steps are written for
// SQLite; PostgreSQL runs them with its own words for an auto-numbered key
// and a 64-bit integer (ForDialect).
constexpr int kLayoutVersion = 6;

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

// Layout 4: users' password hashes, request keys, claims counted, workers' leases.
const char* const kLayout4 = R"sql(
CREATE TABLE IF NOT EXISTS USERS (
  USER_ID TEXT PRIMARY KEY,
  PW_HASH TEXT NOT NULL
);
ALTER TABLE JOBS ADD COLUMN REQUEST_KEY TEXT NOT NULL DEFAULT '';
ALTER TABLE JOBS ADD COLUMN ATTEMPTS    INTEGER NOT NULL DEFAULT 0;
CREATE UNIQUE INDEX IF NOT EXISTS JOBS_REQUEST_KEY ON JOBS (CREATOR, REQUEST_KEY) WHERE REQUEST_KEY <> '';
CREATE TABLE IF NOT EXISTS WORKERS (
  WORKER  TEXT PRIMARY KEY,
  EXPIRES INTEGER NOT NULL
);
)sql";

// Layout 5: the outbox of notifications. A file may hold this table
// already (the outbox was made beside the layout before): it is kept, rows
// and all, as it has the same columns.
const char* const kLayout5 = R"sql(
CREATE TABLE IF NOT EXISTS OUTBOX (
  ID        INTEGER PRIMARY KEY AUTOINCREMENT,
  JOBNO     TEXT NOT NULL,
  RECIPIENT TEXT NOT NULL,
  NAME      TEXT NOT NULL DEFAULT '',
  ROWNO     INTEGER NOT NULL,
  CHANNEL   TEXT NOT NULL CHECK (CHANNEL IN ('MESSAGE', 'SMS', 'MAIL')),
  ADDRESS   TEXT NOT NULL,
  SUBJECT   TEXT NOT NULL,
  BODY      TEXT NOT NULL,
  STATE     TEXT NOT NULL DEFAULT 'UNSENT',
  STATETEXT TEXT NOT NULL DEFAULT '',
  CREATED   TEXT NOT NULL DEFAULT '',
  UNIQUE (JOBNO, ROWNO, CHANNEL)
);
)sql";

// Layout 6: jobs kept past the retention age, a running job's end asked
// for, the order of claims (turns between users), a user's jobs found fast.
const char* const kLayout6 = R"sql(
ALTER TABLE JOBS ADD COLUMN KEEP      TEXT NOT NULL DEFAULT 'N';
ALTER TABLE JOBS ADD COLUMN CANCEL_BY TEXT NOT NULL DEFAULT '';
ALTER TABLE JOBS ADD COLUMN CLAIM_NO  INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS JOBS_CREATOR ON JOBS (CREATOR, STATUS);
CREATE INDEX IF NOT EXISTS JOBS_CREATOR_CLAIM ON JOBS (CREATOR, CLAIM_NO);
CREATE INDEX IF NOT EXISTS JOBS_CLAIM ON JOBS (CLAIM_NO);
)sql";

// Everyone may do everything unless the table says otherwise.
const char* const kDefaultRights =
    "INSERT INTO POWER VALUES ('*', '*', 'Y,Y,Y,YYYYYYYY,Y,Y', 'Y', 'Y', '', '') ON CONFLICT DO NOTHING";

// A layout step for the engine: PostgreSQL numbers a key with BIGSERIAL and
// keeps instants in BIGINT (its INTEGER has 32 bits).
std::string ForDialect(std::string sql, bool sqlite) {
  if (sqlite) return sql;
  auto replaceAll = [&](const std::string& from, const std::string& to) {
    for (size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size()))
      sql.replace(at, from.size(), to);
  };
  replaceAll("INTEGER PRIMARY KEY AUTOINCREMENT", "BIGSERIAL PRIMARY KEY");
  replaceAll("INTEGER", "BIGINT");
  return sql;
}

int64_t ToInt(const std::string& s) {
  return s.empty() ? 0 : std::strtoll(s.c_str(), nullptr, 10);
}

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

bool IsPgAddress(const std::string& where) {
  return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

template <typename T>
void ReadSetting(const char* name, T& out, bool zeroAllowed = false) {
  const char* env = std::getenv(name);
  if (!env || !*env) return;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(env, &end, 10);
  if (*end == '\0' && (n > 0 || zeroAllowed)) out = static_cast<T>(n);
}

// The password library, loaded by the first password checked or set: the
// forms' in-process job server logs nobody in, and loading it with the job
// server's module cost every form's process. Kept for the life of the process.
struct TSodium {
  decltype(&::sodium_init) init;
  decltype(&::randombytes_buf) randomBytes;
  decltype(&::crypto_pwhash_str) hash;
  decltype(&::crypto_pwhash_str_verify) verify;
};

constexpr char kLibSodium[] = "libsodium.so.23";

TSodium LoadSodium() {
  void* lib = dlopen(kLibSodium, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    throw EJobStoreError(std::string("job store: cannot load the password library ") + kLibSodium +
                         (why ? std::string(": ") + why : std::string()));
  }
  auto symbol = [&](const char* name) {
    void* f = dlsym(lib, name);
    if (!f) throw EJobStoreError(std::string("job store: ") + kLibSodium + " has no " + name);
    return f;
  };
  TSodium so;
  so.init = reinterpret_cast<decltype(&::sodium_init)>(symbol("sodium_init"));
  so.randomBytes = reinterpret_cast<decltype(&::randombytes_buf)>(symbol("randombytes_buf"));
  so.hash = reinterpret_cast<decltype(&::crypto_pwhash_str)>(symbol("crypto_pwhash_str"));
  so.verify = reinterpret_cast<decltype(&::crypto_pwhash_str_verify)>(symbol("crypto_pwhash_str_verify"));
  if (so.init() < 0) throw EJobStoreError("job store: the password library cannot start");
  return so;
}

// Loaded and started once; a failure is tried again by the next call.
const TSodium& Sodium() {
  static const TSodium so = LoadSodium();
  return so;
}

void InitSodium() {
  Sodium();
}

// The hash of a random password at these costs: an unknown user's password
// is checked against it, so that the answer takes as long as a wrong
// password of a real user and the time does not tell which names exist.
std::string DummyHash(unsigned long long ops, size_t mem) {
  static std::mutex mutex;
  static std::map<std::pair<unsigned long long, size_t>, std::string> made;
  std::lock_guard<std::mutex> lock(mutex);
  std::string& hash = made[{ops, mem}];
  if (hash.empty()) {
    unsigned char password[32];
    Sodium().randomBytes(password, sizeof password);
    char out[crypto_pwhash_STRBYTES];
    if (Sodium().hash(out, reinterpret_cast<const char*>(password), sizeof password, ops, mem) == 0)
      hash = out;
  }
  return hash;
}

}  // namespace

namespace {

// Is `id` one of the comma-separated items of `list`?
bool ListHolds(const std::string& list, const std::string& wanted) {
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string id = list.substr(at, end - at);
    while (!id.empty() && id.front() == ' ') id.erase(0, 1);
    while (!id.empty() && id.back() == ' ') id.pop_back();
    if (!id.empty() && id == wanted) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

bool TJobStoreSettings::Administrator(const std::string& user) const {
  return ListHolds(admins, user);
}

bool TJobStoreSettings::Repeatable(const std::string& programme) const {
  size_t at = 0;
  while (at <= repeatable.size()) {
    size_t end = repeatable.find(',', at);
    if (end == std::string::npos) end = repeatable.size();
    std::string id = repeatable.substr(at, end - at);
    while (!id.empty() && id.front() == ' ') id.erase(0, 1);
    while (!id.empty() && id.back() == ' ') id.pop_back();
    if (!id.empty() && id == programme) return true;
    at = end + 1;
  }
  return false;
}

TJobStoreSettings TJobStoreSettings::FromEnvironment() {
  TJobStoreSettings s;
  ReadSetting("QZ_JOBSERVER_MAX_SCHEME_TEXT", s.maxSchemeText);
  ReadSetting("QZ_JOBSERVER_MAX_REQUEST", s.maxRequest);
  ReadSetting("QZ_JOBSERVER_MAX_SCHEMES", s.maxSchemesPerUser);
  ReadSetting("QZ_JOBSERVER_READERS", s.readConnections, true);
  ReadSetting("QZ_PWHASH_OPSLIMIT", s.pwOps);
  ReadSetting("QZ_PWHASH_MEMLIMIT", s.pwMem);
  if (const char* r = std::getenv("QZ_JOBSERVER_REPEATABLE")) s.repeatable = r;
  if (const char* a = std::getenv("QZ_JOBSERVER_ADMINS")) s.admins = a;
  const char* users = std::getenv("QZ_JOBSERVER_USERS");
  if (users && *users) s.usersFile = users;
  return s;
}

TJobStore::TJobStore(const std::string& where, TJobStoreSettings settings)
    : where_(where), isFile_(!IsPgAddress(where)), settings_(std::move(settings)) {
  readPool_ = settings_.readConnections;
  try {
    if (isFile_) PrepareDatabaseFile(where);
    db_.Adopt(Connect());
    if (Migrate()) SeedUsers();
  } catch (const EJobStoreError& e) {
    db_.Close();
    throw EJobStoreError("cannot use job database " + Describe() + ": " + e.what());
  }
  // The connection that read the layout serves the first reads; the
  // writer's own is opened by the first write (see TWriter).
  if (isFile_ && readPool_ > 0) {
    idleReaders_.push_back(db_.Release());
    openReaders_ = 1;
  }
}

TJobStore::~TJobStore() {
  if (changeWatch_ >= 0) ::close(changeWatch_);
}

std::unique_ptr<TSqlConnection> TJobStore::Connect(bool create) const {
  if (isFile_) return std::make_unique<TSqliteConnection>(where_, create);
  return std::make_unique<TPgConnection>(where_);
}

TJobStore::TWriter::TWriter(const TJobStore& store) : store_(store) {}

TJobStore::TWriter::~TWriter() = default;

TSqlConnection& TJobStore::TWriter::Get() {
  if (!connection_) {
    try {
      connection_ = store_.Connect(false);
    } catch (const EJobStoreError& e) {
      throw EJobStoreError("cannot use job database " + store_.Describe() + ": " + e.what());
    }
  }
  return *connection_;
}

void TJobStore::TWriter::Adopt(std::unique_ptr<TSqlConnection> connection) {
  connection_ = std::move(connection);
}

std::unique_ptr<TSqlConnection> TJobStore::TWriter::Release() {
  return std::move(connection_);
}

void TJobStore::TWriter::Close() {
  connection_.reset();
}

template <typename F>
auto TJobStore::Read(F&& read) {
  std::unique_ptr<TSqlConnection> reader;
  bool open = false;
  {
    std::lock_guard<std::mutex> lock(readersMutex_);
    if (!idleReaders_.empty()) {
      reader = std::move(idleReaders_.back());
      idleReaders_.pop_back();
    } else if (openReaders_ < readPool_) {
      ++openReaders_;
      open = true;
    }
  }
  if (open) {
    try {
      reader = Connect();
    } catch (...) {
      std::lock_guard<std::mutex> lock(readersMutex_);
      --openReaders_;
      throw;
    }
  }
  if (!reader) {
    std::lock_guard<std::mutex> lock(mutex_);
    return read(*db_);
  }
  struct TGiveBack {
    TJobStore& store;
    std::unique_ptr<TSqlConnection>& reader;
    ~TGiveBack() {
      std::lock_guard<std::mutex> lock(store.readersMutex_);
      store.idleReaders_.push_back(std::move(reader));
    }
  } giveBack{*this, reader};
  return read(*reader);
}

std::string TJobStore::Describe() const {
  return isFile_ ? where_ : TPgConnection::Redact(where_);
}

void TJobStore::SetSettings(const TJobStoreSettings& settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::lock_guard<std::mutex> leaseLock(leaseMutex_);
  settings_ = settings;
}

bool TJobStore::Migrate() {
  const bool sqlite = db_->Dialect().sqlite;
  auto version = [&] {
    return static_cast<int>(
        ToInt(db_->Query(sqlite ? "PRAGMA user_version" : "SELECT MAX(VERSION) FROM SCHEMA_VERSION")
                  .rows.at(0)
                  .at(0)));
  };
  // SQLite: reading the version first makes a file that is not a database
  // fail here, before anything is written to it.
  if (sqlite && version() == kLayoutVersion) return false;
  // All steps in one transaction: a store is upgraded whole or not at all.
  TSqlTransaction tx(*db_);
  if (!sqlite) {
    // Daemons starting together: one makes the layout, the others wait here.
    db_->Query("SELECT pg_advisory_xact_lock(727272)");
    db_->Script("CREATE TABLE IF NOT EXISTS SCHEMA_VERSION (VERSION BIGINT NOT NULL)");
  }
  // Read again inside: another process may have upgraded the store meanwhile.
  const int from = version();
  if (from > kLayoutVersion)
    throw EJobStoreError("layout version " + std::to_string(from) + " is newer than this server's (" +
                         std::to_string(kLayoutVersion) + ")");
  if (from == kLayoutVersion) return false;
  const char* const steps[kLayoutVersion] = {kSchema, kLayout2, kLayout3, kLayout4, kLayout5, kLayout6};
  for (int v = from; v < kLayoutVersion; ++v) {
    db_->Script(ForDialect(steps[v], sqlite));
    if (v == 0) db_->Script(kDefaultRights);
  }
  if (sqlite) {
    db_->Script("PRAGMA user_version = " + std::to_string(kLayoutVersion));
  } else {
    db_->Script("DELETE FROM SCHEMA_VERSION");
    db_->Query("INSERT INTO SCHEMA_VERSION VALUES ($1)", {int64_t{kLayoutVersion}});
  }
  tx.Commit();
  return from == 0;
}

void TJobStore::SeedUsers() {
  if (settings_.usersFile.empty()) return;
  std::ifstream in(settings_.usersFile);
  if (!in) throw EJobStoreError("cannot read the users file " + settings_.usersFile);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string user, hash;
    if (!(fields >> user) || user[0] == '#') continue;
    if (!(fields >> hash) || hash.rfind("$argon2", 0) != 0)
      throw EJobStoreError("the users file " + settings_.usersFile +
                           " has a line without a password hash: " + user);
    db_->Query("INSERT INTO USERS VALUES ($1, $2) ON CONFLICT DO NOTHING", {user, hash});
  }
}

std::shared_ptr<TJobStore> TJobStore::Shared(const std::string& where) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<TJobStore>> stores;
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<TJobStore> store = stores[where].lock();
  if (!store) {
    store = std::make_shared<TJobStore>(where);
    stores[where] = store;
  }
  return store;
}

bool TJobStore::CheckPassword(const std::string& userId, const std::string& password) {
  InitSodium();
  TSqlResult r = Read(
      [&](TSqlConnection& db) { return db.Query("SELECT PW_HASH FROM USERS WHERE USER_ID = $1", {userId}); });
  if (r.rows.empty()) {
    unsigned long long ops;
    size_t mem;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ops = settings_.pwOps;
      mem = settings_.pwMem;
    }
    const std::string dummy = DummyHash(ops, mem);
    // The same work as a real check, so the time does not tell that the user is unknown.
    if (!dummy.empty() && Sodium().verify(dummy.c_str(), password.data(), password.size()) == 0) return false;
    return false;
  }
  const std::string hash = r.rows[0][0];
  // The slow part runs outside the lock, so one login does not hold up the store.
  return Sodium().verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string TJobStore::HashPassword(const std::string& userId, const std::string& password) {
  InitSodium();
  if (userId.empty()) throw EJobStoreError("a password needs a user id");
  unsigned long long ops;
  size_t mem;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ops = settings_.pwOps;
    mem = settings_.pwMem;
  }
  char hash[crypto_pwhash_STRBYTES];
  if (Sodium().hash(hash, password.data(), password.size(), ops, mem) != 0)
    throw EJobStoreError("the password could not be hashed (out of memory?)");
  return hash;
}

void TJobStore::SetPassword(const std::string& userId, const std::string& password) {
  const std::string hash = HashPassword(userId, password);
  std::lock_guard<std::mutex> lock(mutex_);
  db_->Query(
      "INSERT INTO USERS VALUES ($1, $2) ON CONFLICT (USER_ID) DO UPDATE SET PW_HASH = excluded.PW_HASH",
      {userId, hash});
}

bool TJobStore::AddUser(const std::string& userId, const std::string& password) {
  const std::string hash = HashPassword(userId, password);
  std::lock_guard<std::mutex> lock(mutex_);
  return db_->Query("INSERT INTO USERS VALUES ($1, $2) ON CONFLICT (USER_ID) DO NOTHING", {userId, hash})
             .changes > 0;
}

bool TJobStore::SchemeExists(const TSchemeKey& key) {
  return !db_->Query(std::string(
                         "SELECT 1 FROM CONSAVE WHERE NCONDITION = $1 AND CREATOR = $2 AND PROGRAMME = $3") +
                         db_->Dialect().lockRow,
                     {key.name, key.creator, key.programme})
              .rows.empty();
}

std::string TJobStore::InsertScheme(const TConScheme& s, bool replace) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t cap = settings_.maxSchemeText;
  for (const std::string* text : {&s.name, &s.sCondition, &s.vCondition})
    if (text->size() > cap)
      return "the scheme's texts may hold " + std::to_string(cap) + " bytes each; this one has " +
             std::to_string(text->size());
  TSqlTransaction tx(*db_);
  if (SchemeExists({s.name, s.creator, s.programme})) {
    if (!replace) return SchemeExistsText(s.name);
  } else {
    const int64_t count =
        ToInt(db_->Query("SELECT COUNT(*) FROM CONSAVE WHERE CREATOR = $1", {s.creator}).rows.at(0).at(0));
    if (count >= settings_.maxSchemesPerUser)
      return "user " + s.creator + " keeps " + std::to_string(count) +
             " schemes, the most allowed; delete one first";
  }
  db_->Query(
      "INSERT INTO CONSAVE VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (NCONDITION, CREATOR, PROGRAMME) DO "
      "UPDATE "
      "SET CREATE_DATE = excluded.CREATE_DATE, SCONDITION = excluded.SCONDITION, VCONDITION = "
      "excluded.VCONDITION",
      {s.name, s.creator, s.programme, s.createDate, s.sCondition, s.vCondition});
  tx.Commit();
  return {};
}

std::string TJobStore::DeleteScheme(const TSchemeKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  TSqlResult r = db_->Query("DELETE FROM CONSAVE WHERE NCONDITION = $1 AND CREATOR = $2 AND PROGRAMME = $3",
                            {key.name, key.creator, key.programme});
  return r.changes > 0 ? std::string() : SchemeMissingText(key.name);
}

std::string TJobStore::RenameScheme(const TSchemeKey& from, const TSchemeKey& to) {
  std::lock_guard<std::mutex> lock(mutex_);
  TSqlTransaction tx(*db_);
  if (!SchemeExists(from)) return SchemeMissingText(from.name);
  if (from.name == to.name && from.creator == to.creator && from.programme == to.programme) return {};
  if (SchemeExists(to)) return SchemeExistsText(to.name);
  db_->Query(
      "UPDATE CONSAVE SET NCONDITION = $4, CREATOR = $5, PROGRAMME = $6 "
      "WHERE NCONDITION = $1 AND CREATOR = $2 AND PROGRAMME = $3",
      {from.name, from.creator, from.programme, to.name, to.creator, to.programme});
  tx.Commit();
  return {};
}

std::vector<TConScheme> TJobStore::Schemes(const std::string& creator, const std::string& programme) {
  std::vector<TConScheme> rows;
  ForEachScheme(creator, programme, [&](const std::string_view* t) {
    rows.push_back({std::string(t[0]), std::string(t[1]), std::string(t[2]), std::string(t[3]),
                    std::string(t[4]), std::string(t[5])});
  });
  return rows;
}

void TJobStore::ForEachScheme(const std::string& creator, const std::string& programme,
                              const std::function<void(const std::string_view* texts)>& scheme) {
  Read([&](TSqlConnection& db) {
    // Every row's user and program equal the arguments byte for byte (the
    // columns compare as plain texts), so they are not read again per row.
    std::string_view texts[kSchemeTexts] = {{}, creator, programme, {}, {}, {}};
    db.ForEachRow(
        "SELECT NCONDITION, CREATE_DATE, SCONDITION, VCONDITION FROM CONSAVE "
        "WHERE CREATOR = $1 AND PROGRAMME = $2 ORDER BY NCONDITION",
        {creator, programme}, [&](const std::string_view* values, size_t count) {
          if (count != kSchemeTexts - 2)
            throw EJobStoreError("job store: the scheme table has an unexpected shape");
          texts[0] = values[0];
          texts[3] = values[1];
          texts[4] = values[2];
          texts[5] = values[3];
          scheme(texts);
        });
  });
}

// One user's share of the store, so that one client cannot fill it: jobs
// waiting (QUEUED or SCHEDULED) and the characters of all the user's stored
// requests (QZ_JOBSERVER_MAX_WAITING, QZ_JOBSERVER_MAX_STORED).
static int64_t UserCap(const char* name, int64_t fallback) {
  const char* env = std::getenv(name);
  const long long n = env ? std::atoll(env) : 0;
  return n > 0 ? n : fallback;
}

std::string TJobStore::AddJob(TJobRecord& job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (job.params.size() > settings_.maxRequest)
    throw EJobStoreError("the request has " + std::to_string(job.params.size()) + " bytes; at most " +
                         std::to_string(settings_.maxRequest) + " are taken");
  TSqlTransaction tx(*db_);
  // A retry of a stored request is answered with its number, cap or not.
  const bool retry =
      !job.requestKey.empty() &&
      !db_->Query("SELECT 1 FROM JOBS WHERE CREATOR = $1 AND REQUEST_KEY = $2", {job.creator, job.requestKey})
           .rows.empty();
  if (!job.creator.empty() && !retry) {
    const TSqlResult mine = db_->Query(
        "SELECT COUNT(CASE WHEN STATUS IN ('QUEUED', 'SCHEDULED') THEN 1 END), COALESCE(SUM(LENGTH(PARAMS)), "
        "0) "
        "FROM JOBS WHERE CREATOR = $1",
        {job.creator});
    const int64_t waiting = ToInt(mine.rows.at(0).at(0)), stored = ToInt(mine.rows.at(0).at(1));
    const int64_t maxWaiting = UserCap("QZ_JOBSERVER_MAX_WAITING", 10000);
    const int64_t maxStored = UserCap("QZ_JOBSERVER_MAX_STORED", int64_t(256) << 20);
    if (waiting >= maxWaiting)
      throw EJobStoreError("user " + job.creator + " has " + std::to_string(waiting) +
                           " jobs waiting, the most allowed; try again when some have run");
    if (stored + int64_t(job.params.size()) > maxStored)
      throw EJobStoreError("user " + job.creator + "'s jobs hold " + std::to_string(stored) +
                           " characters of requests; at most " + std::to_string(maxStored) + " are kept");
  }
  InsertJob(job);
  tx.Commit();
  return job.jobNo;
}

void TJobStore::InsertJob(TJobRecord& job) {
  // The id comes from AUTOINCREMENT (SQLite) or a sequence (PostgreSQL):
  // neither hands out a number twice, even after rows were deleted, and
  // every daemon on one database draws from the same one.
  TSqlResult ins = db_->Query(
      "INSERT INTO JOBS (KIND, PROGRAMME, COMPANY, CREATOR, DBNAME, MODE, RUN_TIME, PERIODIC, "
      "SCHEDULE, COMPUTER, STATUS, MESSAGE, STATUS_TIME, CREATED, PARAMS, REQUEST_KEY) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16) "
      "ON CONFLICT DO NOTHING RETURNING ID",
      {job.kind, job.programme, job.company, job.creator, job.dbName, int64_t{job.mode}, job.runTime,
       std::string(job.periodic ? "Y" : "N"), job.schedule, job.computer, job.status, job.message,
       job.statusTime, job.created, job.params, job.requestKey});
  if (ins.rows.empty()) {
    // The only key a new row can clash on: this user sent this request before.
    TSqlResult first = db_->Query("SELECT JOB_NO FROM JOBS WHERE CREATOR = $1 AND REQUEST_KEY = $2",
                                  {job.creator, job.requestKey});
    if (first.rows.empty()) throw EJobStoreError("job store: the job could not be stored");
    job.jobNo = first.rows[0][0];
    return;
  }
  const int64_t id = ToInt(ins.rows[0][0]);
  char seq[32];
  std::snprintf(seq, sizeof seq, "%06lld", static_cast<long long>(id));
  job.jobNo = FormatDateTime("yyyymmdd", Now()) + seq;
  db_->Query("UPDATE JOBS SET JOB_NO = $1 WHERE ID = $2", {job.jobNo, id});
}

bool TJobStore::UpdateJobStatus(const std::string& jobNo, const std::string& status,
                                const std::string& message, const std::string& statusTime) {
  std::lock_guard<std::mutex> lock(mutex_);
  return db_->Query("UPDATE JOBS SET STATUS = $2, MESSAGE = $3, STATUS_TIME = $4 WHERE JOB_NO = $1",
                    {jobNo, status, message, statusTime})
             .changes > 0;
}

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
    "STAGE, WORKER, ATTEMPTS, REQUEST_KEY, KEEP";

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
TJobRecord ReadJob(const std::vector<std::string>& c) {
  TJobRecord j;
  j.jobNo = c[0];
  j.kind = c[1];
  j.programme = c[2];
  j.company = c[3];
  j.creator = c[4];
  j.dbName = c[5];
  j.mode = static_cast<int>(ToInt(c[6]));
  j.runTime = c[7];
  j.periodic = c[8] == "Y";
  j.schedule = c[9];
  j.computer = c[10];
  j.status = c[11];
  j.message = c[12];
  j.statusTime = c[13];
  j.created = c[14];
  j.params = c[15];
  j.startTime = c[16];
  j.endTime = c[17];
  j.errorText = c[18];
  j.outputs = SplitLines(c[19]);
  j.progress = static_cast<int>(ToInt(c[20]));
  j.stage = c[21];
  j.worker = c[22];
  j.attempts = static_cast<int>(ToInt(c[23]));
  j.requestKey = c[24];
  j.keep = c[25] == "Y";
  return j;
}

std::vector<TJobRecord> ReadJobs(const TSqlResult& r) {
  std::vector<TJobRecord> jobs;
  for (const auto& row : r.rows) jobs.push_back(ReadJob(row));
  return jobs;
}

// The due jobs at $1, in the order the worker takes them.
const char* const kDueWhere =
    " FROM JOBS WHERE KIND = 'Request' AND PERIODIC = 'N' AND "
    "(STATUS = 'QUEUED' OR (STATUS = 'SCHEDULED' AND RUN_TIME <= $1)) ";
const char* const kDueOrder =
    " ORDER BY (MODE <> 1), "
    "(SELECT COUNT(*) FROM JOBS R WHERE R.CREATOR = JOBS.CREATOR AND R.STATUS = 'RUNNING'), "
    "(SELECT COALESCE(MAX(R.CLAIM_NO), 0) FROM JOBS R WHERE R.CREATOR = JOBS.CREATOR), "
    "CASE WHEN STATUS = 'SCHEDULED' THEN RUN_TIME ELSE CREATED END, ID";

}  // namespace

std::optional<TJobRecord> TJobStore::FindJob(const std::string& jobNo) {
  TSqlResult r = Read([&](TSqlConnection& db) {
    return db.Query(std::string("SELECT ") + kJobColumns + " FROM JOBS WHERE JOB_NO = $1", {jobNo});
  });
  if (r.rows.empty()) return std::nullopt;
  return ReadJob(r.rows[0]);
}

std::vector<TJobRecord> TJobStore::Jobs(const std::string& status) {
  return ReadJobs(Read([&](TSqlConnection& db) {
    return db.Query(
        std::string("SELECT ") + kJobColumns + " FROM JOBS WHERE $1 = '' OR STATUS = $1 ORDER BY ID",
        {status});
  }));
}

bool TJobStore::AnyJobIn(const std::string& status) {
  return !Read([&](TSqlConnection& db) {
            return db.Query("SELECT 1 FROM JOBS WHERE STATUS = $1 LIMIT 1", {status});
          }).rows.empty();
}

std::optional<TJobRecord> TJobStore::ClaimNextDue(const std::string& now, const std::string& worker) {
  std::lock_guard<std::mutex> lock(mutex_);
  // SQLite: BEGIN IMMEDIATE takes the file's write lock before the choice.
  // PostgreSQL: the chosen row is locked and rows other daemons hold are
  // passed over. Either way two workers never choose the same job.
  TSqlTransaction tx(*db_);
  // Turns between users: among the due jobs, those of the user with the
  // fewest runs going and whose last claim is the oldest come first; a
  // user's own jobs keep their order.
  TSqlResult pick = db_->Query(
      std::string("SELECT ID") + kDueWhere + kDueOrder + " LIMIT 1" + db_->Dialect().lockSkip, {now});
  if (pick.rows.empty()) return std::nullopt;
  TSqlResult claimed = db_->Query(
      std::string("UPDATE JOBS SET STATUS = 'RUNNING', START_TIME = $2, STATUS_TIME = $2, WORKER = $3, "
                  "PROGRESS = 0, STAGE = '', END_TIME = '', ERROR_TEXT = '', OUTPUTS = '', MESSAGE = '', "
                  "ATTEMPTS = ATTEMPTS + 1, CLAIM_NO = (SELECT COALESCE(MAX(CLAIM_NO), 0) + 1 FROM JOBS) "
                  "WHERE ID = $1 RETURNING ") +
          kJobColumns,
      {ToInt(pick.rows[0][0]), now, worker});
  tx.Commit();
  return ReadJob(claimed.rows.at(0));
}

std::vector<TJobRecord> TJobStore::PeriodicJobs() {
  return ReadJobs(Read([&](TSqlConnection& db) {
    return db.Query(
        std::string("SELECT ") + kJobColumns +
        " FROM JOBS WHERE KIND = 'Request' AND PERIODIC = 'Y' AND STATUS = 'SCHEDULED' ORDER BY ID");
  }));
}

std::optional<TPeriodicState> TJobStore::PeriodicState(const std::string& jobNo) {
  TSqlResult r = Read([&](TSqlConnection& db) {
    return db.Query(
        "SELECT JOB_NO, ZONE, NEXT_AT, NEXT_WALL, NEXT_DATE, RUNS, LAST_RUN FROM PERIODIC WHERE JOB_NO = $1",
        {jobNo});
  });
  if (r.rows.empty()) return std::nullopt;
  const auto& c = r.rows[0];
  return TPeriodicState{c[0], c[1], ToInt(c[2]), ToInt(c[3]), c[4], static_cast<int>(ToInt(c[5])), c[6]};
}

std::vector<std::string> TJobStore::PeriodicRuns(const std::string& parent) {
  TSqlResult r = Read([&](TSqlConnection& db) {
    return db.Query("SELECT JOB_NO FROM PERIODIC_RUNS WHERE PARENT = $1 ORDER BY ORDINAL", {parent});
  });
  std::vector<std::string> runs;
  for (auto& row : r.rows) runs.push_back(row[0]);
  return runs;
}

bool TJobStore::StartPeriodic(const TPeriodicState& s) {
  std::lock_guard<std::mutex> lock(mutex_);
  return db_->Query("INSERT INTO PERIODIC VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING",
                    {s.jobNo, s.zone, s.nextAt, s.nextWall, s.nextDate, int64_t{s.runs}, s.lastRun})
             .changes > 0;
}

std::string TJobStore::AddPeriodicRun(const std::string& jobNo, int64_t expectedAt, TJobRecord& run,
                                      const std::string& runDate, const TPeriodicState& next, bool ended,
                                      const std::string& endMessage, const std::string& when) {
  std::lock_guard<std::mutex> lock(mutex_);
  TSqlTransaction tx(*db_);
  // The state row stays locked to the end of the transaction: a second
  // daemon waits here and then finds the state moved on.
  if (db_->Query(std::string("SELECT 1 FROM PERIODIC WHERE JOB_NO = $1 AND NEXT_AT = $2") +
                     db_->Dialect().lockRow,
                 {jobNo, expectedAt})
          .rows.empty())
    return {};
  InsertJob(run);
  db_->Query(
      "UPDATE PERIODIC SET NEXT_AT = $2, NEXT_WALL = $3, NEXT_DATE = $4, RUNS = $5, LAST_RUN = $6 WHERE "
      "JOB_NO = $1",
      {jobNo, next.nextAt, next.nextWall, next.nextDate, int64_t{next.runs}, run.jobNo});
  db_->Query("INSERT INTO PERIODIC_RUNS VALUES ($1, $2, $3, $4)",
             {run.jobNo, jobNo, runDate, int64_t{next.runs}});
  if (ended)
    db_->Query("UPDATE JOBS SET STATUS = 'FINISHED', MESSAGE = $2, STATUS_TIME = $3 WHERE JOB_NO = $1",
               {jobNo, endMessage, when});
  tx.Commit();
  return run.jobNo;
}

bool TJobStore::SetPeriodicListing(const std::string& jobNo, const std::string& runTime,
                                   const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  return db_->Query("UPDATE JOBS SET RUN_TIME = $2, MESSAGE = $3 WHERE JOB_NO = $1 AND STATUS = 'SCHEDULED'",
                    {jobNo, runTime, message})
             .changes > 0;
}

std::optional<TJobStore::TPeriodicRunOf> TJobStore::PeriodicRunOf(const std::string& jobNo) {
  TSqlResult r = Read([&](TSqlConnection& db) {
    return db.Query("SELECT PARENT, RUN_DATE, ORDINAL FROM PERIODIC_RUNS WHERE JOB_NO = $1", {jobNo});
  });
  if (r.rows.empty()) return std::nullopt;
  return TPeriodicRunOf{r.rows[0][0], r.rows[0][1], static_cast<int>(ToInt(r.rows[0][2]))};
}

int TJobStore::CountDue(const std::string& now) {
  TSqlResult r =
      Read([&](TSqlConnection& db) { return db.Query(std::string("SELECT COUNT(*)") + kDueWhere, {now}); });
  return static_cast<int>(ToInt(r.rows.at(0).at(0)));
}

bool TJobStore::FinishJob(const std::string& jobNo, const std::string& worker, const std::string& status,
                          const std::string& errorText, const std::vector<std::string>& outputs,
                          const std::string& endTime, const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  return db_->Query(
                "UPDATE JOBS SET STATUS = $3, ERROR_TEXT = $4, MESSAGE = $7, OUTPUTS = $5, END_TIME = $6, "
                "STATUS_TIME = $6, PROGRESS = CASE WHEN $3 = 'FINISHED' THEN 100 ELSE PROGRESS END "
                "WHERE JOB_NO = $1 AND WORKER = $2 AND STATUS = 'RUNNING'",
                {jobNo, worker, status, errorText, JoinJobOutputs(outputs), endTime, message})
             .changes > 0;
}

bool TJobStore::SetJobProgress(const std::string& jobNo, int percent, const std::string& stage) {
  std::lock_guard<std::mutex> lock(mutex_);
  return db_->Query("UPDATE JOBS SET PROGRESS = $2, STAGE = $3 WHERE JOB_NO = $1 AND STATUS = 'RUNNING'",
                    {jobNo, int64_t{percent}, stage})
             .changes > 0;
}

bool TJobStore::InterruptJob(const std::string& jobNo, const std::string& worker, const std::string& text,
                             const std::string& when) {
  std::lock_guard<std::mutex> lock(mutex_);
  return db_->Query(
                "UPDATE JOBS SET STATUS = 'INTERRUPTED', ERROR_TEXT = $3, MESSAGE = $3, END_TIME = $4, "
                "STATUS_TIME = $4 WHERE JOB_NO = $1 AND WORKER = $2 AND STATUS = 'RUNNING'",
                {jobNo, worker, text, when})
             .changes > 0;
}

TSqlConnection& TJobStore::LeaseConnection() {
  if (!leaseDb_) leaseDb_ = Connect();
  return *leaseDb_;
}

void TJobStore::RenewLease(const std::string& worker, int seconds) {
  RenewLeases({worker}, seconds);
}

void TJobStore::RenewLeases(const std::vector<std::string>& workers, int seconds) {
  if (workers.empty()) return;
  std::lock_guard<std::mutex> lock(leaseMutex_);
  TSqlConnection& db = LeaseConnection();
  // One statement, no transaction held open across calls: a daemon stopped
  // between two calls (SIGSTOP) leaves no lock that the other daemons' judging
  // of its lease would wait on.
  std::string sql = "INSERT INTO WORKERS VALUES ";
  std::vector<TSqlParam> params = {int64_t{seconds}};
  for (const std::string& worker : workers) {
    params.push_back(worker);
    sql += std::string(params.size() > 2 ? ", " : "") + "($" + std::to_string(params.size()) + ", " +
           db.Dialect().epochNow + " + $1)";
  }
  db.Query(sql + " ON CONFLICT (WORKER) DO UPDATE SET EXPIRES = excluded.EXPIRES", params);
}

int TJobStore::ReleaseExpiredLeases() {
  std::lock_guard<std::mutex> lock(leaseMutex_);
  TSqlConnection& db = LeaseConnection();
  TSqlTransaction tx(db);
  // One reading of the clock for both statements, so no worker loses its
  // row while its jobs stay claimed.
  const int64_t now = ToInt(db.Query(std::string("SELECT ") + db.Dialect().epochNow).rows.at(0).at(0));
  const TSqlResult running = db.Query(
      "SELECT JOB_NO, PROGRAMME, WORKER FROM JOBS WHERE STATUS = 'RUNNING' AND KIND = 'Request' AND "
      "WORKER IN (SELECT WORKER FROM WORKERS WHERE EXPIRES < $1)",
      {now});
  // The worker may only be paused and go on with the run: a program not
  // marked safe to repeat is not run again (at most once), as a run cut
  // short on one machine is not.
  const std::string when = FormatDateTime("yyyy-mm-dd hh:nn:ss", Now());
  int64_t changed = 0;
  for (const auto& row : running.rows) {
    const std::string& worker = row.at(2);
    const std::string ran = "the lease of worker " + worker + " ran out during the run";
    changed += settings_.Repeatable(row.at(1))
                   ? db.Query(
                           "UPDATE JOBS SET STATUS = 'QUEUED', MESSAGE = $3, WORKER = '' "
                           "WHERE JOB_NO = $1 AND WORKER = $2 AND STATUS = 'RUNNING'",
                           {row.at(0), worker, "released: " + ran})
                         .changes
                   : db.Query(
                           "UPDATE JOBS SET STATUS = 'INTERRUPTED', ERROR_TEXT = $3, MESSAGE = $3, "
                           "END_TIME = $4, STATUS_TIME = $4 "
                           "WHERE JOB_NO = $1 AND WORKER = $2 AND STATUS = 'RUNNING'",
                           {row.at(0), worker,
                            "interrupted: " + ran +
                                "; it is not run again (its program is not marked safe "
                                "to repeat)",
                            when})
                         .changes;
  }
  db.Query("DELETE FROM WORKERS WHERE EXPIRES < $1", {now});
  tx.Commit();
  return static_cast<int>(changed);
}

std::string TJobStore::CancelAsked(const std::string& jobNo) {
  // Asked every tick of every run: on a reading connection, not in the writers' line.
  const TSqlResult r = Read([&](TSqlConnection& db) {
    return db.Query("SELECT CANCEL_BY FROM JOBS WHERE JOB_NO = $1 AND STATUS = 'RUNNING'", {jobNo});
  });
  return r.rows.empty() ? std::string() : r.rows[0][0];
}

bool TJobStore::ClaimHolds(const std::string& jobNo, const std::string& worker) {
  std::lock_guard<std::mutex> lock(mutex_);
  return !db_->Query(
                 std::string("SELECT 1 FROM JOBS WHERE JOB_NO = $1 AND WORKER = $2 AND STATUS = 'RUNNING' "
                             "AND NOT EXISTS (SELECT 1 FROM WORKERS WHERE WORKER = $2 AND EXPIRES < ") +
                     db_->Dialect().epochNow + ")",
                 {jobNo, worker})
              .rows.empty();
}

// The claim's fence, on the job row: $1 job, $2 worker, $3 attempt.
static constexpr const char* kClaimFence =
    " WHERE JOB_NO = $1 AND WORKER = $2 AND ATTEMPTS = $3 AND STATUS = 'RUNNING'";

bool TJobStore::StartRun(const TRunClaim& claim) {
  std::lock_guard<std::mutex> lock(mutex_);
  TSqlTransaction tx(*db_);
  const TSqlResult r = db_->Query(
      std::string("SELECT CASE WHEN EXISTS (SELECT 1 FROM WORKERS WHERE WORKER = $2 AND EXPIRES < ") +
          db_->Dialect().epochNow + ") THEN 1 ELSE 0 END FROM JOBS" + kClaimFence + db_->Dialect().lockRow,
      {claim.jobNo, claim.worker, int64_t{claim.attempt}});
  if (r.rows.empty()) return false;
  if (ToInt(r.rows[0].at(0)) == 0) return true;
  db_->Query(std::string("UPDATE JOBS SET STATUS = 'QUEUED', WORKER = '', MESSAGE = $4") + kClaimFence,
             {claim.jobNo, claim.worker, int64_t{claim.attempt},
              "released: the lease of worker " + claim.worker + " ran out before the run began"});
  tx.Commit();
  return false;
}

bool TJobStore::SetRunProgress(const TRunClaim& claim, int percent, const std::string& stage) {
  std::lock_guard<std::mutex> lock(mutex_);
  return db_->Query(std::string("UPDATE JOBS SET PROGRESS = $4, STAGE = $5") + kClaimFence,
                    {claim.jobNo, claim.worker, int64_t{claim.attempt}, int64_t{percent}, stage})
             .changes > 0;
}

bool TJobStore::FinishRun(const TRunClaim& claim, const std::string& status, const std::string& errorText,
                          const std::vector<std::string>& outputs, const std::string& endTime,
                          const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  return db_->Query(std::string("UPDATE JOBS SET STATUS = $4, ERROR_TEXT = $5, MESSAGE = $8, OUTPUTS = $6, "
                                "END_TIME = $7, STATUS_TIME = $7, "
                                "PROGRESS = CASE WHEN $4 = 'FINISHED' THEN 100 ELSE PROGRESS END") +
                        kClaimFence,
                    {claim.jobNo, claim.worker, int64_t{claim.attempt}, status, errorText,
                     JoinJobOutputs(outputs), endTime, message})
             .changes > 0;
}

int TJobStore::AddNotices(const std::vector<TOutboxItem>& items) {
  const std::string created = FormatDateTime("yyyy-mm-dd hh:nn:ss", Now());
  std::lock_guard<std::mutex> lock(mutex_);
  TSqlTransaction tx(*db_);
  int64_t added = 0;
  for (const TOutboxItem& i : items)
    added +=
        db_->Query(
               "INSERT INTO OUTBOX (JOBNO, RECIPIENT, NAME, ROWNO, CHANNEL, ADDRESS, SUBJECT, BODY, STATE, "
               "STATETEXT, CREATED) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) "
               "ON CONFLICT (JOBNO, ROWNO, CHANNEL) DO NOTHING",
               {i.jobNo, i.recipientId, i.recipientName, int64_t{i.row}, i.channel, i.address, i.subject,
                i.body, i.state, i.stateText, created})
            .changes;
  tx.Commit();
  return static_cast<int>(added);
}

std::vector<TOutboxItem> TJobStore::Notices(const std::string& jobNo) {
  TSqlResult r = Read([&](TSqlConnection& db) {
    return db.Query(
        "SELECT ID, JOBNO, RECIPIENT, NAME, ROWNO, CHANNEL, ADDRESS, SUBJECT, BODY, STATE, STATETEXT, "
        "CREATED "
        "FROM OUTBOX WHERE $1 = '' OR JOBNO = $1 ORDER BY ID",
        {jobNo});
  });
  std::vector<TOutboxItem> items;
  for (const auto& c : r.rows)
    items.push_back({ToInt(c[0]), c[1], c[2], c[3], static_cast<int>(ToInt(c[4])), c[5], c[6], c[7], c[8],
                     c[9], c[10], c[11]});
  return items;
}

bool TJobStore::ClaimNotice(long long id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return db_->Query("UPDATE OUTBOX SET STATE = 'SENDING' WHERE ID = $1 AND STATE = 'UNSENT'", {int64_t{id}})
             .changes == 1;
}

void TJobStore::SetNoticeState(long long id, const std::string& state, const std::string& stateText) {
  std::lock_guard<std::mutex> lock(mutex_);
  db_->Query("UPDATE OUTBOX SET STATE = $2, STATETEXT = $3 WHERE ID = $1", {int64_t{id}, state, stateText});
}

TPowerRecord TJobStore::ReadRights(const std::string& user, const std::string& programme) {
  // At most four rows match; the most specific wins (an exact user beats
  // "*", then an exact program), picked here instead of sorted by the database.
  // Four lookups of the key: two IN lists over the key's columns would each
  // be made a temporary table, with a page cache of its own, on every call.
  TSqlResult r = Read([&](TSqlConnection& db) {
    return db.Query(
        "SELECT USER_ID, PROGRAMME, FIELDS, TEXT_A, TEXT_B, LIMIT_PREFIX, LIMIT_ITEMS FROM POWER "
        "WHERE USER_ID = $1 AND PROGRAMME = $2 UNION ALL "
        "SELECT USER_ID, PROGRAMME, FIELDS, TEXT_A, TEXT_B, LIMIT_PREFIX, LIMIT_ITEMS FROM POWER "
        "WHERE USER_ID = $1 AND PROGRAMME = '*' UNION ALL "
        "SELECT USER_ID, PROGRAMME, FIELDS, TEXT_A, TEXT_B, LIMIT_PREFIX, LIMIT_ITEMS FROM POWER "
        "WHERE USER_ID = '*' AND PROGRAMME = $2 UNION ALL "
        "SELECT USER_ID, PROGRAMME, FIELDS, TEXT_A, TEXT_B, LIMIT_PREFIX, LIMIT_ITEMS FROM POWER "
        "WHERE USER_ID = '*' AND PROGRAMME = '*'",
        {user, programme});
  });
  const std::vector<std::string>* best = nullptr;
  int bestRank = 4;
  for (const auto& row : r.rows) {
    const int rank = (row[0] == "*" ? 2 : 0) + (row[1] == "*" ? 1 : 0);
    if (rank < bestRank) {
      bestRank = rank;
      best = &row;
    }
  }
  TPowerRecord p;
  if (!best) {
    p.fields = "N,N,N,NNNNNNNN,N,N";
    p.textA = p.textB = "N";
    return p;
  }
  const auto& c = *best;
  p.fields = c[2];
  p.textA = c[3];
  p.textB = c[4];
  p.limitPrefix = c[5];
  p.limitItems = SplitItems(c[6]);
  return p;
}

TPowerRecord TJobStore::Rights(const std::string& user, const std::string& programme) {
  return *RightsEntry(user, programme);
}

int64_t TJobStore::RightsGeneration() {
  if (isFile_) {
    // A commit writes the file or its write-ahead log (in its folder)
    // before anyone can see it, and the kernel queues the notice during
    // that write: a folder without notices has not changed. Asking SQLite
    // (its data version) would cost a read transaction and its file locks
    // on every call.
    if (!changeWatchTried_) {
      changeWatchTried_ = true;
      std::string folder = std::filesystem::path(where_).parent_path().string();
      if (folder.empty()) folder = ".";
      changeWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (changeWatch_ >= 0 && inotify_add_watch(changeWatch_, folder.c_str(),
                                                 IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        ::close(changeWatch_);
        changeWatch_ = -1;
      }
      ++rightsGeneration_;
    }
    if (changeWatch_ < 0) return -1;  // no watch to be had: every answer is read
    alignas(inotify_event) char events[4096];
    bool changed = false, lost = false;
    for (;;) {
      const ssize_t n = ::read(changeWatch_, events, sizeof events);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      changed = true;  // notices (an overflow among them), or a failing watch
      if (n <= 0) {
        lost = true;
        break;
      }
      for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        // The folder itself went away or moved: no more notices will come.
        if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) lost = true;
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    if (changed) {
      rights_.clear();
      ++rightsGeneration_;
    }
    if (lost) {
      ::close(changeWatch_);
      changeWatch_ = -1;
      return -1;
    }
    return rightsGeneration_;
  }
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const long long now = static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  if (rightsStartedMs_ < 0 || now - rightsStartedMs_ >= settings_.rightsRefreshMs) {
    rights_.clear();
    rightsStartedMs_ = now;
    ++rightsGeneration_;
  }
  return rightsGeneration_;
}

std::shared_ptr<const TPowerRecord> TJobStore::CachedRights(const std::string& user,
                                                            const std::string& programme) {
  std::lock_guard<std::mutex> lock(rightsMutex_);
  if (RightsGeneration() < 0) return nullptr;
  auto found = rights_.find({user, programme});
  return found == rights_.end() ? nullptr : found->second;
}

constexpr size_t kMaxCachedRights = 4096;

std::shared_ptr<const TPowerRecord> TJobStore::RightsEntry(const std::string& user,
                                                           const std::string& programme) {
  int64_t generation;
  {
    std::lock_guard<std::mutex> lock(rightsMutex_);
    generation = RightsGeneration();
    if (generation >= 0) {
      auto found = rights_.find({user, programme});
      if (found != rights_.end()) return found->second;
    }
  }
  // Read after the generation was taken: the answer is at least as new as
  // it, so keeping it under that generation is safe; a change meanwhile
  // starts a new one and the answer is dropped at the next look.
  auto entry = std::make_shared<const TPowerRecord>(ReadRights(user, programme));
  if (generation >= 0) {
    std::lock_guard<std::mutex> lock(rightsMutex_);
    if (rightsGeneration_ == generation) {
      // Program ids come from clients: made-up ones must not grow the cache
      // without end. A full cache starts again (the rights are read anew).
      if (rights_.size() >= kMaxCachedRights) rights_.clear();
      rights_.emplace(std::make_pair(user, programme), entry);
    }
  }
  return entry;
}

}  // namespace qz
