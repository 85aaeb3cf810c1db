/*
 * Asks for the name under which a condition scheme is saved and rebuilds the owner form's
 * condition-date rules for it. The constructor loads the layout, points the rule editor at the
 * owner's rule list, clears it and adds one row per date field found on the owner. The OK handler
 * accepts a non-blank name, asking first when a scheme of that name already exists and setting
 * ReplaceFlag on consent. After the modal run, Result hands the caller the name, the date field
 * list and that flag.
 */
#include "forms/genecondition.h"

#include "controls/dblabel.h"
#include "controls/selectpnl.h"
#include "forms/basegene.h"
#include "forms/conditionschemes.h"
#include "forms/dateruleeditor.h"
#include "forms/formtexts.h"
#include "platform/data/clientdataset.h"
#include "platform/ui/buttons.h"
#include "platform/ui/formreader.h"
#include "platform/ui/listbox.h"
#include "platform/ui/rtti.h"
#include "platform/ui/stdctrls.h"
#include "services/libstrs.h"

namespace qz {

// Exposes the components and handlers by the names used in the form description, so that
// LoadFormDescription can bind them to these members.
static void RegisterGeneConditionProps(TClassInfo& ci) {
  TClassBuilder<TfrmGeneCondition>(ci)
      .Obj("lblConName", FieldGet<&TfrmGeneCondition::lblConName>, FieldSet<&TfrmGeneCondition::lblConName>,
           "TLabel")
      .Obj("edConName", FieldGet<&TfrmGeneCondition::edConName>, FieldSet<&TfrmGeneCondition::edConName>,
           "TEdit")
      .Obj("gbDateFields", FieldGet<&TfrmGeneCondition::gbDateFields>,
           FieldSet<&TfrmGeneCondition::gbDateFields>, "TGroupBox")
      .Obj("cbodatecondition", FieldGet<&TfrmGeneCondition::cbodatecondition>,
           FieldSet<&TfrmGeneCondition::cbodatecondition>, "TComboBox")
      .Obj("Rules", FieldGet<&TfrmGeneCondition::Rules>, FieldSet<&TfrmGeneCondition::Rules>,
           "TDateRuleEditor")
      .Obj("btnOk", FieldGet<&TfrmGeneCondition::btnOk>, FieldSet<&TfrmGeneCondition::btnOk>, "TBitBtn")
      .Obj("btnCancel", FieldGet<&TfrmGeneCondition::btnCancel>, FieldSet<&TfrmGeneCondition::btnCancel>,
           "TBitBtn")
      .Method<TNotifyEvent, &TfrmGeneCondition::btnOkClick>("btnOkClick")
      .Method<TKeyPressEvent, &TfrmGeneCondition::FormKeyPress>("FormKeyPress")
      .Method<TNotifyEvent, &TfrmGeneCondition::cbodateconditionChange>("cbodateconditionChange");
}

QZ_IMPLEMENT_CLASS(TfrmGeneCondition, TQZForm, RegisterGeneConditionProps)

TfrmGeneCondition::TfrmGeneCondition(TfrmBaseGene* Owner, const std::string& DateFieldList, int SkipCount)
    : TQZForm(Owner), owner_(Owner), dateFields_(DateFieldList) {
  SetName("frmGeneCondition");
  // The layout is the dialog's description (genecondition.qzf), the
  // date-rule editor with it; the caption is the owner's.
  LoadFormDescription(*this, "TfrmGeneCondition");
  TQZForm::SetCaption(Owner ? Owner->Caption() : std::string());
  // The condition-date rules of the owner form, edited here.
  Rules->SetRules(Owner ? &Owner->Schemes().EditConditionDateRules() : nullptr);

  // The condition-date rules start again, every one off.
  if (Owner) {
    Rules->Clear();
    for (const std::string& name : TDateRuleEditor::FieldNames(DateFieldList, SkipCount)) {
      TComponent* c = Owner->FindComponent(name);
      // A date field with no component on the owner gets no rule row.
      if (!c) continue;
      // A select panel's field is a begin–end pair, so it gets a range rule captioned by the
      // panel; any other control gets a single-date rule.
      if (auto* panel = dynamic_cast<TSelectPanel*>(c)) {
        Rules->Add(panel->Caption(), TDateRuleEditor::RangeRule(name, "D"));
        continue;
      }
      // The option caption that names it, its own caption, its label's, its name.
      Variant captions = Variant::FromArray(VarArray(1, std::max(Owner->Request().OptionCount, 0)));
      std::string caption;
      try {
        if (Owner->Request().OptionCount > 0 &&
            Owner->GetOptionCaptions(captions,
                                     Owner->Request().OptionCount - Owner->Request().ReservedOptions))
          for (int i = 1; i <= captions.HighBound() && caption.empty(); ++i)
            if (captions[i].IsArray() && captions[i].HighBound() >= 1 && captions[i][1].AsString() == name)
              caption = captions[i][0].AsString();
      } catch (const std::exception&) {
        // A failure while reading option captions only drops this source; the caption, the label
        // and the name are still tried in turn.
        caption.clear();
      }
      if (caption.empty() && GetPropInfo(c, "Caption")) caption = GetStrPropByName(c, "Caption");
      // The label search does not break, but the caption.empty() test means the first label
      // focusing this control is the one that counts.
      for (TComponent* l : Owner->ComponentList())
        if (auto* label = dynamic_cast<TDBLabel*>(l); caption.empty() && label && label->FocusControl() == c)
          caption = label->Caption();
      Rules->Add(caption.empty() ? name : caption, TDateRuleEditor::SingleRule(name, "D"));
    }
  }
  // Start runs only after every row has been added.
  Rules->Start();
  // Opened with new, not CreateForm: the base form's creation step (the
  // English font among others) is taken here, before the conversion.
  TQZForm::FormCreate(this);
  ConvertForm();
}

void TfrmGeneCondition::cbodateconditionChange(TObject* Sender) {
  Rules->ConditionChange(Sender);
}

bool TfrmGeneCondition::SchemeExists(const std::string& Name) {
  if (!owner_) return false;
  // The host's check first; the list this form read from the job server
  // answers when the host has no such query.
  Variant found;
  // Asks the host's GENES check with the key (name, user id, program id); the found value is not
  // used.
  if (owner_->Host().Check(
          "GENES", "01", false, found,
          VarArrayOf({Variant(Name), Variant(owner_->RunParams().UserId), Variant(owner_->Program().Id)})))
    return true;
  TClientDataSet* data = owner_->ClientDataSet1;
  // An absent or inactive dataset counts as "no such scheme"; the name is converted to its
  // database form before the key search.
  return data && data->Active() &&
         data->FindKey({owner_->ToDatabase(Variant(Name)).AsString(), owner_->RunParams().UserId,
                        owner_->Program().Id});
}

void TfrmGeneCondition::btnOkClick(TObject*) {
  const std::string name = TrimText(edConName->Text());
  if (name.empty()) {
    std::string text;
    GetLangText("TfrmGeneCondition", "sEmptyProjName", text, false, "方案名不可空白!");
    ShowMsg(text, mtError, DlgBtn(mbOK));
    edConName->SetFocus();
    return;
  }
  // The name has already been trimmed, so one that differs from a stored scheme only by
  // surrounding spaces still counts as existing.
  if (SchemeExists(name)) {
    std::string text;
    GetLangText("TfrmGeneCondition", "sReplaceProj", text, false,
                "此方案名已存在！是否将原来的方案替换为此方案?");
    if (ShowMsg(text, mtConfirmation, mbOKCancel) != mrOk) {
      edConName->SetFocus();
      return;
    }
    // Set only after the user confirms; a cancelled confirmation keeps the dialog open with focus
    // back on the name.
    ReplaceFlag = true;
  }
  SetModalResult(mrOk);
}

void TfrmGeneCondition::FormKeyPress(TObject*, char& Key) {
  // Enter moves focus to the next tab-stop control, and zeroing Key consumes the keystroke.
  if (Key == '\r') {
    SelectNext(ActiveControl(), true, true);
    Key = 0;
  }
}

Variant TfrmGeneCondition::Result() const {
  // Any close other than OK yields three empty texts, so the caller can test the first one for
  // cancellation.
  if (ModalResult() != mrOk)
    return VarArrayOf({Variant(std::string()), Variant(std::string()), Variant(std::string())});
  return VarArrayOf({Variant(TrimText(edConName->Text())), Variant(dateFields_), Variant(ReplaceFlag)});
}

}  // namespace qz
