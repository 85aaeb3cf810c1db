// The host's connections to the company database. Both are read-only: the
// host answers questions about the data and never changes it.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/variant.h"

struct sqlite3;

namespace qz {

class TSqliteStatement;

struct QueryResult {
  std::vector<std::string> columns;        // column names (UTF-8)
  std::vector<std::vector<Variant>> rows;  // texts wide, numbers as numbers, NULL as Null
};

// What one client query may spend before it is stopped with an error: wall
// time and the memory SQLite takes for it (on top of what it held before).
struct ClientSqlBounds {
  int deadlineMs = 3000;
  int64_t memoryBytes = 64 * 1024 * 1024;
};

class THostDatabase {
 public:
  // Opens the file read-only; raises EOleError when it cannot.
  explicit THostDatabase(const std::string& path, ClientSqlBounds bounds = {});
  ~THostDatabase();
  THostDatabase(const THostDatabase&) = delete;
  THostDatabase& operator=(const THostDatabase&) = delete;

  // Runs the host's own SQL (fixed texts and the query definitions) with the
  // values bound to ?1, ?2, ... in order. Values beyond the statement's
  // parameters are ignored (a lookup without conditions still gets the
  // caller's key values); too few raise EOleError, as do SQL errors.
  QueryResult Query(const std::string& sql, const std::vector<Variant>& values) const;

  // Runs SQL that a client supplied. Only one SELECT (or WITH ... SELECT)
  // statement is accepted, checked before it runs, and it runs on a second
  // connection that refuses every write and every function outside a fixed
  // list, with bounds on its work, time, memory and answer. Anything else
  // raises EOleError.
  QueryResult SelectOnly(const std::string& sql);

  // Bounds of SelectOnly besides the time and memory ones; deterministic, so
  // a runaway query always stops at the same point.
  static constexpr int kMaxRows = 10000;
  static constexpr int64_t kMaxAnswerBytes = 16 * 1024 * 1024;
  static constexpr int kMaxValueBytes = 1024 * 1024;
  static constexpr int kProgressStep = 100;         // virtual machine steps per check
  static constexpr int kMaxProgressChecks = 50000;  // 5 million steps in all

  // Whether client SQL may call the function (name in any letter case).
  static bool FunctionAllowed(const char* name);

 private:
  static int Authorize(void*, int action, const char*, const char*, const char*, const char*);
  static int Progress(void* self);

  sqlite3* Guarded();

  std::string path_;
  sqlite3* db_ = nullptr;
  std::once_flag guardedOnce_;
  sqlite3* guarded_ = nullptr;  // for client SQL, opened by the first (Guarded)
  // The host's own statements, prepared once (Query).
  static constexpr size_t kKeptStatements = 256;
  mutable std::mutex statementsMutex_;
  mutable std::map<std::string, std::unique_ptr<TSqliteStatement>> statements_;
  ClientSqlBounds bounds_;
  // The running client query's budget; stopReason_ says which bound ended it.
  int progressChecks_ = 0;
  int64_t deadlineNs_ = 0;  // on the steady clock
  int64_t memoryAtStart_ = 0;
  std::string stopReason_;
};

}  // namespace qz
