// The rows of the KXVR24 report: the lots in stock whose expected
// maintenance date lies in the chosen range, for the chosen items and lots,
// grouped by item, with the title texts the outputs print.
#pragma once
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serverlib/reportrequest.h"
#include "sqlitekit/sqlitekit.h"

namespace qz {

struct TLotRow {
  std::string lot;
  double quantity = 0;
  std::string warehouse;
  std::string receipt;    // "yyyymmdd"
  std::string lastMaint;  // "yyyymmdd" or ""
  std::string expected;   // "yyyymmdd"
  int overdue = 0;        // days past the expected date on the print date; 0 when not yet due
};

struct TItemGroup {
  std::string item, name, spec, unit;
  std::vector<TLotRow> lots;
  double quantity = 0;
};

struct TReportData {
  std::string company;  // company name
  std::string program;  // program name
  std::string jobNo;
  std::string printDate;  // "yyyymmdd": the chosen print date, or today
  int dateType = 1;
  std::string dateSeparator = "/";
  std::vector<std::pair<std::string, std::string>> conditions;  // label, text
  std::vector<TItemGroup> groups;
  size_t rows = 0;
  double quantity = 0;
  TTextBlock footer, signIn;

  std::string Date(const std::string& ymd) const { return FormatReportDate(ymd, dateType, dateSeparator); }
};

// The report's SELECT with its values, every one of them bound (never
// spliced): the same statement the bare-query benchmark runs.
struct TReportQuery {
  std::string sql;
  std::vector<std::string> values;  // bound to ?1, ?2, ... in order
};
TReportQuery BuildReportQuery(const TReportRequest& request);

// Prepares the statement and binds its values. Raises EReportError on a
// database error, also from its steps.
std::unique_ptr<TSqliteStatement> PrepareReportQuery(sqlite3* db, const TReportQuery& query);

// The title texts and the rows. Raises EReportError on a database error.
TReportData LoadReportData(sqlite3* db, const TReportRequest& request);
// The same, handing each item group to sink as soon as it is read (the sink
// may take its contents) instead of keeping it: the answer has the title
// texts and the totals, and no groups.
TReportData LoadReportData(sqlite3* db, const TReportRequest& request,
                           const std::function<void(TItemGroup&)>& sink);

// The name of a document type of nature "Y4" in use that the user may use;
// raises EReportError "E;100007;..." when there is none.
std::string CheckSlipType(sqlite3* db, const std::string& docType, const std::string& userId);

// A number as printf's "%.*f" writes it.
std::string FormatFixed(double q, int decimals);
// A quantity as printed: whole numbers without decimals, else up to 3.
std::string FormatQuantity(double q);

}  // namespace qz
