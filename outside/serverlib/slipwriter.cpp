/*
 * Writes one inspection slip row into KXVTA for every lot of the report, all in one IMMEDIATE
 * transaction, and answers the slip numbers as docType-number. Each slip number is the slip date
 * followed by a four-digit serial from the counter keyed by the document type and that date. Any
 * failure rolls back and rethrows.
 */
#include "serverlib/slipwriter.h"

#include <cstdio>

#include "hostsvc/hostcounter.h"
#include "sqlitekit/sqlitekit.h"

namespace qz {

namespace {

[[noreturn]] void FailSlips(const std::string& why) {
  throw EReportError("KXVR24S: the inspection slips were not written: " + why);
}

void Exec(sqlite3* db, const char* sql) {
  SqliteExec(db, sql, FailSlips);
}

constexpr char kInsertSlip[] =
    "INSERT INTO KXVTA (TA001, TA002, TA003, TA004, TA005, TA006, TA007, TA008, TA009, TA010, TA013, TA014, "
    "TA015) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

}  // namespace

std::vector<std::string> WriteSlips(sqlite3* db, const TReportData& data, const TReportRequest& r,
                                    const std::string& slipDate) {
  std::vector<std::string> numbers;
  Exec(db, "BEGIN IMMEDIATE");
  try {
    CheckSlipType(db, r.docType, r.userId);
    TSqliteStatement insert(db, kInsertSlip, FailSlips);
    // Serials are counted per document type and slip date.
    const std::string key = r.docType + slipDate;
    for (const TItemGroup& g : data.groups) {
      for (const TLotRow& lot : g.lots) {
        int64_t serial = 0;
        try {
          serial = TakeCounterNumber(db, kSlipCounter, key);
        } catch (const std::exception& e) {
          throw EReportError(std::string("KXVR24S: the inspection slips were not numbered: ") + e.what());
        }
        // Four digits hold at most 9999 slips per type and date.
        if (serial > 9999)
          throw EReportError("KXVR24S: the inspection slips were not written: more than 9999 slips of type " +
                             r.docType + " on one day");
        char no[16];
        std::snprintf(no, sizeof no, "%04d", int(serial));
        const std::string slipNo = slipDate + no;
        // This counts days from the expected date to the slip date, so a lot due 3 days before the
        // slip date gives 3. A lot not yet due, or an expected date that does not parse, gives 0
        // or less and is stored as 0.
        const int late = DaysBetween(lot.expected, slipDate);
        insert.Bind(1, r.docType);
        insert.Bind(2, slipNo);
        insert.Bind(3, slipDate);
        insert.Bind(4, g.item);
        insert.Bind(5, lot.lot);
        insert.Bind(6, lot.warehouse);
        insert.Bind(7, lot.quantity);
        insert.Bind(8, lot.expected);
        insert.Bind(9, lot.lastMaint);
        insert.Bind(10, late > 0 ? late : 0);
        insert.Bind(11, r.userId);
        insert.Bind(12, r.jobNo);
        insert.Bind(13, r.companyId);
        insert.Run();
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
