#include "hostdatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>

#include "platform/com/dispatch.h"
#include "platform/sys/codepage.h"
#include "platform/sys/textutil.h"
#include "sqlitekit/sqlitekit.h"

namespace qz {

namespace {

[[noreturn]] void Fail(const std::string& text) {
  throw EOleError(text);
}

sqlite3* OpenReadOnly(const std::string& path) {
  sqlite3* db = SqliteOpen(path, SQLITE_OPEN_READONLY, [&path](const std::string& why) {
    Fail("Cannot open the database '" + path + "': " + why);
  });
  // Belt and braces: even a statement that slipped past the checks cannot write.
  sqlite3_exec(db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
  // The layout is read with the log-in, not by the first query of a form.
  sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
  return db;
}

void Bind(TSqliteStatement& st, int index, const Variant& v) {
  switch (v.Kind()) {
    case VarKind::Empty:
    case VarKind::Null:
      st.BindNull(index);
      break;
    case VarKind::Boolean:
    case VarKind::Integer:
    case VarKind::Int64:
      st.Bind(index, v.AsInt64());
      break;
    case VarKind::Double:
    case VarKind::Date:
      st.Bind(index, v.AsDouble());
      break;
    case VarKind::String:
    case VarKind::OleStr:
      st.Bind(index, WideToUtf8(v.AsWide()));
      break;
    default:
      Fail(std::string("A key value of type (") + VarKindName(v.Kind()) + ") cannot be used");
  }
}

Variant Cell(const TSqliteStatement& st, int c) {
  switch (st.Type(c)) {
    case SQLITE_NULL:
      return Variant::Null();
    case SQLITE_INTEGER: {
      const int64_t n = st.Int(c);
      if (n >= INT32_MIN && n <= INT32_MAX) return Variant(static_cast<int>(n));
      return Variant(n);
    }
    case SQLITE_FLOAT:
      return Variant(st.Number(c));
    default:
      return Variant(Utf8ToWide(st.View(c)));
  }
}

// The error of a client query the progress handler stopped, saying which
// bound it reached.
[[noreturn]] void FailStopped(const std::string& reason) {
  Fail("The query was stopped: " + (reason.empty() ? std::string("it was interrupted") : reason));
}

// What a failed step of a query on `db` says; `*stopReason` (when given)
// is why the progress handler interrupted it.
TSqliteFail StepFail(sqlite3* db, const std::string* stopReason = nullptr) {
  return [db, stopReason](const std::string& why) {
    switch (sqlite3_errcode(db)) {
      case SQLITE_INTERRUPT:
        FailStopped(stopReason ? *stopReason : std::string());
      case SQLITE_TOOBIG:
        Fail("The query was stopped: it makes a value longer than " +
             std::to_string(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1)) + " bytes");
      case SQLITE_NOMEM:
        Fail("The query was stopped: it needs more memory than there is");
      default:
        Fail("Query failed: " + why);
    }
  };
}

// Steps a prepared statement to the end. Bounded runs (client SQL) stop at
// the row and size limits instead of growing without end.
QueryResult Fetch(TSqliteStatement& st, bool bounded) {
  QueryResult out;
  const int n = st.Columns();
  for (int c = 0; c < n; ++c) out.columns.push_back(st.ColumnName(c));
  int64_t bytes = 0;
  while (st.Step()) {
    if (bounded && static_cast<int>(out.rows.size()) >= THostDatabase::kMaxRows)
      Fail("The query answers more than " + std::to_string(THostDatabase::kMaxRows) + " rows");
    std::vector<Variant> row;
    row.reserve(n);
    for (int c = 0; c < n; ++c) {
      row.push_back(Cell(st, c));
      bytes += st.Bytes(c) + 16;
    }
    if (bounded && bytes > THostDatabase::kMaxAnswerBytes) Fail("The query's answer is too large");
    out.rows.push_back(std::move(row));
  }
  return out;
}

// Skips blanks and SQL comments; returns the first keyword, upper-cased.
std::string FirstKeyword(const std::string& sql) {
  size_t i = 0;
  while (i < sql.size()) {
    if (std::isspace(static_cast<unsigned char>(sql[i]))) {
      ++i;
    } else if (sql.compare(i, 2, "--") == 0) {
      const size_t e = sql.find('\n', i);
      i = e == std::string::npos ? sql.size() : e + 1;
    } else if (sql.compare(i, 2, "/*") == 0) {
      const size_t e = sql.find("*/", i + 2);
      i = e == std::string::npos ? sql.size() : e + 2;
    } else {
      break;
    }
  }
  std::string word;
  while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
  return word;
}

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The functions client SQL may call: the ordinary text, number, date,
// aggregate and window functions a report query needs. Everything else
// (the full-text tokenizer hook, extension loading, the library's own
// introspection, blob makers) is refused when the statement is prepared.
// Sorted, lower case.
constexpr std::string_view kAllowedFunctions[] = {
    "abs",         "avg",        "ceil",      "ceiling",   "char",         "coalesce",   "concat",
    "concat_ws",   "count",      "cume_dist", "date",      "datetime",     "dense_rank", "exp",
    "first_value", "floor",      "format",    "glob",      "group_concat", "hex",        "ifnull",
    "iif",         "instr",      "julianday", "lag",       "last_value",   "lead",       "length",
    "like",        "ln",         "log",       "log10",     "log2",         "lower",      "ltrim",
    "max",         "min",        "mod",       "nth_value", "ntile",        "nullif",     "percent_rank",
    "pi",          "pow",        "power",     "printf",    "quote",        "rank",       "replace",
    "round",       "row_number", "rtrim",     "sign",      "sqrt",         "strftime",   "string_agg",
    "substr",      "substring",  "sum",       "time",      "total",        "trim",       "trunc",
    "typeof",      "unicode",    "unixepoch", "upper",
};
static_assert(std::is_sorted(std::begin(kAllowedFunctions), std::end(kAllowedFunctions)));

}  // namespace

bool THostDatabase::FunctionAllowed(const char* name) {
  if (!name) return false;
  const std::string lower = LowerAscii(name);
  return std::binary_search(std::begin(kAllowedFunctions), std::end(kAllowedFunctions), lower);
}

THostDatabase::THostDatabase(const std::string& path, ClientSqlBounds bounds) : path_(path), bounds_(bounds) {
  db_ = OpenReadOnly(path);
  // The two-argument tokenizer call installs any pointer as a tokenizer; no
  // connection of the host needs it.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
}

// The client SQL's connection, opened by the first client query: reading the
// layout again costs every process that never runs one.
sqlite3* THostDatabase::Guarded() {
  std::call_once(guardedOnce_, [this] {
    sqlite3* db = OpenReadOnly(path_);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 100000);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_set_authorizer(db, &THostDatabase::Authorize, nullptr);
    sqlite3_progress_handler(db, kProgressStep, &THostDatabase::Progress, this);
    guarded_ = db;
  });
  return guarded_;
}

THostDatabase::~THostDatabase() {
  statements_.clear();  // finalized before the connection closes
  if (guarded_) sqlite3_close(guarded_);
  sqlite3_close(db_);
}

int THostDatabase::Authorize(void*, int action, const char*, const char* function, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      return FunctionAllowed(function) ? SQLITE_OK : SQLITE_DENY;
    default:
      return SQLITE_DENY;
  }
}

int THostDatabase::Progress(void* self) {
  auto* me = static_cast<THostDatabase*>(self);
  if (++me->progressChecks_ > kMaxProgressChecks) {
    me->stopReason_ = "it does too much work";
  } else if (SteadyNs() >= me->deadlineNs_) {
    me->stopReason_ = "it ran longer than " + std::to_string(me->bounds_.deadlineMs) + " ms";
  } else if (sqlite3_memory_used() - me->memoryAtStart_ > me->bounds_.memoryBytes) {
    // The library's count covers the whole process; the query is charged
    // with what it grew since it started.
    me->stopReason_ = "it needs more than " + std::to_string(me->bounds_.memoryBytes) + " bytes of memory";
  } else {
    return 0;
  }
  return 1;
}

QueryResult THostDatabase::Query(const std::string& sql, const std::vector<Variant>& values) const {
  // The host's texts are few and asked again by every form: each is
  // prepared once and kept.
  std::lock_guard<std::mutex> lock(statementsMutex_);
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    auto st = std::make_unique<TSqliteStatement>(
        db_, sql, [](const std::string& why) { Fail("Query failed: " + why); });
    if (st->Empty()) Fail("Query failed: no statement");
    st->SetFail(StepFail(db_));
    if (statements_.size() >= kKeptStatements) statements_.clear();
    found = statements_.emplace(sql, std::move(st)).first;
  }
  TSqliteStatement& st = *found->second;
  const TSqliteResetGuard reset(st.Handle());
  const int params = sqlite3_bind_parameter_count(st.Handle());
  if (static_cast<int>(values.size()) < params)
    Fail("The query takes " + std::to_string(params) + " key value(s), given " +
         std::to_string(values.size()));
  for (int i = 0; i < params; ++i) Bind(st, i + 1, values[static_cast<size_t>(i)]);
  return Fetch(st, false);
}

QueryResult THostDatabase::SelectOnly(const std::string& sql) {
  const std::string first = FirstKeyword(sql);
  if (first != "SELECT" && first != "WITH") Fail("Only a SELECT statement may be run");
  sqlite3* guarded = Guarded();
  // The budget starts before preparing: the handler may run then too.
  progressChecks_ = 0;
  stopReason_.clear();
  deadlineNs_ = SteadyNs() + int64_t(bounds_.deadlineMs) * 1000000;
  memoryAtStart_ = sqlite3_memory_used();

  TSqliteStatement st(guarded, sql, [this, guarded](const std::string& why) {
    if (sqlite3_errcode(guarded) == SQLITE_INTERRUPT) FailStopped(stopReason_);
    Fail("Query refused: " + why);
  });
  if (st.Empty() || !sqlite3_stmt_readonly(st.Handle())) Fail("Only a SELECT statement may be run");
  if (sqlite3_bind_parameter_count(st.Handle()) != 0) Fail("The query may not have parameters");

  // Whatever follows the statement must be blanks or comments only.
  for (std::string_view rest = st.Rest(); !rest.empty();) {
    const TSqliteStatement next(guarded, rest,
                                [](const std::string&) { Fail("Only one statement may be run"); });
    if (!next.Empty()) Fail("Only one statement may be run");
    if (next.Rest().size() == rest.size()) break;
    rest = next.Rest();
  }

  st.SetFail(StepFail(guarded, &stopReason_));
  return Fetch(st, true);
}

}  // namespace qz
