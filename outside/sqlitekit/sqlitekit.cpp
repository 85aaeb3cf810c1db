/*
 * Wraps SQLite's C calls so that every failure passes the connection's error text to a fail
 * function and then throws std::runtime_error, so no call returns after an error. A
 * TSqliteStatement owns one prepared statement from construction until destruction. Its Bind calls
 * chain, Step walks the rows, and the column readers read the row a true Step left current. Run
 * pairs stepping with a reset guard, so a kept statement can be bound and run again.
 */
#include "sqlitekit/sqlitekit.h"

#include <stdexcept>

namespace qz {

void ThrowSqliteError(const std::string& why) {
  throw std::runtime_error(why);
}

std::string SqliteErrorText(sqlite3* db) {
  // A null handle means open could not even allocate the connection.
  return db ? sqlite3_errmsg(db) : "out of memory";
}

sqlite3* SqliteOpen(const std::string& path, int flags, const TSqliteFail& fail) {
  sqlite3* db = nullptr;
  // sqlite3_open_v2 can hand back a handle even when it fails, so the message is read from it
  // before it is closed.
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) == SQLITE_OK) return db;
  const std::string why = SqliteErrorText(db);
  sqlite3_close(db);
  fail(why);
  ThrowSqliteError(why);  // a fail function that returned
}

void SqliteExec(sqlite3* db, const char* sql, const TSqliteFail& fail) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return;
  // The message sqlite3_exec wrote is preferred; it is copied into why before being freed.
  const std::string why = err ? err : SqliteErrorText(db);
  sqlite3_free(err);
  fail(why);
  ThrowSqliteError(why);
}

TSqliteStatement::TSqliteStatement(sqlite3* db, std::string_view sql, TSqliteFail fail, unsigned flags)
    : db_(db), fail_(std::move(fail)) {
  const char* tail = nullptr;
  // Passing the size means sql need not be NUL-terminated.
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &st_, &tail) != SQLITE_OK) {
    sqlite3_finalize(st_);
    st_ = nullptr;
    Fail();
  }
  // tail points into sql, so for "SELECT 1; SELECT 2" Rest() is " SELECT 2"; text holding only
  // blanks prepares with st_ left null.
  if (tail) rest_ = sql.substr(static_cast<size_t>(tail - sql.data()));
}

TSqliteStatement::~TSqliteStatement() {
  sqlite3_finalize(st_);
}

void TSqliteStatement::Fail() const {
  const std::string why = SqliteErrorText(db_);
  // With an empty fail function, only the throw below happens.
  if (fail_) fail_(why);
  ThrowSqliteError(why);
}

TSqliteStatement& TSqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away after Bind.
  if (sqlite3_bind_text(st_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    Fail();
  return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(st_, index, value) != SQLITE_OK) Fail();
  return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int index, double value) {
  if (sqlite3_bind_double(st_, index, value) != SQLITE_OK) Fail();
  return *this;
}

TSqliteStatement& TSqliteStatement::BindNull(int index) {
  if (sqlite3_bind_null(st_, index) != SQLITE_OK) Fail();
  return *this;
}

bool TSqliteStatement::Step() {
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail();
}

void TSqliteStatement::Run() {
  // The guard resets the statement and clears its bindings even when Step throws.
  TSqliteResetGuard reset(st_);
  while (Step()) {
  }
}

void TSqliteStatement::Reset() {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

int TSqliteStatement::Columns() const {
  return sqlite3_column_count(st_);
}

std::string TSqliteStatement::ColumnName(int col) const {
  const char* name = sqlite3_column_name(st_, col);
  return name ? name : "";
}

int TSqliteStatement::Type(int col) const {
  return sqlite3_column_type(st_, col);
}

int TSqliteStatement::Bytes(int col) const {
  return sqlite3_column_bytes(st_, col);
}

bool TSqliteStatement::IsNull(int col) const {
  return sqlite3_column_type(st_, col) == SQLITE_NULL;
}

int64_t TSqliteStatement::Int(int col) const {
  return sqlite3_column_int64(st_, col);
}

double TSqliteStatement::Number(int col) const {
  return sqlite3_column_double(st_, col);
}

std::string TSqliteStatement::Text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  // The byte count is read after sqlite3_column_text, so it is the length of the text form; a NULL
  // column gives an empty string.
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, col))) : std::string();
}

std::string_view TSqliteStatement::View(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st_, col))) : std::string_view();
}

}  // namespace qz
