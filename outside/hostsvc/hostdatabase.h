// The host's connections to the company database. Both are read-only: the
// host answers questions about the data and never changes it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/variant.h"

struct sqlite3;

namespace qz {

struct QueryResult {
  std::vector<std::string> columns;        // column names (UTF-8)
  std::vector<std::vector<Variant>> rows;  // texts wide, numbers as numbers, NULL as Null
};

class HostDatabase {
 public:
  // Opens the file read-only; raises EOleError when it cannot.
  explicit HostDatabase(const std::string& path);
  ~HostDatabase();
  HostDatabase(const HostDatabase&) = delete;
  HostDatabase& operator=(const HostDatabase&) = delete;

  // Runs the host's own SQL (fixed texts and the query definitions) with the
  // values bound to ?1, ?2, ... in order. Values beyond the statement's
  // parameters are ignored (a lookup without conditions still gets the
  // caller's key values); too few raise EOleError, as do SQL errors.
  QueryResult Query(const std::string& sql, const std::vector<Variant>& values) const;

  // Runs SQL that a client supplied. Only one SELECT (or WITH ... SELECT)
  // statement is accepted, checked before it runs, and it runs on a second
  // connection that refuses every write, with bounds on its work and answer.
  // Anything else raises EOleError.
  QueryResult SelectOnly(const std::string& sql);

  // Bounds of SelectOnly; deterministic, so a runaway query always stops at
  // the same point.
  static constexpr int kMaxRows = 10000;
  static constexpr int64_t kMaxAnswerBytes = 16 * 1024 * 1024;
  static constexpr int kMaxValueBytes = 1024 * 1024;
  static constexpr int kProgressStep = 10000;     // virtual machine steps per check
  static constexpr int kMaxProgressChecks = 500;  // 5 million steps in all

 private:
  static int Authorize(void*, int action, const char*, const char*, const char*, const char*);
  static int Progress(void* self);

  sqlite3* db_ = nullptr;
  sqlite3* guarded_ = nullptr;  // for client SQL
  int progressChecks_ = 0;
};

}  // namespace qz
