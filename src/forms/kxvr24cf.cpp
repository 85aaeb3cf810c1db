#include "forms/kxvr24cf.h"

#include "controls/btchkbox.h"
#include "controls/f2button.h"
#include "controls/selectpnl.h"
#include "controls/wexctrls.h"
#include "platform/ui/listview.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/stdctrls.h"
#include "services/libstrs.h"

namespace qz {

namespace {

const char kNoSuchType[] = "此单别不存在或单据性质不符!";

}  // namespace

static void RegisterKXVR24Props(TClassInfo& ci) {
  TClassBuilder<TfrmKXVR24>(ci)
      .Obj(
          "sp01", [](TfrmKXVR24& f) { return f.sp01; }, "TSelectPanel")
      .Obj(
          "sp02", [](TfrmKXVR24& f) { return f.sp02; }, "TSelectPanel")
      .Obj(
          "sp03", [](TfrmKXVR24& f) { return f.sp03; }, "TSelectPanel")
      .Obj(
          "chk04", [](TfrmKXVR24& f) { return f.chk04; }, "TBitCheckBox")
      .Obj(
          "lbl05", [](TfrmKXVR24& f) { return f.lbl05; }, "TLabel")
      .Obj(
          "ed05", [](TfrmKXVR24& f) { return f.ed05; }, "TEdit")
      .Obj(
          "btn05", [](TfrmKXVR24& f) { return f.btn05; }, "TF2Button")
      .Obj(
          "label1", [](TfrmKXVR24& f) { return f.label1; }, "TLabel")
      .Method<TNotifyEvent, &TfrmKXVR24::chk04Click>("chk04Click")
      .Method<TNotifyEvent, &TfrmKXVR24::ed05Exit>("ed05Exit")
      .Factory();
}

QZ_IMPLEMENT_CLASS(TfrmKXVR24, TfrmBaseRpt, RegisterKXVR24Props)

TfrmKXVR24::TfrmKXVR24(TComponent* owner) : TfrmBaseRpt(owner) {
  SetName("frmKXVR24");
  SetHeight(460);  // room for the three panels and the slip settings
  CreateConditions();
}

void TfrmKXVR24::CreateConditions() {
  auto panel = [this](TSelectPanel*& p, const char* name, const char* caption, TSelectStyle style, int glyph,
                      const char* f2Hint, const char* lookupHint, int top, int height) {
    p = new TSelectPanel(this);
    p->SetName(name);
    p->SetParent(tsOption1);
    p->SetCaption(caption);
    p->SetStyle(style);
    if (style == sp_UserChoice) p->SetUserChoice(true);
    p->SetValueType(vt_String);
    p->SetCanOpenWin(true);
    p->SetGlyphIndex(glyph);
    p->SetHintWord("区间选择");
    TStringList begin{"起"}, final{"止"};
    p->SetBeginWords(&begin);
    p->SetFinalWords(&final);
    TStringList hints{"用户自定输入方式", f2Hint, lookupHint,    f2Hint, lookupHint, f2Hint, lookupHint,
                      "多选-删除一笔信息", "多选-删除己选信息"};
    p->SetChildHints(&hints);
    p->SetBounds(8, top, 353, height);
  };
  // A panel that offers the list as well needs two lines for its range.
  panel(sp01, "sp01", "选择品号", sp_UserChoice, 68, "[F2]品号信息查询", "品号信息查询", 6, 95);
  panel(sp02, "sp02", "选择批号", sp_UserChoice, 8, "[F2]批号信息档查询", "批号信息档查询", 106, 95);
  panel(sp03, "sp03", "选择预计养护日", sp_Range, 9, "[F2]日期快手", "日期快手", 206, 45);

  chk04 = new TBitCheckBox(this);
  chk04->SetName("chk04");
  chk04->SetParent(tsOption1);
  chk04->SetCaption("生成养护药品检验单");
  chk04->SetBounds(16, 262, 180, 17);
  chk04->OnClick = TNotifyEvent::Bind<&TfrmKXVR24::chk04Click>(this);
  ed05 = new TEdit(this);
  ed05->SetName("ed05");
  ed05->SetParent(tsOption1);
  ed05->SetBounds(160, 286, 60, 20);
  ed05->SetHint("[F2]单别信息查询");
  ed05->SetShowHint(true);
  ed05->SetMaxLength(4);
  ed05->OnExit = TNotifyEvent::Bind<&TfrmKXVR24::ed05Exit>(this);
  lbl05 = new TLabel(this);
  lbl05->SetName("lbl05");
  lbl05->SetParent(tsOption1);
  lbl05->SetCaption("输入养护药品检验单别");
  lbl05->SetFocusControl(ed05);
  lbl05->SetBounds(16, 290, 140, 13);
  btn05 = new TF2Button(this);
  btn05->SetName("btn05");
  btn05->SetParent(tsOption1);
  btn05->SetHint("单别信息查询");
  btn05->SetShowHint(true);
  btn05->SetGlyphIndex(8);
  btn05->SetF2Control(ed05);
  label1 = new TLabel(this);
  label1->SetName("label1");
  label1->SetParent(tsOption1);
  // As wide as the type's name: the page has room to its right.
  label1->SetAutoSize(true);
  label1->SetBounds(250, 290, 110, 13);
  label1->SetCaption("");
}

void TfrmKXVR24::InitProgramSettings() {
  TfrmBaseRpt::InitProgramSettings();
  SetOptionCount(5);
  Walker().SetDateFields("sp03");
}

void TfrmKXVR24::SetMaxLengths() {
  for (TSelectPanel* p : {sp01, sp02}) {
    p->edBegin->SetMaxLength(20);
    p->edFinal->SetMaxLength(20);
  }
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
    ed05->SetColor(clBtnFace);
    AddSpecialControl(chk04);
    return true;
  });
}

bool TfrmKXVR24::GetOptionCaptions(Variant& Captions, int Offset) {
  if (!TfrmBaseRpt::GetOptionCaptions(Captions, Offset)) return false;
  return Messages().LoggingErrors([&] {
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
    Walker().GetRangeValue(sp03->edBegin->Text(), sp03->edFinal->Text(), Values, 3);
    Values[4] = Variant(chk04->Checked() ? "Y" : "N");
    Values[5] = Variant(TrimText(ed05->Text()));
    return true;
  });
}

void TfrmKXVR24::AfterSetConditionValue(TComponent* Component, const std::string& Value) {
  TfrmBaseRpt::AfterSetConditionValue(Component, Value);
  if (Component == ed05) ed05Exit(ed05);
}

void TfrmKXVR24::HandleF2(uint16_t Key, TControl* Control) {
  TfrmBaseRpt::HandleF2(Key, Control);
  if (!Control) return;
  const Variant anyKind = VarArrayOf({Variant("")});
  if (Control->Owner() == sp01) {
    Host().LookupForPanel(Control, "INVMB", "11", false, Control->Text(), anyKind);
  } else if (Control == sp03->edBegin || Control == sp03->edFinal) {
    if (!IsEmptyOrNull(Host().Lookup())) Control->SetText(Host().PickDate(Control->Text(), true));
  } else if (Control->Owner() == sp02) {
    Host().LookupForPanel(Control, "INVME", "02", false, Control->Text(), anyKind);
  } else if (Control == ed05) {
    Variant result;
    ShowLookup("CMSMQ", "67", result, false, ed05->Text(),
               VarArrayOf({Variant(kSlipNature), Variant(kSlipStatus), Variant(RunParams().UserId)}));
    // A choice is a list of rows; the first is taken.
    const Variant row = ChosenRow(result);
    if (row.IsArray() && result[result.LowBound()].IsArray()) {
      ed05->SetText(FieldOf(row, 0));
      label1->SetCaption(FieldOf(row, 1));
    }
  }
}

void TfrmKXVR24::chk04Click(TObject*) {
  ClearSpecialControls();
  if (chk04->Checked()) {
    SetRequiredFields("ed05");
    ed05->SetEnabled(true);
    AddSpecialControl(ed05);
  } else {
    SetRequiredFields("");
    ed05->SetEnabled(false);
    ed05->SetColor(clBtnFace);
    ed05->SetText("");
    label1->SetCaption("");
    AddSpecialControl(chk04);
  }
}

void TfrmKXVR24::ed05Exit(TObject*) {
  const std::string type = ed05->Text();
  if (TrimText(type).empty()) {
    SetValidationFailed(false);
    label1->SetCaption("");
    return;
  }
  Variant name;
  if (ValidateValue("CMSMQ", "71", "N", 0, name,
                    VarArrayOf({Variant(type), Variant(kSlipNature), Variant(kSlipStatus)}))) {
    SetValidationFailed(false);
    // Skipped while cancelling: the name shown stays as it was.
    if (!Messages().CancelIsActive()) label1->SetCaption(TextOf(name));
    return;
  }
  SetValidationFailed(true);
  Messages().ShowMessageCode(std::string("E;100007;") + kNoSuchType);
  if (ed05->Enabled() && ed05->CanFocus()) ed05->SetFocus();
  ed05->SelectAll();
}

}  // namespace qz
