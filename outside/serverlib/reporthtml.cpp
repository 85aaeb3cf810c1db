#include "serverlib/reporthtml.h"

namespace qz {

const char* const kReportColumns[kReportColumnCount] = {"品号",       "品名",       "规格",    "单位",
                                                        "批号",       "数量",       "仓库",    "进货日期",
                                                        "上次养护日", "预计养护日", "逾期天数"};
const char kNoRowsText[] = "没有符合条件的养护药品资料";

void AppendHtmlText(std::string& out, const std::string& s) {
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* rep = nullptr;
    switch (s[i]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      case '\'': rep = "&#39;"; break;
      default: continue;
    }
    out.append(s, from, i - from);
    out += rep;
    from = i + 1;
  }
  out.append(s, from, std::string::npos);
}

namespace {

void Escaped(std::string& out, const std::string& s) { AppendHtmlText(out, s); }

void Cell(std::string& out, const char* cls, const std::string& text) {
  out += cls ? "<td class=\"" : "<td";
  if (cls) {
    out += cls;
    out += '"';
  }
  out += '>';
  Escaped(out, text);
  out += "</td>";
}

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

const char kStyle[] =
    "body{font-family:\"AR PL UMing CN\",\"宋体\",serif;font-size:10pt;margin:16px}"
    "h1{font-size:16pt;text-align:center;margin:0}"
    "h2{font-size:13pt;text-align:center;margin:4px 0}"
    ".meta,.cond{margin:2px 0}.meta span{margin-right:2em}.cond span{margin-right:2em}"
    "table{border-collapse:collapse;width:100%;margin-top:6px}"
    "th,td{border:1px solid #666;padding:2px 4px;white-space:nowrap}"
    "th{background:#eee}thead{display:table-header-group}"
    "td.n{text-align:right}tr.sub td{background:#f6f6f6;font-weight:bold}"
    "tr.total td{background:#e8e8e8;font-weight:bold}td.none{text-align:center;padding:24px}"
    ".signin,.footer{margin-top:10px}.signin span{display:inline-block;width:32%}"
    ".footer span{display:block}";

}  // namespace

void WriteReportHtml(const TReportData& d, std::string& out) {
  out.reserve(out.size() + 512 + d.rows * 260);
  out += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  Escaped(out, d.company);
  out += " - ";
  Escaped(out, d.program);
  out += "</title>\n<style>";
  out += kStyle;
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
  out += "</p>\n<table>\n<thead><tr>";
  for (const char* col : kReportColumns) {
    out += "<th>";
    out += col;
    out += "</th>";
  }
  out += "</tr></thead>\n<tbody>\n";
  if (d.groups.empty()) {
    out += "<tr><td class=\"none\" colspan=\"11\">";
    out += kNoRowsText;
    out += "</td></tr>\n";
  }
  for (const TItemGroup& g : d.groups) {
    bool first = true;
    for (const TLotRow& r : g.lots) {
      out += "<tr>";
      if (first) {
        const std::string span = std::to_string(g.lots.size());
        for (const std::string* t : {&g.item, &g.name, &g.spec, &g.unit}) {
          out += "<td rowspan=\"" + span + "\">";
          Escaped(out, *t);
          out += "</td>";
        }
        first = false;
      }
      Cell(out, nullptr, r.lot);
      Cell(out, "n", FormatQuantity(r.quantity));
      Cell(out, nullptr, r.warehouse);
      Cell(out, nullptr, d.Date(r.receipt));
      Cell(out, nullptr, d.Date(r.lastMaint));
      Cell(out, nullptr, d.Date(r.expected));
      Cell(out, "n", std::to_string(r.overdue));
      out += "</tr>\n";
    }
    out += "<tr class=\"sub\"><td colspan=\"4\">小计 ";
    Escaped(out, g.item);
    out += "</td><td>" + std::to_string(g.lots.size()) + " 批</td>";
    Cell(out, "n", FormatQuantity(g.quantity));
    out += "<td colspan=\"5\"></td></tr>\n";
  }
  if (!d.groups.empty()) {
    out += "<tr class=\"total\"><td colspan=\"4\">合计 " + std::to_string(d.groups.size()) + " 品</td><td>" +
           std::to_string(d.rows) + " 批</td>";
    Cell(out, "n", FormatQuantity(d.quantity));
    out += "<td colspan=\"5\"></td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  Block(out, "signin", d.signIn);
  Block(out, "footer", d.footer);
  out += "</body>\n</html>\n";
}

}  // namespace qz
