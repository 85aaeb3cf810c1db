#include "jobserver/sqliteconnection.h"

#include <sqlite3.h>

#include "sqlitekit/sqlitekit.h"

namespace qz {

TSqliteConnection::TSqliteConnection(const std::string& fileName) {
  int rc = sqlite3_open_v2(fileName.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = SqliteErrorText(db_);
    sqlite3_close(db_);
    db_ = nullptr;
    throw EJobStoreError(text);
  }
  // Another process (the daemon, an in-process server) may hold the file briefly.
  sqlite3_busy_timeout(db_, 5000);
  // Write-ahead log: readers (the job list, a second process, the outbox)
  // neither wait for the writer nor stop it. Commits stay synced (FULL),
  // so an acknowledged job survives a power cut too. A file system without
  // shared memory keeps the rollback journal; that only costs speed.
  sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
}

TSqliteConnection::~TSqliteConnection() {
  for (auto& [sql, st] : statements_) sqlite3_finalize(st);
  sqlite3_close(db_);
}

const TSqlDialect& TSqliteConnection::Dialect() const {
  static const TSqlDialect dialect;
  return dialect;
}

void TSqliteConnection::Fail(const std::string& what) {
  throw EJobStoreError("job store: " + what + sqlite3_errmsg(db_));
}

sqlite3_stmt* TSqliteConnection::Prepare(const std::string& sql) {
  auto found = statements_.find(sql);
  if (found != statements_.end()) return found->second;
  std::string text;
  text.reserve(sql.size());
  for (char c : sql) text += c == '$' ? '?' : c;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db_, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
    Fail("");
  statements_.emplace(sql, st);
  return st;
}

void TSqliteConnection::Bind(sqlite3_stmt* st, const std::vector<TSqlParam>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    int rc;
    if (const auto* text = std::get_if<std::string>(&params[i]))
      rc = sqlite3_bind_text(st, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    else
      rc = sqlite3_bind_int64(st, index, std::get<int64_t>(params[i]));
    if (rc != SQLITE_OK) Fail("");
  }
}

TSqlResult TSqliteConnection::Query(const std::string& sql, const std::vector<TSqlParam>& params) {
  sqlite3_stmt* st = Prepare(sql);
  const TSqliteResetGuard reset(st);
  Bind(st, params);
  TSqlResult result;
  const int columns = sqlite3_column_count(st);
  for (;;) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) Fail("");
    std::vector<std::string>& row = result.rows.emplace_back();
    row.reserve(size_t(columns));
    for (int c = 0; c < columns; ++c) {
      const unsigned char* t = sqlite3_column_text(st, c);
      row.emplace_back(t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st, c))
                         : std::string());
    }
  }
  result.changes = sqlite3_changes(db_);
  return result;
}

void TSqliteConnection::ForEachRow(const std::string& sql, const std::vector<TSqlParam>& params,
                                   const TRowVisitor& row) {
  sqlite3_stmt* st = Prepare(sql);
  const TSqliteResetGuard reset(st);
  Bind(st, params);
  const int columns = sqlite3_column_count(st);
  std::vector<std::string_view> values(static_cast<size_t>(columns));
  for (;;) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) Fail("");
    // The texts stay SQLite's until the next step.
    for (int c = 0; c < columns; ++c) {
      const unsigned char* t = sqlite3_column_text(st, c);
      values[size_t(c)] =
          t ? std::string_view(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(st, c)))
            : std::string_view();
    }
    row(values.data(), values.size());
  }
}

void TSqliteConnection::Script(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string text = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw EJobStoreError("job store: " + text);
  }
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
