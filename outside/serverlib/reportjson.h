// The report's data kept beside its outputs as "report.json", so the layout
// designer can render it again with a changed layout and the web report
// site can show it: the title texts, the conditions, the rows by item and
// the footer and sign-in blocks, with the main table name the web report
// address gives (program id, job number, job item number, extension name).
#pragma once
#include <string>

#include "serverlib/reportdata.h"

namespace qz {

inline constexpr char kReportDataName[] = "report.json";

std::string ReportDataToJson(const TReportData& data, const std::string& mainTable);
// Raises EReportError for text that is not such a file.
TReportData ReportDataFromJson(const std::string& text, std::string* mainTable = nullptr);

}  // namespace qz
