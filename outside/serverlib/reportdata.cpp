#include "serverlib/reportdata.h"

#include <cmath>
#include <cstdio>

#include "platform/sys/datetime.h"

namespace qz {

namespace {

// One prepared statement, finalized on every path.
class TQuery {
 public:
  TQuery(sqlite3* db, const char* sql, std::initializer_list<std::string> values) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
      throw EReportError(std::string("KXVR24S: the company database cannot be read: ") + sqlite3_errmsg(db));
    int i = 0;
    for (const std::string& v : values)
      sqlite3_bind_text(st_, ++i, v.data(), int(v.size()), SQLITE_TRANSIENT);
  }
  ~TQuery() { sqlite3_finalize(st_); }
  bool Next() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw EReportError(std::string("KXVR24S: the company database cannot be read: ") + sqlite3_errmsg(db_));
  }
  std::string Text(int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    return p ? std::string(p, size_t(sqlite3_column_bytes(st_, col))) : std::string();
  }
  // The first column of the first row, or the fallback.
  std::string First(const std::string& fallback) { return Next() ? Text(0) : fallback; }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

// JSON array text of the values, for json_each(?): one bound value however
// long the list is.
std::string JsonList(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    AppendJsonString(out, values[i]);
  }
  return out + "]";
}

void AddSelection(TReportQuery& q, const char* column, const TSelection& sel) {
  const std::string col = column;
  switch (sel.kind) {
    case TSelection::Kind::All:
      return;
    case TSelection::Kind::Range:
      if (!sel.from.empty()) {
        q.values.push_back(sel.from);
        q.sql += " AND " + col + " >= ?" + std::to_string(q.values.size());
      }
      if (!sel.to.empty()) {
        q.values.push_back(sel.to);
        q.sql += " AND " + col + " <= ?" + std::to_string(q.values.size());
      }
      return;
    case TSelection::Kind::List:
      q.values.push_back(JsonList(sel.values));
      q.sql += " AND " + col + " IN (SELECT value FROM json_each(?" + std::to_string(q.values.size()) + "))";
      return;
  }
}

std::string Describe(const TSelection& sel, const TReportData* data) {
  auto show = [&](const std::string& v) { return data ? data->Date(v) : v; };
  switch (sel.kind) {
    case TSelection::Kind::All:
      return "全部";
    case TSelection::Kind::Range:
      return (sel.from.empty() ? std::string("(起)") : show(sel.from)) + " ~ " +
             (sel.to.empty() ? std::string("(止)") : show(sel.to));
    case TSelection::Kind::List: {
      std::string out;
      const size_t shown = sel.values.size() < 8 ? sel.values.size() : 8;
      for (size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + sel.values[i];
      if (shown < sel.values.size()) out += " 等 " + std::to_string(sel.values.size()) + " 项";
      return out;
    }
  }
  return {};
}

double Number(sqlite3_stmt* st, int col) {
  return sqlite3_column_double(st, col);
}

const char* Chars(sqlite3_stmt* st, int col, int& size) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  size = p ? sqlite3_column_bytes(st, col) : 0;
  return p ? p : "";
}

}  // namespace

std::string FormatQuantity(double q) {
  char buf[64];
  if (std::fabs(q - std::round(q)) < 1e-9) {
    std::snprintf(buf, sizeof buf, "%.0f", q);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.3f", q);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  return s;
}

TReportQuery BuildReportQuery(const TReportRequest& r) {
  TReportQuery q;
  q.sql =
      "SELECT ME001, MB002, MB003, MB004, ME002, ME006, ME005, ME007, ME010, ME008 "
      "FROM INVME JOIN INVMB ON MB001 = ME001 WHERE ME009 = 'Y'";
  TSelection dates;
  dates.kind = TSelection::Kind::Range;
  dates.from = r.dateFrom;
  dates.to = r.dateTo;
  AddSelection(q, "ME008", dates);
  AddSelection(q, "ME001", r.items);
  AddSelection(q, "ME002", r.lots);
  q.sql += " ORDER BY ME001, ME008, ME002";
  return q;
}

sqlite3_stmt* PrepareReportQuery(sqlite3* db, const TReportQuery& q) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, q.sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw EReportError(std::string("KXVR24S: the report query cannot be prepared: ") + sqlite3_errmsg(db));
  for (size_t i = 0; i < q.values.size(); ++i)
    sqlite3_bind_text(st, int(i + 1), q.values[i].data(), int(q.values[i].size()), SQLITE_TRANSIENT);
  return st;
}

std::string CheckSlipType(sqlite3* db, const std::string& docType, const std::string& userId) {
  static const std::string kRefused = "E;100007;此单别不存在或单据性质不符!";
  if (docType.empty()) throw EReportError(kRefused);
  TQuery q(db,
           "SELECT MQ002 FROM CMSMQ WHERE MQ001 = ?1 AND MQ003 = 'Y4' AND MQ004 = '2' "
           "AND (MQ005 = '' OR MQ005 = ?2)",
           {docType, userId});
  if (!q.Next()) throw EReportError(kRefused);
  return q.Text(0);
}

TReportData LoadReportData(sqlite3* db, const TReportRequest& r) {
  std::vector<TItemGroup> groups;
  TReportData data = LoadReportData(db, r, [&](TItemGroup& g) { groups.push_back(std::move(g)); });
  data.groups = std::move(groups);
  return data;
}

TReportData LoadReportData(sqlite3* db, const TReportRequest& r,
                           const std::function<void(TItemGroup&)>& sink) {
  TReportData data;
  data.jobNo = r.jobNo;
  data.dateType = r.dateType;
  data.footer = r.footer;
  data.signIn = r.signIn;
  data.printDate = r.printDate.empty() ? FormatDateTime("yyyymmdd", Now()) : r.printDate;

  {
    TQuery q(db, "SELECT CO002 FROM COMPANY WHERE CO001 = ?1", {r.companyId});
    if (q.Next()) {
      data.company = q.Text(0);
    } else {
      // A caller that sends no company id is served when the database
      // holds one company only; otherwise which one is meant is unknown.
      TQuery all(db, "SELECT CO002, CO001, (SELECT COUNT(*) FROM COMPANY) FROM COMPANY", {});
      if (!all.Next() || all.Text(2) != "1")
        throw EReportError("KXVR24S: the company \"" + r.companyId + "\" is not in the company database");
      data.company = all.Text(0);
    }
  }
  {
    TQuery q(db, "SELECT MB001 FROM ADMMB WHERE MB009 = 'KXVR24'", {});
    data.program = q.First("养护药品报表");
  }
  {
    TQuery q(db, "SELECT ST003 FROM SYSSETTING WHERE ST002 = 'Sys002' AND (ST001 = ?1 OR ?1 = '') LIMIT 1",
             {r.companyId});
    data.dateSeparator = q.First("/");
    if (data.dateSeparator.empty()) data.dateSeparator = "/";
  }

  TSelection dates;
  dates.kind = r.dateFrom.empty() && r.dateTo.empty() ? TSelection::Kind::All : TSelection::Kind::Range;
  dates.from = r.dateFrom;
  dates.to = r.dateTo;
  data.conditions.push_back({"品号", Describe(r.items, nullptr)});
  data.conditions.push_back({"批号", Describe(r.lots, nullptr)});
  data.conditions.push_back({"预计养护日", Describe(dates, &data)});
  if (r.makeSlips) {
    TQuery q(db, "SELECT MQ002 FROM CMSMQ WHERE MQ001 = ?1", {r.docType});
    data.conditions.push_back({"检验单别", r.docType + " " + q.First("")});
  }

  const TReportQuery query = BuildReportQuery(r);
  sqlite3_stmt* st = PrepareReportQuery(db, query);
  int rc;
  int n;
  // The group being read; handed on when the next item starts.
  TItemGroup current;
  TItemGroup* group = nullptr;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const char* item = Chars(st, 0, n);
    if (!group || group->item.size() != size_t(n) ||
        group->item.compare(0, size_t(n), item, size_t(n)) != 0) {
      if (group) {
        try {
          sink(current);
        } catch (...) {
          sqlite3_finalize(st);
          throw;
        }
      }
      current.lots.clear();  // kept room for the next group's lots
      current.quantity = 0;
      group = &current;
      group->item.assign(item, size_t(n));
      const char* p = Chars(st, 1, n);
      group->name.assign(p, size_t(n));
      p = Chars(st, 2, n);
      group->spec.assign(p, size_t(n));
      p = Chars(st, 3, n);
      group->unit.assign(p, size_t(n));
    }
    TLotRow& row = group->lots.emplace_back();
    const char* p = Chars(st, 4, n);
    row.lot.assign(p, size_t(n));
    row.quantity = Number(st, 5);
    p = Chars(st, 6, n);
    row.warehouse.assign(p, size_t(n));
    p = Chars(st, 7, n);
    row.receipt.assign(p, size_t(n));
    p = Chars(st, 8, n);
    row.lastMaint.assign(p, size_t(n));
    p = Chars(st, 9, n);
    row.expected.assign(p, size_t(n));
    const int late = DaysBetween(row.expected, data.printDate);
    row.overdue = late > 0 ? late : 0;
    group->quantity += row.quantity;
    data.quantity += row.quantity;
    ++data.rows;
  }
  const std::string why = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) throw EReportError("KXVR24S: the report rows cannot be read: " + why);
  if (group) sink(current);
  return data;
}

}  // namespace qz
