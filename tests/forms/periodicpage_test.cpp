// The periodic page of the option form: the cycle and range controls, their
// limits and required fields, the end-date check, the schedule record and
// the first run the request carries, the preview of the next runs, the date
// rules of the date conditions, and a periodic job from the form through the
// job server's store to its worker's runs.
#include "forms/periodicpage.h"

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <tuple>

#include "controls/qzradiobutton.h"
#include "controls/qzspin.h"
#include "controls/selectpnl.h"
#include "dates/tzone.h"
#include "forms/dateruleeditor.h"
#include "periodic_server.h"
#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/listbox.h"
#include "platform/ui/mask.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/render.h"
#include "platform/ui/rtti.h"
#include "platform/ui/stdctrls.h"
#include "report_fixture.h"

namespace qz::test {
namespace {

class TPeriodOptForm : public TfrmBaseOpt {
 public:
  using TfrmBaseOpt::TfrmBaseOpt;
};

class PeriodicPageTest : public ReportFormTest {
 protected:
  template <class F = TPeriodOptForm>
  F* Periodic() {
    auto* form = NewForm<F>();
    form->SetCloseAfterSubmit(false);
    form->btnPeriod->Click();
    page = TPeriodicPage::Of(form);
    EXPECT_NE(page, nullptr);
    return form;
  }
  Variant LastRequest() {
    const auto r = CallsOf("Request");
    EXPECT_FALSE(r.empty());
    return r.empty() ? Variant() : r.back().args[0];
  }
  // A click on the page's tab, as a user turns the page (the page control
  // raises its change event).
  static void ClickTab(TfrmBaseGene* form, TTabSheet* sheet) {
    TPageControl* pages = sheet->PageControl();
    const TRect r = pages->TabRect(sheet->TabIndex());
    Application().ClickAt(
        form,
        form->ScreenToClient(pages->ClientToScreen(TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2})));
    ASSERT_EQ(pages->ActivePage(), sheet);
  }
  TPeriodicPage* page = nullptr;
};

// The page, the rule editor and the option form's radio button have class
// records as every component: found and made by class name, their controls
// and texts written by name, their handlers found by name.
TEST_F(PeriodicPageTest, PageRuleEditorAndRadioButtonAreMadeAndWrittenByName) {
  auto* form = Periodic();
  struct {
    const char* cls;
    const char* prop;
    const char* value;
    const char* handler;
  } cases[] = {
      {"TPeriodicPage", "CycleRequired", "meDay", "edEveryHourKeyPress"},
      {"TDateRuleEditor", "Entered", "True", "SpinExit"},
      {"TQzRadioButton", "Checked", "True", nullptr},
  };
  for (const auto& c : cases) {
    const TClassInfo* cls = FindClass(c.cls);
    ASSERT_NE(cls, nullptr) << c.cls;
    TComponent* made = cls->Create(form);
    ASSERT_NE(made, nullptr) << c.cls;
    EXPECT_EQ(made->ClassType(), cls);
    EXPECT_EQ(SetPropValue(made, c.prop, Variant(std::string(c.value))), TPropResult::Ok) << c.cls;
    EXPECT_EQ(GetPropText(made, c.prop), c.value) << c.cls;
    if (c.handler) {
      EXPECT_NE(cls->FindMethod(c.handler), nullptr) << c.cls;
    }
    made->Free();
  }
  // The built page's controls are its published fields, and they can be set.
  EXPECT_EQ(GetObjectPropByName(page, "lstPreview"), page->lstPreview);
  const TPropInfo* prop = page->ClassType()->FindProp("rdoEveryday");
  ASSERT_TRUE(prop && prop->Writable());
  auto* other = new TRadioButton(form);
  prop->SetObj(*page, other);
  EXPECT_EQ(page->rdoEveryday, other);
}

// Only a periodic job shows the page: a form shown, turned to its system
// page and closed makes none of it. The user's click on the periodic button
// makes it as it was made with the form: its first values, texts, required
// fields in their colour (and back when the mode is left), the date
// handlers on its dates; a second click makes nothing again.
TEST_F(PeriodicPageTest, ThePageIsMadeWhenTheUserFirstPicksThePeriodicMode) {
  const int made = TPeriodicPage::MadeCount();
  auto* shown = NewForm();
  ClickTab(shown, shown->tsOption2);
  EXPECT_EQ(shown->PeriodicPage, nullptr);
  EXPECT_EQ(shown->meStartDate, nullptr);
  EXPECT_EQ(shown->tsPeriodOption->ControlCount(), 0);
  shown->Free();
  EXPECT_EQ(TPeriodicPage::MadeCount(), made);

  auto* form = NewForm();
  auto click = [form](TControl* c) {
    Application().ClickAt(form,
                          form->ScreenToClient(c->ClientToScreen(TPoint{c->Width() / 2, c->Height() / 2})));
  };
  const TColor plain = form->edPrintDate->Color();
  click(form->btnPeriod);
  ASSERT_TRUE(form->btnPeriod->Down());
  EXPECT_EQ(TPeriodicPage::MadeCount(), made + 1);
  page = TPeriodicPage::Of(form);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(form->PeriodicPage, page);
  EXPECT_EQ(form->pgOption->ActivePage(), form->tsPeriodOption);
  EXPECT_EQ(form->meStartDate->GetText(), "2026/03/09");
  EXPECT_EQ(page->meDay->GetText(), "1");
  EXPECT_EQ(page->cboDayofWeek->ItemIndex(), 0);
  EXPECT_EQ(page->cboDayofWeek->Items()->Strings(5), "星期五");
  EXPECT_EQ(page->rdoEveryWeek->Caption(), "每周");
  EXPECT_TRUE(page->rdoEveryday->Checked());
  EXPECT_TRUE(page->pnDay->Visible());
  EXPECT_FALSE(page->pnWeek->Visible());
  EXPECT_EQ(form->sePeriodHour->TabOrder(), 0);
  EXPECT_NE(form->Walker().RequiredFields().find("meDay,meStartDate"), std::string::npos)
      << form->Walker().RequiredFields();
  EXPECT_NE(form->meStartDate->Color(), plain);
  EXPECT_TRUE(form->meStartDate->OnExit.Method() == form->OnDateFieldExit.Method());
  EXPECT_TRUE(form->meEndDate->OnEnter.Method() == form->OnDateFieldEnter.Method());
  // The end date's own check still runs after the date check.
  page->rbCycleRang_3->SetChecked(true);
  form->meEndDate->SetFocus();
  form->meEndDate->SetText("2026/03/01");
  form->sePeriodHour->SetFocus();
  EXPECT_TRUE(form->ValidationFailed());
  EXPECT_NE(form->Messages().CodeLog().find("E;100082"), std::string::npos) << form->Messages().CodeLog();
  form->meEndDate->SetText("");
  page->rbCycleRang_1->SetChecked(true);

  click(form->btnPeriod);
  ASSERT_FALSE(form->btnPeriod->Down());
  EXPECT_EQ(form->meStartDate->Color(), plain) << "the required colour goes with the mode";
  click(form->btnPeriod);
  EXPECT_EQ(TPeriodicPage::MadeCount(), made + 1);
  EXPECT_EQ(TPeriodicPage::Of(form), page);
  EXPECT_EQ(form->meStartDate->Color(), page->meDay->Color());
}

TEST_F(PeriodicPageTest, WeeklyJobSendsItsScheduleAndFirstRun) {
  auto* form = Periodic();
  EXPECT_EQ(form->pgOption->ActivePage(), form->tsPeriodOption);
  EXPECT_EQ(form->meStartDate->GetText(), "2026/03/09");  // today
  EXPECT_EQ(page->meDay->GetText(), "1");
  EXPECT_EQ(page->cboDayofWeek->ItemIndex(), 0);
  page->rdoEveryWeek->SetChecked(true);
  EXPECT_TRUE(page->pnWeek->Visible());
  EXPECT_FALSE(page->pnDay->Visible());
  page->cboDayofWeek->SetItemIndex(5);       // Friday
  form->meStartDate->SetText("2026/03/25");  // a Wednesday
  form->sePeriodHour->SetText("7");
  form->sePeriodMin->SetText("5");
  form->btnOk->Click();
  const Variant request = LastRequest();
  ASSERT_TRUE(request.IsArray());
  ASSERT_EQ(request.HighBound(), 4);
  const Variant& schedule = request[3];
  EXPECT_EQ(schedule[0].AsString(), "Y");
  EXPECT_EQ(schedule[1].AsString(), "07:05");
  EXPECT_EQ(schedule[2][0].AsInt(), 1);
  EXPECT_EQ(schedule[2][1][0].AsString(), "1");
  EXPECT_EQ(schedule[2][1][1].AsInt(), 5);
  EXPECT_EQ(schedule[3][0].AsString(), "20260325");
  EXPECT_EQ(schedule[3][1].AsInt(), 0);
  EXPECT_EQ(request[4][0].AsInt(), 0);
  EXPECT_EQ(form->FirstRunDateText(), "20260327");
  EXPECT_DOUBLE_EQ(request[0][11].AsDouble(), EncodeDate(2026, 3, 27) + EncodeTime(7, 5, 0, 0));
  // Turning the page shows the first run on the system page's run time.
  ClickTab(form, form->tsOption2);
  EXPECT_EQ(form->edDate->GetText(), "2026/03/27");
  EXPECT_EQ(form->edHour->GetText(), "7");
  EXPECT_EQ(form->edMin->GetText(), "5");
  page->rbEveryHour->SetChecked(true);  // every N hours: from now
  ClickTab(form, form->tsPeriodOption);
  EXPECT_EQ(form->edDate->GetText(), "2026/03/09");
  EXPECT_EQ(form->edHour->GetText(), "10");
  EXPECT_EQ(form->edMin->GetText(), "30");
  // Its request: no first run date to check, the current time as the run time.
  page->edEveryHour->SetText("2");
  form->btnOk->Click();
  EXPECT_EQ(LastRequest()[3][2][0].AsInt(), 3);
  EXPECT_DOUBLE_EQ(LastRequest()[0][11].AsDouble(), Now());
  EXPECT_EQ(form->FirstRunDateText(), "");
  page->rdoEveryWeek->SetChecked(true);

  // Monthly on the last Sunday, ending after 3 runs.
  page->rdoEveryMonth->SetChecked(true);
  page->rdomonth_2->SetChecked(true);
  page->cbo1Month_M2->SetItemIndex(4);
  page->meCycleRang_2->SetText("3");
  EXPECT_TRUE(page->rbCycleRang_2->Checked()) << "typing a count chooses its range";
  form->btnOk->Click();
  const Variant monthly = LastRequest()[3];
  EXPECT_EQ(monthly[2][1][0].AsInt(), 1);
  EXPECT_EQ(monthly[2][1][2].AsInt(), 4);
  EXPECT_EQ(monthly[3][1].AsInt(), 1);
  EXPECT_EQ(monthly[3][2].AsString(), "3");
  EXPECT_EQ(form->FirstRunDateText(), "20260329");
}

TEST_F(PeriodicPageTest, LimitsRequiredFieldsAndTheEndDate) {
  auto* form = Periodic();
  struct Case {
    TEdit* edit;
    const char* typed;
    const char* after;
  } cases[] = {
      {page->meMonth_D, "45", "31"},     {page->meMonth_D, "0", "1"}, {page->meDay, "0", "1"},
      {page->meDay, "x", "1"},           {page->meWeek, "250", "99"}, {page->edEveryHour, "", "1"},
      {page->edEveryHour, "1.5", "1.5"},
  };
  for (const auto& c : cases) {
    c.edit->SetText(c.typed);
    c.edit->OnExit(c.edit);
    EXPECT_EQ(c.edit->GetText(), c.after) << c.edit->Name() << " " << c.typed;
  }
  // One "." in the hours, not a second one nor a first one in front.
  for (const auto& [text, key, kept] : {std::tuple{"1", '.', true},
                                        {"1.", '.', false},
                                        {"", '.', false},
                                        {"1", 'a', false},
                                        {"1", '7', true},
                                        {"1", '\b', true}}) {
    page->edEveryHour->SetText(text);
    char k = key;
    page->edEveryHour->OnKeyPress(page->edEveryHour, k);
    EXPECT_EQ(k != 0, kept) << text << " + " << key;
  }

  page->rbEveryHour->SetChecked(true);
  EXPECT_TRUE(page->pnEveryHour->Visible());
  EXPECT_NE(form->Walker().RequiredFields().find("edEveryHour,meStartDate"), std::string::npos)
      << form->Walker().RequiredFields();
  page->rbCycleRang_3->SetChecked(true);
  EXPECT_NE(form->Walker().RequiredFields().find("meEndDate"), std::string::npos)
      << form->Walker().RequiredFields();

  form->meStartDate->SetText("2026/03/25");
  // Leaving an end date before the start: the message, and the focus stays.
  form->meEndDate->SetFocus();
  form->meEndDate->SetText("2026/03/20");
  form->sePeriodHour->SetFocus();
  EXPECT_TRUE(form->ValidationFailed());
  EXPECT_EQ(Application().FocusedControl(), form->meEndDate);
  EXPECT_NE(form->Messages().CodeLog().find("E;100082;退出日期;开始日期"), std::string::npos)
      << form->Messages().CodeLog();
  form->meEndDate->SetText("2026/03/25");
  form->sePeriodHour->SetFocus();
  EXPECT_FALSE(form->ValidationFailed());

  // Off again: the first page, queued.
  form->btnPeriod->Click();
  EXPECT_FALSE(form->tsPeriodOption->TabVisible());
  EXPECT_TRUE(form->rdoQueue->Checked());
}

TEST_F(PeriodicPageTest, TheEndDateCheckComparesDatesNotTheirTexts) {
  settings[0].second = "3";  // day/month/year
  auto* form = Periodic();
  page->rbCycleRang_3->SetChecked(true);
  form->meStartDate->SetText("25/03/2026");
  form->meEndDate->SetFocus();
  form->meEndDate->SetText("01/04/2026");  // later, though its text sorts first
  form->sePeriodHour->SetFocus();
  EXPECT_FALSE(form->ValidationFailed()) << form->Messages().CodeLog();
  EXPECT_EQ(form->Messages().CodeLog().find("E;100082"), std::string::npos);
}

// The machine's zone for a test (the preview's and, by default, the job
// server's), put back afterwards.
class TMachineZone {
 public:
  explicit TMachineZone(const char* zone) {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", zone, 1);
  }
  ~TMachineZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
  }

 private:
  std::optional<std::string> saved_;
};

std::vector<std::string> PreviewOf(TPeriodicPage* page) {
  page->RefreshPreview();
  std::vector<std::string> lines;
  for (int i = 0; i < page->lstPreview->Items()->Count(); ++i)
    lines.push_back(page->lstPreview->Items()->Get(i));
  return lines;
}

TEST_F(PeriodicPageTest, PreviewListsTheNextRuns) {
  TMachineZone zone("UTC");
  auto* form = Periodic();
  page->rdoEveryMonth->SetChecked(true);
  page->meMonth_D->SetText("31");
  form->meStartDate->SetText("2026/04/15");
  form->sePeriodHour->SetText("2");
  form->sePeriodMin->SetText("30");
  EXPECT_EQ(PreviewOf(page),
            (std::vector<std::string>{"2026-04-30 02:30", "2026-05-31 02:30", "2026-06-30 02:30",
                                      "2026-07-31 02:30", "2026-08-31 02:30"}));
  // With rules: each run's moved date conditions follow its time.
  const std::string rule =
      "1\x03"
      "edD\x03Y\x03-1\x03"
      "1\x03"
      "2\x03"
      "0\x03"
      "D\x03"
      "1";
  const auto preview = page->PreviewLines(VarArrayOf({"x", "20200101"}), {rule}, 2);
  EXPECT_EQ(preview,
            (std::vector<std::string>{"2026-04-30 02:30  edD=20260331", "2026-05-31 02:30  edD=20260430"}));
}

// Runs already due when the job is handed in (today is 9 March 2026, 10:30)
// are made once, at once: the preview says so instead of listing them as
// next runs.
TEST_F(PeriodicPageTest, PreviewMarksTheCatchUpRunOfAStartInThePast) {
  TMachineZone zone("UTC");
  auto* form = Periodic();
  page->rdoEveryMonth->SetChecked(true);
  page->meMonth_D->SetText("31");
  form->meStartDate->SetText("2026/01/15");
  form->sePeriodHour->SetText("2");
  form->sePeriodMin->SetText("30");
  // 31 January and 28 February were due: one run for the later, then the schedule.
  EXPECT_EQ(PreviewOf(page),
            (std::vector<std::string>{"2026-02-28 02:30  已错过 2 次, 立即补运行一次", "2026-03-31 02:30",
                                      "2026-04-30 02:30", "2026-05-31 02:30", "2026-06-30 02:30"}));
  // Every 1.5 hours from 08:00 today: 08:00 and 09:30 were due.
  page->rbEveryHour->SetChecked(true);
  page->edEveryHour->SetText("1.5");
  form->meStartDate->SetText("2026/03/09");
  form->sePeriodHour->SetText("8");
  form->sePeriodMin->SetText("0");
  EXPECT_EQ(PreviewOf(page),
            (std::vector<std::string>{"2026-03-09 09:30  已错过 2 次, 立即补运行一次", "2026-03-09 11:00",
                                      "2026-03-09 12:30", "2026-03-09 14:00", "2026-03-09 15:30"}));
  // From tomorrow: nothing is due.
  form->meStartDate->SetText("2026/03/10");
  EXPECT_EQ(PreviewOf(page).front(), "2026-03-10 08:00");
}

TEST_F(PeriodicPageTest, PreviewOfACatchUpRunInEnglish) {
  TMachineZone zone("UTC");
  Install("[Server Information]\nComputerName=127.0.0.1\nServerPort=211\n[CodePage]\nUICodePage=437\n");
  InstallLanguageFiles();
  auto* form = Periodic();
  form->meStartDate->SetText("2026/03/01");
  form->sePeriodHour->SetText("6");
  EXPECT_EQ(PreviewOf(page).front(), "2026-03-09 06:00  catch-up: 9 missed, runs once now");
  if (const char* dir = std::getenv("QZ_BUILD_DIR")) {
    form->Show();
    std::filesystem::create_directories(std::string(dir) + "/language");
    EXPECT_TRUE(RenderToPng(*form, std::string(dir) + "/language/periodic_preview_ENG.png"));
  }
}

// The preview lists what the server runs, in the same zone: a daily time
// the clock skips runs at the first instant after the gap, and an hourly
// cycle counts the hour the clock repeats.
TEST_F(PeriodicPageTest, PreviewFollowsDaylightSavingOfTheMachinesZone) {
  TMachineZone zone("Europe/Berlin");
  auto* form = Periodic();
  form->meStartDate->SetText("2027/03/27");
  form->sePeriodHour->SetText("2");
  form->sePeriodMin->SetText("30");
  EXPECT_EQ(PreviewOf(page),
            (std::vector<std::string>{"2027-03-27 02:30", "2027-03-28 03:00", "2027-03-29 02:30",
                                      "2027-03-30 02:30", "2027-03-31 02:30"}));
  page->rbEveryHour->SetChecked(true);
  page->edEveryHour->SetText("1");
  form->meStartDate->SetText("2027/10/31");
  form->sePeriodHour->SetText("0");
  form->sePeriodMin->SetText("0");
  EXPECT_EQ(PreviewOf(page),
            (std::vector<std::string>{"2027-10-31 00:00", "2027-10-31 01:00", "2027-10-31 02:00",
                                      "2027-10-31 02:00", "2027-10-31 03:00"}));
}

// Types Text over the whole text of Edit, as a user who selected it all.
void TypeOver(TCustomEdit* edit, const std::string& text) {
  edit->SetFocus();
  edit->SelectAll();
  Application().TypeText(text);
}

TEST_F(PeriodicPageTest, RuleEditorRefusesOutOfRangeEntriesAndStoresWhatIsShown) {
  auto* form = Periodic<TfrmKXVR24>();
  TDateRuleEditor* rules = form->DynamicFields;
  // sp03, the only date condition: a range rule, all off; ed05 is no date.
  ASSERT_EQ(rules->cbocondition->Items()->Count(), 1);
  EXPECT_EQ(rules->cbocondition->Items()->Get(0), "选择预计养护日");
  ASSERT_EQ(form->DateRules().size(), 1u);
  EXPECT_EQ(form->DateRules()[0], TDateRuleEditor::RangeRule("sp03", "D"));
  EXPECT_TRUE(form->gbDynamicFields->Enabled());
  EXPECT_TRUE(rules->pnSp->Visible());
  EXPECT_FALSE(rules->pnEdit->Visible());
  // Off: nothing to type into.
  EXPECT_FALSE(rules->begin.n->Enabled());
  EXPECT_FALSE(rules->begin.offset->Enabled());

  rules->begin.box->Click();
  EXPECT_TRUE(rules->begin.n->Enabled());
  EXPECT_TRUE(rules->begin.offset->Enabled()) << "adding days";
  // N stops at two digits either way, the day offset at three.
  struct Case {
    TQzSpinEdit* spin;
    const char* typed;
    const char* kept;
  } cases[] = {{rules->begin.n, "100", "10"},
               {rules->begin.n, "-995", "-99"},
               {rules->begin.offset, "1000", "100"},
               {rules->begin.offset, "-9999", "-999"},
               {rules->begin.offset, "1a-", "1"}};
  for (const Case& c : cases) {
    TypeOver(c.spin, c.typed);
    EXPECT_EQ(c.spin->GetText(), c.kept) << c.spin->Name() << " " << c.typed;
  }
  // Leaving a spin edit that holds no number other than 0 gives "0".
  TypeOver(rules->begin.n, "-");
  form->sePeriodHour->SetFocus();
  EXPECT_EQ(rules->begin.n->GetText(), "0");

  // The first day of the month: no days to add; the rule follows each change.
  rules->begin.unit->SetFocus();
  rules->begin.unit->SetItemIndex(1);
  rules->begin.unit->OnChange(rules->begin.unit);
  rules->begin.mode->SetItemIndex(1);
  rules->begin.mode->OnChange(rules->begin.mode);
  EXPECT_FALSE(rules->begin.offset->Enabled());
  TypeOver(rules->begin.n, "-1");
  EXPECT_EQ(form->DateRules()[0],
            "0\x03sp03\x03Y\x03-1\x03"
            "1\x03"
            "1\x03"
            "1\x03N\x03"
            "0\x03"
            "0\x03"
            "0\x03"
            "0\x03"
            "D");

  // Off and on again: the rule is shown as stored.
  form->btnPeriod->Click();
  form->btnPeriod->Click();
  EXPECT_TRUE(rules->begin.box->Checked());
  EXPECT_EQ(rules->begin.n->GetText(), "-1");
  EXPECT_EQ(rules->begin.mode->ItemIndex(), 1);
  EXPECT_FALSE(rules->end.box->Checked());
  EXPECT_FALSE(rules->end.mode->Enabled());

  // A rule that cannot be applied leaves the option values as built (an
  // empty text would send a job with no conditions at all).
  form->SetCloseAfterSubmit(false);
  form->sp03->edBegin->SetText("2026/01/01");
  form->sp03->edFinal->SetText("2026/01/31");
  std::vector<std::string> edited = form->DateRules();
  edited[0] =
      "0\x03sp03\x03Y\x03x\x03"
      "1\x03"
      "1\x03"
      "0\x03N\x03"
      "0\x03"
      "0\x03"
      "0\x03"
      "0\x03"
      "D";
  form->SetDateRules(edited);
  form->btnOk->Click();
  const Variant request = LastRequest();
  ASSERT_EQ(request.HighBound(), 4);
  EXPECT_EQ(request[2][3][1].AsString(), "20260101");
  EXPECT_EQ(request[2][3][2].AsString(), "20260131");
}

// The KXVR24 form against the job server's store and worker: a daily job at
// 02:30 in Europe/Berlin across the spring change, whose report range is the
// week up to the day before each run.
class PeriodicJobEndToEndTest : public PeriodicPageTest {
 protected:
  void SetUp() override {
    PeriodicPageTest::SetUp();
#ifdef QZ_SERVERLIB_MODULE
    setenv("QZ_ERP_DB", QZ_SAMPLE_DB, 1);
    setenv("QZ_REPORT_DIR", (dir_ + "reports").c_str(), 1);
    setenv("QZ_SERVERLIB_DB", (dir_ + "runs.db").c_str(), 1);
    server = std::make_unique<TPeriodicServer>(
        dir_ + "jobs.db", std::filesystem::path(QZ_SERVERLIB_MODULE).parent_path().string(), "Europe/Berlin");
    UnregisterClassFactory("PrintTallyS.dmPrintTally");
    RegisterClassFactory("PrintTallyS.dmPrintTally", [this] { return server->NewObject(); });
#endif
  }
  void TearDown() override {
    for (const char* v : {"QZ_ERP_DB", "QZ_REPORT_DIR", "QZ_SERVERLIB_DB"}) unsetenv(v);
    PeriodicPageTest::TearDown();
    server.reset();
  }
  static int64_t Utc(int y, int m, int d, int h, int mi) {
    return WallSeconds(y, m, d, h, mi);
  }
  std::unique_ptr<TPeriodicServer> server;
};

TEST_F(PeriodicJobEndToEndTest, TheFormsPeriodicJobRunsOnItsScheduleWithMovedDates) {
  if (!server) GTEST_SKIP() << "the server-side library is not built";
  ASSERT_TRUE(server->ZoneLoaded()) << "the tz database has no Europe/Berlin (package tzdata)";
  auto* form = Periodic<TfrmKXVR24>();
  TDateRuleEditor* rules = form->DynamicFields;
  form->sp03->edBegin->SetText("2026/01/01");
  form->sp03->edFinal->SetText("2026/01/31");
  // Begin: 7 days before the run; end: the day before.
  rules->begin.box->Click();
  TypeOver(rules->begin.offset, "-7");
  rules->end.box->Click();
  TypeOver(rules->end.offset, "-1");
  form->meStartDate->SetText("2026/03/28");
  form->sePeriodHour->SetText("2");
  form->sePeriodMin->SetText("30");
  page->meCycleRang_2->SetText("3");  // three runs
  ASSERT_TRUE(page->rbCycleRang_2->Checked());
  // The page's preview shows the runs the server will make, in its zone:
  // 29 March has no 02:30, the run is at 03:00.
  TMachineZone zone("Europe/Berlin");
  page->RefreshPreview();
  ASSERT_GE(page->lstPreview->Items()->Count(), 3);
  EXPECT_EQ(page->lstPreview->Items()->Get(1), "2026-03-29 03:00  sp03=20260322..20260328");

  form->btnOk->Click();
  const Variant& request = form->Request().Params;
  ASSERT_TRUE(request.IsArray());
  ASSERT_EQ(request.HighBound(), 4) << Utf8(form->Messages().TextLog()) << Utf8(form->Messages().CodeLog());
  ASSERT_EQ(request[4][0].AsInt(), 1);
  EXPECT_EQ(request[4][1].AsString(),
            "0\x03sp03\x03Y\x03"
            "0\x03"
            "0\x03"
            "0\x03-7\x03Y\x03"
            "0\x03"
            "0\x03"
            "0\x03-1\x03"
            "D\x03"
            "3");
  // The option values go moved to the first run date.
  EXPECT_EQ(request[2][3][1].AsString(), "20260321");
  EXPECT_EQ(request[2][3][2].AsString(), "20260327");
  ASSERT_EQ(form->ResultCode(), 1);
  const std::string job = form->ResultData().AsString();

  server->StepClock(Utc(2026, 3, 27, 22, 0), Utc(2026, 3, 31, 6, 0), 10);
  const std::vector<TPeriodicRunRecord> runs = server->Runs(job);
  ASSERT_EQ(runs.size(), 3u);
  const char* expected[][3] = {{"2026-03-28 02:30:00", "20260321", "20260327"},
                               {"2026-03-29 02:30:00", "20260322", "20260328"},
                               {"2026-03-30 02:30:00", "20260323", "20260329"}};
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].runTime, expected[i][0]);
    EXPECT_EQ(runs[i].status, "FINISHED") << runs[i].errorText;
    const Variant range = runs[i].params[2][3];
    EXPECT_EQ(range[1].AsString(), expected[i][1]) << i;
    EXPECT_EQ(range[2].AsString(), expected[i][2]) << i;
  }
  // 29 March has no 02:30 in Berlin: that run starts at 03:00, once.
  EXPECT_EQ(runs[1].startTime, "2026-03-29 03:00:00");
}

}  // namespace
}  // namespace qz::test
