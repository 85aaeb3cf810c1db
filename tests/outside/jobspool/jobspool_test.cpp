// The report designer stand-in: created by its ProgID from the registry
// store through the built library, it renders a job's report data in the
// current layout, writes the layout file when there is none, and opens both.
#include "jobspool/jobspool.h"

#include <filesystem>
#include <fstream>

#include "outside/serverlib/report_fixture.h"
#include "platform/sys/registry.h"
#include "serverlib/reportlayout.h"
#include "serverlib/svrcontroller.h"

namespace qz::test {
namespace {

// Each test runs with QZ_DESIGNER_OPEN set for the whole test and unset afterwards, so no test's
// viewer setting leaks into the next.
class JobSpoolTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    setenv("QZ_DESIGNER_OPEN", "true", 1);  // opens nothing, and succeeds
  }
  void TearDown() override {
    unsetenv("QZ_DESIGNER_OPEN");
    ReportFixture::TearDown();
  }
  // Builds the argument OpenReport expects: an array whose first item is itself an array of job,
  // the job's first eight characters plus "0001", user and 3, followed by the user and true. For
  // "202603050001" the second value is "20260305" + "0001"; for "J1" it is "J10001".
  static Variant Open(const std::string& job) {
    return VarArrayOf(
        {VarArrayOf({Variant(job), Variant(job.substr(0, 8) + "0001"), Variant("ZHANGWEI"), Variant(3)}),
         Variant("ZHANGWEI"), Variant(true)});
  }
  // Gives the job report data for OpenReport to read.
  void MakeReport(const std::string& job) {
    TKXVR24SController lib("");
    lib.Run(ReportRun(job, 1, TOptions(), "ZHANGWEI", "R", 0));  // a design run
  }
};

TEST_F(JobSpoolTest, CreatedByItsProgIdItOpensTheLayoutAndAPreview) {
  MakeReport("202603050001");
  const std::string registry = dir_ + "registry.reg";
  // A registry file that maps the ProgID to the built library and its factory function, so
  // CreateOleObject can load it once SetRegistryFile points there.
  std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\Software\\Classes\\JobSpoolC.Class1]\n\"Library\"=\""
                          << QZ_JOBSPOOL_MODULE << "\"\n\"Factory\"=\"CreateJobSpoolC\"\n";
  SetRegistryFile(registry);
  const Variant spool = CreateOleObject("JobSpoolC.Class1");
  EXPECT_EQ(CallMethod(spool, "OpenReport", {Open("202603050001")}).AsInt(), 0);
  EXPECT_TRUE(std::filesystem::exists(ReportLayoutFile("KXVR24")))
      << "the built-in layout written for editing";
  EXPECT_TRUE(std::filesystem::exists(reports_ + "202603050001/KXVR24-preview.pdf"));
  // Cleared so that later tests do not resolve ProgIDs through this file.
  SetRegistryFile("");
}

TEST_F(JobSpoolTest, ThePreviewFollowsTheLayoutAsChanged) {
  MakeReport("J1");
  TJobSpool spool;
  ASSERT_EQ(spool.OpenReport(Open("J1")), kOpenReportOk) << spool.LastMessage;
  // Parsing and writing the layout back gives the text in the form the layout writer produces,
  // with only the lot column heading changed.
  std::string text =
      ReportLayoutText(ParseReportLayout(std::string("[Columns]\nlot=CHANGED-LOT|80\nitem=") + "ITEM|60\n"));
  // Overwrites the layout file named by the first call, so the second call must render with the
  // changed heading.
  std::ofstream(spool.LayoutFile) << text;
  ASSERT_EQ(spool.OpenReport(Open("J1")), kOpenReportOk) << spool.LastMessage;
  const std::string pdf = PdfText(spool.PreviewFile);
  if (pdf.empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  EXPECT_NE(pdf.find("CHANGED-LOT"), std::string::npos);
}

TEST_F(JobSpoolTest, FailuresAnswerNonZeroAndSayWhy) {
  TJobSpool spool;
  // A bare string instead of the nested array is refused as a bad argument.
  EXPECT_EQ(spool.OpenReport(Variant("J1")), kOpenReportBadArgument);
  EXPECT_EQ(spool.OpenReport(Open("NOSUCHJOB")), kOpenReportNoData);
  EXPECT_EQ(spool.OpenReport(Open("ERROR")), kOpenReportNoData);  // a refused registration made no data
  EXPECT_EQ(spool.OpenReport(Open("../etc")), kOpenReportNoData);
  MakeReport("J2");
  std::filesystem::create_directories(ReportLayoutFolder());
  // A layout whose page size is B5 is refused, and LastMessage names the value.
  std::ofstream(ReportLayoutFile("KXVR24")) << "[Report]\nPageSize=B5\n";
  EXPECT_EQ(spool.OpenReport(Open("J2")), kOpenReportNoLayout);
  EXPECT_NE(spool.LastMessage.find("B5"), std::string::npos);
  // The bad layout is removed so the next call gets past the layout check and fails only on the
  // viewer.
  std::filesystem::remove(ReportLayoutFile("KXVR24"));
  setenv("QZ_DESIGNER_OPEN", "/nonexistent/viewer", 1);
  EXPECT_EQ(spool.OpenReport(Open("J2")), kOpenReportNoViewer);
  EXPECT_NE(spool.LastMessage.find("the layout is "), std::string::npos) << spool.LastMessage;
}

}  // namespace
}  // namespace qz::test
