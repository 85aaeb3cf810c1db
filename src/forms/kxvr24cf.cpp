/*
 * Collects the conditions of a report form: two range panels, a date range panel, and a checkbox
 * that enables a four-character document-type edit whose name is shown in label1. Run sizes the
 * edits and sets the type edit's enabled state from the checkbox. GetOptionCaptions and
 * GetOptionValues then report five options in slots 1 to 5, matching SetOptionCount(5). F2 opens a
 * lookup chosen by the control that has focus, and chk04Click switches the type edit on or off as
 * a required field. ed05Exit checks a typed type against the lookup service, and it also runs when
 * a saved value is restored.
 */
#include "forms/kxvr24cf.h"

#include "controls/btchkbox.h"
#include "controls/f2button.h"
#include "controls/selectpnl.h"
#include "controls/wexctrls.h"
#include "forms/formtexts.h"
#include "platform/ui/formreader.h"
#include "platform/ui/listview.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/stdctrls.h"
#include "services/libstrs.h"

namespace qz {

namespace {

const char kNoSuchType[] = "此单别不存在或单据性质不符!";

}  // namespace

// Publishes the controls and both handlers by name, each with the class it holds, so the form
// description loaded in the constructor can bind them.
static void RegisterKXVR24Props(TClassInfo& ci) {
  TClassBuilder<TfrmKXVR24>(ci)
      .Obj("sp01", FieldGet<&TfrmKXVR24::sp01>, FieldSet<&TfrmKXVR24::sp01>, "TSelectPanel")
      .Obj("sp02", FieldGet<&TfrmKXVR24::sp02>, FieldSet<&TfrmKXVR24::sp02>, "TSelectPanel")
      .Obj("sp03", FieldGet<&TfrmKXVR24::sp03>, FieldSet<&TfrmKXVR24::sp03>, "TSelectPanel")
      .Obj("chk04", FieldGet<&TfrmKXVR24::chk04>, FieldSet<&TfrmKXVR24::chk04>, "TBitCheckBox")
      .Obj("lbl05", FieldGet<&TfrmKXVR24::lbl05>, FieldSet<&TfrmKXVR24::lbl05>, "TLabel")
      .Obj("ed05", FieldGet<&TfrmKXVR24::ed05>, FieldSet<&TfrmKXVR24::ed05>, "TEdit")
      .Obj("btn05", FieldGet<&TfrmKXVR24::btn05>, FieldSet<&TfrmKXVR24::btn05>, "TF2Button")
      .Obj("label1", FieldGet<&TfrmKXVR24::label1>, FieldSet<&TfrmKXVR24::label1>, "TLabel")
      .Method<TNotifyEvent, &TfrmKXVR24::chk04Click>("chk04Click")
      .Method<TNotifyEvent, &TfrmKXVR24::ed05Exit>("ed05Exit")
      .Factory();
}

QZ_IMPLEMENT_CLASS(TfrmKXVR24, TfrmBaseRpt, RegisterKXVR24Props)

TfrmKXVR24::TfrmKXVR24(TComponent* owner) : TfrmBaseRpt(owner) {
  SetName("frmKXVR24");
  // The conditions' layout is the form's description (kxvr24cf.qzf).
  LoadFormDescription(*this, "TfrmKXVR24");
}

void TfrmKXVR24::InitProgramSettings() {
  TfrmBaseRpt::InitProgramSettings();
  // Five options, filled into slots 1 to 5 by GetOptionCaptions and GetOptionValues.
  SetOptionCount(5);
  // Marks sp03, by its published name, as the panel whose texts are dates.
  Walker().SetDateFields("sp03");
}

void TfrmKXVR24::SetMaxLengths() {
  for (TSelectPanel* p : {sp01, sp02}) {
    p->edBegin->SetMaxLength(20);
    p->edFinal->SetMaxLength(20);
  }
  // Date edits take ten characters and the type edit takes four.
  sp03->edBegin->SetMaxLength(10);
  sp03->edFinal->SetMaxLength(10);
  ed05->SetMaxLength(4);
}

bool TfrmKXVR24::Run(const Variant& Params) {
  if (!TfrmBaseRpt::Run(Params)) return false;
  return Messages().LoggingErrors([&] {
    SetMaxLengths();
    if (chk04->Checked()) {
      ed05->SetEnabled(true);
      AddSpecialControl(ed05);
    } else {
      ed05->SetEnabled(false);
    }
    // Set in both branches, so even the enabled edit starts with the button-face colour.
    ed05->SetColor(clBtnFace);
    AddSpecialControl(chk04);
    return true;
  });
}

bool TfrmKXVR24::GetOptionCaptions(Variant& Captions, int Offset) {
  if (!TfrmBaseRpt::GetOptionCaptions(Captions, Offset)) return false;
  return Messages().LoggingErrors([&] {
    // Each caption pairs the shown text with a control name; option 5 takes its text from lbl05
    // but names ed05, the control that holds the value.
    Captions[1] = VarArrayOf({Variant(sp01->Caption()), Variant("sp01")});
    Captions[2] = VarArrayOf({Variant(sp02->Caption()), Variant("sp02")});
    Captions[3] = VarArrayOf({Variant(sp03->Caption()), Variant("sp03")});
    Captions[4] = VarArrayOf({Variant(chk04->Caption()), Variant("chk04")});
    Captions[5] = VarArrayOf({Variant(lbl05->Caption()), Variant("ed05")});
    return true;
  });
}

bool TfrmKXVR24::GetOptionValues(Variant& Values, int Offset) {
  if (!TfrmBaseRpt::GetOptionValues(Values, Offset)) return false;
  return Messages().LoggingErrors([&] {
    Walker().GetSelectPanelValue(sp01, Values, 1);
    Walker().GetSelectPanelValue(sp02, Values, 2);
    // The date panel is read from its two edits as a begin/end range, not through
    // GetSelectPanelValue.
    Walker().GetRangeValue(sp03->edBegin->Text(), sp03->edFinal->Text(), Values, 3);
    Values[4] = Variant(chk04->Checked() ? "Y" : "N");
    Values[5] = Variant(TrimText(ed05->Text()));
    return true;
  });
}

void TfrmKXVR24::AfterSetConditionValue(TComponent* Component, const std::string& Value) {
  TfrmBaseRpt::AfterSetConditionValue(Component, Value);
  // Runs the exit check when a saved value lands in ed05, so the value is validated and its name
  // shown as if the user had left the edit.
  if (Component == ed05) ed05Exit(ed05);
}

void TfrmKXVR24::HandleF2(uint16_t Key, TControl* Control) {
  TfrmBaseRpt::HandleF2(Key, Control);
  if (!Control) return;
  // A single empty-string condition, passed to both panel lookups.
  const Variant anyKind = VarArrayOf({Variant("")});
  // Matches any control owned by sp01, such as its begin or end edit.
  if (Control->Owner() == sp01) {
    Host().LookupForPanel(Control, "INVMB", "11", false, Control->Text(), anyKind);
  } else if (Control == sp03->edBegin || Control == sp03->edFinal) {
    if (!IsEmptyOrNull(Host().Lookup())) Control->SetText(Host().PickDate(Control->Text(), true));
  } else if (Control->Owner() == sp02) {
    Host().LookupForPanel(Control, "INVME", "02", false, Control->Text(), anyKind);
  } else if (Control == ed05) {
    Variant result;
    // Offers only types with the slip nature and status constants, for the running user.
    ShowLookup("CMSMQ", "67", result, false, ed05->Text(),
               VarArrayOf({Variant(kSlipNature), Variant(kSlipStatus), Variant(RunParams().UserId)}));
    // A choice is a list of rows; the first is taken.
    const Variant row = ChosenRow(result);
    // Column 0 of the chosen row is the type code, and column 1 is the name shown in label1.
    if (row.IsArray() && result[result.LowBound()].IsArray()) {
      ed05->SetText(FieldOf(row, 0));
      label1->SetCaption(FieldOf(row, 1));
    }
  }
}

void TfrmKXVR24::chk04Click(TObject*) {
  // Cleared first, so only the controls added below stay special.
  ClearSpecialControls();
  if (chk04->Checked()) {
    SetRequiredFields("ed05");
    ed05->SetEnabled(true);
    AddSpecialControl(ed05);
  } else {
    SetRequiredFields("");
    ed05->SetEnabled(false);
    ed05->SetColor(clBtnFace);
    // Unchecking empties the type and its name, so no earlier type goes into the option values.
    ed05->SetText("");
    label1->SetCaption("");
    AddSpecialControl(chk04);
  }
}

void TfrmKXVR24::ed05Exit(TObject*) {
  const std::string type = ed05->Text();
  // A blank type counts as valid and clears the shown name.
  if (TrimText(type).empty()) {
    SetValidationFailed(false);
    label1->SetCaption("");
    return;
  }
  Variant name;
  // Checks the type against the slip nature and status; on success, name receives the type's name.
  if (ValidateValue("CMSMQ", "71", "N", 0, name,
                    VarArrayOf({Variant(type), Variant(kSlipNature), Variant(kSlipStatus)}))) {
    SetValidationFailed(false);
    // Skipped while cancelling: the name shown stays as it was.
    if (!Messages().CancelIsActive()) label1->SetCaption(TextOf(name));
    return;
  }
  // Marks the form invalid and shows the message code. It then returns focus and selects the text
  // so the user can retype, setting focus only when the edit can take it.
  SetValidationFailed(true);
  Messages().ShowMessageCode(std::string("E;100007;") + kNoSuchType);
  if (ed05->Enabled() && ed05->CanFocus()) ed05->SetFocus();
  ed05->SelectAll();
}

}  // namespace qz
