// One connection to the job database, whichever engine holds it. The job
// store speaks SQL that both engines understand ($1, $2... placeholders,
// ON CONFLICT, RETURNING); the few places where they differ are the
// dialect's texts. A connection is used by one thread at a time (the store
// holds its lock around every call).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "jobserver/jobstoreerror.h"

namespace qz {

using TSqlParam = std::variant<std::string, int64_t>;

struct TSqlResult {
  std::vector<std::vector<std::string>> rows;  // every value as text; NULL reads as ""
  int64_t changes = 0;                         // rows written by the statement
};

struct TSqlDialect {
  bool sqlite = true;
  // Appended to the choice of the next due job: locks the row it picks and
  // passes over rows other transactions hold.
  const char* lockSkip = "";
  // Appended to a read whose row the transaction goes on to change.
  const char* lockRow = "";
  // The database's clock in whole seconds since 1970.
  const char* epochNow = "CAST(strftime('%s', 'now') AS INTEGER)";
};

class TSqlConnection {
 public:
  virtual ~TSqlConnection() = default;
  virtual const TSqlDialect& Dialect() const = 0;
  // One statement with $n parameters.
  virtual TSqlResult Query(const std::string& sql, const std::vector<TSqlParam>& params = {}) = 0;
  // The same read handed over row by row: the row's values (NULL as "")
  // last only for the call, so a caller that turns them into something else
  // at once copies no text on the way. This one reads the whole result
  // first; an engine that can do better does.
  using TRowVisitor = std::function<void(const std::string_view* values, size_t count)>;
  virtual void ForEachRow(const std::string& sql, const std::vector<TSqlParam>& params,
                          const TRowVisitor& row) {
    const TSqlResult result = Query(sql, params);
    std::vector<std::string_view> values;
    for (const auto& r : result.rows) {
      values.assign(r.begin(), r.end());
      row(values.data(), values.size());
    }
  }
  // Several statements without parameters.
  virtual void Script(const std::string& sql) = 0;
  // A transaction that will write (SQLite takes the write lock at once, so
  // the choice made inside it stays valid).
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;
};

// Rolls back unless committed, so a failed step leaves nothing half-written.
class TSqlTransaction {
 public:
  explicit TSqlTransaction(TSqlConnection& c) : c_(c) { c_.Begin(); }
  ~TSqlTransaction() {
    if (!done_) c_.Rollback();
  }
  TSqlTransaction(const TSqlTransaction&) = delete;
  TSqlTransaction& operator=(const TSqlTransaction&) = delete;
  void Commit() {
    c_.Commit();
    done_ = true;
  }

 private:
  TSqlConnection& c_;
  bool done_ = false;
};

}  // namespace qz
