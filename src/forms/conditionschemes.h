// TConditionSchemes: the condition schemes of the condition form. A scheme
// is a named snapshot of the form's condition controls, kept by the job
// server for one user and program; the left panel lists them. This unit
// builds the value text of a scheme and reads it back, fills the list from
// the provider "pvdConSave" and carries out open, delete, rename and the
// view styles. TfrmBaseGene's slots and handlers delegate here.
#pragma once
#include <string>
#include <vector>

namespace qz {

class TfrmBaseGene;
class TComponent;
class TListItem;
class TClientDataSet;

class TConditionSchemes {
 public:
  explicit TConditionSchemes(TfrmBaseGene& form);

  bool SaveCondition(const std::string& PropList, const std::string& SchemeName, bool Flag);
  bool LoadCondition(const std::string& PropList, const std::string& Values);
  bool RefreshConditionList();
  // The value text of PropList (one line per entry, each ended by CR LF).
  std::string BuildValueText(const std::string& PropList);

  void OpenSelected();
  void DeleteSelected();
  // The in-place rename of Item to NewName; false keeps the old caption
  // (NewName is set back to it).
  bool Rename(TListItem* Item, std::string& NewName);
  // 0 icon, 1 small icon, 2 list, 3 report.
  void SetViewStyle(int Style);
  // The list's columns (rebuilt when the form is shown).
  void BuildColumns();

  // The condition-date rules the scheme-save dialog filled (chr(3)-
  // separated fields, the component's name second); the dialog's rule
  // editor works on the list in place.
  const std::vector<std::string>& ConditionDateRules() const { return conditionDateRules_; }
  std::vector<std::string>& EditConditionDateRules() { return conditionDateRules_; }

 private:
  std::string LineFor(TComponent* c, const std::string& prop);
  std::string RuleDate(TComponent* c, bool panel);
  bool InList(const std::string& list, const std::string& name) const;
  void SetLine(TComponent* c, const std::string& prop, const std::string& line, bool& stop);

  TfrmBaseGene& form_;
  std::vector<std::string> conditionDateRules_;
};

}  // namespace qz
