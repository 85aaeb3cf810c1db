// The KXVR24 report as one self-contained UTF-8 HTML page.
#pragma once
#include <string>

#include "serverlib/reportdata.h"

namespace qz {

// Appends the whole page to out. The page has no page breaks of its own, so
// the footer and sign-in blocks stand once at its end whatever their
// every-page boxes say; the column headers repeat on each printed sheet.
void WriteReportHtml(const TReportData& data, std::string& out);

// Appends text with &, <, >, " and ' written as HTML entities.
void AppendHtmlText(std::string& out, const std::string& text);

// The column captions, shared by the page and the PDF, and what a report
// without rows prints in place of its table body. Defined in the .cpp: this
// folder's texts are UTF-8, and a header's literal would take the code page
// of whichever file includes it.
inline constexpr int kReportColumnCount = 11;
extern const char* const kReportColumns[kReportColumnCount];
extern const char kNoRowsText[];

}  // namespace qz
