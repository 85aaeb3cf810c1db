/*
 * Reads the KXVR24 report from the company database. It fetches the heading facts (company name,
 * program title, date separator, the conditions as shown), then reads rows of INVME joined to
 * INVMB, filtered by the request and grouped by item. BuildReportQuery builds the row query from
 * fixed SQL plus one clause per selection, numbering each parameter as it appends the value.
 * PrepareReportQuery then binds those values in order. The streaming LoadReportData passes each
 * finished group to a sink and reuses one group object, while the other overload collects every
 * group into the data.
 */
#include "serverlib/reportdata.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/sys/datetime.h"

namespace qz {

namespace {

// A query of the company database; its errors say so.
class TQuery : public TSqliteStatement {
 public:
  // Every database error becomes an EReportError naming the company database; values bind to ?1,
  // ?2 and so on in the order given.
  TQuery(sqlite3* db, const char* sql, std::initializer_list<std::string> values)
      : TSqliteStatement(db, sql, [](const std::string& why) {
          throw EReportError("KXVR24S: the company database cannot be read: " + why);
        }) {
    int i = 0;
    for (const std::string& v : values) Bind(++i, v);
  }
  // The first column of the first row, or the fallback.
  std::string First(const std::string& fallback) { return Step() ? Text(0) : fallback; }
};

// JSON array text of the values, for json_each(?): one bound value however
// long the list is.
std::string JsonList(const std::vector<std::string>& values) {
  // Each value is written as a JSON string, so quotes or commas inside it cannot split it. An
  // empty list gives "[]", which matches no row.
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    AppendJsonString(out, values[i]);
  }
  return out + "]";
}

// Each parameter number is the count of values after its push, so clauses stay in step with
// q.values; a date range then an item range gives ?1 to ?4. An empty end of a range adds no
// clause.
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

// With data given, range ends are shown through its Date formatting. A list shows at most eight
// values and then the total; ten lots show eight values and a count of 10.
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

}  // namespace

std::string FormatFixed(double q, int decimals) {
  char buf[64];
  // A whole number of an ordinary size, as the integer it is.
  if (decimals == 0 && std::fabs(q) < 1e15) {
    const double r = std::nearbyint(q);  // to even, as printf rounds
    char* at = buf;
    if (std::signbit(r)) *at++ = '-';
    return std::string(buf, std::to_chars(at, buf + sizeof buf, static_cast<long long>(std::fabs(r))).ptr);
  }
  // Both round the exact value, half to even.
  const std::to_chars_result made =
      std::to_chars(buf, buf + sizeof buf, q, std::chars_format::fixed, decimals);
  // to_chars fails only when 64 bytes are too few; snprintf then measures the length first and
  // writes into a string of that size.
  if (made.ec == std::errc()) return std::string(buf, made.ptr);
  const int size = std::snprintf(nullptr, 0, "%.*f", decimals, q);
  std::string out(size_t(size > 0 ? size : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, "%.*f", decimals, q);
  return out;
}

std::string FormatQuantity(double q) {
  // A value within 1e-9 of a whole number prints without decimals. 2.5 gives "2.500", trimmed to
  // "2.5"; 1.9996 gives "2.000", trimmed to "2".
  const bool whole = std::fabs(q - std::round(q)) < 1e-9;
  std::string s = FormatFixed(q, whole ? 0 : 3);
  if (whole) return s;
  // Up to 3 decimals: what rounds to a whole number loses its point too.
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

TReportQuery BuildReportQuery(const TReportRequest& r) {
  TReportQuery q;
  // Only rows with ME009 = 'Y' are read; ordering by item first is what lets LoadReportData group
  // consecutive rows.
  q.sql =
      "SELECT ME001, MB002, MB003, MB004, ME002, ME006, ME005, ME007, ME010, ME008 "
      "FROM INVME JOIN INVMB ON MB001 = ME001 WHERE ME009 = 'Y'";
  // Dates are always passed as a range here, so an empty side adds no clause; their parameters are
  // numbered first.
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

std::unique_ptr<TSqliteStatement> PrepareReportQuery(sqlite3* db, const TReportQuery& q) {
  auto st = std::make_unique<TSqliteStatement>(db, q.sql, [](const std::string& why) {
    throw EReportError("KXVR24S: the report rows cannot be read: " + why);
  });
  for (size_t i = 0; i < q.values.size(); ++i) st->Bind(int(i + 1), q.values[i]);
  return st;
}

// The slip type must exist with MQ003 'Y4' and MQ004 '2', and have either no MQ005 or this user.
// An empty type or no match raises the same coded message; a match answers its MQ002 text.
std::string CheckSlipType(sqlite3* db, const std::string& docType, const std::string& userId) {
  static const std::string kRefused = "E;100007;此单别不存在或单据性质不符!";
  if (docType.empty()) throw EReportError(kRefused);
  TQuery q(db,
           "SELECT MQ002 FROM CMSMQ WHERE MQ001 = ?1 AND MQ003 = 'Y4' AND MQ004 = '2' "
           "AND (MQ005 = '' OR MQ005 = ?2)",
           {docType, userId});
  if (!q.Step()) throw EReportError(kRefused);
  return q.Text(0);
}

TReportData LoadReportData(sqlite3* db, const TReportRequest& r) {
  std::vector<TItemGroup> groups;
  // The sink moves each group out before the streaming overload clears and refills the same
  // object, so the collected groups keep their contents.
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
  // An empty print date means today; overdue days are counted up to this date.
  data.printDate = r.printDate.empty() ? FormatDateTime("yyyymmdd", Now()) : r.printDate;

  {
    TQuery q(db, "SELECT CO002 FROM COMPANY WHERE CO001 = ?1", {r.companyId});
    if (q.Step()) {
      data.company = q.Text(0);
    } else {
      // A caller that sends no company id is served when the database
      // holds one company only; otherwise which one is meant is unknown.
      TQuery all(db, "SELECT CO002, CO001, (SELECT COUNT(*) FROM COMPANY) FROM COMPANY", {});
      // The count in the third column lets one row answer both questions: is there a company, and
      // is it the only one.
      if (!all.Step() || all.Text(2) != "1")
        throw EReportError("KXVR24S: the company \"" + r.companyId + "\" is not in the company database");
      data.company = all.Text(0);
    }
  }
  {
    TQuery q(db, "SELECT MB001 FROM ADMMB WHERE MB009 = 'KXVR24'", {});
    // The program title falls back to a fixed text when ADMMB has no row for KXVR24.
    data.program = q.First("养护药品报表");
  }
  {
    // With no company id, ?1 = '' matches any company's setting and LIMIT 1 keeps the first. An
    // empty setting also falls back to "/".
    TQuery q(db, "SELECT ST003 FROM SYSSETTING WHERE ST002 = 'Sys002' AND (ST001 = ?1 OR ?1 = '') LIMIT 1",
             {r.companyId});
    data.dateSeparator = q.First("/");
    if (data.dateSeparator.empty()) data.dateSeparator = "/";
  }

  TSelection dates;
  // Unlike the query, the shown condition tells no dates at all apart from an open range.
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

  const std::unique_ptr<TSqliteStatement> st = PrepareReportQuery(db, BuildReportQuery(r));
  // The group being read; handed on when the next item starts.
  TItemGroup current;
  TItemGroup* group = nullptr;
  // Rows arrive ordered by item, so a new item value means the previous group is complete and goes
  // to the sink before current is reset.
  while (st->Step()) {
    // Each field is copied into the group with assign before the next Step reads another row.
    const std::string_view item = st->View(0);
    if (!group || group->item != item) {
      if (group) sink(current);
      current.lots.clear();  // kept room for the next group's lots
      current.quantity = 0;
      group = &current;
      group->item.assign(item);
      group->name.assign(st->View(1));
      group->spec.assign(st->View(2));
      group->unit.assign(st->View(3));
    }
    TLotRow& row = group->lots.emplace_back();
    row.lot.assign(st->View(4));
    row.quantity = st->Number(5);
    row.warehouse.assign(st->View(6));
    row.receipt.assign(st->View(7));
    row.lastMaint.assign(st->View(8));
    row.expected.assign(st->View(9));
    // Days past the expected date as of the print date, never negative: four days late gives 4,
    // and a date still ahead gives 0.
    const int late = DaysBetween(row.expected, data.printDate);
    row.overdue = late > 0 ? late : 0;
    group->quantity += row.quantity;
    data.quantity += row.quantity;
    ++data.rows;
  }
  // The last group is handed on only here, since no following item closes it; with no rows the
  // sink is never called.
  if (group) sink(current);
  return data;
}

}  // namespace qz
