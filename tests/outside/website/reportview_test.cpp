// The web report site's page: refused queries, the data found by the main
// table name, cultures, sorting, paging, the CSV and the PDF.
#include "website/reportview.h"

#include <algorithm>
#include <filesystem>

#include "outside/serverlib/report_fixture.h"
#include "platform/net/reporttoken.h"
#include "serverlib/svrcontroller.h"

namespace qz::test {
namespace {

class ReportViewTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    TOptions o;
    o.dates = Range("", "");  // all 50 lots: two pages
    TKXVR24SController lib("");
    lib.Run(ReportRun("202603050001", 1, o, "ZHANGWEI", "CR",
                      0));  // a web run; main table KXVR24 + job + "202603050001"
    keyFile_ = dir_ + "report.key";
    keys_ = std::make_unique<TReportKeyring>(keyFile_, true);
  }
  std::string TokenFor(const std::string& user, const std::string& job, int64_t expiry = 0) {
    std::string why;
    return keys_->Make(user, job, expiry ? expiry : int64_t(time(nullptr)) + 600, why);
  }
  TSiteTokenCheck Check() {
    return [this](const std::string& token, const std::string& user, const std::string& job) {
      return keys_->Check(token, user, job, int64_t(time(nullptr)));
    };
  }
  // The address the form opens for ZHANGWEI's job, its token included.
  TSiteQuery Address(const std::string& culture = "zh-CHS") {
    return {{"UserID", "ZHANGWEI"},
            {"CompanyID", "QZ01"},
            {"DbName", "ERP"},
            {"Culture", culture},
            {"ReportID", "KXVR24"},
            {"ExtName", ""},
            {"MainTable", "KXVR24202603050001202603050001"},
            {"IsPageBreak", "'N'"},
            {"SendKey", "20260305093000"},
            {"Token", TokenFor("ZHANGWEI", "202603050001")}};
  }
  TSiteAnswer Ask(TSiteQuery extra, const std::string& culture = "zh-CHS") {
    TSiteQuery q = Address(culture);
    q.insert(q.end(), extra.begin(), extra.end());
    return AnswerReportView(q, reports_, Check());
  }
  std::string keyFile_;
  std::unique_ptr<TReportKeyring> keys_;
};

TEST_F(ReportViewTest, RefusedQueries) {
  const struct {
    TSiteQuery query;
    int status;
    const char* says;
  } cases[] = {
      {{{"Evil", "1"}}, 400, "Unknown key"},
      {{{"Culture", "en"}}, 400, "given twice"},
      {{{"Page", "0"}}, 400, "&quot;Page&quot;"},
      {{{"Sort", "price"}}, 400, "&quot;Sort&quot;"},
      {{{"Format", "exe"}}, 400, "&quot;Format&quot;"},
  };
  for (const auto& c : cases) {
    const TSiteAnswer a = Ask(c.query);
    EXPECT_EQ(a.status, c.status) << c.says;
    EXPECT_NE(a.body.find(c.says), std::string::npos) << a.body;
  }
  // Data lookups, past the token (its check is the next test's).
  auto anyToken = [](const std::string&, const std::string&, const std::string&) { return std::string(); };
  auto only = [&](const std::string& table, const std::string& report) {
    return AnswerReportView({{"Culture", "en"}, {"ReportID", report}, {"MainTable", table}}, reports_,
                            anyToken)
        .status;
  };
  EXPECT_EQ(only("KXVR24202603050001202603050001", "../x"), 400);
  EXPECT_EQ(only("KXVR24..%2F..%2Fetc", "KXVR24"), 400);           // not a main table name
  EXPECT_EQ(only("KXVR24ABCDEFGHIJABCDEFGH0001", "KXVR24"), 404);  // a well-formed name without data
  EXPECT_EQ(only("KXVR24ERRORERROR0001", "KXVR24"), 404);
  EXPECT_EQ(AnswerReportView({{"Culture", "en"}}, reports_, anyToken).status, 400);
}

// A report is shown only to an address with the job server's token for its
// user and job, before it expires; a new key takes over without a restart.
TEST_F(ReportViewTest, OnlyTheJobsUserWithAValidTokenSeesTheReport) {
  auto with = [&](const std::string& user, const std::string& token) {
    TSiteQuery q = Address();
    q.back().second = token;
    q.front().second = user;
    return AnswerReportView(q, reports_, Check());
  };
  const std::string good = TokenFor("ZHANGWEI", "202603050001");
  const struct {
    const char* what;
    std::string user, token;
    int status;
    const char* says;
  } cases[] = {
      {"the right token", "ZHANGWEI", good, 200, ""},
      {"another user's address", "LIXIA", good, 403, "not for this user"},
      {"another user's token", "LIXIA", TokenFor("LIXIA", "202603050002"), 403, "not for this user"},
      {"no token", "ZHANGWEI", "", 403, "carries no token"},
      {"a changed expiry", "ZHANGWEI", "9" + good, 403, "not for this user"},
      {"an expired token", "ZHANGWEI", TokenFor("ZHANGWEI", "202603050001", int64_t(time(nullptr)) - 1), 403,
       "expired"},
      {"a made-up key", "ZHANGWEI", good.substr(0, good.find('.')) + ".k9." + std::string(64, 'a'), 403,
       "not known"},
  };
  for (const auto& c : cases) {
    const TSiteAnswer a = with(c.user, c.token);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    EXPECT_NE(a.body.find(c.says), std::string::npos) << c.what << ": " << a.body;
  }
  // The page's own links keep the token.
  EXPECT_NE(with("ZHANGWEI", good).body.find("Token=" + good), std::string::npos);

  // Rotation: a new key signs, the old one is still accepted until it is taken out.
  std::string old;
  {
    std::ifstream in(keyFile_);
    std::getline(in, old);
  }
  std::ofstream(keyFile_) << "k2 " << std::string(64, 'b') << "\n" << old << "\n";
  EXPECT_EQ(with("ZHANGWEI", good).status, 200);
  EXPECT_EQ(TokenFor("ZHANGWEI", "J").find(".k2."), 10u);
  std::ofstream(keyFile_) << "k2 " << std::string(64, 'b') << "\n";
  EXPECT_EQ(with("ZHANGWEI", good).status, 403);
  // A key file others may read is no secret: made owner-only.
  EXPECT_EQ(std::filesystem::status(keyFile_).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

TEST_F(ReportViewTest, PageInEachCultureWithSortingAndPaging) {
  const TSiteAnswer zh = Ask({});
  ASSERT_EQ(zh.status, 200) << zh.body;
  EXPECT_NE(zh.body.find(U8(u8"养护药品报表")), std::string::npos);
  EXPECT_NE(zh.body.find(U8(u8"批号")), std::string::npos);
  const TSiteAnswer cht = Ask({}, "zh-CHT");
  EXPECT_NE(cht.body.find("\xE9\xA4\x8A\xE8\xAD\xB7"), std::string::npos) << "traditional characters";
  const TSiteAnswer en = Ask({}, "en");
  EXPECT_NE(en.body.find(">Lot<"), std::string::npos);
  EXPECT_NE(en.body.find("Page 1 of "), std::string::npos);

  const TSiteAnswer up = Ask({{"Sort", "quantity"}, {"Dir", "asc"}});
  const TSiteAnswer down = Ask({{"Sort", "quantity"}, {"Dir", "desc"}});
  EXPECT_NE(up.body, down.body);
  const TSiteAnswer page2 = Ask({{"Page", "2"}});
  EXPECT_NE(page2.body.find(U8(u8"第 2 页")), std::string::npos);
}

// The traditional page shows the form the desktop shows (the Taiwan
// variants 為 裡 著, not 爲 裏 着), data and the page's own words alike.
TEST_F(ReportViewTest, TraditionalPageUsesTheDesktopsTraditionalForm) {
  Exec(U8(u8"UPDATE INVMB SET MB002 = '为里着药' WHERE MB001 = 'YP0001'"));
  TOptions o;
  o.dates = Range("", "");
  TKXVR24SController lib("");
  lib.Run(ReportRun("202603050002", 1, o, "ZHANGWEI", "CR", 0));  // a web run, which keeps the page's data
  auto anyToken = [](const std::string&, const std::string&, const std::string&) { return std::string(); };
  const TSiteAnswer cht = AnswerReportView(
      {{"Culture", "zh-CHT"}, {"ReportID", "KXVR24"}, {"MainTable", "KXVR24202603050002202603050001"}},
      reports_, anyToken);
  ASSERT_EQ(cht.status, 200) << cht.body;
  EXPECT_NE(cht.body.find(U8(u8"為裡著藥")), std::string::npos);
  EXPECT_EQ(cht.body.find(U8(u8"爲")), std::string::npos);
}

// The English page names its conditions in English, their values too.
TEST_F(ReportViewTest, EnglishPageShowsItsConditionsInEnglish) {
  const TSiteAnswer en = Ask({}, "en");
  ASSERT_EQ(en.status, 200) << en.body;
  const size_t from = en.body.find("<p class=\"cond\">");
  ASSERT_NE(from, std::string::npos);
  const std::string cond = en.body.substr(from, en.body.find("</p>", from) - from);
  for (const char* words : {"<span>Item: ", "<span>Lot: ", "<span>Maintenance due: "})
    EXPECT_NE(cond.find(words), std::string::npos) << words << " in " << cond;
  EXPECT_TRUE(
      std::all_of(cond.begin(), cond.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
      << "no Chinese in " << cond;
}

TEST_F(ReportViewTest, DownloadsOfTheCsvAndThePdf) {
  const TSiteAnswer csv = Ask({{"Format", "csv"}});
  EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
  EXPECT_EQ(csv.fileName, "KXVR24202603050001202603050001.csv");
  EXPECT_NE(csv.body.find(U8(u8"品号")), std::string::npos);
  const TSiteAnswer pdf = Ask({{"Format", "pdf"}});
  EXPECT_EQ(pdf.contentType, "application/pdf");
  EXPECT_EQ(pdf.body.rfind("%PDF-", 0), 0u);
}

}  // namespace
}  // namespace qz::test
