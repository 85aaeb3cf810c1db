// The KXVR24 report as a PDF file: A4 landscape, the title and the column
// headers on every page, rows grouped by item with subtotals, the footer and
// sign-in blocks on every page or once at the end, "第 n 页 / 共 m 页".
#pragma once
#include <string>

#include "serverlib/reportdata.h"

namespace qz {

// The face the report's design font "宋体" stands for here.
inline constexpr char kReportFont[] = "AR PL UMing CN";

// Writes the file (replacing it) and answers the page count; raises
// EReportError when the file cannot be written.
int WriteReportPdf(const TReportData& data, const std::string& fileName);
// The same in a layout (columns, page, grouping; see reportlayout.h).
struct TReportLayout;
int WriteReportPdf(const TReportData& data, const TReportLayout& layout, const std::string& fileName);

// The page count the PDF of this data will have, without drawing it.
int CountReportPages(const TReportData& data);

}  // namespace qz
