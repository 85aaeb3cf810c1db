// The design and web report actions of the report form: the run made in
// process, the job-queue manager's OpenReport, the web report address, the
// reachability check and the browser window, and every failure dialog.
#include <sys/stat.h>

#include <cstdlib>

#include "forms/runningwincf.h"
#include "platform/net/webobjects.h"
#include "platform/sys/recentdocs.h"
#include "platform/ui/buttons.h"
#include "report_fixture.h"

namespace qz::test {
namespace {

// A report form whose server-side library run is recorded (and can raise).
class TActionForm : public TfrmKXVR24 {
 public:
  using TfrmKXVR24::TfrmKXVR24;
  // Records all eleven arguments and the program kind at call time, adds a recent document as the
  // library would, logs message as an error, and throws when raise is set.
  bool RunServerLibrary(const Variant& P1, const Variant& P2, const Variant& P3, const Variant& P4,
                        const Variant& P5, const Variant& P6, const Variant& P7, const Variant& P8,
                        const Variant& P9, const Variant& P10, const Variant& P11) override {
    runs.push_back({P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11});
    kindDuringRun = Program().Kind;
    // For P1 "202603090001" this adds "/reports/202603090001/KXVR24.pdf".
    AddRecentDocument("/reports/" + P1.AsString() + "/KXVR24.pdf");  // as the library tells its files
    // Tests see this text as the reason: "12 rows" comes back as "12 rows; " in the status and in
    // the dialogs.
    Messages().LogError(message);
    // The throw comes after the log, so the failure dialog can show the logged reason.
    if (raise) throw std::runtime_error("library gone");
    return true;
  }
  std::vector<std::vector<Variant>> runs;
  bool raise = false;
  std::string message;
  std::string kindDuringRun;
};

// The fixture swaps the job-queue manager, the request object and the browser for recording
// objects, and stores the site address the form reads under "CMSMA/02/".
class WebReportTest : public ReportFormTest {
 protected:
  void SetUp() override {
    ReportFormTest::SetUp();
    RegisterClassFactory("JobSpoolC.Class1", [this] {
      auto spool = std::make_shared<TAutoObject>("JobSpoolC.Class1");
      // Records the first argument, counts progress windows during the call and answers
      // openAnswer: 0 leads to no box, and 7 to the open-failure box.
      spool->AddMethod("OpenReport", [this](std::vector<DispArg>& args) {
        opened.push_back(args.at(0).Get());
        spoolOpenWindows = CountProgressWindows();
        return Variant(openAnswer);
      });
      return spool;
    });
    RegisterClassFactory("MSXML2.XMLHTTP", [this] {
      auto request = std::make_shared<TAutoObject>("MSXML2.XMLHTTP");
      // The request is recorded as "<method> <address> sync|async".
      request->AddMethod("open", [this](std::vector<DispArg>& args) {
        checked.push_back(args.at(0).Get().AsString() + " " + args.at(1).Get().AsString() + " " +
                          (args.at(2).Get().AsBool() ? "async" : "sync"));
        return Variant();
      });
      request->AddMethod("send", [this](std::vector<DispArg>& args) {
        EXPECT_TRUE(args.empty());  // no body
        // A down site shows up as a throw from send; the form appends its text to the
        // unreachable-site box.
        if (siteDown) throw EOleError("connection refused");
        return Variant();
      });
      return request;
    });
    RegisterClassFactory("InternetExplorer.Application", [this] {
      auto browser = std::make_shared<TAutoObject>("InternetExplorer.Application");
      for (const char* p : {"Visible", "left", "top", "height", "width", "menubar", "addressbar", "toolbar"})
        browser->AddProperty(
            p, [] { return Variant(); },
            [this, p](const Variant& v) { browserSettings += std::string(p) + "=" + v.AsString() + ";"; });
      browser->AddMethod("Navigate", [this](std::vector<DispArg>& args) {
        // Recorded before the optional throw, so a failed navigation still counts.
        navigated.push_back(args.at(0).Get().AsString());
        if (browserFails) throw EOleError("no window");
        return Variant();
      });
      return browser;
    });
    Record("CMSMA/02/", {"http://127.0.0.1:8089"});
  }
  void TearDown() override {
    UnregisterClassFactory("JobSpoolC.Class1");
    RegisterWebClasses();
    ReportFormTest::TearDown();
  }
  // Counts open forms that inherit TfrmRunningWinC, the progress window.
  int CountProgressWindows() const {
    int n = 0;
    for (TCustomForm* f : Application().Forms())
      if (f && f->InheritsFrom("TfrmRunningWinC")) ++n;
    return n;
  }
  // The boxes' texts as shown (GB bytes, like the literals they are compared with).
  std::vector<std::string> Texts() const { return BoxTexts(); }

  std::vector<Variant> opened;
  // 0 by default; tests set other answers.
  int openAnswer = 0;
  int spoolOpenWindows = 0;
  std::vector<std::string> checked, navigated;
  std::string browserSettings;
  bool siteDown = false, browserFails = false;
};

// A design run passes the job id as the first and eleventh arguments with kind "R", updates the
// job list once, and opens the report through the manager, with no dialog and the button enabled
// again.
TEST_F(WebReportTest, DesignRunsTheReportAndOpensItForTheJobItem) {
  auto* form = NewForm<TActionForm>();
  form->message = "12 rows";
  form->btnDesign->Click();
  ASSERT_EQ(form->runs.size(), 1u);
  EXPECT_EQ(form->runs[0][0].AsString(), "202603090001");
  EXPECT_EQ(form->runs[0][6].AsString(), "R");
  EXPECT_EQ(form->runs[0][10].AsString(), "202603090001");
  EXPECT_EQ(form->Request().RunFormFlag, 0);  // a design run
  EXPECT_EQ(form->ResultCode(), 1);
  EXPECT_EQ(form->ResultData().AsString(), "202603090001");
  const auto status = CallsOf("UpdateStatus1");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].args[0].AsString(), "202603090001");
  EXPECT_EQ(status[0].args[1].AsString(), "12 rows; ");
  EXPECT_EQ(status[0].args[2].Kind(), VarKind::Date);
  EXPECT_TRUE(TakeRecentDocuments().empty()) << "the designer's data: nothing for the desktop to open";
  ASSERT_EQ(opened.size(), 1u);
  const Variant& a = opened[0];
  // The manager's argument is a three-element array: the job id twice, the user and the integer 3;
  // then the user; then true.
  ASSERT_EQ(a.HighBound(), 2);
  EXPECT_EQ(At(a[0], 0).AsString(), "202603090001");
  EXPECT_EQ(At(a[0], 1).AsString(), "202603090001");
  EXPECT_EQ(At(a[0], 2).AsString(), "U1");
  EXPECT_EQ(At(a[0], 3).Kind(), VarKind::Integer);
  EXPECT_EQ(At(a[0], 3).AsInt(), 3);
  EXPECT_EQ(a[1].AsString(), "U1");
  EXPECT_TRUE(a[2].AsBool());
  // Exactly one progress window during OpenReport, and none afterwards.
  EXPECT_EQ(spoolOpenWindows, 1);  // the progress window while the manager works
  EXPECT_EQ(CountProgressWindows(), 0);
  EXPECT_TRUE(driver.Boxes().empty());
  EXPECT_TRUE(form->btnDesign->Enabled());
}

// Each of the three clicks below ends in one UpdateStatus1 call, so the third call is the raising
// run's.
TEST_F(WebReportTest, DesignFailures) {
  auto* form = NewForm<TActionForm>();
  // The manager refuses the report.
  openAnswer = 7;
  form->btnDesign->Click();
  EXPECT_EQ(Texts(), std::vector<std::string>{"开启报表失败! "});
  EXPECT_EQ(driver.Boxes()[0].Kind, mtError);

  // No manager at all.
  driver.Clear();
  // With no manager class, the start-failure box appears and no progress window remains.
  UnregisterClassFactory("JobSpoolC.Class1");
  form->btnDesign->Click();
  EXPECT_EQ(Texts(), std::vector<std::string>{"启动队列管理员失败! "});
  EXPECT_EQ(CountProgressWindows(), 0);

  // The library raises: the reason, and nothing is opened.
  driver.Clear();
  form->raise = true;
  form->message = "no data";
  form->btnDesign->Click();
  EXPECT_EQ(Texts(), std::vector<std::string>{"产生报表失败! 原因: \rno data; "});
  // The failed run ends in the job list too, with its reason.
  const auto status = CallsOf("UpdateStatus1");
  ASSERT_EQ(status.size(), 3u);
  EXPECT_EQ(status[2].args[1].AsString(), "no data; ");
  ASSERT_EQ(status[2].args.size(), 4u);
  // Only the failed run passes a fourth argument, and it is true.
  EXPECT_TRUE(status[2].args[3].AsBool());
  EXPECT_TRUE(form->btnDesign->Enabled());
}

// When registration fails (serverFails), the library never runs and the result code is 0. One box
// starts with the error code, and the manager still gets the ids "ERROR" and "ERROR0001". The web
// address then joins them: "KXVR24" + "ERROR" + "ERROR0001".
TEST_F(WebReportTest, ARefusedRegistrationStillOpensTheDesignerAndThePageWithError) {
  auto* form = NewForm<TActionForm>();
  serverFails = true;
  form->btnDesign->Click();
  EXPECT_TRUE(form->runs.empty());  // nothing registered, nothing made
  EXPECT_EQ(form->ResultCode(), 0);
  ASSERT_EQ(driver.Boxes().size(), 1u);
  EXPECT_EQ(Utf8(driver.Boxes()[0].Text).rfind("E;000013", 0), 0u) << Utf8(driver.Boxes()[0].Text);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(At(opened[0][0], 0).AsString(), "ERROR");
  EXPECT_EQ(At(opened[0][0], 1).AsString(), "ERROR0001");

  form->btnWebDesign->Click();
  ASSERT_EQ(navigated.size(), 1u);
  EXPECT_NE(navigated[0].find("&MainTable=KXVR24ERRORERROR0001&"), std::string::npos) << navigated[0];
  EXPECT_EQ(form->Program().Kind, "R");
}

// The web action switches the kind to "CR" for the run and back to "R". It checks the address with
// a synchronous Get and only then navigates. The address carries the form's id, the user, the
// company, the database, the culture, and MainTable = "KXVR24" + the job id twice.
TEST_F(WebReportTest, WebReportRunsAsCROpensTheAddressAndIsRAgain) {
  auto* form = NewForm<TActionForm>();
  form->btnWebDesign->Click();
  ASSERT_EQ(form->runs.size(), 1u);
  EXPECT_EQ(form->runs[0][6].AsString(), "CR");
  EXPECT_EQ(form->kindDuringRun, "CR");
  EXPECT_EQ(form->Program().Kind, "R");
  EXPECT_EQ(form->ResultData().AsString(), "202603090001");
  const std::string address =
      "http://127.0.0.1:8089/Server/ReportView.aspx?UserID=U1&CompanyID=C1&DbName=DB1&Culture=zh-CHS"
      "&ReportID=KXVR24&ExtName=&MainTable=KXVR24202603090001202603090001&IsPageBreak='N'&SendKey="
      "20260309103000";
  EXPECT_EQ(checked, std::vector<std::string>{"Get " + address + " sync"});
  EXPECT_EQ(navigated, std::vector<std::string>{address});
  EXPECT_EQ(browserSettings,
            "Visible=True;left=0;top=0;height=720;width=1024;menubar=0;addressbar=0;toolbar=0;");
  EXPECT_TRUE(driver.Boxes().empty());
  EXPECT_TRUE(form->btnWebDesign->Enabled());

  // A browser that cannot be driven leaves it to the shell's "open": no box.
  // The desktop's opener is a stand-in here, so no test opens a real browser.
  browserFails = true;
  // Navigate throws; the form then falls back to the shell's open, and a script that exits 0 put
  // first on PATH lets that open succeed. PATH is restored straight after.
  WriteFile("bin/xdg-open", "#!/bin/sh\nexit 0\n");
  chmod((dir_ + "bin/xdg-open").c_str(), 0755);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (dir_ + "bin:" + path).c_str(), 1);
  form->btnWebDesign->Click();
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(driver.Boxes().empty());

  // The library raises: the reason, no page, and the kind is "R" again.
  form->raise = true;
  form->btnWebDesign->Click();
  // Still 2: the fallback click's address was recorded, and the raising run navigates nowhere.
  EXPECT_EQ(navigated.size(), 2u);
  EXPECT_EQ(form->Program().Kind, "R");
  EXPECT_EQ(Texts().size(), 1u);
}

TEST_F(WebReportTest, SiteDownOrNotConfigured) {
  auto* form = NewForm<TActionForm>();
  form->message = "12 rows";
  // The box joins the fixed text, "\r", the logged reason "12 rows; " and the exception text
  // "connection refused; ".
  siteDown = true;
  form->btnWebDesign->Click();
  EXPECT_TRUE(navigated.empty());  // no browser window for a site that is down
  EXPECT_EQ(Texts(),
            std::vector<std::string>{"web报表网址配置不正确或无法访问！\r12 rows; connection refused; "});
  EXPECT_EQ(CountProgressWindows(), 0);

  driver.Clear();
  // Without a site address, the form shows the missing-address box and then the open-failure box.
  records.erase("CMSMA/02/");
  form->btnWebDesign->Click();
  EXPECT_TRUE(navigated.empty());
  EXPECT_EQ(Texts(),
            (std::vector<std::string>{"WebReportSiteUrl not Exists, Please Check the table WebReportConfig",
                                      "开启报表失败! "}));
  EXPECT_EQ(form->Program().Kind, "R");
}

// In the English interface the message is English (from the language file).
TEST_F(WebReportTest, SiteDownSaysSoInTheInterfaceLanguage) {
  // Code page 437 selects the English interface.
  WriteFile("QuorvaneC.ini",
            "[CodePage]\nUICodePage=437\n[Server Information]\nComputerName=127.0.0.1\nServerPort=211\n");
  InstallLanguageFiles();
  auto* form = NewForm<TActionForm>();
  form->message = "12 rows";
  siteDown = true;
  form->btnWebDesign->Click();
  EXPECT_EQ(Texts(),
            std::vector<std::string>{
                "The web report site is not configured correctly or cannot be reached.\r12 rows; connection "
                "refused; "});
}

// The request object registered by RegisterWebClasses tries loopback port 1 and an empty address;
// each gives one box and no navigation.
TEST_F(WebReportTest, TheRealRequestObjectFindsAClosedPortUnreachable) {
  UnregisterClassFactory("MSXML2.XMLHTTP");
  RegisterWebClasses();
  Record("CMSMA/02/", {"http://127.0.0.1:1"});
  auto* form = NewForm<TActionForm>();
  form->btnWebDesign->Click();
  EXPECT_TRUE(navigated.empty());
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0].rfind("web报表网址配置不正确或无法访问！\r", 0), 0u);
  // The same for an address that is not a web address at all (no site set).
  driver.Clear();
  Record("CMSMA/02/", {""});
  form->btnWebDesign->Click();
  EXPECT_TRUE(navigated.empty());
  ASSERT_EQ(Texts().size(), 1u);
}

TEST_F(WebReportTest, AddressValuesAreEncodedAndTheCultureFollowsTheInterface) {
  struct Case {
    const char* ui;
    const char* culture;
  };
  // The culture follows UICodePage: 936 gives zh-CHS, 950 gives zh-CHT, 437 gives en.
  for (const Case& c : {Case{"936", "zh-CHS"}, Case{"950", "zh-CHT"}, Case{"437", "en"}}) {
    WriteFile("QuorvaneC.ini", std::string("[CodePage]\nUICodePage=") + c.ui +
                                   "\n[Server Information]\nComputerName=127.0.0.1\nServerPort=211\n");
    auto* form = NewForm<TActionForm>();
    EXPECT_NE(form->WebReportAddress("http://s", "J1").find(std::string("&Culture=") + c.culture + "&"),
              std::string::npos)
        << c.ui;
  }
  auto* form = NewForm<TActionForm>();
  form->RunParams().UserId = "A&B #1";
  form->RunParams().CompanyId = "C%2";
  form->RunParams().DatabaseName = "库?";
  // Each value is percent-encoded: "&", blank and "#" become %26, %20 and %23, and "%" becomes
  // %25. The GB database name goes out as its UTF-8 bytes, E5 BA 93, followed by %3F. Only the
  // first 93 characters are compared.
  EXPECT_EQ(form->WebReportAddress("http://s", "J1").substr(0, 93),
            "http://s/Server/ReportView.aspx?UserID=A%26B%20%231&CompanyID=C%252&DbName=%E5%BA%93%3F&Cultu");
}

}  // namespace
}  // namespace qz::test
