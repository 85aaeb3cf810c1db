/*
 * Decides which columns the report prints and how. It provides a built-in layout, a text format
 * with [Report] settings and [Columns] lines, writing and parsing that text, finding each
 * program's layout file, applying the title and placement settings to the data, and turning a lot
 * into each column's text according to the column's format. ReportLayoutText writes text that
 * ParseReportLayout reads back. Parse errors raise EReportError with the line number, and
 * LoadReportLayout adds the file path.
 */
#include "serverlib/reportlayout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/sys/textutil.h"
#include "serverlib/reporthtml.h"
#include "serverlib/svrcontroller.h"

namespace qz {

// Indexed by field number in the same order as the captions. These names are written as keys and
// are matched without regard to case when a layout is read.
const char* const kReportFieldNames[kReportColumnCount] = {"item",      "name",     "spec",      "unit",
                                                           "lot",       "quantity", "warehouse", "receipt",
                                                           "lastMaint", "expected", "overdue"};

namespace {

// Widths are in points. An empty format means the quantity style for numbers and plain text
// otherwise; "date" means the run's own date type.
constexpr double kDefaultWidths[kReportColumnCount] = {62, 154, 78, 30, 66, 50, 70, 72, 72, 72, 56};
const char* const kDefaultFormats[kReportColumnCount] = {"", "",     "",     "",     "", "0.###",
                                                         "", "date", "date", "date", "0"};

// Each piece is trimmed, and the result always has at least one piece, so parts[0] exists even for
// an empty value. For example, "a||b" gives "a", "", "b".
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(Trim(cur, " \t\r"));
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(Trim(cur, " \t\r"));
  return out;
}

// Matching ignores case, and the canonical spelling is returned, because ApplyReportLayout
// compares against "Request" and "EveryPage" exactly.
std::string Placement(const std::string& v, int line) {
  const std::string l = LowerAscii(v);
  if (l == "request") return "Request";
  if (l == "everypage") return "EveryPage";
  if (l == "end") return "End";
  throw EReportError("KXVR24S: layout line " + std::to_string(line) + ": \"" + v +
                     "\" is not Request, EveryPage or End");
}

}  // namespace

// Sizes are in points: A4 is 842 by 595, A3 is 1191 by 842 and Letter is 792 by 612. Any other
// size counts as A4, and portrait takes the short side as the width.
double TReportLayout::PageWidth() const {
  const double a = pageSize == "A3" ? 1191 : pageSize == "Letter" ? 792 : 842;
  const double b = pageSize == "A3" ? 842 : pageSize == "Letter" ? 612 : 595;
  return landscape ? a : b;
}

double TReportLayout::PageHeight() const {
  const double a = pageSize == "A3" ? 1191 : pageSize == "Letter" ? 792 : 842;
  const double b = pageSize == "A3" ? 842 : pageSize == "Letter" ? 612 : 595;
  return landscape ? b : a;
}

// Lists every field once, in field order, with quantity and overdue aligned right and the rest
// aligned left.
TReportLayout DefaultReportLayout() {
  TReportLayout layout;
  for (int f = 0; f < kReportColumnCount; ++f) {
    TLayoutColumn c;
    c.field = f;
    c.caption = kReportColumns[f];
    c.width = kDefaultWidths[f];
    c.align = f == rfQuantity || f == rfOverdue ? 'R' : 'L';
    c.format = kDefaultFormats[f];
    layout.columns.push_back(c);
  }
  return layout;
}

// "%g" writes a width of 62 as "62". An empty format is left off, and the parser then gives that
// column its field's default format.
std::string ReportLayoutText(const TReportLayout& l) {
  std::ostringstream out;
  out << "; Report layout (UTF-8). Columns print in the order listed; remove a line to leave a column out.\n"
         "; field=caption|width in points|Left, Right or Center|format\n"
         "; formats: numbers 0, 0.00, 0.###, #,##0.00; dates: date (the run's date type) or 1..5\n"
         "[Report]\nTitle="
      << l.title << "\nPageSize=" << l.pageSize
      << "\nOrientation=" << (l.landscape ? "Landscape" : "Portrait")
      << "\nGrouping=" << (l.grouped ? "Item" : "None") << "\nFooter=" << l.footer << "\nSignIn=" << l.signIn
      << "\n\n[Columns]\n";
  for (const TLayoutColumn& c : l.columns) {
    char width[32];
    std::snprintf(width, sizeof width, "%g", c.width);
    out << kReportFieldNames[c.field] << "=" << c.caption << "|" << width << "|"
        << (c.align == 'R'   ? "Right"
            : c.align == 'C' ? "Center"
                             : "Left");
    if (!c.format.empty()) out << "|" << c.format;
    out << "\n";
  }
  return out.str();
}

TReportLayout ParseReportLayout(const std::string& text) {
  TReportLayout layout;
  std::istringstream in(text);
  std::string raw, section;
  int line = 0;
  bool anyColumns = false;
  auto fail = [&](const std::string& why) {
    throw EReportError("KXVR24S: layout line " + std::to_string(line) + ": " + why);
  };
  while (std::getline(in, raw)) {
    ++line;
    // Removes a UTF-8 byte order mark, which can appear only at the start of the first line.
    if (line == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
    const std::string s = Trim(raw, " \t\r");
    if (s.empty() || s[0] == ';' || s[0] == '#') continue;
    if (s.front() == '[') {
      if (s.back() != ']') fail("an unclosed section name");
      // Section names are matched without regard to case. A setting that comes before any section
      // fails further down.
      section = LowerAscii(s.substr(1, s.size() - 2));
      if (section != "report" && section != "columns") fail("unknown section " + s);
      continue;
    }
    const size_t eq = s.find('=');
    if (eq == std::string::npos) fail("no \"=\" in \"" + s + "\"");
    // The line is split at the first '=' only, so a caption or value may itself contain '='.
    const std::string key = Trim(s.substr(0, eq), " \t\r"), value = Trim(s.substr(eq + 1), " \t\r");
    if (section == "report") {
      const std::string k = LowerAscii(key), v = LowerAscii(value);
      if (k == "title") {
        layout.title = value;
      } else if (k == "pagesize") {
        if (v == "a4")
          layout.pageSize = "A4";
        else if (v == "a3")
          layout.pageSize = "A3";
        else if (v == "letter")
          layout.pageSize = "Letter";
        else
          fail("page size \"" + value + "\" is not A4, A3 or Letter");
      } else if (k == "orientation") {
        if (v != "landscape" && v != "portrait")
          fail("orientation \"" + value + "\" is not Landscape or Portrait");
        layout.landscape = v == "landscape";
      } else if (k == "grouping") {
        if (v != "item" && v != "none") fail("grouping \"" + value + "\" is not Item or None");
        layout.grouped = v == "item";
      } else if (k == "footer") {
        layout.footer = Placement(value, line);
      } else if (k == "signin") {
        layout.signIn = Placement(value, line);
      } else {
        fail("unknown setting " + key);
      }
    } else if (section == "columns") {
      int field = -1;
      // A column's key must name a field, ignoring case, and each field may appear only once.
      for (int f = 0; f < kReportColumnCount; ++f)
        if (LowerAscii(key) == LowerAscii(kReportFieldNames[f])) field = f;
      if (field < 0) fail("unknown field " + key);
      for (const TLayoutColumn& c : layout.columns)
        if (c.field == field) fail("field " + key + " is listed twice");
      const std::vector<std::string> parts = Split(value, '|');
      TLayoutColumn c;
      c.field = field;
      c.caption = parts[0];
      // A blank width takes the field's default. Trailing text, as in "72pt", or a value outside
      // 10..600 fails; the negated range test also rejects NaN.
      if (parts.size() > 1 && !parts[1].empty()) {
        char* end = nullptr;
        c.width = std::strtod(parts[1].c_str(), &end);
        if (*end || !(c.width >= 10 && c.width <= 600))
          fail("width \"" + parts[1] + "\" is not 10..600 points");
      } else {
        c.width = kDefaultWidths[field];
      }
      const std::string align = parts.size() > 2 ? LowerAscii(parts[2]) : "";
      if (align.empty())
        c.align = field == rfQuantity || field == rfOverdue ? 'R' : 'L';
      else if (align == "left")
        c.align = 'L';
      else if (align == "right")
        c.align = 'R';
      else if (align == "center")
        c.align = 'C';
      else
        fail("alignment \"" + parts[2] + "\" is not Left, Right or Center");
      // The format is stored as written and not checked here; unknown formats are handled later by
      // FormatReportNumber and ReportCellText.
      c.format = parts.size() > 3 ? parts[3] : kDefaultFormats[field];
      layout.columns.push_back(c);
      anyColumns = true;
    } else {
      fail("a setting outside [Report] and [Columns]");
    }
  }
  // A file without column lines keeps its [Report] settings but prints the built-in columns.
  if (!anyColumns) {
    const TReportLayout built = DefaultReportLayout();
    layout.columns = built.columns;
  }
  return layout;
}

// A non-empty QZ_LAYOUT_DIR takes priority; the folder always ends with '/' so file names can be
// appended directly.
std::string ReportLayoutFolder() {
  const char* env = std::getenv("QZ_LAYOUT_DIR");
  std::string dir = env && *env ? env : ReportFolder() + "layouts";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string ReportLayoutFile(const std::string& program) {
  return ReportLayoutFolder() + program + ".layout";
}

// A missing or unreadable file gives the built-in layout instead of an error.
TReportLayout LoadReportLayout(const std::string& program) {
  std::ifstream in(ReportLayoutFile(program), std::ios::binary);
  if (!in) return DefaultReportLayout();
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return ParseReportLayout(text.str());
  } catch (const EReportError& e) {
    throw EReportError(std::string(e.what()) + " (" + ReportLayoutFile(program) + ")");
  }
}

// "Request" keeps the data's own everyPage flag, while "EveryPage" and "End" override it. An empty
// title keeps the program name.
void ApplyReportLayout(TReportData& data, const TReportLayout& layout) {
  if (!layout.title.empty()) data.program = layout.title;
  if (layout.footer != "Request") data.footer.everyPage = layout.footer == "EveryPage";
  if (layout.signIn != "Request") data.signIn.everyPage = layout.signIn == "EveryPage";
}

// "0.###" and an empty format both use FormatQuantity. Otherwise, the number of characters after
// '.' sets the decimals, and any '#' among them drops trailing zeros, so "0.0#" turns 1.50 into
// "1.5". A "#,##" prefix adds thousands separators: "#,##0.00" turns 1234567.891 into "1234567.89"
// and then "1,234,567.89".
std::string FormatReportNumber(double value, const std::string& format) {
  if (format.empty() || format == "0.###") return FormatQuantity(value);
  std::string_view f = format;
  bool group = false;
  if (f.compare(0, 4, "#,##") == 0) {
    group = true;
    const size_t zero = f.find('0');
    f = f.substr(zero == std::string_view::npos ? f.size() : zero);
  }
  const size_t dot = f.find('.');
  const std::string_view decimals = dot == std::string_view::npos ? std::string_view() : f.substr(dot + 1);
  const bool upTo = !decimals.empty() && decimals.find('#') != std::string_view::npos;
  std::string s = FormatFixed(value, int(decimals.size()));
  if (upTo && s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (group) {
    // Grouping starts after a minus sign and stops at the decimal point, inserting a comma every
    // three digits from the right.
    const size_t start = s[0] == '-' ? 1 : 0;
    size_t end = s.find('.');
    if (end == std::string::npos) end = s.size();
    for (size_t i = end; i > start + 3; i -= 3) s.insert(i - 3, ",");
  }
  return s;
}

std::string ReportCellText(const TReportData& d, const TItemGroup& g, const TLotRow& r,
                           const TLayoutColumn& c) {
  auto date = [&](const std::string& ymd) {
    // A format of a single digit 1 to 5 picks that date type with the run's separator; any other
    // format, "date" included, uses the run's own type.
    const int type = c.format.size() == 1 && c.format[0] >= '1' && c.format[0] <= '5' ? c.format[0] - '0' : 0;
    return type ? FormatReportDate(ymd, type, d.dateSeparator) : d.Date(ymd);
  };
  switch (c.field) {
    case rfItem:
      return g.item;
    case rfName:
      return g.name;
    case rfSpec:
      return g.spec;
    case rfUnit:
      return g.unit;
    case rfLot:
      return r.lot;
    case rfQuantity:
      return FormatReportNumber(r.quantity, c.format);
    case rfWarehouse:
      return r.warehouse;
    case rfReceipt:
      return date(r.receipt);
    case rfLastMaint:
      return date(r.lastMaint);
    case rfExpected:
      return date(r.expected);
    case rfOverdue:
      return FormatReportNumber(r.overdue, c.format);
    default:
      return "";
  }
}

}  // namespace qz
