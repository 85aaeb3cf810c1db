// What one run of the KXVR24 report asks for, read from the run array the
// condition form or the job server hands the library: the item, lot and
// expected-maintenance-date conditions, the slip option, the footer and
// sign-in blocks, the date type and the print date, and the output kinds.
#pragma once
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/variant.h"

namespace qz {

// A run that cannot be carried out; the text is what the caller shows.
class EReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A selection panel's value: nothing chosen, a range [chr(4), from, to]
// (an empty end is open) or a list [chr(5), row, ...] whose rows' first
// element is the value.
struct TSelection {
  enum class Kind { All, Range, List };
  Kind kind = Kind::All;
  std::string from, to;
  std::vector<std::string> values;
};

// A footer or sign-in block: [caption of the every-page box, its state,
// code, line 1, line 2, line 3].
struct TTextBlock {
  bool everyPage = false;
  std::string code;
  std::array<std::string, 3> lines;
  bool Empty() const { return lines[0].empty() && lines[1].empty() && lines[2].empty(); }
};

// Output kinds, as the report form's bit set.
enum : int { kOutputFile = 1, kOutputHtml = 2, kOutputPrint = 4 };

struct TReportRequest {
  std::string layout;  // "R" (12 elements) or "B" (7)
  std::string jobNo;
  std::string userId;
  std::string companyId;
  int outputKinds = kOutputFile;
  TSelection items;      // option 1
  TSelection lots;       // option 2
  std::string dateFrom;  // option 3, "yyyymmdd" or "" (open)
  std::string dateTo;
  bool makeSlips = false;  // option 4
  std::string docType;     // option 5
  TTextBlock signIn;       // option 6
  TTextBlock footer;       // option 7
  int dateType = 1;        // option 8: 1..5
  std::string printDate;   // option 9: "yyyymmdd" or "" (today)
};

// The report's options in the run array: 5 of its own and the report form's 4.
inline constexpr int kReportOptions = 9;

// Reads a run array of either layout. Report layout (12 elements): 0 job
// number, 2 output kinds (a number; the direct query sends 1), 3 option
// values, 5 user id, 6 company id. Short layout (7): 0 job number, 1 output
// kinds, 2 option values, 3 user id. The option values are the array of the
// request's element 2 (1..9). Raises EReportError with the reason.
TReportRequest ReadRunArray(const Variant& params);

// A "yyyymmdd" date in date type 1..5 with the separator: 1 yyyy/mm/dd,
// 2 mm/dd/yyyy, 3 dd/mm/yyyy, 4 yy/mm/dd and 5 yyy/mm/dd counting years from
// 1912. Text that is not such a date comes back unchanged.
std::string FormatReportDate(const std::string& ymd, int dateType, const std::string& separator);

// Days from a to b ("yyyymmdd" both); 0 when either is not a date.
int DaysBetween(const std::string& a, const std::string& b);

// A run array element as UTF-8 text ("" for Empty, Null and arrays).
std::string TextOfValue(const Variant& v);

// Appends the text as a JSON string (quoted, escaped) to out.
void AppendJsonString(std::string& out, const std::string& utf8);

}  // namespace qz
