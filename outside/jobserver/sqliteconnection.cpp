#include "jobserver/sqliteconnection.h"

#include <sqlite3.h>

#include "sqlitekit/sqlitekit.h"

namespace qz {

namespace {

// SQLite's errors in the job store's words.
void FailStore(const std::string& why) {
  throw EJobStoreError("job store: " + why);
}

}  // namespace

TSqliteConnection::TSqliteConnection(const std::string& fileName, bool create)
    : db_(SqliteOpen(fileName,
                     SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX,
                     [](const std::string& why) { throw EJobStoreError(why); })) {
  // Another process (the daemon, an in-process server) may hold the file briefly.
  sqlite3_busy_timeout(db_, 5000);
  // Write-ahead log: readers (the job list, a second process, the outbox)
  // neither wait for the writer nor stop it. Commits stay synced (FULL),
  // so an acknowledged job survives a power cut too. A file system without
  // shared memory keeps the rollback journal; that only costs speed.
  sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
}

TSqliteConnection::~TSqliteConnection() {
  statements_.clear();  // finalized before the connection closes
  sqlite3_close(db_);
}

const TSqlDialect& TSqliteConnection::Dialect() const {
  static const TSqlDialect dialect;
  return dialect;
}

TSqliteStatement& TSqliteConnection::Prepare(const std::string& sql) {
  auto found = statements_.find(sql);
  if (found != statements_.end()) return *found->second;
  std::string text;
  text.reserve(sql.size());
  for (char c : sql) text += c == '$' ? '?' : c;
  auto st = std::make_unique<TSqliteStatement>(db_, text, FailStore, SQLITE_PREPARE_PERSISTENT);
  return *statements_.emplace(sql, std::move(st)).first->second;
}

void TSqliteConnection::Bind(TSqliteStatement& st, const std::vector<TSqlParam>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    if (const auto* text = std::get_if<std::string>(&params[i]))
      st.Bind(index, *text);
    else
      st.Bind(index, std::get<int64_t>(params[i]));
  }
}

TSqlResult TSqliteConnection::Query(const std::string& sql, const std::vector<TSqlParam>& params) {
  TSqliteStatement& st = Prepare(sql);
  const TSqliteResetGuard reset(st.Handle());
  Bind(st, params);
  TSqlResult result;
  const int columns = st.Columns();
  while (st.Step()) {
    std::vector<std::string>& row = result.rows.emplace_back();
    row.reserve(size_t(columns));
    for (int c = 0; c < columns; ++c) row.emplace_back(st.View(c));
  }
  result.changes = sqlite3_changes(db_);
  return result;
}

void TSqliteConnection::ForEachRow(const std::string& sql, const std::vector<TSqlParam>& params,
                                   const TRowVisitor& row) {
  TSqliteStatement& st = Prepare(sql);
  const TSqliteResetGuard reset(st.Handle());
  Bind(st, params);
  const int columns = st.Columns();
  std::vector<std::string_view> values(static_cast<size_t>(columns));
  while (st.Step()) {
    // The texts stay SQLite's until the next step.
    for (int c = 0; c < columns; ++c) values[size_t(c)] = st.View(c);
    row(values.data(), values.size());
  }
}

void TSqliteConnection::Script(const std::string& sql) {
  SqliteExec(db_, sql.c_str(), FailStore);
}

void TSqliteConnection::Begin() {
  Script("BEGIN IMMEDIATE");
}

void TSqliteConnection::Commit() {
  Script("COMMIT");
}

void TSqliteConnection::Rollback() noexcept {
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace qz
