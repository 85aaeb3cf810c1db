// TConditionWalker: condition walking of a condition form. It builds the
// request parameters [environment, captions, values] from the form's pages,
// applies the company's date conventions (system settings Sys001, Sys002) to
// date and year-month fields, marks and checks required fields, and keeps
// what it replaces to put it back: the handlers it takes over on date
// fields and submit buttons, and the colour of every control.
// TfrmBaseGene's condition operations (BuildRequestParams, SetDateFields,
// SetRequiredFields, CheckDate, ...) are this unit's, under the same names;
// the form's virtual slots are called back, so descendants add their parts.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/com/variant.h"
#include "platform/ui/events.h"
#include "platform/ui/identtables.h"

namespace qz {

class TComponent;
class TControl;
class TObject;
class TSelectPanel;
class TWinControl;
class TfrmBaseGene;

class TConditionWalker {
 public:
  explicit TConditionWalker(TfrmBaseGene& form);

  // Forgets saved handlers and colours (a run starts afresh).
  void Clear();

  // The form's lists of date, year-month and required fields. SetDateFields
  // and SetRequiredFields change them and the handlers of their fields;
  // ClearFieldLists and ResetDateFields set the lists alone.
  const std::string& DateFields() const { return dateFields_; }
  const std::string& YearMonthFields() const { return yearMonthFields_; }
  const std::string& RequiredFields() const { return requiredFields_; }
  void SetYearMonthFields(const std::string& List) { yearMonthFields_ = List; }
  void ClearFieldLists();
  void ResetDateFields(const std::string& List) { dateFields_ = List; }

  // Company date conventions.
  int DateFormatKind();
  std::string DateSeparator();
  std::string DateMask();
  std::string YearMonthMask();
  std::string EmptyDateText();
  std::string EmptyYearMonthText();
  std::string NormalizeDate(const std::string& Text, bool UseDefault, const std::string& Default);
  std::string NormalizeYearMonth(const std::string& Text);
  bool CheckDate(TControl* Control, bool SetMaskMode);
  bool CheckYearMonth(TControl* Control, bool SetMaskMode);

  void SetDateFields(const std::string& List);
  void DateFieldEnter(TObject* Sender);
  void DateFieldExit(TObject* Sender);

  void SetRequiredFields(const std::string& Spec);
  bool CheckRequired(const std::string& Spec);
  void RequiredExit(TObject* Sender);

  void RememberColors();
  void RestoreColors();

  // Controls the form made after its lists were set (a page built when it
  // is first needed), inside Parent: the date fields among them get the
  // date handlers, and their colours are remembered with the others'.
  void AdoptControls(const std::vector<TComponent*>& Made, TWinControl* Parent);

  // The base parts of the request (the form's slots 11, 14, 15 and 2).
  void GetRangeValue(const std::string& From, const std::string& To, Variant& Values, int Index);
  void GetSelectPanelValue(TSelectPanel* Panel, Variant& Values, int Index);
  bool GetOptionCaptions(Variant& Captions, int Offset);
  bool GetOptionValues(Variant& Values, int Offset);
  bool GetEnvironment(Variant& Env, int Count);
  bool BuildRequestParams(Variant& Params);

 private:
  bool CheckDateKind(TControl* Control, bool SetMaskMode, bool YearMonth);
  void FieldEvent(TControl* Control, const std::string& Event);
  void WalkColors(TWinControl* Parent, bool Restore);
  void RestoreDateHandlers(const std::string& List);
  void HookDateField(const std::string& Name, TComponent* C, int Kind);
  bool IsDateFieldName(const std::string& Name) const;
  void RestoreSubmitHandlers();
  std::vector<TComponent*> SubmitButtons();
  bool FilledChecked(const Variant& Arr, int Count, const std::string& Key, const std::string& Default);

  TfrmBaseGene& form_;
  std::string dateFields_, yearMonthFields_, requiredFields_;
  // Saved handlers, keyed "name.Event"; colour memory "name" or "panel.part".
  std::vector<std::pair<std::string, TMethod>> savedDateHandlers_;
  std::vector<std::pair<std::string, TMethod>> savedSubmitHandlers_;
  std::vector<std::pair<std::string, TColor>> colorMemory_;
  bool colorsRemembered_ = false;
};

}  // namespace qz
