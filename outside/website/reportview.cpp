/*
 * Serves the report page at /Server/ReportView.aspx from saved report data, as an HTML page, a CSV
 * download or the stored PDF. AnswerReportView checks every query key against a fixed table,
 * derives the job folder from MainTable, lets the token check pass before any file is read, then
 * loads the report data and a layout. TReportView flattens the item groups into rows, sorts and
 * pages them, and renders them in English, simplified or traditional Chinese. Every link the page
 * builds reuses the request's keys and changes only the ones it needs.
 */
#include "website/reportview.h"

#include <opencc.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "language/translatorabi.h"
#include "platform/net/webobjects.h"
#include "serverlib/reporthtml.h"
#include "serverlib/reportjson.h"
#include "serverlib/reportlayout.h"

namespace qz {

namespace {

// Indexed by a column's field number, so the entries must stay in the order of kReportFieldNames;
// English pages use these instead of the layout's own captions.
const char* const kEnglishCaptions[kReportColumnCount] = {"Item",
                                                          "Name",
                                                          "Strength",
                                                          "Unit",
                                                          "Lot",
                                                          "Quantity",
                                                          "Warehouse",
                                                          "Received",
                                                          "Last maintained",
                                                          "Maintenance due",
                                                          "Days overdue"};

// The report's conditions as the English page names them. The report data
// keep the library's own words (simplified Chinese); a caption or a word not
// known here is shown as it is.
const char* const kEnglishConditions[][2] = {{"品号", "Item"},
                                             {"批号", "Lot"},
                                             {"预计养护日", "Maintenance due"},
                                             {"检验单别", "Inspection slip type"}};

// A linear lookup on the exact caption; anything not in the table comes back unchanged.
std::string EnglishConditionCaption(const std::string& caption) {
  for (const auto& c : kEnglishConditions)
    if (caption == c[0]) return c[1];
  return caption;
}

// "全部" (all), a range's open ends "(起)" and "(止)", and a long list's
// " 等 N 项" (and N in all).
std::string EnglishConditionValue(std::string value) {
  // The whole value "全部" is replaced alone; other values go through the replacements below.
  if (value == "全部") return "All";
  // Replaces every occurrence, not just the first, because a range can show several open ends.
  auto swap = [&value](const std::string& from, const std::string& to) {
    for (size_t at; (at = value.find(from)) != std::string::npos;) value.replace(at, from.size(), to);
  };
  swap("(起)", "(first)");
  swap("(止)", "(last)");
  // The marker " 等 " is five bytes in UTF-8 and " 项" is four, so the count lies between them: "L1,
  // L2 等 7 项" becomes "L1, L2 (7 in all)".
  const size_t more = value.rfind(" 等 ");
  if (more != std::string::npos && value.size() > more + 5 && value.compare(value.size() - 4, 4, " 项") == 0)
    value = value.substr(0, more) + " (" + value.substr(more + 5, value.size() - more - 9) + " in all)";
  return value;
}

// One accepted query key with the test its value must pass.
struct TKeySpec {
  const char* name;
  bool (*valid)(const std::string&);
};

// Accepts only ASCII letters and digits plus the characters in `extra`, and only within the length
// bounds; for example Word("a.b", 1, 5, ".") is true and Word("a/b", 1, 5, ".") is false.
bool Word(const std::string& v, size_t min, size_t max, const char* extra) {
  if (v.size() < min || v.size() > max) return false;
  for (char c : v)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          std::strchr(extra, c)))
      return false;
  return true;
}
// Free-text keys are limited only in length.
bool AnyText(const std::string& v) {
  return v.size() <= 128;
}
bool Id(const std::string& v) {
  return Word(v, 1, 32, "_");
}
bool Ext(const std::string& v) {
  return Word(v, 0, 32, "_");
}
bool Table(const std::string& v) {
  return Word(v, 1, 200, "_-.");
}
bool Culture(const std::string& v) {
  return v == "en" || v == "zh-CHS" || v == "zh-CHT";
}
bool PageBreak(const std::string& v) {
  return v == "'N'" || v == "'Y'" || v == "N" || v == "Y";
}
bool SendKey(const std::string& v) {
  // Either absent or exactly fourteen decimal digits.
  return v.empty() ||
         (v.size() == 14 && Word(v, 14, 14, "") && v.find_first_not_of("0123456789") == std::string::npos);
}
bool PageNo(const std::string& v) {
  // A positive page number of up to six digits with no leading zero, so "1" and "12" pass and "0"
  // or "01" fail.
  return !v.empty() && v.size() <= 6 && v.find_first_not_of("0123456789") == std::string::npos && v != "0" &&
         v[0] != '0';
}
// Only field names the report knows can be sorted on, so the constructor always finds a column
// index for a valid Sort.
bool SortField(const std::string& v) {
  for (const char* f : kReportFieldNames)
    if (v == f) return true;
  return false;
}
bool Direction(const std::string& v) {
  return v == "asc" || v == "desc";
}
bool Format(const std::string& v) {
  return v == "html" || v == "csv" || v == "pdf";
}
bool Token(const std::string& v) {
  return Word(v, 0, 200, ".");
}

// Every query key must appear here, and this order is also the order in which Link writes keys
// back into URLs.
const TKeySpec kKeys[] = {
    {"UserID", AnyText},  {"CompanyID", AnyText}, {"DbName", AnyText},  {"Culture", Culture},
    {"ReportID", Id},     {"ExtName", Ext},       {"MainTable", Table}, {"IsPageBreak", PageBreak},
    {"SendKey", SendKey}, {"Page", PageNo},       {"Sort", SortField},  {"Dir", Direction},
    {"Format", Format},   {"Token", Token}};
// Without these three no job folder or culture can be determined, so ReadKeys refuses the request.
const char* const kRequired[] = {"Culture", "ReportID", "MainTable"};

std::string Html(const std::string& s) {
  std::string out;
  AppendHtmlText(out, s);
  return out;
}

// Builds a short error page; 400 and 403 get their own heading, and any other status is titled as
// a missing report. The reason is HTML-escaped because it may quote request values.
TSiteAnswer Problem(int status, const std::string& why) {
  TSiteAnswer a;
  a.status = status;
  a.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::to_string(status) +
           "</title></head><body><h1>" +
           (status == 400   ? "Bad request"
            : status == 403 ? "Forbidden"
                            : "Report not found") +
           "</h1><p>" + Html(why) + "</p></body></html>\n";
  return a;
}

// Simplified to traditional Chinese, one converter for the process, in the
// traditional form the desktop shows.
std::string ToTraditional(const std::string& utf8) {
  // The converter is opened once per process, and calls on the shared handle are serialized by
  // `lock`.
  static std::once_flag once;
  // opencc_open's failure value is (opencc_t)-1.
  static const opencc_t kFailed = reinterpret_cast<opencc_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  static opencc_t od = kFailed;
  static std::mutex lock;
  std::call_once(once, [] { od = opencc_open(kTraditionalConfig); });
  // If the converter could not be opened, or the text is empty, the text is shown as it is.
  if (od == kFailed || utf8.empty()) return utf8;
  std::lock_guard<std::mutex> hold(lock);
  char* out = opencc_convert_utf8(od, utf8.data(), utf8.size());
  // A failed conversion also falls back to the original text, so a page never loses its words.
  if (!out) return utf8;
  std::string s = out;
  opencc_convert_utf8_free(out);
  return s;
}

// The job folder the main table name stands for: it is the program id, the
// job number J, J's first eight characters followed by "0001", and the
// extension name.
std::string JobOf(const std::string& mainTable, const std::string& reportId, const std::string& ext) {
  // MainTable must start with the report id and end with the extension; otherwise no job is named
  // and the caller answers 400.
  if (mainTable.size() < reportId.size() + ext.size() ||
      mainTable.compare(0, reportId.size(), reportId) != 0 ||
      mainTable.compare(mainTable.size() - ext.size(), ext.size(), ext) != 0)
    return "";
  const std::string rest = mainTable.substr(reportId.size(), mainTable.size() - reportId.size() - ext.size());
  // fits(n) asks whether everything after the first n characters equals the first min(n, 8) of
  // them followed by "0001".
  auto fits = [&](size_t n) {
    return n <= rest.size() && rest.substr(n) == rest.substr(0, std::min<size_t>(n, 8)) + "0001";
  };
  std::string job;
  // A job of eight or more characters leaves a twelve-character tail, so rest has at least 20
  // characters; "ABCDEFGHIJ" gives rest "ABCDEFGHIJABCDEFGH0001" (22), and fits(10) holds.
  if (rest.size() >= 20 && fits(rest.size() - 12))
    job = rest.substr(0, rest.size() - 12);
  else if (rest.size() >= 4 && (rest.size() - 4) % 2 == 0 && (rest.size() - 4) / 2 < 8 &&
           fits((rest.size() - 4) / 2))
    job = rest.substr(0, (rest.size() - 4) / 2);
  // A shorter job k repeats whole, so rest is 2k+4 long: "J01" gives "J01J010001" (10) and k = 3.
  // Restricting the job to letters, digits and "_-." and refusing a leading dot keeps it to one
  // plain folder name under the report folder.
  if (job.empty() || job[0] == '.' || !Word(job, 1, 64, "_-.")) return "";
  return job;
}

struct TRowRef {
  const TItemGroup* group;
  const TLotRow* lot;
};

// Returns a key whose plain string order matches the field's value order, so one comparison serves
// every column.
std::string SortKey(const TRowRef& r, int field) {
  char buf[64];
  switch (field) {
    case rfQuantity:
      // Shifting by 1e12 makes the quantity non-negative, and the zero padding to 20 characters
      // makes it compare by digits: 5 becomes "1000000000005.000000".
      std::snprintf(buf, sizeof buf, "%020.6f", r.lot->quantity + 1e12);
      return buf;
    case rfOverdue:
      // Same idea for days overdue: -3 becomes "000000999997", which sorts before 4 as
      // "000001000004".
      std::snprintf(buf, sizeof buf, "%012d", r.lot->overdue + 1000000);
      return buf;
    case rfReceipt:
      return r.lot->receipt;
    case rfLastMaint:
      return r.lot->lastMaint;
    case rfExpected:
      return r.lot->expected;
    // Any other field sorts by the text its cell shows, computed with an empty report data and a
    // column that carries only the field.
    default: {
      TReportData none;
      TLayoutColumn c;
      c.field = field;
      return ReportCellText(none, *r.group, *r.lot, c);
    }
  }
}

std::string CsvField(const std::string& s) {
  // Only fields containing a comma, quote, CR or LF are quoted, with inner quotes doubled, so He
  // said "hi" becomes "He said ""hi""".
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

using TKeys = std::map<std::string, std::string>;

// The request's keys into `keys`; a problem answer for an unknown, doubled,
// invalid or missing one.
std::optional<TSiteAnswer> ReadKeys(const TSiteQuery& query, TKeys& keys) {
  // The key table is searched linearly for each query key; an unknown key, a second occurrence or
  // a failed check stops at the first offence.
  for (const auto& [key, value] : query) {
    const TKeySpec* spec = nullptr;
    for (const TKeySpec& k : kKeys)
      if (key == k.name) spec = &k;
    if (!spec) return Problem(400, "Unknown key \"" + key + "\".");
    if (keys.count(key)) return Problem(400, "The key \"" + key + "\" is given twice.");
    if (!spec->valid(value)) return Problem(400, "The value of \"" + key + "\" is not valid.");
    keys[key] = value;
  }
  for (const char* r : kRequired)
    if (!keys.count(r)) return Problem(400, std::string("The key \"") + r + "\" is missing.");
  return std::nullopt;
}

// The whole of a file (false when it cannot be opened).
bool ReadWhole(const std::string& path, std::string& bytes) {
  // Read in binary mode so a PDF comes back byte for byte.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  bytes = text.str();
  return true;
}

// The report's page or its rows as CSV, in the language the request asks
// and sorted as it asks.
class TReportView {
 public:
  // Holds a reference to the caller's key map, so the map must outlive the view.
  TReportView(TKeys& keys, TReportData data, TReportLayout layout)
      : keys_(keys), data_(std::move(data)), layout_(std::move(layout)) {
    culture_ = keys_["Culture"];
    en_ = culture_ == "en";
    // The row references point into the member data_, which therefore must not change after this
    // loop.
    for (const TItemGroup& g : data_.groups)
      for (const TLotRow& l : g.lots) rows_.push_back({&g, &l});
    descending_ = keys_["Dir"] == "desc";
    if (keys_.count("Sort")) {
      for (int f = 0; f < kReportColumnCount; ++f)
        if (keys_["Sort"] == kReportFieldNames[f]) sortField_ = f;
      // A stable sort keeps the report's own order among rows with equal keys; descending swaps
      // the operands instead of reversing, so ties still keep that order.
      std::stable_sort(rows_.begin(), rows_.end(), [&](const TRowRef& a, const TRowRef& b) {
        return descending_ ? SortKey(b, sortField_) < SortKey(a, sortField_)
                           : SortKey(a, sortField_) < SortKey(b, sortField_);
      });
    }
    // Rounds up and keeps at least one page, so an empty report still shows "page 1 of 1"; with
    // 2N+1 rows of N per page there are 3 pages.
    pages_ = std::max<int>(1, int((rows_.size() + kSiteRowsPerPage - 1) / kSiteRowsPerPage));
    // A page beyond the last is shown as the last page; PageNo already ensures a present Page is
    // at least 1.
    page_ = std::min(pages_, keys_.count("Page") ? std::atoi(keys_["Page"].c_str()) : 1);
  }

  TSiteAnswer Csv(const std::string& mainTable) const {
    TSiteAnswer a;
    a.contentType = "text/csv; charset=utf-8";
    a.fileName = mainTable + ".csv";
    // Starts the body with the UTF-8 byte order mark. Unlike the HTML page, the CSV holds every
    // sorted row, not one page.
    a.body = "\xEF\xBB\xBF";
    for (size_t i = 0; i < layout_.columns.size(); ++i)
      a.body += (i ? "," : "") + CsvField(Caption(layout_.columns[i]));
    a.body += "\r\n";
    for (const TRowRef& r : rows_) {
      for (size_t i = 0; i < layout_.columns.size(); ++i)
        a.body += (i ? "," : "") + CsvField(Tr(ReportCellText(data_, *r.group, *r.lot, layout_.columns[i])));
      a.body += "\r\n";
    }
    return a;
  }

  TSiteAnswer Page() const {
    std::string out = Head();
    out += Pager("pagertop") + "<div class=\"scroll\">\n<table id=\"report\">";
    AppendTable(out);
    out += "</tbody>\n</table>\n</div>\n" + Pager("pagerbottom");
    for (const TTextBlock* b : {&data_.signIn, &data_.footer}) {
      if (b->Empty()) continue;
      out += std::string("<div class=\"") + (b == &data_.signIn ? "signin" : "footer") + "\">";
      for (const std::string& line : b->lines) out += "<span>" + Html(Tr(line)) + "</span>";
      out += "</div>\n";
    }
    out += "</body>\n</html>\n";
    TSiteAnswer a;
    a.body = std::move(out);
    return a;
  }

 private:
  // Only zh-CHT converts; en and zh-CHS show the stored simplified text untouched.
  std::string Tr(const std::string& s) const { return culture_ == "zh-CHT" ? ToTraditional(s) : s; }
  std::string Caption(const TLayoutColumn& c) const {
    // English uses the fixed caption by field number; the layout's own caption is used for
    // Chinese.
    return en_ ? std::string(kEnglishCaptions[c.field]) : Tr(c.caption);
  }

  // The links keep the report's keys and change only their own.
  std::string Link(const TKeys& change) const {
    std::string q;
    for (const TKeySpec& k : kKeys) {
      auto c = change.find(k.name);
      std::string v;
      if (c != change.end())
        v = c->second;
      else if (keys_.count(k.name))
        v = keys_.at(k.name);
      else
        continue;
      // Passing an empty value in `change` drops that key, so {"Page", ""} sends a download or a
      // new sort back to page 1.
      if (v.empty() && c != change.end()) continue;
      q += (q.empty() ? "?" : "&") + std::string(k.name) + "=" + UrlEncode(v);
    }
    return Html("ReportView.aspx" + q);
  }

  // Paging: first, previous, "page n of m", next, last; above and below the table.
  std::string Pager(const char* id) const {
    std::string nav = std::string("<p class=\"nav pager\" id=\"") + id + "\">";
    auto step = [&](int to, const std::string& text, const char* rel) {
      // An out-of-range or current-page target is written as a dimmed span instead of a link, so
      // page 1 has no live First or Previous.
      if (to < 1 || to > pages_ || to == page_) {
        nav += "<span class=\"off\">" + text + "</span>";
      } else {
        nav += std::string("<a rel=\"") + rel + "\" href=\"" + Link({{"Page", std::to_string(to)}}) + "\">" +
               text + "</a>";
      }
    };
    step(1, en_ ? "&laquo; First" : Tr("&laquo; 首页"), "first");
    step(page_ - 1, en_ ? "&lsaquo; Previous" : Tr("&lsaquo; 上一页"), "prev");
    nav += "<span class=\"pageno\">" +
           (en_ ? "Page " + std::to_string(page_) + " of " + std::to_string(pages_)
                : Tr("第 " + std::to_string(page_) + " 页 / 共 " + std::to_string(pages_) + " 页")) +
           "</span>";
    step(page_ + 1, en_ ? "Next &rsaquo;" : Tr("下一页 &rsaquo;"), "next");
    step(pages_, en_ ? "Last &raquo;" : Tr("末页 &raquo;"), "last");
    // With N rows per page, page 2 of 2N+1 rows shows rows N+1 to 2N, and an empty report shows
    // 0-0 of 0.
    const size_t shownFrom = rows_.empty() ? 0 : size_t(page_ - 1) * kSiteRowsPerPage + 1;
    const size_t shownTo = std::min(rows_.size(), size_t(page_) * kSiteRowsPerPage);
    nav += "<span class=\"count\">" +
           (en_ ? "Rows " + std::to_string(shownFrom) + "-" + std::to_string(shownTo) + " of " +
                      std::to_string(rows_.size())
                : Tr("第 " + std::to_string(shownFrom) + "-" + std::to_string(shownTo) + " 笔, 共 " +
                     std::to_string(rows_.size()) + " 笔")) +
           "</span></p>\n";
    return nav;
  }

  // The page up to the table: head, titles, conditions, downloads.
  std::string Head() const {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"" +
        std::string(en_                    ? "en"
                    : culture_ == "zh-CHT" ? "zh-Hant"
                                           : "zh-Hans") +
        "\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
        "content=\"width=device-width\">\n<title>" +
        Html(Tr(data_.company + " - " + data_.program)) + "</title>\n<style>" + kReportPageStyle +
        "th a{color:inherit;text-decoration:none;display:block}th a:hover{text-decoration:underline}"
        "th.sorted{background:#d3dbe5}tbody tr:nth-child(even) td{background:#f6f8fa}"
        "tbody tr:hover td{background:#fdf6d8}"
        ".nav{margin:8px 0;color:#555}.nav a,.nav span{margin-right:1.2em}"
        ".nav a{color:#1a4f8b;text-decoration:none}.nav a:hover{text-decoration:underline}"
        ".nav .off{color:#aaa}.nav .pageno{color:#222;font-weight:bold}.nav .count{float:right;margin:0}"
        ".downloads a{border:1px solid #9aa3ad;border-radius:3px;padding:2px 10px;background:#f3f5f7}"
        "</style>\n</head>\n<body>\n<h1>" +
        Html(Tr(data_.company)) + "</h1>\n<h2>" + Html(Tr(data_.program)) +
        "</h2>\n<p class=\"meta\"><span>" + (en_ ? "Print date: " : Tr("打印日期: ")) +
        Html(data_.Date(data_.printDate)) + "</span><span>" + (en_ ? "Job: " : Tr("作业编号: ")) +
        Html(data_.jobNo) + "</span></p>\n<p class=\"cond\">";
    // English pages translate known captions and values through the tables above; Chinese pages
    // only convert the script.
    for (const auto& c : data_.conditions)
      out += "<span>" + Html(en_ ? EnglishConditionCaption(c.first) : Tr(c.first)) + ": " +
             Html(en_ ? EnglishConditionValue(c.second) : Tr(c.second)) + "</span>";
    // The download links keep the current sort but drop Page, because the CSV and the PDF cover
    // the whole report.
    out += "</p>\n<p class=\"nav downloads\"><a id=\"pdf\" href=\"" +
           Link({{"Format", "pdf"}, {"Page", ""}}) + "\">" + (en_ ? "Download PDF" : Tr("下载 PDF")) +
           "</a><a id=\"csv\" href=\"" + Link({{"Format", "csv"}, {"Page", ""}}) + "\">" +
           (en_ ? "Download CSV" : Tr("下载 CSV")) + "</a></p>\n";
    return out;
  }

  // The columns, the heads (each a link that sorts by it) and this page's rows.
  void AppendTable(std::string& out) const {
    AppendReportColumns(out, layout_);
    out += "\n<thead><tr>";
    for (const TLayoutColumn& c : layout_.columns) {
      const std::string field = kReportFieldNames[c.field];
      const bool sorted = sortField_ == c.field;
      // Clicking the column already sorted ascending asks for descending; any other click,
      // including on a descending column, asks for ascending.
      out += std::string(sorted ? "<th class=\"sorted\">" : "<th>") + "<a href=\"" +
             Link({{"Sort", field}, {"Dir", sorted && !descending_ ? "desc" : "asc"}, {"Page", ""}}) + "\">" +
             Html(Caption(c)) + (sorted ? (descending_ ? " &#9660;" : " &#9650;") : "") + "</a></th>";
    }
    out += "</tr></thead>\n<tbody>\n";
    // An empty report gets one row spanning every column, so the table keeps its shape.
    if (rows_.empty())
      out +=
          "<tr><td class=\"none\" colspan=\"" + std::to_string(layout_.columns.size()) + "\">" +
          (en_ ? std::string("No drugs due for maintenance match the conditions.") : Html(Tr(kNoRowsText))) +
          "</td></tr>\n";
    // Only this page's slice of the sorted rows is written.
    const size_t first = size_t(page_ - 1) * kSiteRowsPerPage;
    for (size_t i = first; i < rows_.size() && i < first + kSiteRowsPerPage; ++i) {
      out += "<tr>";
      for (const TLayoutColumn& c : layout_.columns)
        out += std::string("<td class=\"") + c.align + "\">" +
               Html(Tr(ReportCellText(data_, *rows_[i].group, *rows_[i].lot, c))) + "</td>";
      out += "</tr>\n";
    }
  }

  TKeys& keys_;
  TReportData data_;
  TReportLayout layout_;
  std::string culture_;
  bool en_ = false, descending_ = false;
  std::vector<TRowRef> rows_;
  // sortField_ stays -1 when the request has no Sort, so no heading is marked as sorted.
  int sortField_ = -1, pages_ = 1, page_ = 1;
};

}  // namespace

TSiteAnswer AnswerReportView(const TSiteQuery& query, const std::string& reportDir,
                             const TSiteTokenCheck& check) {
  TKeys keys;
  if (std::optional<TSiteAnswer> problem = ReadKeys(query, keys)) return *problem;
  const std::string reportId = keys["ReportID"], ext = keys["ExtName"];
  const std::string mainTable = keys["MainTable"];
  // The job comes only from MainTable, so the token is checked against the folder that will
  // actually be read.
  const std::string job = JobOf(mainTable, reportId, ext);
  if (job.empty())
    return Problem(400, "MainTable \"" + mainTable + "\" names no job of report " + reportId + ".");
  // Only the job's user, with the job server's token for it, sees the report.
  if (const std::string why = check(keys["Token"], keys["UserID"], job); !why.empty())
    return Problem(403, "This report address does not open the report: " + why + ".");

  // Adds a slash only when reportDir lacks one, so "r" and "r/" both give "r/J01/".
  const std::string folder =
      reportDir + (reportDir.empty() || reportDir.back() == '/' ? "" : "/") + job + "/";
  std::string text;
  if (!ReadWhole(folder + kReportDataName, text))
    return Problem(404, "There are no report data for " + mainTable + ".");
  TReportData data;
  std::string storedTable;
  try {
    data = ReportDataFromJson(text, &storedTable);
  } catch (const std::exception& e) {
    return Problem(404, std::string("The report data of ") + mainTable + " cannot be read: " + e.what());
  }
  // The data file records its own main table; a different one means this address does not name
  // these data, so the request is answered as not found.
  if (storedTable != mainTable) return Problem(404, "There are no report data for " + mainTable + ".");

  const std::string format = keys.count("Format") ? keys["Format"] : "html";
  // The PDF is served from its stored file without loading a layout, and ignores the sort and page
  // keys.
  if (format == "pdf") {
    TSiteAnswer a;
    if (!ReadWhole(folder + reportId + ".pdf", a.body))
      return Problem(404, "The report " + mainTable + " has no PDF.");
    a.contentType = "application/pdf";
    a.fileName = mainTable + ".pdf";
    return a;
  }

  TReportLayout layout;
  try {
    layout = LoadReportLayout(reportId);
  } catch (const std::exception&) {
    layout = DefaultReportLayout();  // a layout being edited does not take the page down
  }
  // The layout is applied before the view is built, so the view only renders what
  // ApplyReportLayout left.
  ApplyReportLayout(data, layout);
  const TReportView view(keys, std::move(data), std::move(layout));
  return format == "csv" ? view.Csv(mainTable) : view.Page();
}

TSiteAnswer AnswerSite(const std::string& path, const TSiteQuery& query, const std::string& reportDir,
                       const TSiteTokenCheck& check) {
  // Any other path is a plain 404 page, without the report error wording.
  if (path == "/Server/ReportView.aspx") return AnswerReportView(query, reportDir, check);
  TSiteAnswer a;
  a.status = 404;
  a.body = "<!DOCTYPE html><html><body><h1>Not found</h1></body></html>\n";
  return a;
}

}  // namespace qz
