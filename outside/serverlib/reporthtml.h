// The KXVR24 report as one self-contained UTF-8 HTML page.
#pragma once
#include <string>

#include "serverlib/reportdata.h"

namespace qz {

struct TReportLayout;

// Appends the whole page to out in the program's layout (its columns in
// order with their captions, widths, alignment and formats, grouping, and
// the sheet size a browser prints on). The page has no page breaks of its
// own, so the footer and sign-in blocks stand once at its end whatever
// their every-page boxes say; the column headers repeat on each printed
// sheet. Without a layout: the built-in one.
void WriteReportHtml(const TReportData& data, const TReportLayout& layout, std::string& out);
void WriteReportHtml(const TReportData& data, std::string& out);

// The look both report pages share (this one and the web report site's):
// the style sheet, and the column widths of a layout as a <colgroup>.
extern const char kReportPageStyle[];
void AppendReportColumns(std::string& out, const TReportLayout& layout);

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
