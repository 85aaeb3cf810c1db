// The job database in a SQLite file, in write-ahead-log mode. Statements
// are prepared once per connection and kept; $n placeholders become
// SQLite's ?n.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "jobserver/sqlconnection.h"

struct sqlite3;

namespace qz {

class TSqliteStatement;

class TSqliteConnection : public TSqlConnection {
 public:
  // Opens the file, or makes it when `create`; EJobStoreError when it cannot.
  explicit TSqliteConnection(const std::string& fileName, bool create = true);
  ~TSqliteConnection() override;

  const TSqlDialect& Dialect() const override;
  TSqlResult Query(const std::string& sql, const std::vector<TSqlParam>& params = {}) override;
  void ForEachRow(const std::string& sql, const std::vector<TSqlParam>& params,
                  const TRowVisitor& row) override;
  void Script(const std::string& sql) override;
  void Begin() override;
  void Commit() override;
  void Rollback() noexcept override;

 private:
  TSqliteStatement& Prepare(const std::string& sql);
  static void Bind(TSqliteStatement& st, const std::vector<TSqlParam>& params);

  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<TSqliteStatement>> statements_;
};

}  // namespace qz
