// The maintenance inspection slips of a KXVR24 run: one per lot of the
// report, under the chosen document type, numbered by the host's counter,
// all in one transaction.
#pragma once
#include <sqlite3.h>

#include <string>
#include <vector>

#include "serverlib/reportdata.h"

namespace qz {

// The counter that numbers the slips (per document type and slip date).
inline constexpr char kSlipCounter[] = "KXVTA";

// Writes the slips dated slipDate ("yyyymmdd") and answers their numbers
// ("YH01-202603050001"). The document type is checked inside the same
// transaction (E;100007 when refused); any failure rolls every slip and
// number back and raises EReportError.
std::vector<std::string> WriteSlips(sqlite3* db, const TReportData& data, const TReportRequest& request,
                                    const std::string& slipDate);

}  // namespace qz
