// The layout of a program's report, kept in a text file per program that a
// person edits (the design action opens it) and the renderers read at every
// run: title, page size and orientation, the columns (which, in what order,
// caption, width, alignment, number or date format), grouping, and where the
// footer and sign-in blocks go.
//
//   [Report]
//   Title=             (empty: the program's name)
//   PageSize=A4        (A4, A3, Letter)
//   Orientation=Landscape
//   Grouping=Item      (Item: lots grouped by item with subtotals; None)
//   Footer=Request     (Request: as the run's box says; EveryPage; End)
//   SignIn=Request
//   [Columns]
//   quantity=数量|50|Right|0.###     field=caption|width in points|Left/Right/Center|format
//
// Columns print in the order listed; a field not listed is not printed.
// Formats: numbers "0", "0.00" (fixed decimals), "0.###" (up to three),
// a leading "#,##" groups thousands; dates "date" (the run's date type) or a
// date type 1..5. Lines starting with ";" are comments.
#pragma once
#include <string>
#include <vector>

#include "serverlib/reportdata.h"
#include "serverlib/reporthtml.h"

namespace qz {

enum TReportField {
  rfItem,
  rfName,
  rfSpec,
  rfUnit,
  rfLot,
  rfQuantity,
  rfWarehouse,
  rfReceipt,
  rfLastMaint,
  rfExpected,
  rfOverdue
};

struct TLayoutColumn {
  int field = rfItem;
  std::string caption;
  double width = 60;
  char align = 'L';  // 'L', 'R', 'C'
  std::string format;
};

struct TReportLayout {
  std::string title;
  std::string pageSize = "A4";
  bool landscape = true;
  bool grouped = true;
  std::string footer = "Request", signIn = "Request";
  std::vector<TLayoutColumn> columns;

  double PageWidth() const;  // points
  double PageHeight() const;
};

// The field names of the layout file, by TReportField.
extern const char* const kReportFieldNames[kReportColumnCount];

// The built-in layout: what the report printed before it had a layout file.
TReportLayout DefaultReportLayout();
// The file text of a layout (what the design action writes when none exists).
std::string ReportLayoutText(const TReportLayout& layout);
// Reads a layout file's text; raises EReportError naming the line that is wrong.
TReportLayout ParseReportLayout(const std::string& text);

// The folder of the layout files: QZ_LAYOUT_DIR, else "layouts/" in the
// report folder. The file of a program is "<program>.layout".
std::string ReportLayoutFolder();
std::string ReportLayoutFile(const std::string& program);
// The program's layout: its file, or the built-in one when there is none.
// A file that cannot be read raises EReportError.
TReportLayout LoadReportLayout(const std::string& program);

// Title and block placement of the layout applied to the report's data.
void ApplyReportLayout(TReportData& data, const TReportLayout& layout);

// The text of a lot's cell in a column (dates and numbers in the column's format).
std::string ReportCellText(const TReportData& data, const TItemGroup& group, const TLotRow& lot,
                           const TLayoutColumn& column);
// A number in a column format ("0", "0.00", "0.###", "#,##0.00"; empty as FormatQuantity).
std::string FormatReportNumber(double value, const std::string& format);

}  // namespace qz
