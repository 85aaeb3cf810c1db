// The KXVR24 report as one self-contained UTF-8 HTML page.
#pragma once
#include <string>

#include "serverlib/reportdata.h"

namespace qz {

// Appends the whole page to out. The page has no page breaks of its own, so
// the footer and sign-in blocks stand once at its end whatever their
// every-page boxes say; the column headers repeat on each printed sheet.
void WriteReportHtml(const TReportData& data, std::string& out);

// The column captions, shared by the page and the PDF.
inline constexpr const char* kReportColumns[] = {"品号",     "品名",       "规格",       "单位",
                                                 "批号",     "数量",       "仓库",       "进货日期",
                                                 "上次养护日", "预计养护日", "逾期天数"};
inline constexpr int kReportColumnCount = 11;

// What a report without rows prints in place of its table body.
inline constexpr char kNoRowsText[] = "没有符合条件的养护药品资料";

}  // namespace qz
