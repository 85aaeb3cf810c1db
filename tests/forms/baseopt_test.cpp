// The option form: generation modes and the run time they send, the submit
// and its two variants, cancel, notification, rights, the required-field
// merge and the controls condition schemes keep.
#include "controls/btchkbox.h"
#include "controls/extpage.h"
#include "controls/f2button.h"
#include "controls/qzradiobutton.h"
#include "controls/qzspin.h"
#include "platform/ui/buttons.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/mask.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/stdctrls.h"
#include "report_fixture.h"

namespace qz::test {
namespace {

// An option form with no conditions of its own; the schedule's seams say
// what a periodic page would have built.
class TPlainOptForm : public TfrmBaseOpt {
 public:
  using TfrmBaseOpt::TfrmBaseOpt;
  // Hands the test's cycle variant to SetCycleMode, so a test can switch the schedule by assigning
  // cycle before the next submit.
  void BuildCycleMode() override { SetCycleMode(cycle); }
  // Any non-empty start date gives the same first run date, and an empty one gives "".
  std::string FirstRunDate(const std::string& StartYmd) override {
    return StartYmd.empty() ? "" : "20260401";
  }
  // The startup and web-service values are recorded joined by "|", and the dialog counts as
  // accepted with "<chosen/>" as the new list.
  bool EditRecipients(std::string& Xml, const std::string& Startup, const std::string& Ws) override {
    portal = Startup + "|" + Ws;
    Xml = "<chosen/>";
    return true;
  }
  // Starts as [0, "1"]. The periodic test later assigns [3, 2.5] to reach the every-N-hours
  // branch.
  Variant cycle = VarArrayOf({Variant(0), Variant("1")});
  std::string portal;
};

class OptionFormTest : public ReportFormTest {
 protected:
  // The environment of the last Request.
  Variant LastEnv() {
    // Element 0 of the first argument of the latest Request call. If there was no call, it records
    // a failure and returns an empty Variant.
    const auto r = CallsOf("Request");
    EXPECT_FALSE(r.empty());
    return r.empty() ? Variant() : At(r.back().args[0], 0);
  }
};

// By default, queued mode is chosen with the time panel disabled. Submitting sends 15 entries
// (high bound 14): the program id at 1, "R" at 9, mode 0 at 10, Now as a date at 11 and no
// recipients at 12. The job number becomes result data with code 1, and the close takes effect
// only once messages are processed.
TEST_F(OptionFormTest, QueuedSubmitSendsTheJobAndClosesWithItsNumber) {
  auto* form = NewForm();
  TWeakRef<TfrmKXVR24> alive(form);
  EXPECT_EQ(form->Request().EnvironmentCount, 14);
  EXPECT_TRUE(form->rdoQueue->Checked());
  EXPECT_FALSE(form->pnlTime->Enabled());
  // The job server is asked for its rights with the run's values.
  const auto power = CallsOf("GetPower");
  ASSERT_EQ(power.size(), 1u);
  EXPECT_EQ(At(power[0].args[0], 0).AsString(), "DB1");
  EXPECT_EQ(At(power[0].args[0], 1).AsString(), "U1");
  EXPECT_EQ(At(power[0].args[0], 2).AsString(), "KXVR24");
  EXPECT_EQ(At(power[0].args[0], 3).AsString(), "");
  EXPECT_EQ(CallsOf("SQLType").size(), 1u);
  EXPECT_EQ(form->Rights().Field1, "A");

  form->btnOk->Click();
  const Variant env = LastEnv();
  ASSERT_TRUE(env.IsArray());
  EXPECT_EQ(env.HighBound(), 14);
  EXPECT_EQ(env[1].Kind(), VarKind::OleStr);  // texts go wide to the job server
  EXPECT_EQ(env[1].AsString(), "KXVR24");
  EXPECT_EQ(env[9].AsString(), "R");
  EXPECT_EQ(env[10].AsInt(), 0);
  EXPECT_EQ(env[11].Kind(), VarKind::Date);
  EXPECT_DOUBLE_EQ(env[11].AsDouble(), Now());
  EXPECT_EQ(env[12].AsString(), "");
  EXPECT_EQ(form->Messages().CodeLog(), "I;000004;202603090001; ");
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"I;000004"}));
  EXPECT_EQ(form->ResultCode(), 1);
  EXPECT_EQ(form->ResultData().AsString(), "202603090001");
  Application().ProcessMessages();
  EXPECT_FALSE(alive);  // closed and freed
}

// A refused request logs E;000013 with the server's reason, leaves result 0 with empty data, and
// keeps the form open. With ShowRequestNumber off, success is logged under the "-" code and no box
// appears.
TEST_F(OptionFormTest, RefusedRequestReportsTheServersReasonAndStaysOpen) {
  auto* form = NewForm();
  TWeakRef<TfrmKXVR24> alive(form);
  serverFails = true;
  form->btnOk->Click();
  EXPECT_NE(form->Messages().CodeLog().find("E;000013;queue full; "), std::string::npos)
      << form->Messages().CodeLog();
  EXPECT_EQ(form->ResultCode(), 0);
  EXPECT_TRUE(form->ResultData().IsEmpty());
  Application().ProcessMessages();
  ASSERT_TRUE(alive);  // no close

  // Without the request number shown, the confirmation is only recorded.
  serverFails = false;
  form->Pushed().ShowRequestNumber = false;
  driver.Clear();
  form->SetCloseAfterSubmit(false);
  form->btnOk->Click();
  EXPECT_NE(form->Messages().CodeLog().find("I;-000004;202603090001; "), std::string::npos);
  EXPECT_TRUE(driver.Boxes().empty());
}

// The arrow button sits flush right of OK and pops its menu at OK's lower-left corner. Choosing
// "no exit" submits at once, clears CloseAfterSubmit and takes btnOK01's glyph, so later OK clicks
// submit again without closing.
TEST_F(OptionFormTest, StayOpenVariantKeepsTheFormAndItsGlyphForLaterSubmits) {
  auto* form = NewForm();
  TWeakRef<TfrmKXVR24> alive(form);
  form->Show();
  form->btnSpd->Click();
  ASSERT_TRUE(form->pmOKExit->IsOpen());
  const TPoint below = form->btnOk->ClientToScreen(TPoint{0, form->btnOk->Height()});
  EXPECT_EQ(form->pmOKExit->PopupPoint().X, below.X);
  EXPECT_EQ(form->pmOKExit->PopupPoint().Y, below.Y);
  EXPECT_EQ(form->btnSpd->Left(), form->btnOk->Left() + form->btnOk->Width());
  EXPECT_EQ(form->btnSpd->Top(), form->btnOk->Top());
  EXPECT_EQ(form->btnSpd->Height(), form->btnOk->Height());

  form->pmOKExit->ChooseItem(form->miOKNoExit);
  EXPECT_EQ(CallsOf("Request").size(), 1u);
  EXPECT_FALSE(form->CloseAfterSubmit());
  EXPECT_EQ(form->btnOk->Glyph()->SaveToBmpBytes(), form->btnOK01->Glyph()->SaveToBmpBytes());
  form->btnOk->Click();
  EXPECT_EQ(CallsOf("Request").size(), 2u);
  Application().ProcessMessages();
  ASSERT_TRUE(alive);

  // The other variant closes again, with the exit glyph.
  form->btnSpd->Click();
  form->pmOKExit->ChooseItem(form->miOKExit);
  EXPECT_EQ(form->btnOk->Glyph()->SaveToBmpBytes(), form->btnOK02->Glyph()->SaveToBmpBytes());
  Application().ProcessMessages();
  EXPECT_FALSE(alive);
}

// Cancel sets result code 2, and the form is freed once queued messages run.
TEST_F(OptionFormTest, CancelGivesResultTwo) {
  auto* form = NewForm();
  TWeakRef<TfrmKXVR24> alive(form);
  form->btnCancel->Click();
  EXPECT_EQ(form->ResultCode(), 2);
  Application().ProcessMessages();
  EXPECT_FALSE(alive);
}

// The run mode goes to entry 10 and the run time to entry 11: real time sends 1 and Now, and a set
// time sends 2 with the date plus hour, minute and second from the edits.
TEST_F(OptionFormTest, GenerationModesAndTheRunTimeTheySend) {
  auto* form = NewForm();
  OnPage(form, form->tsOption2);
  form->SetCloseAfterSubmit(false);

  form->rdoRealTime->Click();
  form->btnOk->Click();
  EXPECT_EQ(LastEnv()[10].AsInt(), 1);
  EXPECT_DOUBLE_EQ(LastEnv()[11].AsDouble(), Now());

  // At a set time: the typed date with the three spin edits.
  form->rdoExceptTime->Click();
  EXPECT_TRUE(form->pnlTime->Enabled());
  form->edDate->SetText("2026/03/20");
  form->edHour->SetText("14");
  form->edMin->SetText("5");
  form->edSec->SetText("9");
  form->btnOk->Click();
  EXPECT_EQ(LastEnv()[10].AsInt(), 2);
  EXPECT_DOUBLE_EQ(LastEnv()[11].AsDouble(), EncodeDate(2026, 3, 20) + EncodeTime(14, 5, 9, 0));

  // Dates that make no run time: nothing is sent.
  // (An empty date is a missing required field before it is a bad date.)
  struct Case {
    const char* date;
    const char* hour;
    const char* code;
  };
  // This is the code log that every unusable run date produces.
  const char* bad = "E;000005;I;000009I;000010; ";
  for (const Case& c : {Case{"", "1", "E;000037; "}, Case{"2026/02/30", "1", bad},
                        Case{"2026/13/01", "1", bad}, Case{"2026/03/20", "24", bad}}) {
    // Calls and the code log are cleared so that each row sees only its own click.
    calls.clear();
    form->Messages().SetLogs("", form->Messages().TextLog());
    form->edDate->SetText(c.date);
    form->edHour->SetText(c.hour);
    form->btnOk->Click();
    EXPECT_TRUE(CallsOf("Request").empty()) << c.date << " " << c.hour;
    EXPECT_EQ(form->Messages().CodeLog(), c.code) << c.date << " " << c.hour;
  }
  // Called on its own, the submit refuses the empty date as a bad one.
  form->Messages().SetLogs("", form->Messages().TextLog());
  form->edDate->SetText("");
  // A direct btnOkClick skips the required-field check that the button click goes through, so the
  // empty date fails as a bad date instead.
  form->btnOkClick(form->btnOk);
  EXPECT_EQ(form->Messages().CodeLog(), bad);

  form->rdoQueue->Click();
  EXPECT_FALSE(form->pnlTime->Enabled());
  calls.clear();
  form->btnOk->Click();
  EXPECT_EQ(LastEnv()[10].AsInt(), 0);
}

// The plain form sends 13 entries, and its periodic submit uses a lower-case "r". The run time is
// FirstRunDate's 2026-04-01 plus 8:15 from the period spin edits, and seconds are forced to "00".
TEST_F(OptionFormTest, PeriodicJobSendsTheFirstRunTimeInLowerCaseKind) {
  auto* form = NewForm<TPlainOptForm>();
  EXPECT_EQ(form->Request().EnvironmentCount, 12);
  form->SetCloseAfterSubmit(false);
  form->btnPeriod->Click();
  ASSERT_TRUE(form->btnPeriod->Down());
  EXPECT_TRUE(form->tsPeriodOption->TabVisible());
  EXPECT_FALSE(form->grpGenTime->Enabled());
  form->meStartDate->SetText("2026/03/25");
  form->sePeriodHour->SetText("8");
  form->sePeriodMin->SetText("15");
  form->btnOk->Click();
  Variant env = LastEnv();
  EXPECT_EQ(env.HighBound(), 12);
  EXPECT_EQ(env[9].AsString(), "r");
  EXPECT_EQ(env[10].AsInt(), 2);
  EXPECT_DOUBLE_EQ(env[11].AsDouble(), EncodeDate(2026, 4, 1) + EncodeTime(8, 15, 0, 0));
  EXPECT_EQ(form->FirstRunDateText(), "20260401");
  EXPECT_EQ(form->edSec->GetText(), "00");

  // Every N hours: the current time.
  form->cycle = VarArrayOf({Variant(3), Variant(2.5)});
  form->btnOk->Click();
  EXPECT_DOUBLE_EQ(LastEnv()[11].AsDouble(), Now());
}

// The notify button is enabled only while the box is checked. Unchecking sends "" but keeps the
// recipient list. The dialog gets the two portal values read by separate SIMPLESQL queries; one
// canned answer serves both here.
TEST_F(OptionFormTest, NotificationSendsTheDefaultRecipientUntilUnchecked) {
  auto* form = NewForm<TPlainOptForm>();
  OnPage(form, form->tsOption2);
  form->SetCloseAfterSubmit(false);
  EXPECT_FALSE(form->btnNotify->Enabled());
  form->chkNotify->Click();
  EXPECT_TRUE(form->btnNotify->Enabled());
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"GB2312\"?><Root><R1 ID=\"U1\" Name=\"\" Type=\"5\" "
      "Msg=\"YNN\"/></Root>";
  form->btnOk->Click();
  EXPECT_EQ(LastEnv()[12].AsString(), xml);

  form->chkNotify->Click();
  EXPECT_FALSE(form->btnNotify->Enabled());
  form->btnOk->Click();
  EXPECT_EQ(LastEnv()[12].AsString(), "");
  EXPECT_EQ(form->NotifyRecipients(), xml);  // kept for a later check

  // The recipients dialog gets the portal values the counter reads.
  simpleSqlAnswer = VarArrayOf({VarArrayOf({Variant(u"http://portal")})});
  form->btnNotifyClick(form->btnNotify);
  const auto sql = CallsOf("GetCounter");
  ASSERT_EQ(sql.size(), 2u);
  EXPECT_EQ(sql[0].args[0].AsString(), "SIMPLESQL");
  EXPECT_EQ(At(sql[0].args[1], 0).AsString(), "SELECT MA003 FROM KRNINTMA WHERE MA001='StartupPortal' ");
  EXPECT_EQ(At(sql[1].args[1], 0).AsString(), "SELECT MA003 FROM KRNINTMA WHERE MA001='Portal WS' ");
  EXPECT_EQ(form->portal, "http://portal|http://portal");
  EXPECT_EQ(form->NotifyRecipients(), "<chosen/>");
}

// The user id is escaped inside the ID attribute: '"', '<' and '&' become &quot;, &lt; and &amp;.
TEST_F(OptionFormTest, DefaultRecipientEscapesTheUserId) {
  auto* form = NewForm<TPlainOptForm>(false);
  form->RunParams().UserId = "A\"<&";
  EXPECT_EQ(
      form->DefaultRecipients(),
      "<?xml version=\"1.0\" encoding=\"GB2312\"?><Root><R1 ID=\"A&quot;&lt;&amp;\" Name=\"\" Type=\"5\" "
      "Msg=\"YNN\"/></Root>");
}

// The same page is laid out under code pages 936 and 437. Only the notify button's left edge
// differs between them.
TEST_F(OptionFormTest, SystemPageLayoutFollowsTheInterfaceLanguage) {
  for (const char* cp : {"936", "437"}) {
    WriteFile("QuorvaneC.ini", std::string("[CodePage]\nUICodePage=") + cp +
                                   "\n[Server Information]\nComputerName=127.0.0.1\nServerPort=211\n");
    auto* form = NewForm<TPlainOptForm>();
    OnPage(form, form->tsOption2);
    EXPECT_EQ(form->btnNotify->Left(), std::string(cp) == "437" ? 160 : 108) << cp;
    EXPECT_EQ(form->btnNotify->Top(), 156);
    EXPECT_GE(form->Width(), 340);
    EXPECT_GE(form->Height(), 275);
    EXPECT_EQ(form->grpGenTime->Left(), 8);
    EXPECT_EQ(form->grpGenTime->Top(), 41);
  }
}

// SchemeControls lists "name.property;" for each control a scheme keeps. With none, the condition
// panel stays hidden.
TEST_F(OptionFormTest, SchemeControlsAndTheSchemePanel) {
  // No condition of its own: nothing for a scheme to keep.
  auto* plain = NewForm<TPlainOptForm>();
  EXPECT_EQ(plain->SchemeControls(), "");
  EXPECT_FALSE(plain->pnlCondition->Visible());

  auto* form = NewForm();
  EXPECT_EQ(form->SchemeControls(),
            "sp01.style;sp02.style;sp03.style;chk04.checked;ed05.text;"
            "edNoteID.text;edNote1.text;edNote2.text;edNote3.text;chkNoteEPPrint.checked;"
            "edSignInID.text;edSignIn1.text;edSignIn2.text;edSignIn3.text;chkSignInEPPrint.checked;");
  EXPECT_TRUE(form->pnlCondition->Visible());
}

// RequiredFields reads "<run date>,<conditions>". The chk04 click gives "ed05". A set time adds
// "edDate," and queue mode leaves ",ed05". A condition change keeps only the bare run date after
// the comma, while the time handlers keep the condition's "sp01;N" and drop the old run date.
TEST_F(OptionFormTest, RequiredFieldsKeepTheConditionsWhileTheRunTimeChanges) {
  auto* form = NewForm();
  form->chk04->Click();
  EXPECT_EQ(form->Walker().RequiredFields(), "ed05");
  OnPage(form, form->tsOption2);
  form->rdoExceptTime->Click();
  EXPECT_EQ(form->Walker().RequiredFields(), "edDate,ed05");
  form->rdoQueue->Click();
  EXPECT_EQ(form->Walker().RequiredFields(), ",ed05");
  form->rdoExceptTime->Click();
  // A condition's change keeps the run date (without its qualifier).
  form->chk04->Click();
  EXPECT_EQ(form->Walker().RequiredFields(), ",edDate");
  form->SetRequiredFields("sp01;N");
  EXPECT_EQ(form->Walker().RequiredFields(), "sp01;N,edDate");
  // The time handlers keep a condition's qualifier and drop the old run date.
  form->rdoQueue->Click();
  EXPECT_EQ(form->Walker().RequiredFields(), ",sp01;N");
  form->rdoExceptTime->Click();
  EXPECT_EQ(form->Walker().RequiredFields(), "edDate,sp01;N");

  // The required run date stops the submit.
  form->edDate->SetText("");
  form->btnOk->Click();
  EXPECT_TRUE(CallsOf("Request").empty());
  EXPECT_NE(form->Messages().CodeLog().find("E;000037"), std::string::npos);
}

}  // namespace
}  // namespace qz::test
