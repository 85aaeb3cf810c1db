// TfrmGeneCondition: the dialog that asks for the name of a condition scheme
// being saved, confirms replacing a scheme of that name, and lists the date
// fields whose rules move the stored dates (the condition-date rule list of
// the owner form, rebuilt with every rule off each time the dialog opens).
#pragma once
#include <string>

#include "forms/qzform.h"
#include "platform/com/variant.h"

namespace qz {

class TfrmBaseGene;
class TEdit;
class TLabel;
class TBitBtn;
class TGroupBox;
class TComboBox;
class TDateRuleEditor;

class TfrmGeneCondition : public TQZForm {
  QZ_CLASS(TfrmGeneCondition)
 public:
  // Owner: the condition form. DateFieldList: its date fields ("a,b,...");
  // the last SkipCount entries (run, start, end and print dates) are not
  // scheme conditions.
  TfrmGeneCondition(TfrmBaseGene* Owner, const std::string& DateFieldList, int SkipCount = 4);

  // [scheme name, the date field list, replace flag]; three empty texts
  // after cancel.
  Variant Result() const;

  // Published fields.
  TLabel* lblConName = nullptr;
  TEdit* edConName = nullptr;
  TGroupBox* gbDateFields = nullptr;
  TComboBox* cbodatecondition = nullptr;
  // The rule rows of the date group (edSetDate, spDate_B, spDate_E ...).
  TDateRuleEditor* Rules = nullptr;
  TBitBtn* btnOk = nullptr;
  TBitBtn* btnCancel = nullptr;
  bool ReplaceFlag = false;

  // Published handlers.
  void btnOkClick(TObject* Sender);
  void FormKeyPress(TObject* Sender, char& Key);
  // Shows the rule of the chosen date field.
  void cbodateconditionChange(TObject* Sender);

 private:
  // True when the user already has a scheme of that name for this program.
  bool SchemeExists(const std::string& Name);

  TfrmBaseGene* owner_;
  std::string dateFields_;
};

}  // namespace qz
