// The job database on a PostgreSQL server (libpq). Statements are prepared
// once per session. When the server goes away the connection is tried again
// with a growing pause (0.1 s doubling up to 5 s); meanwhile every call
// fails at once with EJobStoreUnavailable, which callers show as "try
// again": nothing half-done is ever reported as stored.
#pragma once
#include <map>
#include <mutex>  // steady_clock (not <chrono>: it does not compile as CP936, which tests use)
#include <string>

#include "jobserver/sqlconnection.h"

struct pg_conn;

namespace qz {

class TPgConnection : public TSqlConnection {
 public:
  // Connects to a "postgresql://" address; EJobStoreError when it cannot.
  explicit TPgConnection(const std::string& address);
  ~TPgConnection() override;

  const TSqlDialect& Dialect() const override;
  TSqlResult Query(const std::string& sql, const std::vector<TSqlParam>& params = {}) override;
  void Script(const std::string& sql) override;
  void Begin() override;
  void Commit() override;
  void Rollback() noexcept override;

  // The address with its password left out, fit for logs.
  static std::string Redact(const std::string& address);

 private:
  void Reconnect();
  [[noreturn]] void Fail(const std::string& what);

  std::string address_;
  pg_conn* conn_ = nullptr;
  std::map<std::string, std::string> prepared_;  // statement text -> name
  bool inTransaction_ = false;
  std::chrono::steady_clock::time_point nextTry_{};
  std::chrono::milliseconds pause_{100};
};

}  // namespace qz
