// The KXVR24 report as a PDF file: A4 landscape, the title and the column
// headers on every page, rows grouped by item with subtotals, the footer and
// sign-in blocks on every page or once at the end, "第 n 页 / 共 m 页".
#pragma once
#include <functional>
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
int WriteReportPdf(const TReportData& data, const TReportLayout& layout, const std::string& fileName,
                   const std::function<bool(int written, int count)>& progress = {});

// The page count the PDF of this data will have, without drawing it.
int CountReportPages(const TReportData& data);

// A report's item groups handed one at a time, in report order, so that a
// report of any size is drawn in bounded memory.
class TReportGroups {
 public:
  virtual ~TReportGroups() = default;
  // The next group, valid until the next call; null after the last.
  virtual const TItemGroup* Next() = 0;
};

// A report stopped by its caller.
class EReportCancelled : public EReportError {
 public:
  using EReportError::EReportError;
};

// Told after each page is written: pages written, page count. Answering
// false stops the report.
using TPageProgress = std::function<bool(int written, int count)>;

// The report of head (the title texts and totals: rows and quantity; its
// groups are not read) whose groupCount groups come from groups. A report
// stopped by progress removes the file and raises EReportCancelled.
int WriteReportPdf(const TReportData& head, size_t groupCount, TReportGroups& groups,
                   const TReportLayout& layout, const std::string& fileName,
                   const TPageProgress& progress = {});

}  // namespace qz
