// TPeriodicPage: the controls of the option form's periodic page
// (tsPeriodOption) that say when a periodic job runs: the cycle (every N
// days, N weeks on a weekday, N months on a day or an n-th weekday, every N
// hours), the cycle range (no end, N runs, an end date), their input limits
// and required-field lists, the CycleMode and schedule records of the
// request, and a preview of the next runs computed by the date library the
// job server runs them with. The form owns it (component "PeriodicPage");
// its controls are the form's, laid out by the part of the form's
// description that the form reads when the page is first needed, which
// names them to the page and binds their events to its handlers.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "platform/ui/classinfo.h"
#include "platform/ui/component.h"

namespace qz {

class TComboBox;
class TEdit;
class TGroupBox;
class TLabel;
class TListBox;
class TMaskEdit;
class TObject;
class TPanel;
class TQzSpinEdit;
class TRadioButton;
class TfrmBaseGene;

class TPeriodicPage : public TComponent {
  QZ_CLASS(TPeriodicPage)
 public:
  // A page without controls (created by class name by the form's
  // description, which then names its controls to it).
  explicit TPeriodicPage(TComponent* owner);
  static TPeriodicPage* Of(TComponent* form);
  // How many pages the process has made.
  static int MadeCount();

  // The page's preparation: at the first, the combo boxes get their first
  // entry and the counts "1"; every time, the start date becomes today
  // (in the company's date format) and the checked cycle's lists are set.
  void Prepare(bool first);
  // [kind, settings] from the checked cycle button.
  Variant BuildCycleMode() const;
  int CycleKind() const;
  // ["Y", "hh:mm", cycle mode, range]; start and end as "yyyymmdd".
  Variant ScheduleRecord(const Variant& cycleMode) const;
  // Leaving the end date: false (and the message code "E;100082;...") when
  // the range ends on a date before the start.
  bool CheckEndDate(std::string& messageCode) const;
  // Up to `count` next runs "yyyy-mm-dd hh:nn" in the machine's time zone,
  // each followed by the values the rules give the date conditions for its
  // run date ("name=value" or "name=begin..end"), computed as the job server
  // will. When runs are due already (a start in the past) the first line is
  // the catch-up run the server makes at once for the latest of them, marked
  // with how many were due (text "sCatchUpRun" of "TfrmBaseOpt").
  std::vector<std::string> PreviewLines(const Variant& optionValues, const std::vector<std::string>& rules,
                                        int count) const;

  // Required-field lists of this page: the cycle's and the range's.
  std::string CycleRequired = "meDay,meStartDate", RangeRequired;
  // Told when the lists change (the form joins them into its own).
  std::function<void()> OnRequiredChange;
  // Asked for the preview's option values and rules.
  std::function<void(Variant& values, std::vector<std::string>& rules)> OnPreviewData;

  // Controls.
  TGroupBox *gbCycleStyle = nullptr, *gbCycleRang = nullptr;
  TRadioButton *rdoEveryday = nullptr, *rdoEveryWeek = nullptr, *rdoEveryMonth = nullptr,
               *rbEveryHour = nullptr;
  TPanel *pnDay = nullptr, *pnWeek = nullptr, *pnMonth = nullptr, *pnEveryHour = nullptr;
  TEdit *meDay = nullptr, *meWeek = nullptr, *meMonth_M1 = nullptr, *meMonth_D = nullptr,
        *meMonth_M2 = nullptr;
  TComboBox *cboDayofWeek = nullptr, *cbo1Month_M2 = nullptr, *cbo2Month_M2 = nullptr;
  TRadioButton *rdomonth_1 = nullptr, *rdomonth_2 = nullptr;
  TEdit* edEveryHour = nullptr;
  TRadioButton *rbCycleRang_1 = nullptr, *rbCycleRang_2 = nullptr, *rbCycleRang_3 = nullptr;
  TEdit* meCycleRang_2 = nullptr;
  TLabel* lblPeriod11 = nullptr;  // "开始日期"
  TListBox* lstPreview = nullptr;

  // Handlers.
  void rdoEverydayClick(TObject* Sender);
  void rdoEveryWeekClick(TObject* Sender);
  void rdoEveryMonthClick(TObject* Sender);
  void rbEveryHourClick(TObject* Sender);
  void rdomonth_1Click(TObject* Sender);
  void rdomonth_2Click(TObject* Sender);
  void rbCycleRang_1Click(TObject* Sender);
  void rbCycleRang_2Click(TObject* Sender);
  void rbCycleRang_3Click(TObject* Sender);
  void meCycleRang_2Change(TObject* Sender);
  void meEndDateChange(TObject* Sender);
  void CountExit(TObject* Sender);  // meDay, meWeek, meMonth_M1, meMonth_M2, meCycleRang_2
  void meMonth_DExit(TObject* Sender);
  void sePeriodHourExit(TObject* Sender);
  void edEveryHourExit(TObject* Sender);
  void edEveryHourKeyPress(TObject* Sender, char& Key);
  // Recomputes the preview list.
  void RefreshPreview();

 private:
  static void Register(TClassInfo& ci);
  std::string CatchUpText(int due) const;
  void ShowPanel(TPanel* shown);
  void SetCycle(const char* required);
  void SetRange(const char* required);

  TfrmBaseGene* form_;
  TMaskEdit *startDate_ = nullptr, *endDate_ = nullptr;
  TQzSpinEdit *hour_ = nullptr, *minute_ = nullptr;
};

}  // namespace qz
