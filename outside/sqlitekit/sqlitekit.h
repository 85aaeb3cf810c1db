#pragma once
// The stand-ins' one way into SQLite: an owned statement that is finalized
// on every path and says its errors in words, a guard that resets a kept
// statement for its next use, and the open and exec calls that clean up
// after themselves. Each program turns SQLite's error text into its own
// exception through a fail function (it must throw).

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qz {

using TSqliteFail = std::function<void(const std::string& why)>;

// The fail function used when a caller gives none: throws std::runtime_error.
[[noreturn]] void ThrowSqliteError(const std::string& why);

// SQLite's text for the last error of `db` ("out of memory" without a handle).
std::string SqliteErrorText(sqlite3* db);

// Opens `path` with `flags`; on failure closes what was opened and fails
// with SQLite's reason (the caller adds the path where it may be shown).
sqlite3* SqliteOpen(const std::string& path, int flags, const TSqliteFail& fail = ThrowSqliteError);

// Runs statements that answer no rows.
void SqliteExec(sqlite3* db, const char* sql, const TSqliteFail& fail = ThrowSqliteError);

// A prepared statement owned by one scope (or kept, with the reset guard).
// It is the first statement of `sql`; `sql` holding blanks and comments only
// gives no statement (Empty), and Rest() is the text after the statement.
// `flags` are SQLite's preparation flags (SQLITE_PREPARE_PERSISTENT for a
// statement kept long). An error calls the fail function, SQLite's text in
// hand (sqlite3_errcode of the connection tells which error it was).
class TSqliteStatement {
 public:
  TSqliteStatement(sqlite3* db, std::string_view sql, TSqliteFail fail = ThrowSqliteError,
                   unsigned flags = 0);
  ~TSqliteStatement();
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;

  bool Empty() const { return st_ == nullptr; }
  // Valid while the text given to the constructor is.
  std::string_view Rest() const { return rest_; }
  // The fail function for the errors from here on (binding, stepping).
  void SetFail(TSqliteFail fail) { fail_ = std::move(fail); }

  TSqliteStatement& Bind(int index, std::string_view text);
  TSqliteStatement& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
  TSqliteStatement& Bind(int index, int64_t value);
  TSqliteStatement& Bind(int index, int value) { return Bind(index, int64_t(value)); }
  TSqliteStatement& Bind(int index, double value);
  TSqliteStatement& BindNull(int index);

  // True with a row to read, false when the statement is done.
  bool Step();
  // Steps to the end and resets the statement (and its bindings) for the
  // next use, also when the step fails.
  void Run();
  void Reset();

  int Columns() const;
  std::string ColumnName(int col) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int Type(int col) const;
  // The length of the column's value as text (a number is turned into text).
  int Bytes(int col) const;
  bool IsNull(int col) const;
  int64_t Int(int col) const;
  double Number(int col) const;
  std::string Text(int col) const;
  // The column's text without a copy: valid until the next Step or Reset.
  std::string_view View(int col) const;
  sqlite3_stmt* Handle() const { return st_; }

 private:
  [[noreturn]] void Fail() const;

  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
  std::string_view rest_;
  TSqliteFail fail_;
};

// Resets a statement kept for reuse (a cache of prepared statements) and
// clears its bindings when the scope that used it ends, whichever way.
class TSqliteResetGuard {
 public:
  explicit TSqliteResetGuard(sqlite3_stmt* st) : st_(st) {}
  ~TSqliteResetGuard() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  TSqliteResetGuard(const TSqliteResetGuard&) = delete;
  TSqliteResetGuard& operator=(const TSqliteResetGuard&) = delete;

 private:
  sqlite3_stmt* st_;
};

}  // namespace qz
