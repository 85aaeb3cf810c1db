// TDateRuleEditor: the editor of the date rules of a form's date fields (a
// rule moves a date condition with a reference date: N weeks or months on,
// then the first or last day of that week or month, or a number of days
// more). The option form's periodic page (group "变动字段") and the
// scheme-save dialog (group "日期字段") show the same rows with the same
// limits; only their control names differ.
//
// The editor works on a list of rule texts (fields separated by chr(3)):
// single date  1, name, on Y/N, N, unit, mode, offset, kind
// range        0, name, on, N, unit, mode, offset (begin), the same (end), kind
// Unit "0" weeks, "1" months; mode "0" add days, "1" first day, "2" last
// day; kind "D" a date, "M" a year-month.
//
// Its controls are the form's, laid out by the form's description (the
// option form's periodic page and the scheme-save dialog name them apart),
// which names them to the editor and binds their events to its handlers.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/classinfo.h"
#include "platform/ui/component.h"

namespace qz {

class TCheckBox;
class TComboBox;
class TLabel;
class TObject;
class TPanel;
class TQzSpinEdit;
class TWinControl;

class TDateRuleEditor : public TComponent {
  QZ_CLASS(TDateRuleEditor)
 public:
  // One side of a rule: its check box and the four values it enables.
  struct TSide {
    TCheckBox* box = nullptr;
    TQzSpinEdit* n = nullptr;
    TComboBox* unit = nullptr;
    TComboBox* mode = nullptr;
    TQzSpinEdit* offset = nullptr;
  };

  // An editor without controls or rules (created by class name by the
  // form's description, which then names its controls to it).
  explicit TDateRuleEditor(TComponent* owner) : TComponent(owner) {}
  // The list edited (kept by the caller).
  void SetRules(std::vector<std::string>* rules) { rules_ = rules; }

  // Rule texts, all off, of a single date or a range field.
  static std::string SingleRule(const std::string& name, const std::string& kind);
  static std::string RangeRule(const std::string& name, const std::string& kind);

  // The names of a date field list ("a,b,..."), without its last SkipLast.
  static std::vector<std::string> FieldNames(const std::string& list, int skipLast);

  // No entries, no rules.
  void Clear();
  // Adds an entry (caption) with its rule.
  void Add(const std::string& caption, const std::string& rule);
  // Selects entry 0 and shows it, or disables the group when there is none.
  void Start();
  // The selected rule into the controls; then its enabling; then stored.
  void ShowRule();
  // The controls into the selected rule (its kind kept; anything after it dropped).
  void StoreRule();
  // Index of the selected entry (-1 none).
  int Selected() const;

  // Called in place of StoreRule when the controls change (the option form
  // stores through its StoreDateRule slot); unset: StoreRule.
  std::function<void()> OnStore;
  // Set when a control of the group is entered; a change stores only then.
  bool Entered = false;

  TWinControl* group = nullptr;
  TComboBox* cbocondition = nullptr;
  TPanel *pnEdit = nullptr, *pnSp = nullptr;
  TSide single, begin, end;

  // Handlers.
  void ConditionChange(TObject* Sender);
  void BoxClick(TObject* Sender);
  void ModeChange(TObject* Sender);
  void ValueChange(TObject* Sender);
  void ControlEnter(TObject* Sender);
  void SpinExit(TObject* Sender);
  void SpinKeyPress(TObject* Sender, char& Key);

 private:
  static void Register(TClassInfo& ci);
  // A rule spin's limits (either sign): its count's or its days'.
  int64_t Limit(const TQzSpinEdit* spin) const;
  std::string RuleNumber(const TQzSpinEdit* spin) const;
  // Enables the side's values by its box and the rule's kind.
  void EnableSide(TSide& side, bool isEnd);
  void EnableOffset(TSide& side);
  TSide* SideOf(TObject* control);
  bool IsEnd(const TSide* side) const { return side == &end; }
  void Changed();
  std::string Kind() const;

  std::vector<std::string>* rules_ = nullptr;
  bool showing_ = false;
};

}  // namespace qz
