// The report layout file: what it may say, the mistakes it is refused for,
// and a changed column caption, order or grouping in the next report.
#include "serverlib/reportlayout.h"

#include <fstream>

#include "outside/serverlib/report_fixture.h"
#include "serverlib/reportjson.h"
#include "serverlib/reportpdf.h"
#include "serverlib/svrcontroller.h"

namespace qz::test {
namespace {

class ReportLayoutTest : public ReportFixture {
 protected:
  // Turns a run into its error text: empty when Run returns normally, otherwise the message of the
  // exception it threw, so a test can check both success and where a run stopped.
  static std::string RunText(TKXVR24SController& lib, const Variant& params) {
    try {
      lib.Run(params);
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  // Reads the report's rows straight from the fixture's database for job "J" with output kind 1,
  // without going through the controller.
  TReportData Load(const TOptions& o) { return LoadReportData(db_, ReadRunArray(ReportRun("J", 1, o))); }
};

// The built-in layout written as text and parsed again must give back the same text and the full
// set of columns, so the text form loses nothing.
TEST_F(ReportLayoutTest, TheBuiltInLayoutReadsBackAsItself) {
  const TReportLayout built = DefaultReportLayout();
  const TReportLayout read = ParseReportLayout(ReportLayoutText(built));
  ASSERT_EQ(read.columns.size(), size_t(kReportColumnCount));
  EXPECT_EQ(ReportLayoutText(read), ReportLayoutText(built));
  // 842 by 595 points is A4 lying on its side, so the built-in layout is landscape A4.
  EXPECT_EQ(read.PageWidth(), 842);
  EXPECT_EQ(read.PageHeight(), 595);
}

// Each text must make ParseReportLayout throw EReportError whose message contains the expected
// part; a text that parses adds a failure. Lines count from 1, the section header included.
TEST_F(ReportLayoutTest, MistakesAreRefusedWithTheirLine) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"[Report]\nPageSize=B5\n", "line 2: page size \"B5\""},
      {"[Report]\nOrientation=Sideways\n", "line 2: orientation"},
      {"[Columns]\nprice=Price|40\n", "line 2: unknown field price"},
      {"[Columns]\nlot=A\nlot=B\n", "line 3: field lot is listed twice"},
      {"[Columns]\nlot=A|5\n", "width \"5\""},
      {"[Columns]\nlot=A|40|Justify\n", "alignment \"Justify\""},
      {"[Report]\nFooter=Top\n", "\"Top\" is not Request, EveryPage or End"},
      {"[Other]\n", "unknown section [Other]"},
      {"Title=x\n", "outside [Report] and [Columns]"},
  };
  for (const auto& c : cases) {
    try {
      ParseReportLayout(c.text);
      ADD_FAILURE() << c.text;
    } catch (const EReportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST_F(ReportLayoutTest, NumbersAndDatesInTheColumnFormat) {
  EXPECT_EQ(FormatReportNumber(1234.5, "#,##0.00"), "1,234.50");
  EXPECT_EQ(FormatReportNumber(1234567, "#,##0"), "1,234,567");
  EXPECT_EQ(FormatReportNumber(2.5, "0"), "2");  // rounds half to even, as printf does
  EXPECT_EQ(FormatReportNumber(2.25, "0.###"), "2.25");
  EXPECT_EQ(FormatReportNumber(-1234.5, "#,##0.0"), "-1,234.5");
  // The tie goes to the even last digit, 2, giving 0.12 rather than 0.13.
  EXPECT_EQ(FormatReportNumber(0.125, "0.00"), "0.12");  // the exact value is a tie
  EXPECT_EQ(FormatReportNumber(-1234567890123.0, "#,##0"), "-1,234,567,890,123");
  EXPECT_EQ(FormatReportNumber(1e300, "0").size(), 301u);  // every digit, none cut
  // Whole quantities without decimals, others with up to 3; one that rounds
  // to a whole number at 3 decimals shows no point.
  const struct {
    double q;
    const char* shown;
  } quantities[] = {{120, "120"},
                    {-7, "-7"},
                    {2.5, "2.5"},
                    {0.1235, "0.123"},
                    {1.0004, "1"},
                    {-2.9999, "-3"},
                    {1e15, "1000000000000000"}};
  // An empty format must give the same text as FormatQuantity: 0.1235 keeps three decimals as
  // 0.123, and 1.0004 rounds to 1.000 and loses its point.
  for (const auto& c : quantities) {
    EXPECT_EQ(FormatQuantity(c.q), c.shown) << c.q;
    EXPECT_EQ(FormatReportNumber(c.q, ""), c.shown) << c.q;
  }
  TReportData d;
  d.dateType = 1;
  TItemGroup g;
  TLotRow r;
  r.expected = "20260309";
  TLayoutColumn c;
  c.field = rfExpected;
  c.format = "date";
  // With the format "date" the cell follows the data's date type, here 1, giving year/month/day.
  EXPECT_EQ(ReportCellText(d, g, r, c), "2026/03/09");
  // A digit as the format names a date type of its own: type 5 counts years from 1911, so 2026
  // shows as 115.
  c.format = "5";
  EXPECT_EQ(ReportCellText(d, g, r, c), "115/03/09");
}

TEST_F(ReportLayoutTest, AChangedCaptionInTheLayoutFileShowsInTheNextReport) {
  TOptions o;
  // The folder is made first because the layout file is written with a plain ofstream, which
  // creates no folders.
  std::filesystem::create_directories(ReportLayoutFolder());
  std::string text = ReportLayoutText(DefaultReportLayout());
  const std::string old = U8(u8"lot=批号|");
  text.replace(text.find(old), old.size(), "lot=LOT-NUMBER|");
  std::ofstream(ReportLayoutFile("KXVR24")) << text;
  // The same controller serves both runs below, so the second run must pick up the rewritten
  // layout file rather than the first one.
  TKXVR24SController lib("");
  // An empty text means the run threw nothing; kinds 1 | 2 is expected to leave both KXVR24.html
  // and KXVR24.pdf in the J7 folder.
  ASSERT_EQ(RunText(lib, ReportRun("J7", 1 | 2, o)), "");
  // The static page follows the layout as the PDF does.
  std::ifstream page(reports_ + "J7/KXVR24.html");
  const std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  EXPECT_NE(html.find("<th>LOT-NUMBER</th>"), std::string::npos);
  EXPECT_EQ(html.find(U8(u8"<th>批号</th>")), std::string::npos);
  const std::string pdf = PdfText(reports_ + "J7/KXVR24.pdf");
  if (pdf.empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  EXPECT_NE(pdf.find("LOT-NUMBER"), std::string::npos);
  // A layout with a mistake stops the run and says where.
  std::ofstream(ReportLayoutFile("KXVR24")) << "[Report]\nPageSize=B5\n";
  // A bad page size stops the run, and the message names the layout file it came from.
  EXPECT_NE(RunText(lib, ReportRun("J8", 1, o)).find("KXVR24.layout"), std::string::npos);
}

TEST_F(ReportLayoutTest, TheStaticPageFollowsTheLayout) {
  TOptions o;
  o.items = List({"YP0013", "YP0014"});
  o.dates = Range("", "");
  TReportData d = Load(o);
  // Both listed items must each form one group, or the rowspan and subtotal checks below would not
  // hold.
  ASSERT_EQ(d.groups.size(), 2u);
  const char* const columns =
      "[Columns]\nlot=LOT-CAPTION|80|Center\nitem=ITEM-CAPTION|40\nquantity=QTY|80|Right|#,##0.00\n";
  TReportLayout layout =
      ParseReportLayout(std::string("[Report]\nTitle=LAYOUT-TITLE\nPageSize=A3\n") + columns);
  // The layout is applied to the data before the page is written, the same order the PDF test
  // below uses.
  ApplyReportLayout(d, layout);
  std::string html;
  WriteReportHtml(d, layout, html);
  EXPECT_NE(html.find("<h2>LAYOUT-TITLE</h2>"), std::string::npos);
  EXPECT_NE(html.find("@page{size:A3 landscape"), std::string::npos);
  EXPECT_NE(html.find("<thead><tr><th>LOT-CAPTION</th><th>ITEM-CAPTION</th><th>QTY</th></tr>"),
            std::string::npos)
      << "the columns in the layout's order, the others left out";
  // Widths 80, 40 and 80 add up to 200, so each column gets its share: 40%, 20% and 40%.
  EXPECT_NE(html.find("<col style=\"width:40.0%\"><col style=\"width:20.0%\"><col style=\"width:40.0%\">"),
            std::string::npos);
  // Grouped: the item spans its two lots from the second column; the lot is
  // centred and the quantity right-aligned in its own format.
  EXPECT_NE(
      html.find("<tr><td class=\"C\">25091601</td><td rowspan=\"2\">YP0013</td><td class=\"R\">20.00</td>"),
      std::string::npos);
  // YP0013 has the two lots that its rowspan of 2 covers, so its subtotal reads 2 lots.
  EXPECT_NE(html.find(U8(u8"<tr class=\"sub\"><td class=\"C\">小计 2 批</td>")), std::string::npos)
      << "the subtotal's label in the first column";
  EXPECT_EQ(html.find(U8(u8"品名")), std::string::npos);

  // Not grouped: every lot names its item, and there are no subtotals.
  layout = ParseReportLayout(std::string("[Report]\nGrouping=None\nOrientation=Portrait\n") + columns);
  html.clear();
  WriteReportHtml(d, layout, html);
  // Without a PageSize line the page is A4, here in portrait.
  EXPECT_NE(html.find("@page{size:A4 portrait"), std::string::npos);
  EXPECT_EQ(html.find("rowspan"), std::string::npos);
  EXPECT_EQ(html.find(U8(u8"小计")), std::string::npos);
  // Ungrouped, each of YP0013's two lots prints the item in a plain cell of its own.
  EXPECT_EQ(Count(html, "<td>YP0013</td>"), 2);
  EXPECT_NE(html.find(U8(u8"<tr class=\"total\"><td class=\"C\">合计 ") + std::to_string(d.rows) +
                      U8(u8" 批</td>")),
            std::string::npos);
}

TEST_F(ReportLayoutTest, AChangedLayoutShowsInThePdf) {
  TOptions o;
  const TReportData d = Load(o);
  TReportLayout layout = ParseReportLayout(
      "[Report]\nTitle=LAYOUT-TITLE\nOrientation=Portrait\nGrouping=None\n"
      "[Columns]\nlot=LOT-CAPTION|80|Center\nitem=ITEM-CAPTION|60\nquantity=QTY|50|Right|#,##0.00\n");
  // The loaded data is const, so the layout is applied to a copy.
  TReportData shown = d;
  ApplyReportLayout(shown, layout);
  const std::string file = dir_ + "l.pdf";
  WriteReportPdf(shown, layout, file);
  const std::string text = PdfText(file);
  if (text.empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  EXPECT_NE(text.find("LAYOUT-TITLE"), std::string::npos);
  EXPECT_LT(text.find("LOT-CAPTION"), text.find("ITEM-CAPTION")) << "the columns in the layout's order";
  EXPECT_EQ(text.find(U8(u8"品名")), std::string::npos) << "a field not listed is not printed";
  EXPECT_EQ(text.find(U8(u8"小计")), std::string::npos) << "no subtotals without grouping";
  // The quantity column's "#,##0.00" format gives two decimals, so ".00" appears in the PDF's
  // text.
  EXPECT_NE(text.find(".00"), std::string::npos);
}

}  // namespace
}  // namespace qz::test
