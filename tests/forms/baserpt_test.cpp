// The report form: output kinds, date types, the footer and sign-in blocks
// with their defaults, lookups and checks, the reserved options, the
// enabling of the immediate actions and the direct query.
#include "controls/btchkbox.h"
#include "controls/dblabel.h"
#include "controls/f2button.h"
#include "forms/runningwincf.h"
#include "platform/net/dispatchserver.h"
#include "platform/ui/buttons.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/listbox.h"
#include "platform/ui/mask.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/uidriver.h"
#include "report_fixture.h"

namespace qz::test {
namespace {

// A report form whose server-side library run is recorded (and can fail).
class TRecordedRunForm : public TfrmKXVR24 {
 public:
  using TfrmKXVR24::TfrmKXVR24;
  // Stands in for the server-side library: records its eleven arguments, notes whether the query
  // button and a progress window were live mid-run, tells the form up to `pages` pages through
  // OnReportPages, then logs `message`, throws when `raise` is set and returns the opposite of
  // `fail`.
  bool RunServerLibrary(const Variant& P1, const Variant& P2, const Variant& P3, const Variant& P4,
                        const Variant& P5, const Variant& P6, const Variant& P7, const Variant& P8,
                        const Variant& P9, const Variant& P10, const Variant& P11) override {
    // One entry per run holding every argument in order, so the tests read the library's inputs as
    // runs[i][0] to runs[i][10].
    runs.push_back({P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11});
    // Taken while the run is in progress, so a test can show that the form disables the query
    // button for the run and enables it again afterwards.
    queryEnabledDuringRun = btnQuery->Enabled();
    // Reset on every run, then set only if some visible form derives from TfrmRunningWinC at this
    // moment.
    progressShownDuringRun = false;
    for (TCustomForm* f : Application().Forms())
      if (f && f->InheritsFrom("TfrmRunningWinC") && f->Visible()) progressShownDuringRun = true;
    // The library's pages, as a library that tells them tells them; the
    // user presses Esc in the progress window before page pressEscAt.
    for (int page = 1; page <= pages && OnReportPages; ++page) {
      // Pages count from 1, so the default pressEscAt of 0 never presses Esc; with pressEscAt 3
      // the key reaches the window before page 3 is told.
      if (page == pressEscAt)
        for (TCustomForm* f : Application().Forms())
          if (auto* w = dynamic_cast<TfrmRunningWinC*>(f)) TUiDriver(*w).Press(VK_ESCAPE);
      // The form's answer decides the rest: false ends the loop at this page, as a library told to
      // stop would.
      const bool goOn = OnReportPages(page, pages);
      for (TCustomForm* f : Application().Forms())
        if (auto* w = dynamic_cast<TfrmRunningWinC*>(f)) shownPages.push_back(w->Label1->Caption());
      if (!goOn) {
        // Set only when the form says stop; a run that tells every page leaves the previous value,
        // 0 on a first run.
        stoppedAt = page;
        break;
      }
    }
    // Logged even when empty, because the form's message handling works from this log both after a
    // normal return and after the throw below.
    Messages().LogError(message);
    // The throw comes after the log, which is why the error box after a raised run still shows the
    // logged "12 rows".
    if (raise) throw std::runtime_error("library gone");
    return !fail;
  }
  std::vector<std::vector<Variant>> runs;
  bool raise = false;
  bool fail = false;
  bool queryEnabledDuringRun = true;
  bool progressShownDuringRun = false;
  std::string message;
  // With pages left at 0 the loop never runs and OnReportPages is never called.
  int pages = 0, pressEscAt = 0, stoppedAt = 0;
  std::vector<std::string> shownPages;
};

// The report fixture under a local name, so these tests group together.
class ReportTest : public ReportFormTest {};

TEST_F(ReportTest, SettingsAndTheReservedOptionsOfTheRequest) {
  settings.push_back({"Sys001", "3"});
  // The push adds Sys001 "3" at the end and the erase drops the first entry, so only the pushed
  // Sys001 is left.
  settings.erase(settings.begin());  // Sys001 "3" only
  auto* form = NewForm();
  EXPECT_EQ(form->Request().EnvironmentCount, 14);
  EXPECT_EQ(form->Request().ReservedOptions, 4);
  EXPECT_EQ(form->Request().OptionCount, 9);
  EXPECT_EQ(form->Program().Kind, "R");
  EXPECT_EQ(form->OutputKinds(), 1);
  // Index 2 goes out as date type 3, as the values checked further down show.
  EXPECT_EQ(form->cboDateType->ItemIndex(), 2);
  EXPECT_EQ(Utf8(form->btnOk->Caption()), Utf8("后台处理"));
  EXPECT_EQ(form->edNote1->MaxLength(), 255);
  EXPECT_EQ(form->edSignInID->MaxLength(), 6);

  form->chkSignInEPPrint->SetChecked(true);
  form->edNoteID->SetText("F1");
  form->edNote2->SetText("line two");
  // Read as day 03, month 09, so the print date is sent as 20260903.
  form->edPrintDate->SetText("03/09/2026");
  Variant params;
  // When the build fails, the message code log is printed to show why.
  ASSERT_TRUE(form->BuildRequestParams(params)) << form->Messages().CodeLog();
  // The request holds the environment at 0, the option captions at 1 and the option values at 2;
  // values at an index match the caption at that index.
  const Variant env = At(params, 0), captions = At(params, 1), values = At(params, 2);
  // Environment slot 13 carries the output kinds, 1 by default here.
  EXPECT_EQ(env[13].AsInt(), 1);
  EXPECT_EQ(env[14].AsString(), "");
  EXPECT_EQ(Utf8(captions[6][0].AsString()), Utf8("签核"));
  EXPECT_EQ(captions[6][1].AsString(), "grpSignIn");
  EXPECT_EQ(captions[7][1].AsString(), "grpNote");
  EXPECT_EQ(Utf8(captions[8][0].AsString()), Utf8("日期类型"));
  EXPECT_EQ(captions[8][1].AsString(), "cboDateType");
  EXPECT_EQ(captions[9][1].AsString(), "edPrintDate");
  // Values 6, 7 and 8 line up with the captions grpSignIn, grpNote and cboDateType above; value 9
  // is the print date.
  const Variant &sign = values[6], &note = values[7], &type = values[8];
  EXPECT_EQ(sign.LowBound(), 0);
  // Bounds 0 to 5: the sign-in value is a six-element array.
  EXPECT_EQ(sign.HighBound(), 5);
  EXPECT_EQ(Utf8(sign[0].AsString()), Utf8("每页打印签核"));
  EXPECT_TRUE(sign[1].AsBool());
  EXPECT_FALSE(note[1].AsBool());
  EXPECT_EQ(note[2].AsString(), "F1");
  EXPECT_EQ(note[4].AsString(), "line two");
  EXPECT_EQ(type[0].AsInt(), 3);
  EXPECT_EQ(Utf8(type[1].AsString()), Utf8("公历 DDMMYYYY"));
  EXPECT_EQ(values[9].AsString(), "20260903");
}

TEST_F(ReportTest, OutputKindsFollowTheBoxesButNeverBecomeNone) {
  auto* form = NewForm();
  // The options page is shown first so that the boxes on it can be clicked.
  OnPage(form, form->tsOption2);
  form->chkHTML->Click();
  // The kinds add up like flags: HTML brings 1 up to 3, and dropping view then leaves 2.
  EXPECT_EQ(form->OutputKinds(), 3);
  form->chkView->Click();
  EXPECT_EQ(form->OutputKinds(), 2);
  form->chkHTML->Click();  // the last one
  // Unchecking the only kind left is refused with information message 000005, and the kinds stay
  // at 2.
  EXPECT_EQ(form->Messages().CodeLog(), "I;000005;; ");
  EXPECT_EQ(form->OutputKinds(), 2);
  Variant params;
  ASSERT_TRUE(form->BuildRequestParams(params));
  // The refused click changed nothing in the request either: slot 13 still sends 2.
  EXPECT_EQ(At(params, 0)[13].AsInt(), 2);
  // The reset simulates a click on the direct-print box.
  form->chkDirectPrint->SetEnabled(true);
  form->ResetOutputOptions();
  EXPECT_TRUE(form->chkDirectPrint->Checked());
  EXPECT_EQ(form->OutputKinds(), 4);
}

TEST_F(ReportTest, FooterAndSignInDefaultsLockTheBlock) {
  // Fields 0 to 5 are the footer default and 6 to 11 the sign-in default; the footer's "N" in
  // field 1 locks its block, while the sign-in's "Y" in field 7 leaves its block editable.
  Record("CMSMT/01/KXVR24",
         {"F00001", "N", "", "Foot 1", "Foot 2", "Foot 3", "S00001", "Y", "", "Sign 1", "Sign 2", "Sign 3"});
  auto* form = NewForm();
  EXPECT_EQ(form->edNoteID->Text(), "F00001");
  EXPECT_EQ(form->edNote3->Text(), "Foot 3");
  EXPECT_FALSE(form->btnNote->Enabled());
  for (TEdit* e : {form->edNoteID, form->edNote1, form->edNote2, form->edNote3}) EXPECT_TRUE(e->ReadOnly());
  EXPECT_EQ(form->edSignInID->Text(), "S00001");
  EXPECT_EQ(form->edSignIn1->Text(), "Sign 1");
  EXPECT_TRUE(form->btnSignIn->Enabled());
  for (TEdit* e : {form->edSignInID, form->edSignIn1}) EXPECT_FALSE(e->ReadOnly());
  // F2 does not change a locked block.
  lookupAnswer =
      VarArrayOf({VarArrayOf({Variant(u"F9"), Variant(u"x"), Variant(u"a"), Variant(u"b"), Variant(u"c")})});
  // F2 on the locked code edit neither changes the code nor asks the lookup service.
  form->HandleF2(VK_F2, form->edNoteID);
  EXPECT_EQ(form->edNoteID->Text(), "F00001");
  EXPECT_TRUE(CallsOf("F2GetData").empty());
}

TEST_F(ReportTest, WithoutDefaultsTheBlocksStayEditable) {
  // With no default record, neither block is locked.
  auto* form = NewForm();
  EXPECT_TRUE(form->btnNote->Enabled());
  EXPECT_TRUE(form->btnSignIn->Enabled());
  EXPECT_FALSE(form->edNoteID->ReadOnly());
  EXPECT_FALSE(form->edSignIn3->ReadOnly());
}

TEST_F(ReportTest, CodeCheckOnExitOnlyWhenTheCodeChanged) {
  // Footer codes are looked up as kind 1 and sign-in codes as kind 2 of CMSMS/01; each record
  // gives the code followed by three lines.
  Record("CMSMS/01/1|F00001", {"F00001", "Line A", "Line B", "Line C"});
  Record("CMSMS/01/2|S00001", {"S00001", "Sig A", "", ""});
  auto* form = NewForm();
  OnPage(form, form->tsOption2);
  // Counts only the validator calls that check a CMSMS code, leaving out any other checks the form
  // makes.
  auto checks = [this] {
    int n = 0;
    for (const auto& c : CallsOf("CheckValue")) n += c.args[0].AsString() == "CMSMS";
    return n;
  };
  form->edNoteID->SetFocus();
  // Focus enters and leaves the code edit with no edit, so no check is made.
  form->edNote1->SetFocus();  // left without a change
  EXPECT_EQ(checks(), 0);

  form->edNoteID->SetFocus();
  // The edit starts empty here, so typing F00001 counts as a change and leaving checks it once.
  form->edNoteID->SetText("F00001");
  form->edNote1->SetFocus();
  EXPECT_EQ(checks(), 1);
  // A known code fills the lines from the record: Line A into the first, Line C into the third.
  EXPECT_EQ(form->edNote1->Text(), "Line A");
  EXPECT_EQ(form->edNote3->Text(), "Line C");

  // An unknown code empties the block and brings the focus back.
  form->edNoteID->SetFocus();
  form->edNoteID->SetText("NOPE");
  form->edNote2->SetFocus();
  EXPECT_EQ(checks(), 2);
  // An unknown footer code gives warning 100235; an unknown sign-in code gives 100236.
  EXPECT_EQ(form->Messages().CodeLog(), "W;000004;R;100235; ");
  EXPECT_EQ(form->edNoteID->Text(), "");
  EXPECT_EQ(form->edNote1->Text(), "");
  EXPECT_EQ(form->ActiveControl(), form->edNoteID);

  // Clears the code log and keeps the text log, so the next check sees only the sign-in warning.
  form->Messages().SetLogs("", form->Messages().TextLog());
  form->edSignInID->SetFocus();
  form->edSignInID->SetText("BAD");
  form->edSignIn1->SetFocus();
  EXPECT_EQ(form->Messages().CodeLog(), "W;000004;R;100236; ");

  // After the failed check the focus is back in the sign-in code, so leaving it again checks the
  // new code.
  form->edSignInID->SetText("S00001");
  form->edSignIn1->SetFocus();
  EXPECT_EQ(form->edSignIn1->Text(), "Sig A");
}

TEST_F(ReportTest, ChosenFooterIsNotCheckedAgainOnExit) {
  auto* form = NewForm();
  OnPage(form, form->tsOption2);
  lookupAnswer = VarArrayOf(
      {VarArrayOf({Variant(u"F00002"), Variant(u"Name"), Variant(u"L1"), Variant(u"L2"), Variant(u"L3")})});
  form->edNoteID->SetFocus();
  form->HandleF2(VK_F2, form->edNoteID);
  const auto f2 = CallsOf("F2GetData");
  ASSERT_EQ(f2.size(), 1u);
  const Variant& request = f2[0].args[0];
  EXPECT_EQ(At(request, 0).AsString(), "CMSMS");
  EXPECT_EQ(At(request, 1).AsString(), "01");
  // The third request element carries the block kind, "1" for the footer.
  EXPECT_EQ(At(At(request, 2), 0).AsString(), "1");
  EXPECT_EQ(form->edNoteID->Text(), "F00002");
  EXPECT_EQ(form->edNote1->Text(), "L1");
  EXPECT_EQ(form->edNote3->Text(), "L3");
  form->edNote1->SetFocus();
  // A code taken from the lookup counts as checked, so leaving the edit calls no CMSMS check.
  for (const auto& c : CallsOf("CheckValue")) EXPECT_NE(c.args[0].AsString(), "CMSMS");
  EXPECT_EQ(form->edNote1->Text(), "L1");
}

TEST_F(ReportTest, RocYearsLeaveTheDateTypesWhenTheCompanyHasNone) {
  // SYS026 "2" leaves three date types in the box.
  settings.push_back({"SYS026", "2"});
  auto* form = NewForm();
  EXPECT_EQ(form->cboDateType->Items()->Count(), 3);
  form->cboDateType->SetItemIndex(2);
  Variant params;
  ASSERT_TRUE(form->BuildRequestParams(params));
  // Index 2 still goes out as type 3, as it does with the full list.
  EXPECT_EQ(At(params, 2)[8][0].AsInt(), 3);

  // A company date kind of an era year left without its entry: the first type.
  settings.push_back({"Sys001", "5"});
  // Drops the original Sys001 "1" at the front, leaving Sys001 "5" together with the SYS026 pushed
  // above.
  settings.erase(settings.begin());
  auto* era = NewForm();
  EXPECT_EQ(era->cboDateType->ItemIndex(), 0);
}

TEST_F(ReportTest, ImmediateActionsFollowTheServerThePeriodicButtonAndTheProgram) {
  auto* form = NewForm();
  EXPECT_TRUE(form->btnQuery->Enabled());
  EXPECT_TRUE(form->btnDesign->Enabled());
  EXPECT_TRUE(form->btnWebDesign->Enabled());
  // The web report button sits 15 pixels to the right of the periodic button.
  EXPECT_EQ(form->btnWebDesign->Left(), form->btnPeriod->Left() + form->btnPeriod->Width() + 15);
  form->btnPeriod->Click();
  // A pressed periodic button turns off all three immediate actions; pressing it again turns them
  // back on.
  EXPECT_FALSE(form->btnQuery->Enabled());
  EXPECT_FALSE(form->btnDesign->Enabled());
  EXPECT_FALSE(form->btnWebDesign->Enabled());
  form->btnPeriod->Click();
  EXPECT_TRUE(form->btnQuery->Enabled());
  EXPECT_TRUE(form->btnWebDesign->Enabled());

  // A program that must not be queried directly.
  Record("ADMMB/11/KXVR24", {"养护药品", "", "", "Y"});
  auto* locked = NewForm();
  EXPECT_FALSE(locked->btnQuery->Enabled());
  EXPECT_TRUE(locked->btnDesign->Enabled());
  locked->btnPeriod->Click();
  locked->btnPeriod->Click();
  // The program's lock outlasts a press and release of the periodic button.
  EXPECT_FALSE(locked->btnQuery->Enabled());
}

TEST_F(ReportTest, AServerElsewhereAllowsOnlyTheWebReport) {
  TDispatchServer server([](const std::string& name) {
    // Only the tally object can be created on this server; any other name gives nullptr.
    return name == "PrintTallyS.dmPrintTally" ? CreateOleObject(name).AsDispatch() : nullptr;
  });
  server.SetAddress("127.0.0.1");
  // Port 0 lets the server pick a free port, read back through Port() for the client settings.
  server.SetPort(0);
  server.Start();
  WriteFile("QuorvaneC.ini", "[Server Information]\nComputerName=localhost\nServerPort=" +
                                 std::to_string(server.Port()) + "\n");
  auto* form = NewForm();
  // A server reached at an address rather than in process: only the web report stays enabled.
  EXPECT_FALSE(form->ServerByCOM());
  EXPECT_FALSE(form->btnQuery->Enabled());
  EXPECT_FALSE(form->btnDesign->Enabled());
  EXPECT_TRUE(form->btnWebDesign->Enabled());
  form->btnPeriod->Click();
  form->btnPeriod->Click();
  EXPECT_FALSE(form->btnQuery->Enabled());
  EXPECT_TRUE(form->btnWebDesign->Enabled());
  // The form is freed before the server it talks to is stopped.
  form->Free();
  server.Stop();
}

TEST_F(ReportTest, WebReportButtonHiddenBySetting) {
  // SYS181 "N" hides the web report button.
  settings.push_back({"SYS181", "N"});
  auto* form = NewForm();
  EXPECT_FALSE(form->btnWebDesign->Visible());
  // Each block's F2 button works on that block's code edit.
  EXPECT_EQ(form->btnNote->F2Control(), form->edNoteID);
  EXPECT_EQ(form->btnSignIn->F2Control(), form->edSignInID);
}

TEST_F(ReportTest, DirectQueryRegistersTheRunAndHandsTheLibraryItsArguments) {
  auto* form = NewForm<TRecordedRunForm>();
  ASSERT_TRUE(form->WantLog());
  form->btnQuery->Click();
  const auto registered = CallsOf("Request1");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].args[1].AsString(), TfrmBaseRpt::RequestComputerName());
  // Element 0 of the registered request is sent with its second entry as a wide string.
  EXPECT_EQ(At(registered[0].args[0], 0)[1].Kind(), VarKind::OleStr);
  ASSERT_EQ(form->runs.size(), 1u);
  const auto& r = form->runs[0];
  EXPECT_EQ(r[0].AsString(), "202603090001");
  EXPECT_EQ(r[1].AsString(), "KXVR24");
  EXPECT_EQ(r[2].AsString(), "");
  EXPECT_EQ(r[3].AsString(), "C1");
  EXPECT_EQ(r[4].AsString(), "U1");
  EXPECT_EQ(r[5].AsString(), "KXVR24S.Class1");
  EXPECT_EQ(r[6].AsString(), "R");
  EXPECT_EQ(r[7].AsString(), "DB1");
  ASSERT_TRUE(r[8].IsArray());
  // Ten option values, bounds 0 to 9.
  EXPECT_EQ(r[8].HighBound(), 9);
  EXPECT_EQ(r[8][4].Kind(), VarKind::String);  // turned back into byte texts
  EXPECT_EQ(r[9].AsInt(), 1);
  EXPECT_EQ(r[10].AsString(), "202603090001");  // first eight + "0001"
  // The direct query leaves RunFormFlag at 1.
  EXPECT_EQ(form->Request().RunFormFlag, 1);
  EXPECT_FALSE(form->queryEnabledDuringRun);
  EXPECT_TRUE(form->btnQuery->Enabled());
  // A run that succeeds with an empty message shows no box.
  EXPECT_TRUE(driver.Boxes().empty());
  // The direct query registers its run through Request1 and queues nothing through Request.
  EXPECT_TRUE(CallsOf("Request").empty());
  EXPECT_EQ(TfrmBaseRpt::JobItemNumber("2026030900017"), "202603090001");
  // The job number keeps at most its first eight characters; ERROR has only five, so it becomes
  // ERROR0001.
  EXPECT_EQ(TfrmBaseRpt::JobItemNumber("ERROR"), "ERROR0001");
}

TEST_F(ReportTest, DirectQueryWithoutLogAndItsMessages) {
  // Field 4 "N" of this record turns the run log off.
  Record("ADMMB/01/KXVR24", {"养护药品", "", "", "", "N"});
  auto* form = NewForm<TRecordedRunForm>();
  ASSERT_FALSE(form->WantLog());
  form->message = " ; ;";
  form->btnQuery->Click();
  EXPECT_TRUE(CallsOf("Request1").empty());
  ASSERT_EQ(form->runs.size(), 1u);
  // With no log, nothing is registered: the job number is empty and the item number is just
  // "0001".
  EXPECT_EQ(form->runs[0][0].AsString(), "");
  EXPECT_EQ(form->runs[0][10].AsString(), "0001");
  EXPECT_TRUE(driver.Boxes().empty());  // only separators: nothing to say

  form->message = "12 rows";
  form->btnQuery->Click();
  ASSERT_EQ(driver.Boxes().size(), 1u);
  EXPECT_EQ(driver.Boxes()[0].Kind, mtInformation);
  // Any real text is shown as information, in the log's "; "-terminated form.
  EXPECT_EQ(driver.Boxes()[0].Text, "12 rows; ");

  driver.Clear();
  form->raise = true;
  form->btnQuery->Click();
  ASSERT_EQ(driver.Boxes().size(), 1u);
  EXPECT_EQ(driver.Boxes()[0].Kind, mtError);
  // A thrown run shows the failure prefix followed by the text logged before the throw.
  EXPECT_EQ(Utf8(driver.Boxes()[0].Text), Utf8("产生报表失败! 原因: \r12 rows; "));
  EXPECT_TRUE(form->btnQuery->Enabled());

  // A run that fails (no library, say) is reported as a failure.
  driver.Clear();
  form->raise = false;
  form->fail = true;
  form->message = "";
  form->btnQuery->Click();
  ASSERT_EQ(driver.Boxes().size(), 1u);
  EXPECT_EQ(driver.Boxes()[0].Kind, mtError);
  // A failing run with an empty message shows the prefix alone.
  EXPECT_EQ(Utf8(driver.Boxes()[0].Text), Utf8("产生报表失败! 原因: \r"));
  form->fail = false;

  // A request that cannot be built ends the action before any run.
  form->raise = false;
  form->Request().EnvironmentCount = 0;
  form->btnQuery->Click();
  // Still four runs, one for each earlier click: a request that cannot be built never reaches the
  // library.
  EXPECT_EQ(form->runs.size(), 4u);
  EXPECT_TRUE(form->btnQuery->Enabled());
}

// A registered run ends in the job list, finished or failed with the
// reason; the progress window shows while the library works.
TEST_F(ReportTest, DirectQueryRecordsTheEndOfItsRunAndShowsProgress) {
  auto* form = NewForm<TRecordedRunForm>();
  form->message = "12 rows";
  form->btnQuery->Click();
  EXPECT_TRUE(form->progressShownDuringRun);
  form->fail = true;
  form->message = "E;100007;此单别不存在或单据性质不符!";
  form->btnQuery->Click();
  const auto ends = CallsOf("UpdateStatus1");
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].args[0].AsString(), "202603090001");
  // The end of a run carries the job number and the logged text; a finished run passes three
  // arguments and a failed one passes a fourth, true.
  EXPECT_EQ(ends[0].args[1].AsString(), "12 rows; ");
  EXPECT_EQ(ends[0].args.size(), 3u) << "finished";
  EXPECT_EQ(ends[1].args[1].AsString(), "E;100007;此单别不存在或单据性质不符!; ");
  ASSERT_EQ(ends[1].args.size(), 4u);
  EXPECT_TRUE(ends[1].args[3].AsBool()) << "failed";
  // No progress window is left after either run.
  for (TCustomForm* f : Application().Forms()) EXPECT_FALSE(f->InheritsFrom("TfrmRunningWinC"));

  // A run the server refused to register has no entry to end.
  serverFails = true;
  form->fail = false;
  form->btnQuery->Click();
  // A refused registration leaves no entry to end, so UpdateStatus1 is not called again.
  EXPECT_EQ(CallsOf("UpdateStatus1").size(), 2u);
}

TEST_F(ReportTest, RefusedRegistrationRunsWithTheErrorNumber) {
  auto* form = NewForm<TRecordedRunForm>();
  serverFails = true;
  form->btnQuery->Click();
  ASSERT_EQ(form->runs.size(), 1u);
  EXPECT_EQ(form->runs[0][0].AsString(), "ERROR");
  // The run still goes ahead, with ERROR as its job number and ERROR0001 as its item number.
  EXPECT_EQ(form->runs[0][10].AsString(), "ERROR0001");
}

TEST_F(ReportTest, HostCommandFourRunsTheQueryAndCloses) {
  Record("ADMMB/11/KXVR24", {"养护药品", "", "", "Y"});
  auto* form = NewForm<TRecordedRunForm>();
  TWeakRef<TRecordedRunForm> alive(form);
  // The program's lock has the query button off from the start.
  ASSERT_FALSE(form->btnQuery->Enabled());
  // Host command 4 runs the query even though its button is disabled.
  EXPECT_TRUE(form->HandleHostCommand(4));
  EXPECT_EQ(form->runs.size(), 1u);
  EXPECT_FALSE(form->btnQuery->Enabled());  // the program's lock stays
  Application().ProcessMessages();
  // The form closes once the pending messages are processed, and the weak reference then comes
  // back empty.
  EXPECT_FALSE(alive);
}

TEST_F(ReportTest, ALongDirectQueryShowsItsPagesAndEscStopsIt) {
  auto* form = NewForm<TRecordedRunForm>();
  form->pages = 3;
  form->btnQuery->Click();
  // One caption for each page told, each showing the count written so far against the total.
  EXPECT_EQ(form->shownPages, (std::vector<std::string>{"已写 1 / 3 页，Esc 停止", "已写 2 / 3 页，Esc 停止",
                                                        "已写 3 / 3 页，Esc 停止"}));
  EXPECT_EQ(form->stoppedAt, 0);
  int windows = 0;
  for (TCustomForm* f : Application().Forms()) windows += f && f->InheritsFrom("TfrmRunningWinC");
  EXPECT_EQ(windows, 0) << "the window goes with the run";
  EXPECT_FALSE(form->OnReportPages) << "later runs of the library tell nobody";

  form->pages = 5;
  form->pressEscAt = 3;
  form->shownPages.clear();
  form->btnQuery->Click();
  // Esc arrives before page 3 is told, so the form refuses page 3 and the loop stops there.
  EXPECT_EQ(form->stoppedAt, 3) << "the library is told to stop at the page in hand";
  EXPECT_TRUE(form->btnQuery->Enabled());
}

TEST_F(ReportTest, ProgressWindow) {
  auto* form = NewForm();
  form->SetBounds(100, 50, 600, 400);
  auto* wait = new TfrmRunningWinC(form);
  EXPECT_EQ(wait->ClientWidth(), 158);
  EXPECT_EQ(wait->ClientHeight(), 51);
  EXPECT_EQ(wait->Color(), clAqua);
  EXPECT_EQ(wait->BorderStyle(), bsNone);
  // The window is centred on the owner form set by SetBounds just above.
  EXPECT_EQ(wait->Left(), 100 + (600 - wait->Width()) / 2);
  EXPECT_EQ(wait->Top(), 50 + (400 - wait->Height()) / 2);
  EXPECT_EQ(Utf8(wait->Label1->Caption()), Utf8("报表开启中，请稍候..."));
  EXPECT_EQ(wait->Label1->Font()->Color(), clRed);
  EXPECT_EQ(wait->Animate1->CommonAVI(), aviFindFile);
  EXPECT_EQ(wait->Animate1->StopFrame(), 8);
  wait->Animate(true);
  EXPECT_TRUE(wait->Animate1->Active());
  wait->Animate(false);
  EXPECT_FALSE(wait->Animate1->Active());

  // The pages written widen it about its centre; a click on it asks to stop.
  const int centre = wait->Left() + wait->Width() / 2;
  wait->ShowPages(12, 3963);
  EXPECT_EQ(Utf8(wait->Label1->Caption()), Utf8("已写 12 / 3963 页，Esc 停止"));
  // Integer halving can move the centre by one pixel when the window widens.
  EXPECT_NEAR(wait->Left() + wait->Width() / 2.0, centre, 1);
  EXPECT_FALSE(wait->CancelAsked());
  // A click on the label counts as a request to stop.
  TUiDriver(*wait).Show().Click("Label1");
  EXPECT_TRUE(wait->CancelAsked());
}

}  // namespace
}  // namespace qz::test
