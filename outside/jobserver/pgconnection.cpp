#include "jobserver/pgconnection.h"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <memory>

namespace qz {

namespace {

// libpq, loaded by the first connection to a PostgreSQL server: a store in
// a SQLite file (the forms' in-process job server) never needs it, and
// loading it with the job server's module cost every form's process the
// library and the many it needs. Kept for the life of the process.
struct TLibPq {
  decltype(&::PQconnectdb) connectdb;
  decltype(&::PQstatus) status;
  decltype(&::PQerrorMessage) errorMessage;
  decltype(&::PQfinish) finish;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor;
  decltype(&::PQreset) reset;
  decltype(&::PQprepare) prepare;
  decltype(&::PQresultStatus) resultStatus;
  decltype(&::PQclear) clear;
  decltype(&::PQexecPrepared) execPrepared;
  decltype(&::PQntuples) ntuples;
  decltype(&::PQnfields) nfields;
  decltype(&::PQgetvalue) getvalue;
  decltype(&::PQgetlength) getlength;
  decltype(&::PQcmdTuples) cmdTuples;
  decltype(&::PQexec) exec;
};

constexpr char kLibPq[] = "libpq.so.5";

void* Symbol(void* lib, const char* name) {
  void* f = dlsym(lib, name);
  if (!f) throw EJobStoreError(std::string(kLibPq) + " has no " + name);
  return f;
}

TLibPq LoadLibPq() {
  void* lib = dlopen(kLibPq, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    throw EJobStoreError(std::string("cannot load ") + kLibPq +
                         (why ? std::string(": ") + why : std::string()));
  }
  TLibPq pq;
  pq.connectdb = reinterpret_cast<decltype(&::PQconnectdb)>(Symbol(lib, "PQconnectdb"));
  pq.status = reinterpret_cast<decltype(&::PQstatus)>(Symbol(lib, "PQstatus"));
  pq.errorMessage = reinterpret_cast<decltype(&::PQerrorMessage)>(Symbol(lib, "PQerrorMessage"));
  pq.finish = reinterpret_cast<decltype(&::PQfinish)>(Symbol(lib, "PQfinish"));
  pq.setNoticeProcessor =
      reinterpret_cast<decltype(&::PQsetNoticeProcessor)>(Symbol(lib, "PQsetNoticeProcessor"));
  pq.reset = reinterpret_cast<decltype(&::PQreset)>(Symbol(lib, "PQreset"));
  pq.prepare = reinterpret_cast<decltype(&::PQprepare)>(Symbol(lib, "PQprepare"));
  pq.resultStatus = reinterpret_cast<decltype(&::PQresultStatus)>(Symbol(lib, "PQresultStatus"));
  pq.clear = reinterpret_cast<decltype(&::PQclear)>(Symbol(lib, "PQclear"));
  pq.execPrepared = reinterpret_cast<decltype(&::PQexecPrepared)>(Symbol(lib, "PQexecPrepared"));
  pq.ntuples = reinterpret_cast<decltype(&::PQntuples)>(Symbol(lib, "PQntuples"));
  pq.nfields = reinterpret_cast<decltype(&::PQnfields)>(Symbol(lib, "PQnfields"));
  pq.getvalue = reinterpret_cast<decltype(&::PQgetvalue)>(Symbol(lib, "PQgetvalue"));
  pq.getlength = reinterpret_cast<decltype(&::PQgetlength)>(Symbol(lib, "PQgetlength"));
  pq.cmdTuples = reinterpret_cast<decltype(&::PQcmdTuples)>(Symbol(lib, "PQcmdTuples"));
  pq.exec = reinterpret_cast<decltype(&::PQexec)>(Symbol(lib, "PQexec"));
  return pq;
}

// A failed load is tried again by the next connection.
const TLibPq& Pq() {
  static const TLibPq pq = LoadLibPq();
  return pq;
}

struct TClearResult {
  void operator()(PGresult* r) const { Pq().clear(r); }
};
using TResultPtr = std::unique_ptr<PGresult, TClearResult>;

constexpr std::chrono::milliseconds kFirstPause{100}, kLongestPause{5000};

void Quiet(void*, const char*) {}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

TPgConnection::TPgConnection(const std::string& address) : address_(address) {
  conn_ = Pq().connectdb(address.c_str());
  if (!conn_ || Pq().status(conn_) != CONNECTION_OK) {
    std::string text = conn_ ? Trim(Pq().errorMessage(conn_)) : "out of memory";
    Pq().finish(conn_);
    conn_ = nullptr;
    throw EJobStoreError(text);
  }
  // "already exists, skipping" and the like are of no use in the daemon's log.
  Pq().setNoticeProcessor(conn_, Quiet, nullptr);
}

TPgConnection::~TPgConnection() {
  Pq().finish(conn_);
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
  const std::string text = Trim(Pq().errorMessage(conn_));
  if (Pq().status(conn_) != CONNECTION_OK) {
    prepared_.clear();
    inTransaction_ = false;
    nextTry_ = std::chrono::steady_clock::now();
    throw EJobStoreUnavailable("the job database is not reachable (" + text + "); try again");
  }
  throw EJobStoreError("job store: " + what + text);
}

void TPgConnection::Reconnect() {
  if (Pq().status(conn_) == CONNECTION_OK) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextTry_)
    throw EJobStoreUnavailable(
        "the job database is not reachable; the server tries again shortly, try again");
  Pq().reset(conn_);
  // A new session: nothing is prepared in it yet, no transaction is open.
  prepared_.clear();
  inTransaction_ = false;
  if (Pq().status(conn_) == CONNECTION_OK) {
    pause_ = kFirstPause;
    return;
  }
  nextTry_ = now + pause_;
  pause_ = std::min(pause_ * 2, kLongestPause);
  throw EJobStoreUnavailable("the job database is not reachable (" + Trim(Pq().errorMessage(conn_)) +
                             "); try again");
}

TSqlResult TPgConnection::Query(const std::string& sql, const std::vector<TSqlParam>& params) {
  Reconnect();
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) {
    const std::string name = "q" + std::to_string(prepared_.size());
    TResultPtr made(Pq().prepare(conn_, name.c_str(), sql.c_str(), 0, nullptr));
    if (Pq().resultStatus(made.get()) != PGRES_COMMAND_OK) Fail("");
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
  TResultPtr res(Pq().execPrepared(conn_, found->second.c_str(), static_cast<int>(values.size()),
                                   values.data(), nullptr, nullptr, 0));
  const ExecStatusType status = Pq().resultStatus(res.get());
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) Fail("");
  TSqlResult result;
  const int rows = Pq().ntuples(res.get()), columns = Pq().nfields(res.get());
  result.rows.resize(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      result.rows[r].emplace_back(Pq().getvalue(res.get(), r, c), Pq().getlength(res.get(), r, c));
  const char* changed = Pq().cmdTuples(res.get());
  result.changes = changed && *changed ? std::stoll(changed) : 0;
  return result;
}

void TPgConnection::Script(const std::string& sql) {
  Reconnect();
  TResultPtr res(Pq().exec(conn_, sql.c_str()));
  const ExecStatusType status = Pq().resultStatus(res.get());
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
  if (!inTransaction_ || Pq().status(conn_) != CONNECTION_OK) return;
  inTransaction_ = false;
  Pq().clear(Pq().exec(conn_, "ROLLBACK"));
}

}  // namespace qz
