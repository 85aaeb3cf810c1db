/*
 * Holds the schedule controls of a generation form; the page is created with that form as owner
 * and found under the component name "PeriodicPage". The cycle radio buttons show one of four
 * panels and set CycleRequired, and the range buttons set RangeRequired. Each such change notifies
 * the form through OnRequiredChange, while exit and key handlers keep counts, days and hours in
 * range. Changes end in RefreshPreview, which builds a cycle mode and a schedule record from the
 * controls and turns them into a TPeriodicPlan. It then lists the next five runs, with values of
 * the form's date rules obtained through OnPreviewData. Prepare fills defaults, sets the start
 * date to today and restores the panel of the checked cycle.
 */
#include "forms/periodicpage.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "controls/qzspin.h"
#include "dates/daterules.h"
#include "dates/periodicplan.h"
#include "forms/basegene.h"
#include "platform/sys/datetime.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/listbox.h"
#include "platform/ui/mask.h"
#include "platform/ui/stdctrls.h"
#include "services/libstrs.h"

namespace qz {

namespace {

// A whole number in the text, or `fallback`.
long NumberOr(const std::string& text, long fallback) {
  // Example: " 12 " gives 12, while "12a" and "" give the fallback, because trailing characters
  // leave end short of the terminator.
  const std::string t = TrimText(text);
  if (t.empty()) return fallback;
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  return *end == '\0' ? v : fallback;
}

// A control field of the page, published read-write under its name.
template <class T>
void Field(TClassBuilder<TPeriodicPage>& b, const char* name, T* TPeriodicPage::*field, const char* type) {
  // The getter and setter capture the member pointer, so one template publishes every control
  // field.
  b.Obj(
      name, [field](TPeriodicPage& p) { return p.*field; }, [field](TPeriodicPage& p, T* v) { p.*field = v; },
      type);
}

}  // namespace

void TPeriodicPage::Register(TClassInfo& ci) {
  TClassBuilder<TPeriodicPage> b(ci);
  // The start and end dates and the run time, which the form's own code
  // reads too.
  Field(b, "StartDate", &TPeriodicPage::startDate_, "TMaskEdit");
  Field(b, "EndDate", &TPeriodicPage::endDate_, "TMaskEdit");
  Field(b, "Hour", &TPeriodicPage::hour_, "TQzSpinEdit");
  Field(b, "Minute", &TPeriodicPage::minute_, "TQzSpinEdit");
  Field(b, "gbCycleStyle", &TPeriodicPage::gbCycleStyle, "TGroupBox");
  Field(b, "gbCycleRang", &TPeriodicPage::gbCycleRang, "TGroupBox");
  Field(b, "rdoEveryday", &TPeriodicPage::rdoEveryday, "TRadioButton");
  Field(b, "rdoEveryWeek", &TPeriodicPage::rdoEveryWeek, "TRadioButton");
  Field(b, "rdoEveryMonth", &TPeriodicPage::rdoEveryMonth, "TRadioButton");
  Field(b, "rbEveryHour", &TPeriodicPage::rbEveryHour, "TRadioButton");
  Field(b, "rdomonth_1", &TPeriodicPage::rdomonth_1, "TRadioButton");
  Field(b, "rdomonth_2", &TPeriodicPage::rdomonth_2, "TRadioButton");
  Field(b, "rbCycleRang_1", &TPeriodicPage::rbCycleRang_1, "TRadioButton");
  Field(b, "rbCycleRang_2", &TPeriodicPage::rbCycleRang_2, "TRadioButton");
  Field(b, "rbCycleRang_3", &TPeriodicPage::rbCycleRang_3, "TRadioButton");
  Field(b, "pnDay", &TPeriodicPage::pnDay, "TPanel");
  Field(b, "pnWeek", &TPeriodicPage::pnWeek, "TPanel");
  Field(b, "pnMonth", &TPeriodicPage::pnMonth, "TPanel");
  Field(b, "pnEveryHour", &TPeriodicPage::pnEveryHour, "TPanel");
  Field(b, "meDay", &TPeriodicPage::meDay, "TEdit");
  Field(b, "meWeek", &TPeriodicPage::meWeek, "TEdit");
  Field(b, "meMonth_M1", &TPeriodicPage::meMonth_M1, "TEdit");
  Field(b, "meMonth_D", &TPeriodicPage::meMonth_D, "TEdit");
  Field(b, "meMonth_M2", &TPeriodicPage::meMonth_M2, "TEdit");
  Field(b, "edEveryHour", &TPeriodicPage::edEveryHour, "TEdit");
  Field(b, "meCycleRang_2", &TPeriodicPage::meCycleRang_2, "TEdit");
  Field(b, "cboDayofWeek", &TPeriodicPage::cboDayofWeek, "TComboBox");
  Field(b, "cbo1Month_M2", &TPeriodicPage::cbo1Month_M2, "TComboBox");
  Field(b, "cbo2Month_M2", &TPeriodicPage::cbo2Month_M2, "TComboBox");
  Field(b, "lblPeriod11", &TPeriodicPage::lblPeriod11, "TLabel");
  Field(b, "lstPreview", &TPeriodicPage::lstPreview, "TListBox");
  // The two required lists are published as strings as well.
  b.Str("CycleRequired", &TPeriodicPage::CycleRequired, [](TPeriodicPage& p, const std::string& v) {
     p.CycleRequired = v;
   }).Str("RangeRequired", &TPeriodicPage::RangeRequired, [](TPeriodicPage& p, const std::string& v) {
    p.RangeRequired = v;
  });
  b.Method<TNotifyEvent, &TPeriodicPage::rdoEverydayClick>("rdoEverydayClick")
      .Method<TNotifyEvent, &TPeriodicPage::rdoEveryWeekClick>("rdoEveryWeekClick")
      .Method<TNotifyEvent, &TPeriodicPage::rdoEveryMonthClick>("rdoEveryMonthClick")
      .Method<TNotifyEvent, &TPeriodicPage::rbEveryHourClick>("rbEveryHourClick")
      .Method<TNotifyEvent, &TPeriodicPage::rdomonth_1Click>("rdomonth_1Click")
      .Method<TNotifyEvent, &TPeriodicPage::rdomonth_2Click>("rdomonth_2Click")
      .Method<TNotifyEvent, &TPeriodicPage::rbCycleRang_1Click>("rbCycleRang_1Click")
      .Method<TNotifyEvent, &TPeriodicPage::rbCycleRang_2Click>("rbCycleRang_2Click")
      .Method<TNotifyEvent, &TPeriodicPage::rbCycleRang_3Click>("rbCycleRang_3Click")
      .Method<TNotifyEvent, &TPeriodicPage::meCycleRang_2Change>("meCycleRang_2Change")
      .Method<TNotifyEvent, &TPeriodicPage::meEndDateChange>("meEndDateChange")
      .Method<TNotifyEvent, &TPeriodicPage::CountExit>("CountExit")
      .Method<TNotifyEvent, &TPeriodicPage::meMonth_DExit>("meMonth_DExit")
      .Method<TNotifyEvent, &TPeriodicPage::sePeriodHourExit>("sePeriodHourExit")
      .Method<TNotifyEvent, &TPeriodicPage::edEveryHourExit>("edEveryHourExit")
      .Method<TKeyPressEvent, &TPeriodicPage::edEveryHourKeyPress>("edEveryHourKeyPress")
      .Factory();
}

QZ_IMPLEMENT_CLASS(TPeriodicPage, TComponent, TPeriodicPage::Register)

namespace {
// Counts every page constructed in the process; relaxed order is enough because only the count is
// read.
std::atomic<int> pagesMade{0};
}  // namespace

// form_ is null when the owner is not a TfrmBaseGene.
TPeriodicPage::TPeriodicPage(TComponent* owner)
    : TComponent(owner), form_(dynamic_cast<TfrmBaseGene*>(owner)) {
  pagesMade.fetch_add(1, std::memory_order_relaxed);
}

int TPeriodicPage::MadeCount() {
  return pagesMade.load(std::memory_order_relaxed);
}

TPeriodicPage* TPeriodicPage::Of(TComponent* form) {
  // Returns null for a null form, or when no component of that name is a TPeriodicPage.
  return form ? dynamic_cast<TPeriodicPage*>(form->FindComponent("PeriodicPage")) : nullptr;
}

void TPeriodicPage::ShowPanel(TPanel* shown) {
  // Exactly one of the four panels stays visible.
  for (TPanel* p : {pnDay, pnWeek, pnMonth, pnEveryHour}) p->SetVisible(p == shown);
  // The day panel moves aside while the hour panel shows.
  pnDay->SetBounds(shown == pnEveryHour ? 76 : 110, shown == pnEveryHour ? 12 : 13, pnDay->Width(),
                   pnDay->Height());
}

void TPeriodicPage::SetCycle(const char* required) {
  CycleRequired = required;
  // The form learns of the new list before the preview is rebuilt.
  if (OnRequiredChange) OnRequiredChange();
  RefreshPreview();
}
void TPeriodicPage::SetRange(const char* required) {
  RangeRequired = required;
  if (OnRequiredChange) OnRequiredChange();
  RefreshPreview();
}

void TPeriodicPage::Prepare(bool first) {
  if (first) {
    // Only on the first call: combos go to their first item and every count to 1.
    for (TComboBox* c : {cboDayofWeek, cbo1Month_M2, cbo2Month_M2}) c->SetItemIndex(0);
    for (TEdit* e : {meDay, meWeek, meMonth_M1, meMonth_D, meMonth_M2}) e->SetText("1");
  }
  // Each call writes today's date, in the form's date format, into the start date.
  if (startDate_)
    startDate_->SetText(
        FormatDateSep(form_->Walker().DateFormatKind(), form_->Walker().DateSeparator(), Date()));
  // Reset to the daily list without calling OnRequiredChange; on later calls the click handlers
  // below set the real list and notify the form.
  CycleRequired = "meDay,meStartDate";
  if (!first) {
    // The user's cycle stays; its panel and lists come back.
    if (rdoEveryday->Checked()) rdoEverydayClick(nullptr);
    if (rdoEveryWeek->Checked()) rdoEveryWeekClick(nullptr);
    if (rdoEveryMonth->Checked()) {
      rdoEveryMonthClick(nullptr);
      if (rdomonth_2->Checked()) rdomonth_2Click(nullptr);
    }
  }
  RefreshPreview();
}

void TPeriodicPage::rdoEverydayClick(TObject*) {
  ShowPanel(pnDay);
  SetCycle("meDay,meStartDate");
}
void TPeriodicPage::rdoEveryWeekClick(TObject*) {
  ShowPanel(pnWeek);
  SetCycle("meWeek,meStartDate");
}
void TPeriodicPage::rdoEveryMonthClick(TObject*) {
  ShowPanel(pnMonth);
  SetCycle(rdomonth_2->Checked() ? "meMonth_M2,meStartDate" : "meMonth_M1,meMonth_D,meStartDate");
}
void TPeriodicPage::rbEveryHourClick(TObject*) {
  ShowPanel(pnEveryHour);
  SetCycle("edEveryHour,meStartDate");
}
void TPeriodicPage::rdomonth_1Click(TObject*) {
  SetCycle("meMonth_M1,meMonth_D,meStartDate");
}
void TPeriodicPage::rdomonth_2Click(TObject*) {
  SetCycle("meMonth_M2,meStartDate");
}
void TPeriodicPage::rbCycleRang_1Click(TObject*) {
  SetRange("");
}
void TPeriodicPage::rbCycleRang_2Click(TObject*) {
  SetRange("meCycleRang_2");
}
void TPeriodicPage::rbCycleRang_3Click(TObject*) {
  SetRange("meEndDate");
}
void TPeriodicPage::meCycleRang_2Change(TObject*) {
  if (!rbCycleRang_2->Checked()) rbCycleRang_2->SetChecked(true);
}
void TPeriodicPage::meEndDateChange(TObject*) {
  if (!rbCycleRang_3->Checked()) rbCycleRang_3->SetChecked(true);
}

void TPeriodicPage::CountExit(TObject* Sender) {
  auto* e = dynamic_cast<TEdit*>(Sender);
  if (!e) return;
  // Shared by the count edits: a non-number or a value below 1 becomes 1.
  const long v = NumberOr(e->GetText(), 0);
  // Counts of weeks and months stop at 99, of days and runs at 999.
  const long max = (e == meWeek || e == meMonth_M1 || e == meMonth_M2) ? 99 : 999;
  // Example: 150 in meWeek becomes 99, while in meDay it stays 150.
  if (v <= 0)
    e->SetText("1");
  else if (v > max)
    e->SetText(std::to_string(max));
  RefreshPreview();
}
void TPeriodicPage::meMonth_DExit(TObject*) {
  // Clamps the day of month to 1..31: "0" and "x" become 1, and "45" becomes 31.
  const long v = NumberOr(meMonth_D->GetText(), 0);
  if (v <= 0)
    meMonth_D->SetText("1");
  else if (v >= 32)
    meMonth_D->SetText("31");
  RefreshPreview();
}
void TPeriodicPage::sePeriodHourExit(TObject* Sender) {
  auto* s = dynamic_cast<TQzSpinEdit*>(Sender);
  // A non-number reads as -1, so it and any negative hour or minute become 0; no upper bound is
  // applied here.
  if (s && NumberOr(s->GetText(), -1) < 0) s->SetText("0");
  RefreshPreview();
}
void TPeriodicPage::edEveryHourExit(TObject*) {
  // Fractional hours are allowed; zero, a negative value or unreadable text becomes 1.
  const double v = StrToFloatDef(TrimText(edEveryHour->GetText()), 0);
  if (!(v > 0)) edEveryHour->SetText("1");
  RefreshPreview();
}
void TPeriodicPage::edEveryHourKeyPress(TObject*, char& Key) {
  const std::string text = edEveryHour->GetText();
  // text is the content before the key. Digits and backspace pass, and a point passes only when
  // text is non-empty and has none yet, so "1" accepts "." and "1.5" does not. Any other key is
  // dropped by clearing Key.
  if (Key == '\b' || (Key >= '0' && Key <= '9')) return;
  if (Key == '.' && !text.empty() && text.find('.') == std::string::npos) return;
  Key = 0;
}

// Returns 0 day, 1 week, 2 month or 3 hourly; day is also the answer when no other cycle button is
// checked.
int TPeriodicPage::CycleKind() const {
  if (rdoEveryWeek->Checked()) return 1;
  if (rdoEveryMonth->Checked()) return 2;
  if (rbEveryHour->Checked()) return 3;
  return 0;
}

Variant TPeriodicPage::BuildCycleMode() const {
  // A two-element array: the kind, then its details.
  Variant mode = Variant::FromArray(VarArray(0, 1));
  const int kind = CycleKind();
  mode[0] = kind;
  try {
    // Details by kind: daily is the count text, and weekly is [count, weekday index]. Monthly by
    // day is [0, months, day], and monthly by weekday is [1, months, first combo index, second
    // combo index]. Hourly is the interval as a number.
    if (kind == 0) {
      mode[1] = Variant(meDay->GetText());
    } else if (kind == 1) {
      mode[1] = VarArrayOf({Variant(meWeek->GetText()), Variant(cboDayofWeek->ItemIndex())});
    } else if (kind == 2 && rdomonth_1->Checked()) {
      mode[1] = VarArrayOf({Variant(0), Variant(meMonth_M1->GetText()), Variant(meMonth_D->GetText())});
    } else if (kind == 2) {
      mode[1] = VarArrayOf({Variant(1), Variant(meMonth_M2->GetText()), Variant(cbo1Month_M2->ItemIndex()),
                            Variant(cbo2Month_M2->ItemIndex())});
    } else {
      mode[1] = Variant(StrToFloatDef(TrimText(edEveryHour->GetText()), 0));
    }
  } catch (const std::exception&) {
    // As far as it got.
  }
  return mode;
}

Variant TPeriodicPage::ScheduleRecord(const Variant& cycleMode) const {
  char time[16];
  // Missing spin edits count as 0, and %.2d pads to two digits, so hour 7 and minute 5 give 07:05.
  std::snprintf(time, sizeof time, "%.2d:%.2d", static_cast<int>(NumberOr(hour_ ? hour_->GetText() : "", 0)),
                static_cast<int>(NumberOr(minute_ ? minute_->GetText() : "", 0)));
  // Dates are normalized by the form's walker; a page without date edits leaves them empty.
  const std::string start = startDate_ ? form_->Walker().NormalizeDate(startDate_->GetText(), false, "") : "";
  const std::string end = endDate_ ? form_->Walker().NormalizeDate(endDate_->GetText(), false, "") : "";
  Variant range;
  // The range is [start, 0] for no end, [start, 1, count] for a number of runs, or [start, 2, end]
  // for an end date.
  if (rbCycleRang_2->Checked())
    range = VarArrayOf({Variant(start), Variant(1), Variant(meCycleRang_2->GetText())});
  else if (rbCycleRang_3->Checked())
    range = VarArrayOf({Variant(start), Variant(2), Variant(end)});
  else
    range = VarArrayOf({Variant(start), Variant(0)});
  // The record passed to TPeriodicPlan::FromSchedule: a Y flag, the time, the cycle mode and the
  // range.
  return VarArrayOf({Variant("Y"), Variant(std::string(time)), cycleMode, range});
}

bool TPeriodicPage::CheckEndDate(std::string& messageCode) const {
  messageCode.clear();
  // Checks only an end-date range with both date edits present; anything else passes with no
  // message.
  if (!rbCycleRang_3->Checked() || !endDate_ || !startDate_) return true;
  const std::string start = form_->Walker().NormalizeDate(startDate_->GetText(), false, "");
  const std::string end = form_->Walker().NormalizeDate(endDate_->GetText(), false, "");
  // An empty end passes, and the normalized texts are compared as strings.
  if (end.empty() || end >= start) return true;
  // The message code carries the range button's caption and the period label's caption.
  messageCode = "E;100082;" + rbCycleRang_3->Caption() + ";" + lblPeriod11->Caption();
  return false;
}

std::vector<std::string> TPeriodicPage::PreviewLines(const Variant& optionValues,
                                                     const std::vector<std::string>& rules, int count) const {
  std::vector<std::string> lines;
  const std::optional<TPeriodicPlan> plan = TPeriodicPlan::FromSchedule(ScheduleRecord(BuildCycleMode()));
  // If the current controls give no plan, or no lines are asked for, the preview is empty.
  if (!plan || count < 1) return lines;
  // The server's instants in the machine's zone (the job server's own
  // unless it is given another): a time the clock skips shows when it runs.
  const TTimeZone zone = TTimeZone::Load("").value_or(TTimeZone::Utc());
  int y, m, d, h, mi, s, ms;
  const TDateTime clock = Now();
  DecodeDate(clock, y, m, d);
  DecodeTime(clock, h, mi, s, ms);
  // The local clock is taken as wall seconds and turned into an instant through the same zone the
  // plan uses.
  const int64_t nowWall = WallSeconds(y, m, d, h, mi, s);
  const std::optional<TPeriodicRun> first = plan->First(zone, nowWall);
  if (!first) return lines;
  // Runs already due (a start in the past) are made once, at once.
  const TPeriodicPlan::TDue due = plan->DueAt(*first, zone, zone.LocalToInstant(nowWall), 1);
  std::vector<TPeriodicRun> runs;
  // With missed runs, the first line is the single catch-up run and at most count - 1 regular runs
  // follow it; otherwise count regular runs start from the first. Example: count 5 with three
  // missed runs gives one catch-up line and up to four after it.
  if (due.due > 0) {
    runs.push_back(due.run);
    if (due.after && count > 1)
      for (const TPeriodicRun& r : plan->Preview(*due.after, zone, count - 1, 1)) runs.push_back(r);
  } else {
    runs = plan->Preview(*first, zone, count);
  }
  // Rule list: element 0 holds the rule count, and elements 1..n hold the rules.
  Variant ruleList = Variant::FromArray(VarArray(0, static_cast<int>(rules.size())));
  ruleList[0] = static_cast<int>(rules.size());
  for (size_t i = 0; i < rules.size(); ++i) ruleList[static_cast<int>(i) + 1] = Variant(rules[i]);
  for (const TPeriodicRun& run : runs) {
    std::string line = WallText(zone.InstantToLocal(run.at));
    // Only the first line, the catch-up run, carries the missed-run count.
    if (due.due > 0 && lines.empty()) line += "  " + CatchUpText(due.due);
    if (!rules.empty() && optionValues.IsArray()) {
      const Variant moved = ApplyDateRules(VarArrayOf({optionValues, Variant("Y"), ruleList}), run.runDate);
      for (const std::string& rule : rules) {
        // Rules are fields split by character 3. A first field of "0" marks a range rule, whose
        // value slot is read from a different field than a single value's, and field 2 gives the
        // label shown.
        const bool range = GetField(rule, "\x03", 1) == "0";
        const int slot = static_cast<int>(NumberOr(GetField(rule, "\x03", range ? 14 : 9), -1));
        // A slot that is missing or of an unexpected shape throws, and that rule is left out of
        // the line.
        try {
          const Variant& v = moved[slot];
          line +=
              "  " + GetField(rule, "\x03", 2) + "=" +
              (range ? v[v.LowBound() + 1].AsString() + ".." + v[v.LowBound() + 2].AsString() : v.AsString());
        } catch (const std::exception&) {
        }
      }
    }
    lines.push_back(line);
  }
  return lines;
}

std::string TPeriodicPage::CatchUpText(int due) const {
  std::string text;
  form_->GetLangText("TfrmBaseOpt", "sCatchUpRun", text, true, "已错过 %d 次, 立即补运行一次");
  // Only the first %d is replaced. Example: 3 missed runs turn %d into 3.
  const size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(due));
  return text;
}

void TPeriodicPage::RefreshPreview() {
  Variant values;
  std::vector<std::string> rules;
  // The form supplies option values and date rules; without the callback the preview shows times
  // only.
  if (OnPreviewData) OnPreviewData(values, rules);
  lstPreview->Items()->Clear();
  // Five upcoming runs replace the previous list.
  for (const std::string& line : PreviewLines(values, rules, 5)) lstPreview->Items()->Add(line);
}

}  // namespace qz
