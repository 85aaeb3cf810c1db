#include "serverlib/slipwriter.h"

#include <cstdio>

#include "hostsvc/hostcounter.h"

namespace qz {

namespace {

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string why = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    throw EReportError(std::string("KXVR24S: the inspection slips were not written: ") + why);
  }
}

class TInsert {
 public:
  explicit TInsert(sqlite3* db) : db_(db) {
    static const char kSql[] =
        "INSERT INTO KXVTA (TA001, TA002, TA003, TA004, TA005, TA006, TA007, TA008, TA009, TA010, TA013, TA014, "
        "TA015) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
    if (sqlite3_prepare_v2(db, kSql, -1, &st_, nullptr) != SQLITE_OK)
      throw EReportError(std::string("KXVR24S: the inspection slips were not written: ") + sqlite3_errmsg(db));
  }
  ~TInsert() { sqlite3_finalize(st_); }
  void Text(int i, const std::string& v) { sqlite3_bind_text(st_, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }
  void Number(int i, double v) { sqlite3_bind_double(st_, i, v); }
  void Int(int i, int v) { sqlite3_bind_int(st_, i, v); }
  void Step() {
    const int rc = sqlite3_step(st_);
    sqlite3_reset(st_);
    if (rc != SQLITE_DONE)
      throw EReportError(std::string("KXVR24S: the inspection slips were not written: ") + sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

}  // namespace

std::vector<std::string> WriteSlips(sqlite3* db, const TReportData& data, const TReportRequest& r,
                                    const std::string& slipDate) {
  std::vector<std::string> numbers;
  Exec(db, "BEGIN IMMEDIATE");
  try {
    CheckSlipType(db, r.docType, r.userId);
    TInsert insert(db);
    const std::string key = r.docType + slipDate;
    for (const TItemGroup& g : data.groups) {
      for (const TLotRow& lot : g.lots) {
        int64_t serial = 0;
        try {
          serial = TakeCounterNumber(db, kSlipCounter, key);
        } catch (const std::exception& e) {
          throw EReportError(std::string("KXVR24S: the inspection slips were not numbered: ") + e.what());
        }
        if (serial > 9999)
          throw EReportError("KXVR24S: the inspection slips were not written: more than 9999 slips of type " +
                             r.docType + " on one day");
        char no[16];
        std::snprintf(no, sizeof no, "%04d", int(serial));
        const std::string slipNo = slipDate + no;
        const int late = DaysBetween(lot.expected, slipDate);
        insert.Text(1, r.docType);
        insert.Text(2, slipNo);
        insert.Text(3, slipDate);
        insert.Text(4, g.item);
        insert.Text(5, lot.lot);
        insert.Text(6, lot.warehouse);
        insert.Number(7, lot.quantity);
        insert.Text(8, lot.expected);
        insert.Text(9, lot.lastMaint);
        insert.Int(10, late > 0 ? late : 0);
        insert.Text(11, r.userId);
        insert.Text(12, r.jobNo);
        insert.Text(13, r.companyId);
        insert.Step();
        numbers.push_back(r.docType + "-" + slipNo);
      }
    }
    Exec(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return numbers;
}

}  // namespace qz
