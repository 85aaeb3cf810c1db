// The report's data path and outputs over the sample company database: the
// conditions as the run array encodes them, grouping, dates in each date
// type, the HTML page and the PDF's pages, footer and sign-in blocks.
#include "serverlib/reportdata.h"

#include <regex>

#include "outside/serverlib/report_fixture.h"
#include "serverlib/reporthtml.h"
#include "serverlib/reportlayout.h"
#include "serverlib/reportpdf.h"

namespace qz::test {
namespace {

class ReportDataTest : public ReportFixture {
 protected:
  TReportData Load(const TOptions& o) { return LoadReportData(db_, ReadRunArray(ReportRun("J", 1, o))); }
  // "item/lot" of every row, in report order.
  static std::vector<std::string> Lots(const TReportData& d) {
    std::vector<std::string> out;
    for (const TItemGroup& g : d.groups)
      for (const TLotRow& r : g.lots) out.push_back(g.item + "/" + r.lot);
    return out;
  }
  std::vector<std::string> Expected(const std::string& where) {
    std::vector<std::string> out;
    const std::string all = Scalar(
        "SELECT group_concat(k, ' ') FROM (SELECT ME001 || '/' || ME002 AS k FROM INVME "
        "WHERE ME009 = 'Y' AND " +
        where + " ORDER BY ME001, ME008, ME002)");
    std::stringstream s(all);
    for (std::string k; s >> k;) out.push_back(k);
    return out;
  }
};

TEST_F(ReportDataTest, SelectsTheLotsDueInTheRangeGroupedByItem) {
  TOptions o;
  o.items = Range("YP0001", "YP0010");
  const TReportData d = Load(o);
  const auto expected =
      Expected("ME008 BETWEEN '20260101' AND '20260630' AND ME001 BETWEEN 'YP0001' AND 'YP0010'");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Lots(d), expected);
  EXPECT_EQ(d.rows, expected.size());
  for (size_t i = 1; i < d.groups.size(); ++i)
    EXPECT_LT(d.groups[i - 1].item, d.groups[i].item) << "one group each";

  // YP0004 lot 25050802: expected 20260209, 24 days before the print date
  // 20260305; its item's columns and the lot's dates as stored.
  const TItemGroup* g = nullptr;
  for (const TItemGroup& x : d.groups)
    if (x.item == "YP0004") g = &x;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->name, U8(u8"对乙酰氨基酚片"));
  EXPECT_EQ(g->unit, U8(u8"盒"));
  ASSERT_EQ(g->lots.size(), 1u);
  EXPECT_EQ(g->lots[0].lot, "25050802");
  EXPECT_EQ(g->lots[0].overdue, 24);
  EXPECT_EQ(g->lots[0].receipt, "20250813");
  EXPECT_EQ(g->lots[0].lastMaint, "20251111");
  EXPECT_EQ(g->quantity, 120);
  EXPECT_EQ(d.company, U8(u8"青舟医药股份有限公司"));
  EXPECT_EQ(d.program, U8(u8"养护药品报表"));
}

TEST_F(ReportDataTest, ConditionsAsRangesListsAndUserChoice) {
  const struct {
    Variant items, lots, dates;
    std::string where;
  } cases[] = {
      {Range("", ""), Range("", ""), Range("", ""), "1"},
      {Range("YP0025", ""), Range("", ""), Range("", "20261231"),
       "ME001 >= 'YP0025' AND ME008 <= '20261231'"},
      {List({"YP0003", "YP0001"}), Range("", ""), Range("", ""), "ME001 IN ('YP0001', 'YP0003')"},
      {Range("", ""), List({"26010701", "25091902"}), Range("", ""), "ME002 IN ('26010701', '25091902')"},
      {List({}), Range("26000000", "26999999"), Range("20270101", ""),
       "ME002 LIKE '26%' AND ME008 >= '20270101'"},
      // A date range given backwards is read forwards.
      {Range("", ""), Range("", ""), Range("20260630", "20260101"),
       "ME008 BETWEEN '20260101' AND '20260630'"},
      {Variant::Null(), Variant(), Variant(), "1"},
  };
  for (const auto& c : cases) {
    TOptions o;
    o.items = c.items;
    o.lots = c.lots;
    o.dates = c.dates;
    EXPECT_EQ(Lots(Load(o)), Expected(c.where)) << c.where;
  }
}

TEST_F(ReportDataTest, ConditionTextsReachSqlOnlyAsBoundValues) {
  TOptions o;
  o.dates = Range("", "");
  o.items = List({"YP0001", "x' OR '1'='1", "%", "YP0002,YP0003", "\"]', '[\"YP0004", "YP0005' --"});
  EXPECT_EQ(Lots(Load(o)), Expected("ME001 = 'YP0001'"));

  o.items = Range("%", "%");
  EXPECT_TRUE(Load(o).groups.empty());
  o.items = Range("' OR 1=1 --", "");
  EXPECT_EQ(Lots(Load(o)), Expected("1")) << "every item sorts after a quote";
  o.items = Range("", "");
  o.lots = Range("26010701'; DROP TABLE INVME; --", "26010701");
  EXPECT_TRUE(Load(o).groups.empty());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM INVME"), "50");

  const TReportQuery q = BuildReportQuery(ReadRunArray(ReportRun("J", 1, o)));
  EXPECT_EQ(q.sql.find("26010701"), std::string::npos) << q.sql;
  EXPECT_EQ(q.values, (std::vector<std::string>{"26010701'; DROP TABLE INVME; --", "26010701"}));
}

TEST_F(ReportDataTest, DatesInEachDateType) {
  const struct {
    int type;
    const char* sep;
    const char* date;
    const char* shown;
  } cases[] = {
      {1, "/", "20260806", "2026/08/06"},
      {2, "/", "20260806", "08/06/2026"},
      {3, "-", "20260806", "06-08-2026"},
      {4, "/", "20030105", "92/01/05"},
      {5, "/", "20030105", "092/01/05"},
      {5, ".", "20260806", "115.08.06"},
      {1, "/", "", ""},
      {1, "/", "2026-8-6", "2026-8-6"},
      {9, "/", "20260806", "2026/08/06"},
      // Before the Republic's first year the year keeps its sign.
      {4, "/", "19050301", "-6/03/01"},
      {5, "/", "18000301", "-111/03/01"},
      {1, "/", "00010101", "0001/01/01"},
      {2, " 年 ", "20260806", "08 年 06 年 2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatReportDate(c.date, c.type, c.sep), c.shown) << c.type << c.date;

  // The run's date type reaches every date of the page.
  TOptions o;
  o.dateType = 5;
  o.items = List({"YP0004"});
  std::string html;
  WriteReportHtml(Load(o), html);
  EXPECT_NE(html.find("115/02/09"), std::string::npos);  // expected 20260209
  EXPECT_NE(html.find(U8(u8"打印日期: 115/03/05")), std::string::npos);
}

TEST_F(ReportDataTest, HtmlIsOneEscapedSelfContainedPage) {
  Exec("UPDATE INVMB SET MB002 = '<b>A&B</b>' WHERE MB001 = 'YP0001'");
  TOptions o;
  o.items = List({"YP0001"});
  o.dates = Range("", "");
  o.footerLines[0] = "<script>x</script>";
  std::string html;
  WriteReportHtml(Load(o), html);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;A&amp;B&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<link"), std::string::npos) << "nothing fetched from elsewhere";
  EXPECT_EQ(html.find("src="), std::string::npos);
  EXPECT_EQ(Count(html, "SIGN-B"), 1);
  EXPECT_NE(html.find(U8(u8"<tr class=\"sub\"><td>小计</td>")), std::string::npos);

  o.items = List({"NOSUCH"});
  html.clear();
  WriteReportHtml(Load(o), html);
  EXPECT_NE(html.find(U8(u8"没有符合条件的养护药品资料")), std::string::npos);
}

// One layout, the same texts: the subtotal's label and a footer line whose
// spaces set its words apart read in the web page as in the PDF.
TEST_F(ReportDataTest, TheWebPageSaysWhatThePdfSays) {
  TOptions o;
  o.items = List({"YP0001"});
  o.dates = Range("", "");
  const std::string spaced = U8(u8"制表:            审核:");
  TReportData d = Load(o);
  d.footer.lines[1] = spaced;  // as the request brings it, in UTF-8
  std::string html;
  WriteReportHtml(d, html);
  const std::string file = dir_ + "same.pdf";
  WriteReportPdf(d, DefaultReportLayout(), file);
  const std::string text = PdfText(file);
  if (text.empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  EXPECT_NE(text.find(U8(u8"小计")), std::string::npos);
  // The PDF sets the words apart by the width of the spaces (pdftotext
  // writes the gap as blanks of its own count).
  EXPECT_TRUE(std::regex_search(text, std::regex(U8(u8"制表: {4,}审核:")))) << text;
  EXPECT_EQ(text.find(U8(u8"小计 YP0001")), std::string::npos);
  EXPECT_NE(html.find(U8(u8"<tr class=\"sub\"><td>小计</td>")), std::string::npos) << "as the PDF's";
  EXPECT_EQ(html.find(U8(u8"小计 YP0001")), std::string::npos);
  // The footer keeps its spaces: written as they are, in a block that
  // does not collapse them.
  EXPECT_NE(html.find("<div class=\"footer\"><span>FOOTER-LINE-1</span><span>" + spaced + "</span>"),
            std::string::npos);
  EXPECT_NE(html.find(".signin,.footer{margin-top:12px;white-space:pre-wrap}"), std::string::npos);
}

// Every printable ASCII character reads back from the PDF as it was
// written, in a cell and in a block, alone and beside Chinese.
TEST_F(ReportDataTest, ThePdfsAsciiTextsReadBackAsWritten) {
  TOptions o;
  o.items = List({"YP0001"});
  o.dates = Range("", "");
  TReportData d = Load(o);
  std::string ascii;
  for (char c = '!'; c <= '~'; ++c) ascii += c;
  d.footer.lines[0] = ascii;
  d.footer.lines[1] = U8(u8"备注:") + ascii.substr(0, 40);
  ASSERT_FALSE(d.groups.empty());
  d.groups[0].lots[0].lot = "L(1)\\x-y_z";
  const std::string file = dir_ + "ascii.pdf";
  WriteReportPdf(d, DefaultReportLayout(), file);
  const std::string text = PdfText(file);
  if (text.empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  EXPECT_NE(text.find(ascii), std::string::npos) << text;
  EXPECT_NE(text.find(U8(u8"备注:") + ascii.substr(0, 40)), std::string::npos) << text;
  EXPECT_NE(text.find("L(1)\\x-y_z"), std::string::npos) << text;
}

TEST_F(ReportDataTest, PdfPagesRepeatTheHeadersAndPlaceTheBlocks) {
  TOptions o;
  o.dates = Range("", "");  // all 50 lots: three pages
  o.footerEveryPage = true;
  o.signInEveryPage = false;
  const TReportData d = Load(o);
  const std::string file = dir_ + "r.pdf";
  const int pages = WriteReportPdf(d, file);
  EXPECT_GE(pages, 3);
  EXPECT_EQ(CountReportPages(d), pages);
  const std::string text = PdfText(file);
  if (text.empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  EXPECT_EQ(Count(text, "FOOTER-LINE-1"), pages) << "the footer on every page";
  EXPECT_EQ(Count(text, "SIGN-B"), 1) << "the sign-in block once, at the end";
  EXPECT_EQ(Count(text, U8(u8"上次养护日")), pages) << "the column headers on every page";
  EXPECT_EQ(Count(text, U8(u8"青舟医药股份有限公司")), pages);
  for (int p = 1; p <= pages; ++p)
    EXPECT_EQ(Count(text, U8(u8"第 ") + std::to_string(p) + U8(u8" 页 / 共 ") + std::to_string(pages) +
                              U8(u8" 页")),
              1)
        << p;
  EXPECT_EQ(Count(text, U8(u8"合计")), 1);
  EXPECT_EQ(Count(text, U8(u8"30 品")), 1);
  EXPECT_LT(text.find("FOOTER-LINE-1"), text.find("SIGN-B"))
      << "page 1's footer comes before the last page's sign-in";

  // Swapped flags: the sign-in on each page, the footer once.
  o.footerEveryPage = false;
  o.signInEveryPage = true;
  WriteReportPdf(Load(o), file);
  const std::string swapped = PdfText(file);
  EXPECT_EQ(Count(swapped, "SIGN-B"), Count(swapped, U8(u8"上次养护日")));
  EXPECT_EQ(Count(swapped, "FOOTER-LINE-1"), 1);

  // No rows: one page that says so.
  o.items = List({"NOSUCH"});
  EXPECT_EQ(WriteReportPdf(Load(o), file), 1);
  EXPECT_EQ(Count(PdfText(file), U8(u8"没有符合条件的养护药品资料")), 1);

  EXPECT_THROW(WriteReportPdf(d, dir_ + "no/such/folder/r.pdf"), EReportError);
}

}  // namespace
}  // namespace qz::test
