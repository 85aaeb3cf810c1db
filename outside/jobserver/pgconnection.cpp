#include "jobserver/pgconnection.h"

#include <libpq-fe.h>

#include <memory>

namespace qz {

namespace {

using TResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

constexpr std::chrono::milliseconds kFirstPause{100}, kLongestPause{5000};

void Quiet(void*, const char*) {}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

TPgConnection::TPgConnection(const std::string& address) : address_(address) {
  conn_ = PQconnectdb(address.c_str());
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    std::string text = conn_ ? Trim(PQerrorMessage(conn_)) : "out of memory";
    PQfinish(conn_);
    conn_ = nullptr;
    throw EJobStoreError(text);
  }
  // "already exists, skipping" and the like are of no use in the daemon's log.
  PQsetNoticeProcessor(conn_, Quiet, nullptr);
}

TPgConnection::~TPgConnection() {
  PQfinish(conn_);
}

const TSqlDialect& TPgConnection::Dialect() const {
  static const TSqlDialect dialect{false, " FOR UPDATE SKIP LOCKED", " FOR UPDATE",
                                   "CAST(EXTRACT(EPOCH FROM now()) AS BIGINT)"};
  return dialect;
}

std::string TPgConnection::Redact(const std::string& address) {
  std::string out = address;
  // postgresql://user:password@host/db
  const size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    const size_t start = scheme + 3;
    const size_t at = out.find('@', start);
    const size_t slash = out.find('/', start);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      const size_t colon = out.find(':', start);
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // ...?password=secret&...
  for (size_t p = out.find("password="); p != std::string::npos; p = out.find("password=", p + 1)) {
    const size_t end = out.find('&', p);
    out.replace(p + 9, (end == std::string::npos ? out.size() : end) - p - 9, "***");
  }
  return out;
}

void TPgConnection::Fail(const std::string& what) {
  const std::string text = Trim(PQerrorMessage(conn_));
  if (PQstatus(conn_) != CONNECTION_OK) {
    prepared_.clear();
    inTransaction_ = false;
    nextTry_ = std::chrono::steady_clock::now();
    throw EJobStoreUnavailable("the job database is not reachable (" + text + "); try again");
  }
  throw EJobStoreError("job store: " + what + text);
}

void TPgConnection::Reconnect() {
  if (PQstatus(conn_) == CONNECTION_OK) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextTry_)
    throw EJobStoreUnavailable(
        "the job database is not reachable; the server tries again shortly, try again");
  PQreset(conn_);
  // A new session: nothing is prepared in it yet, no transaction is open.
  prepared_.clear();
  inTransaction_ = false;
  if (PQstatus(conn_) == CONNECTION_OK) {
    pause_ = kFirstPause;
    return;
  }
  nextTry_ = now + pause_;
  pause_ = std::min(pause_ * 2, kLongestPause);
  throw EJobStoreUnavailable("the job database is not reachable (" + Trim(PQerrorMessage(conn_)) +
                             "); try again");
}

TSqlResult TPgConnection::Query(const std::string& sql, const std::vector<TSqlParam>& params) {
  Reconnect();
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) {
    const std::string name = "q" + std::to_string(prepared_.size());
    TResultPtr made(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr), PQclear);
    if (PQresultStatus(made.get()) != PGRES_COMMAND_OK) Fail("");
    found = prepared_.emplace(sql, name).first;
  }
  std::vector<std::string> texts;
  texts.reserve(params.size());
  for (const TSqlParam& p : params)
    texts.push_back(std::holds_alternative<std::string>(p) ? std::get<std::string>(p)
                                                           : std::to_string(std::get<int64_t>(p)));
  std::vector<const char*> values;
  values.reserve(texts.size());
  for (const std::string& t : texts) values.push_back(t.c_str());
  TResultPtr res(PQexecPrepared(conn_, found->second.c_str(), static_cast<int>(values.size()), values.data(),
                                nullptr, nullptr, 0),
                 PQclear);
  const ExecStatusType status = PQresultStatus(res.get());
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) Fail("");
  TSqlResult result;
  const int rows = PQntuples(res.get()), columns = PQnfields(res.get());
  result.rows.resize(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      result.rows[r].emplace_back(PQgetvalue(res.get(), r, c), PQgetlength(res.get(), r, c));
  const char* changed = PQcmdTuples(res.get());
  result.changes = changed && *changed ? std::stoll(changed) : 0;
  return result;
}

void TPgConnection::Script(const std::string& sql) {
  Reconnect();
  TResultPtr res(PQexec(conn_, sql.c_str()), PQclear);
  const ExecStatusType status = PQresultStatus(res.get());
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) Fail("");
}

void TPgConnection::Begin() {
  Script("BEGIN");
  inTransaction_ = true;
}

void TPgConnection::Commit() {
  inTransaction_ = false;
  Script("COMMIT");
}

void TPgConnection::Rollback() noexcept {
  if (!inTransaction_ || PQstatus(conn_) != CONNECTION_OK) return;
  inTransaction_ = false;
  PQclear(PQexec(conn_, "ROLLBACK"));
}

}  // namespace qz
