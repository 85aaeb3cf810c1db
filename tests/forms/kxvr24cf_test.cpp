// The KXVR24 report form: its conditions in the request, the inspection
// slip switch with its document type check, the lookups and the limits.
#include "controls/btchkbox.h"
#include "controls/f2button.h"
#include "controls/selectpnl.h"
#include "platform/ui/buttons.h"
#include "platform/ui/canvas.h"
#include "platform/ui/listview.h"
#include "platform/ui/menus.h"
#include "platform/ui/rtti.h"
#include "platform/ui/stdctrls.h"
#include "report_fixture.h"

namespace qz::test {
namespace {

// Adds nothing to the report fixture; every test below starts from the same installation and fake
// server, and reads what the form sent through CallsOf.
class KXVR24Test : public ReportFormTest {};

TEST_F(KXVR24Test, PublishedFieldsAndHandlersOfTheThreeClasses) {
  auto* form = NewForm(false);
  const std::pair<const char*, const char*> fields[] = {
      {"grpGenTime", "TGroupBox"},
      {"rdoRealTime", "TQzRadioButton"},
      {"rdoQueue", "TQzRadioButton"},
      {"rdoExceptTime", "TQzRadioButton"},
      {"pnlTime", "TPanel"},
      {"edDate", "TMaskEdit"},
      {"btnDate", "TF2Button"},
      {"edHour", "TQzSpinEdit"},
      {"edMin", "TQzSpinEdit"},
      {"edSec", "TQzSpinEdit"},
      {"chkNotify", "TBitCheckBox"},
      {"btnNotify", "TF2Button"},
      {"btnPeriod", "TSpeedButton"},
      {"btnSpd", "TSpeedButton"},
      {"btnOK01", "TBitBtn"},
      {"btnOK02", "TBitBtn"},
      {"pmOKExit", "TPopupMenu"},
      {"miOKExit", "TMenuItem"},
      {"miOKNoExit", "TMenuItem"},
      {"tsPeriodOption", "TTabSheet"},
      {"grpGenType", "TGroupBox"},
      {"chkView", "TBitCheckBox"},
      {"chkHTML", "TBitCheckBox"},
      {"chkDirectPrint", "TBitCheckBox"},
      {"lblDateType", "TDBLabel"},
      {"cboDateType", "TComboBox"},
      {"grpNote", "TGroupBox"},
      {"edNoteID", "TEdit"},
      {"btnNote", "TF2Button"},
      {"edNote3", "TEdit"},
      {"chkNoteEPPrint", "TBitCheckBox"},
      {"grpSignIn", "TGroupBox"},
      {"edSignInID", "TEdit"},
      {"btnSignIn", "TF2Button"},
      {"lblSignIn2", "TLabel"},
      {"chkSignInEPPrint", "TBitCheckBox"},
      {"btnQuery", "TBitBtn"},
      {"btnDesign", "TBitBtn"},
      {"btnWebDesign", "TBitBtn"},
      {"sp01", "TSelectPanel"},
      {"sp02", "TSelectPanel"},
      {"sp03", "TSelectPanel"},
      {"chk04", "TBitCheckBox"},
      {"lbl05", "TLabel"},
      {"ed05", "TEdit"},
      {"btn05", "TF2Button"},
      {"label1", "TLabel"},
  };
  // Each pair must hold three ways: the component is found by name, its class name matches exactly
  // (a subclass fails), and the form's published property of that name returns the same object.
  for (const auto& [name, cls] : fields) {
    TComponent* c = form->FindComponent(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->ClassName(), cls) << name;
    EXPECT_EQ(GetObjectPropByName(form, name), c) << name << " as a published field";
  }
  // A handler counts as present only when MethodAddress finds it by name, so renaming a published
  // handler breaks the form's event wiring and this check.
  for (const char* handler :
       {"rdoQueueClick", "btnSpdClick", "miOKNoExitClick", "chkNotifyClick", "chkViewClick", "edNoteIDExit",
        "btnQueryClick", "btnDesignClick", "btnWebDesignClick", "btnPeriodClick", "chk04Click", "ed05Exit"})
    EXPECT_TRUE(form->MethodAddress(handler).Assigned()) << handler;
  // Utf8 on both sides compares the texts, not their raw bytes.
  EXPECT_EQ(Utf8(form->miOKExit->Caption()), Utf8("处理后直接退出作业(&C)"));
  EXPECT_EQ(form->miOKNoExit->ImageIndex(), 6);
  EXPECT_FALSE(form->btnOK01->Visible());
  EXPECT_FALSE(form->chkDirectPrint->Enabled());
  EXPECT_TRUE(form->chkView->Checked());
}

TEST_F(KXVR24Test, TheRequestCarriesTheFiveConditionsBeforeTheReservedOnes) {
  auto* form = NewForm();
  // Nine options in all: the five conditions checked below, then the reserved ones.
  EXPECT_EQ(form->Request().OptionCount, 9);
  EXPECT_EQ(form->Walker().DateFields(), "sp03,edDate,meStartDate,meEndDate,edPrintDate");
  form->sp01->edBegin->SetText("A001");
  form->sp01->edFinal->SetText("A099");
  form->sp02->SetUserChoice(false);
  form->sp02->AddRow({"L2026-01", "A001"});
  form->sp02->AddRow({"L2026-02", "A003"});
  // The dates are typed in reverse (begin 2026/04/30, end 2026/03/01).
  form->sp03->edBegin->SetText("2026/04/30");
  form->sp03->edFinal->SetText("2026/03/01");
  form->SetCloseAfterSubmit(false);
  form->btnOk->Click();
  const auto sent = CallsOf("Request");
  ASSERT_EQ(sent.size(), 1u) << form->Messages().CodeLog();
  const Variant params = sent[0].args[0];
  // Element 1 of the parameters holds the caption and control name of each condition, and element
  // 2 holds its value. Both are indexed from 1, so condition i sits at i+1.
  const Variant captions = At(params, 1), values = At(params, 2);
  ASSERT_EQ(values.HighBound(), 9);
  const char* names[] = {"sp01", "sp02", "sp03", "chk04", "ed05"};
  const char* texts[] = {"选择品号", "选择批号", "选择预计养护日", "生成养护药品检验单",
                         "输入养护药品检验单别"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(captions[i + 1][1].AsString(), names[i]);
    EXPECT_EQ(Utf8(captions[i + 1][0].AsString()), Utf8(texts[i])) << i;
  }
  EXPECT_EQ(values[1][0].AsString(), "\x04");
  EXPECT_EQ(values[1][1].AsString(), "A001");
  EXPECT_EQ(values[1][2].AsString(), "A099");
  EXPECT_EQ(values[2][0].AsString(), "\x05");
  // sp02 was switched off user choice and given two rows. values[2][2] holds the second row,
  // L2026-02 with A003.
  EXPECT_EQ(values[2][2][0].AsString(), "L2026-02");
  EXPECT_EQ(values[2][2][1].AsString(), "A003");
  // The date range in "yyyymmdd", ordered.
  EXPECT_EQ(values[3][1].AsString(), "20260301");
  EXPECT_EQ(values[3][2].AsString(), "20260430");
  // chk04 is unchecked and ed05 empty, so they travel as "N" and "".
  EXPECT_EQ(values[4].AsString(), "N");
  EXPECT_EQ(values[5].AsString(), "");
}

// The type's name beside the code: a long name is shown whole, within the
// page.
TEST_F(KXVR24Test, TheDocumentTypesNameIsShownWhole) {
  // The record key is table, program and the keys joined by "|". DocumentTypeCheck shows the same
  // parts reaching CheckValue as CMSMQ, 71 and the keys YH02, Y4, 2.
  Record("CMSMQ/71/YH02|Y4|2", {"重点品种养护检验单"});
  auto* form = NewForm();
  form->chk04->Click();
  form->ed05->SetText("YH02");
  form->ed05Exit(form->ed05);
  ASSERT_EQ(Utf8(form->label1->Caption()), Utf8("重点品种养护检验单"));
  // The label must be at least as wide as its caption measured in its own font, and its right edge
  // must stay within the client area of the first page.
  EXPECT_GE(form->label1->Width(), MeasureText(*form->label1->Font(), form->label1->Caption()).cx)
      << "as wide as the name";
  EXPECT_LE(form->label1->Left() + form->label1->Width(), form->tsOption1->ClientWidth())
      << "within the page";
}

TEST_F(KXVR24Test, InspectionSlipSwitchMakesTheDocumentTypeRequired) {
  // Only YH01 is known, so a later check of any other code is refused.
  Record("CMSMQ/71/YH01|Y4|2", {"养护检验单"});
  auto* form = NewForm();
  EXPECT_FALSE(form->ed05->Enabled());
  EXPECT_EQ(form->ed05->Color(), clBtnFace);
  // SpecialControls holds one entry. It is chk04 while the switch is off and ed05 while it is on,
  // and it goes back to chk04 when the switch is turned off again.
  ASSERT_EQ(form->SpecialControls().size(), 1u);
  EXPECT_EQ(form->SpecialControls()[0].Get(), form->chk04);

  form->chk04->Click();
  EXPECT_EQ(form->Walker().RequiredFields(), "ed05");
  EXPECT_TRUE(form->ed05->Enabled());
  ASSERT_EQ(form->SpecialControls().size(), 1u);
  EXPECT_EQ(form->SpecialControls()[0].Get(), form->ed05);
  // Required: the submit stops while the type is empty.
  form->btnOk->Click();
  EXPECT_TRUE(CallsOf("Request").empty());

  form->ed05->SetText("YH01");
  form->ed05Exit(form->ed05);
  EXPECT_EQ(Utf8(form->label1->Caption()), Utf8("养护检验单"));
  EXPECT_FALSE(form->ValidationFailed());
  // Keeps the form open after the submit, so the switch can be turned off and the form submitted a
  // second time below.
  form->SetCloseAfterSubmit(false);
  form->btnOk->Click();
  ASSERT_EQ(CallsOf("Request").size(), 1u);
  // Values 4 and 5 are chk04 and ed05 (condition i+1 as above), so the checked switch sends "Y"
  // with the type code.
  EXPECT_EQ(At(CallsOf("Request")[0].args[0], 2)[4].AsString(), "Y");
  EXPECT_EQ(At(CallsOf("Request")[0].args[0], 2)[5].AsString(), "YH01");

  // Turning the switch off clears the type and its name and disables ed05 again. The next request
  // sends "N" and "".
  form->chk04->Click();
  EXPECT_EQ(form->Walker().RequiredFields(), "");
  EXPECT_FALSE(form->ed05->Enabled());
  EXPECT_EQ(form->ed05->Text(), "");
  EXPECT_EQ(form->label1->Caption(), "");
  EXPECT_EQ(form->ed05->Color(), clBtnFace);
  EXPECT_EQ(form->SpecialControls()[0].Get(), form->chk04);
  form->btnOk->Click();
  EXPECT_EQ(At(CallsOf("Request")[1].args[0], 2)[4].AsString(), "N");
  EXPECT_EQ(At(CallsOf("Request")[1].args[0], 2)[5].AsString(), "");
}

TEST_F(KXVR24Test, DocumentTypeCheck) {
  Record("CMSMQ/71/YH01|Y4|2", {"养护检验单"});
  auto* form = NewForm();
  form->chk04->Click();
  // XX01 has no record, so the validator answers false and the form logs E;100007.
  form->ed05->SetText("XX01");  // unknown, or of another nature
  form->ed05Exit(form->ed05);
  EXPECT_TRUE(form->ValidationFailed());
  EXPECT_EQ(Utf8(form->Messages().CodeLog()), Utf8("E;100007;此单别不存在或单据性质不符!; "));
  // A length of 4 means all of "XX01" is selected after the refusal, ready to be retyped.
  EXPECT_EQ(form->ed05->SelLength(), 4);
  const auto checks = CallsOf("CheckValue");
  const Variant& keys = checks.back().args[3];
  EXPECT_EQ(checks.back().args[0].AsString(), "CMSMQ");
  EXPECT_EQ(checks.back().args[1].AsString(), "71");
  EXPECT_EQ(At(keys, 0).AsString(), "XX01");
  EXPECT_EQ(At(keys, 1).AsString(), "Y4");
  EXPECT_EQ(At(keys, 2).AsString(), "2");

  // An empty type is not checked against the validator: it clears the failure and the name.
  form->ed05->SetText("");
  form->ed05Exit(form->ed05);
  EXPECT_FALSE(form->ValidationFailed());
  EXPECT_EQ(form->label1->Caption(), "");

  // A scheme that restores the type restores its name (or the refusal).
  form->ed05->SetText("YH01");
  // AfterSetConditionValue is the path a restored scheme takes. It runs the same check as leaving
  // the edit.
  form->AfterSetConditionValue(form->ed05, "YH01");
  EXPECT_EQ(Utf8(form->label1->Caption()), Utf8("养护检验单"));
  form->ed05->SetText("ZZ");
  // Clears the code log and keeps the text log, so the prefix check below sees only the code of
  // the ZZ refusal.
  form->Messages().SetLogs("", form->Messages().TextLog());
  form->AfterSetConditionValue(form->ed05, "ZZ");
  EXPECT_TRUE(form->ValidationFailed());
  EXPECT_EQ(form->Messages().CodeLog().substr(0, 9), "E;100007;");
}

TEST_F(KXVR24Test, LookupsOfTheConditions) {
  auto* form = NewForm();
  // lookupAnswer is the reply the picker gives: the first row's first value goes into the edit,
  // and its second value, where a name is shown, into label1.
  lookupAnswer = VarArrayOf({VarArrayOf({Variant(u"A002"), Variant(u"name")})});
  form->sp01->edBegin->SetText("A0");
  form->HandleF2(VK_F2, form->sp01->edBegin);
  EXPECT_EQ(form->sp01->edBegin->Text(), "A002");
  // The lookup from sp02's end edit goes to INVME/02, a different source from sp01's.
  form->HandleF2(VK_F2, form->sp02->edFinal);
  auto f2 = CallsOf("F2GetData");
  ASSERT_EQ(f2.size(), 2u);
  // A lookup for sp01 asks INVMB/11 with an empty first filter, and its index 4 carries the
  // partial text "A0" the user typed.
  EXPECT_EQ(At(f2[0].args[0], 0).AsString(), "INVMB");
  EXPECT_EQ(At(f2[0].args[0], 1).AsString(), "11");
  EXPECT_EQ(At(At(f2[0].args[0], 2), 0).AsString(), "");
  EXPECT_EQ(At(f2[0].args[0], 4).AsString(), "A0");
  EXPECT_EQ(At(f2[1].args[0], 0).AsString(), "INVME");
  EXPECT_EQ(At(f2[1].args[0], 1).AsString(), "02");

  // The date edits take the date picker's day.
  form->HandleF2(VK_F2, form->sp03->edFinal);
  // Date edits do not call F2GetData, so the call count stays at two. The date comes from the
  // picker instead, and "2026/03/20" is exactly the 10 characters sp03 allows.
  EXPECT_EQ(form->sp03->edFinal->Text(), "2026/03/20");

  form->chk04->Click();
  form->ed05->SetText("Y");
  lookupAnswer = VarArrayOf({VarArrayOf({Variant(u"YH02"), Variant(u"Slip two")})});
  form->HandleF2(VK_F2, form->ed05);
  f2 = CallsOf("F2GetData");
  const Variant& request = f2.back().args[0];
  EXPECT_EQ(At(request, 0).AsString(), "CMSMQ");
  // The type lookup goes to CMSMQ/67 with the filters Y4, 2 and U1. This differs from the
  // CheckValue source, CMSMQ/71.
  EXPECT_EQ(At(request, 1).AsString(), "67");
  EXPECT_EQ(At(At(request, 2), 0).AsString(), "Y4");
  EXPECT_EQ(At(At(request, 2), 1).AsString(), "2");
  EXPECT_EQ(At(At(request, 2), 2).AsString(), "U1");
  EXPECT_EQ(At(request, 4).AsString(), "Y");
  EXPECT_EQ(form->ed05->Text(), "YH02");
  EXPECT_EQ(form->label1->Caption(), "Slip two");

  // A lookup left without a choice changes nothing.
  lookupAnswer = Variant();
  form->HandleF2(VK_F2, form->ed05);
  EXPECT_EQ(form->ed05->Text(), "YH02");
}

TEST_F(KXVR24Test, EditLimits) {
  auto* form = NewForm();
  for (TSelectPanel* p : {form->sp01, form->sp02}) {
    // Codes are limited to 20 characters and dates to 10, which is the yyyy/mm/dd form. The type
    // is limited to 4, the length of codes such as YH01.
    EXPECT_EQ(p->edBegin->MaxLength(), 20);
    EXPECT_EQ(p->edFinal->MaxLength(), 20);
  }
  EXPECT_EQ(form->sp03->edBegin->MaxLength(), 10);
  EXPECT_EQ(form->ed05->MaxLength(), 4);
  EXPECT_EQ(form->sp01->GlyphIndex(), 68);
  EXPECT_EQ(form->sp02->GlyphIndex(), 8);
  EXPECT_EQ(form->sp03->GlyphIndex(), 9);
  EXPECT_EQ(form->sp01->Style(), sp_UserChoice);
  EXPECT_EQ(form->sp03->Style(), sp_Range);
  // btn05 opens the lookup for ed05, the same one that HandleF2 runs on ed05.
  EXPECT_EQ(form->btn05->F2Control(), form->ed05);
}

}  // namespace
}  // namespace qz::test
