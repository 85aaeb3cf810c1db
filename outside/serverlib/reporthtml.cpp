/*
 * Builds the report page as one HTML string appended to the caller's out: the company and program
 * titles, the print date and job number, the conditions, a table whose columns come from a
 * TReportLayout, subtotal and total rows, then the sign-in and footer blocks. Each data text
 * passes through AppendHtmlText before it is written. ReportCellText, from the layout code, turns
 * a lot row into the text of each column. Without a layout, WriteReportHtml uses
 * DefaultReportLayout.
 */
#include "serverlib/reporthtml.h"

#include <algorithm>
#include <cstdio>

#include "serverlib/reportlayout.h"

namespace qz {

// Indexed by field number: DefaultReportLayout gives column f the caption at index f, so this
// order must stay the same as kReportFieldNames in the layout code.
const char* const kReportColumns[kReportColumnCount] = {"品号",       "品名",       "规格",    "单位",
                                                        "批号",       "数量",       "仓库",    "进货日期",
                                                        "上次养护日", "预计养护日", "逾期天数"};
const char kNoRowsText[] = "没有符合条件的养护药品资料";

// Copies each run of ordinary bytes in one append and flushes it only when one of the five
// characters needs replacing; from marks where the pending run starts. For example, "a<b" becomes
// "a", "&lt;", "b". UTF-8 lead and continuation bytes are never ASCII, so multibyte text passes
// through unchanged.
void AppendHtmlText(std::string& out, const std::string& s) {
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* rep = nullptr;
    switch (s[i]) {
      case '&':
        rep = "&amp;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '"':
        rep = "&quot;";
        break;
      case '\'':
        rep = "&#39;";
        break;
      default:
        // Ordinary bytes skip the flush below and stay in the pending run.
        continue;
    }
    out.append(s, from, i - from);
    out += rep;
    from = i + 1;
  }
  // Writes the tail after the last replaced character, which is the whole string when nothing
  // needed replacing.
  out.append(s, from, std::string::npos);
}

namespace {

void Escaped(std::string& out, const std::string& s) {
  AppendHtmlText(out, s);
}

// Any align other than 'R' or 'C' gets no class and relies on the default left alignment. The
// attributes are appended as given, without escaping, so callers pass ready-made markup such as a
// rowspan.
void Cell(std::string& out, char align, const std::string& text, const std::string& attributes = {}) {
  out += "<td";
  if (align == 'R' || align == 'C') {
    out += " class=\"";
    out += align;
    out += '"';
  }
  out += attributes;
  out += '>';
  Escaped(out, text);
  out += "</td>";
}

// An empty block writes nothing. Each line gets its own span: the style sheet sets sign-in spans
// to a third of the width, side by side, and footer spans to one per row.
void Block(std::string& out, const char* cls, const TTextBlock& b) {
  if (b.Empty()) return;
  out += "<div class=\"";
  out += cls;
  out += "\">";
  for (const std::string& line : b.lines) {
    out += "<span>";
    Escaped(out, line);
    out += "</span>";
  }
  out += "</div>\n";
}

// A subtotal or total line: its label in the first column, the counts and
// the quantity under the columns they belong to (where the layout has them).
void SumRow(std::string& out, const char* cls, const TReportLayout& layout, const std::string& label,
            const std::string& items, const std::string& lots, double quantity) {
  out += "<tr class=\"";
  out += cls;
  out += "\">";
  // The counts go under the name and lot columns and the quantity under the quantity column. If
  // the layout lacks one of those columns, that value is not shown.
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    const TLayoutColumn& c = layout.columns[i];
    std::string text = c.field == rfName       ? items
                       : c.field == rfLot      ? lots
                       : c.field == rfQuantity ? FormatReportNumber(quantity, c.format)
                                               : std::string();
    // The label always goes in the first column, ahead of whatever that column would hold; with
    // name first, the total reads "合计 3 品".
    if (i == 0) text = text.empty() ? label : label + " " + text;
    Cell(out, c.align, text);
  }
  out += "</tr>\n";
}

}  // namespace

// The class names R, C, sub, total, none, signin, footer and scroll are the ones this file writes.
// Making thead a table-header-group is what repeats the column headers on each printed sheet.
const char kReportPageStyle[] =
    "body{font-family:\"DejaVu Sans\",\"AR PL UMing CN\",\"宋体\",sans-serif;font-size:10pt;color:#222;"
    "margin:16px 20px}"
    "h1{font-size:16pt;text-align:center;margin:0}"
    "h2{font-size:12.5pt;font-weight:normal;text-align:center;margin:4px 0 10px;letter-spacing:.1em}"
    ".meta,.cond{margin:3px 0}.meta span,.cond span{margin-right:2em}"
    ".scroll{overflow-x:auto}"
    "table{border-collapse:collapse;width:100%;margin-top:6px;font-variant-numeric:tabular-nums}"
    "th,td{border:1px solid #9aa3ad;padding:3px 6px;white-space:nowrap}"
    "th{background:#e3e8ee;font-weight:bold;text-align:center}thead{display:table-header-group}"
    "td.R{text-align:right}td.C{text-align:center}"
    "tr.sub td{background:#f3f5f7;font-weight:bold}tr.total td{background:#e3e8ee;font-weight:bold}"
    "td.none{text-align:center;padding:24px}"
    ".signin,.footer{margin-top:12px;white-space:pre-wrap}.signin span{display:inline-block;width:32%}"
    ".footer span{display:block}"
    "@media print{body{margin:0}.nav{display:none}.scroll{overflow:visible}}";

// Each column's width is its share of the sum of the layout's widths. For example, widths 62 and
// 154 give 28.7% and 71.3%. With a zero total, every column gets 0.0%.
void AppendReportColumns(std::string& out, const TReportLayout& layout) {
  double total = 0;
  for (const TLayoutColumn& c : layout.columns) total += c.width;
  out += "<colgroup>";
  for (const TLayoutColumn& c : layout.columns) {
    char width[32];
    std::snprintf(width, sizeof width, "%.1f%%", total > 0 ? 100.0 * c.width / total : 0.0);
    out += "<col style=\"width:";
    out += width;
    out += "\">";
  }
  out += "</colgroup>";
}

void WriteReportHtml(const TReportData& d, std::string& out) {
  WriteReportHtml(d, DefaultReportLayout(), out);
}

void WriteReportHtml(const TReportData& d, const TReportLayout& layout, std::string& out) {
  // A capacity estimate only: about 1 KB for the header plus 300 bytes per lot row.
  out.reserve(out.size() + 1024 + d.rows * 300);
  out += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  Escaped(out, d.company);
  out += " - ";
  Escaped(out, d.program);
  out += "</title>\n<style>";
  out += kReportPageStyle;
  // The sheet a browser prints on, as the PDF's.
  out += "@page{size:" + layout.pageSize + (layout.landscape ? " landscape" : " portrait") + ";margin:12mm}";
  out += "</style>\n</head>\n<body>\n<h1>";
  Escaped(out, d.company);
  out += "</h1>\n<h2>";
  Escaped(out, d.program);
  out += "</h2>\n<p class=\"meta\"><span>打印日期: ";
  Escaped(out, d.Date(d.printDate));
  out += "</span>";
  if (!d.jobNo.empty()) {
    out += "<span>作业编号: ";
    Escaped(out, d.jobNo);
    out += "</span>";
  }
  out += "</p>\n<p class=\"cond\">";
  for (const auto& c : d.conditions) {
    out += "<span>";
    Escaped(out, c.first);
    out += ": ";
    Escaped(out, c.second);
    out += "</span>";
  }
  out += "</p>\n<div class=\"scroll\">\n<table>";
  AppendReportColumns(out, layout);
  out += "\n<thead><tr>";
  for (const TLayoutColumn& c : layout.columns) {
    out += "<th>";
    Escaped(out, c.caption);
    out += "</th>";
  }
  out += "</tr></thead>\n<tbody>\n";
  // With no groups, one cell spans every column. The colspan is kept at 1 or more so it stays
  // valid even for a layout with no columns.
  if (d.groups.empty()) {
    out += "<tr><td class=\"none\" colspan=\"" + std::to_string(std::max<size_t>(1, layout.columns.size())) +
           "\">";
    out += kNoRowsText;
    out += "</td></tr>\n";
  }
  for (const TItemGroup& g : d.groups) {
    // Grouped: the item's columns span its lots, wherever the layout puts them.
    const std::string span = " rowspan=\"" + std::to_string(g.lots.size()) + "\"";
    for (size_t l = 0; l < g.lots.size(); ++l) {
      out += "<tr>";
      for (const TLayoutColumn& c : layout.columns) {
        // Relies on the field order: item, name, spec and unit are the fields up to rfUnit, and
        // they belong to the item rather than to the lot.
        const bool itemColumn = c.field <= rfUnit;
        // When grouped, the item cells are written only on the group's first lot row. They get a
        // rowspan over the group's lots when there is more than one lot.
        if (layout.grouped && itemColumn && l > 0) continue;
        Cell(out, c.align, ReportCellText(d, g, g.lots[l], c),
             layout.grouped && itemColumn && g.lots.size() > 1 ? span : std::string());
      }
      out += "</tr>\n";
    }
    // The subtotal passes no item count, so the name column stays empty and the first column shows
    // "小计" plus its own text.
    if (layout.grouped)
      SumRow(out, "sub", layout, "小计", {}, std::to_string(g.lots.size()) + " 批", g.quantity);
  }
  // The total counts groups as items and d.rows as lots. It is left out when there are no rows,
  // where the empty-table message stands instead.
  if (!d.groups.empty())
    SumRow(out, "total", layout, "合计", std::to_string(d.groups.size()) + " 品",
           std::to_string(d.rows) + " 批", d.quantity);
  out += "</tbody>\n</table>\n</div>\n";
  Block(out, "signin", d.signIn);
  Block(out, "footer", d.footer);
  out += "</body>\n</html>\n";
}

}  // namespace qz
