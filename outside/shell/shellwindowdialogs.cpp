/*
 * Builds the window mode's lookup and date pickers as ordinary model forms and runs them for the
 * host driver. Each builder makes an unowned TForm with named child controls and wires their
 * events to closures that share state through shared_ptr, so the returned struct's Result can read
 * the outcome after ShowModal. The TWindowHostDriver methods use script answers that are already
 * queued when there are any. Otherwise they show the dialog, queue what the person chose and hand
 * over to the base shell driver, as if a script had queued that answer.
 */
#include "shellwindowdialogs.h"

#include <cstdio>
#include <memory>

#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/ui/form.h"
#include "platform/ui/listbox.h"
#include "platform/ui/stdctrls.h"

namespace qz {

namespace {

// The model's controls hold texts in the process code page; ours are UTF-8.
std::string Cp(const std::string& utf8) {
  return Utf8ToCodePage(utf8, GetProcessCodePage());
}
std::string Utf8(const std::string& bytes) {
  return CodePageToUtf8(bytes, GetProcessCodePage());
}

// The form has no owner, so the caller must free it; the driver methods below do this with
// unique_ptr.
TForm* NewDialog(const std::string& caption, int width, int height) {
  auto* f = CreateForm<TForm>(nullptr);
  f->SetBorderStyle(bsDialog);
  f->SetBorderIcons(biSystemMenu);
  f->SetBounds(200, 150, width, height);
  f->SetCaption(Cp(caption));
  return f;
}

template <class C>
C* Add(TWinControl* parent, const char* name, int x, int y, int w, int h) {
  auto* c = new C(parent);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(x, y, w, h);
  return c;
}

TButton* AddButton(TWinControl* parent, const char* name, const std::string& caption, int x, int y,
                   TModalResult r) {
  auto* b = Add<TButton>(parent, name, x, y, 75, 25);
  b->SetCaption(Cp(caption));
  b->SetModalResult(r);
  return b;
}

// Cells are joined with two spaces, the same as the column header, so {"A1","Pump"} becomes "A1
// Pump".
std::string RowText(const LookupRow& row) {
  std::string line;
  for (size_t i = 0; i < row.size(); ++i) line += (i ? "  " : "") + row[i];
  return line;
}

// Only ASCII letters are folded to lower case; other UTF-8 bytes must match exactly. An empty part
// matches every row.
bool Contains(const std::string& text, const std::string& part) {
  if (part.empty()) return true;
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
  };
  return lower(text).find(lower(part)) != std::string::npos;
}

}  // namespace

// refill holds rows by reference and runs on every filter change, so rows must outlive the form.
TLookupDialog BuildLookupDialog(const LookupRequest& request, const std::vector<LookupRow>& rows) {
  TLookupDialog d;
  TForm* f = NewDialog("选择 " + request.table, 460, 360);
  d.Form = f;
  auto* label = Add<TLabel>(f, "lblFilter", 8, 12, 40, 17);
  label->SetCaption(Cp("过滤"));
  auto* filter = Add<TEdit>(f, "edFilter", 48, 8, 396, 21);
  auto* header = Add<TLabel>(f, "lblColumns", 8, 36, 436, 17);
  std::string columns;
  for (size_t i = 0; i < request.columns.size(); ++i) columns += (i ? "  " : "") + request.columns[i];
  header->SetCaption(Cp(columns));
  auto* list = Add<TListBox>(f, "lstRows", 8, 54, 436, 232);
  list->SetMultiSelect(request.multiple);
  AddButton(f, "btnOk", "确定", 288, 296, mrOk)->SetDefault(true);
  AddButton(f, "btnCancel", "取消", 369, 296, mrCancel)->SetCancel(true);

  // Visible maps each list position to its index in rows, and Result reads it once the closures
  // are done.
  d.Visible = std::make_shared<std::vector<int>>();
  auto visible = d.Visible;
  // With rows "a1 pump" and "b2 valve" and the filter "VAL", Visible becomes {1} and the list
  // shows one line.
  auto refill = [visible, list, filter, &rows]() {
    std::string part = Utf8(filter->Text());
    list->Items()->BeginUpdate();
    list->Items()->Clear();
    visible->clear();
    for (size_t i = 0; i < rows.size(); ++i) {
      std::string text = RowText(rows[i]);
      if (!Contains(text, part)) continue;
      visible->push_back(int(i));
      list->Items()->Add(Cp(text));
    }
    list->Items()->EndUpdate();
    // Selecting the first match lets Enter on the default OK button choose it without touching the
    // list.
    if (!visible->empty()) list->SetItemIndex(0);
  };
  refill();
  filter->OnChange = TNotifyEvent([refill](TObject*) { refill(); }, f);
  // The down key in the filter box goes on to the list.
  filter->OnKeyDown = TKeyEvent(
      [list](TObject*, uint16_t& key, TShiftState) {
        // Setting key to 0 consumes the press, so the edit box does not act on it as well.
        if (key == VK_DOWN && list->CanFocus()) {
          list->SetFocus();
          key = 0;
        }
      },
      f);
  list->OnDblClick = TNotifyEvent([f](TObject*) { f->SetModalResult(mrOk); }, f);
  f->SetActiveControl(filter);
  return d;
}

// In multi-select mode the selected flags decide, otherwise ItemIndex does. If nothing is marked,
// ItemIndex is the fallback. A cancel or an empty choice gives nullopt.
std::optional<std::vector<int>> TLookupDialog::Result() const {
  auto* list = Form ? dynamic_cast<TListBox*>(Form->FindComponent("lstRows")) : nullptr;
  if (!list || Form->ModalResult() != mrOk) return std::nullopt;
  std::vector<int> chosen;
  int n = list->Items()->Count();
  for (int i = 0; i < n && i < int(Visible->size()); ++i)
    if (list->MultiSelect() ? list->Selected(i) : i == list->ItemIndex()) chosen.push_back((*Visible)[i]);
  if (chosen.empty() && list->ItemIndex() >= 0 && list->ItemIndex() < int(Visible->size()))
    chosen.push_back((*Visible)[list->ItemIndex()]);
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

// Start is today's date unless initial is eight characters that scan as YYYYMMDD and TryEncodeDate
// accepts; that call writes start itself, which is why the if body is empty.
TDateDialog BuildDateDialog(const std::string& initial) {
  TDateDialog d;
  int year = 0, month = 0, day = 0;
  TDateTime start = Date();
  if (initial.size() == 8 && std::sscanf(initial.c_str(), "%4d%2d%2d", &year, &month, &day) == 3 &&
      TryEncodeDate(year, month, day, start)) {
  }
  // Year, month and day are re-read from start, which replaces anything sscanf left in them.
  DecodeDate(start, year, month, day);
  TForm* f = NewDialog("选择日期", 260, 250);
  d.Form = f;
  d.Chosen = std::make_shared<std::string>();
  auto* title = Add<TLabel>(f, "lblMonth", 40, 10, 170, 17);
  title->SetAlignment(taCenter);
  auto* prev = Add<TButton>(f, "btnPrev", 8, 6, 26, 23);
  prev->SetCaption("<");
  auto* next = Add<TButton>(f, "btnNext", 218, 6, 26, 23);
  next->SetCaption(">");
  static const char* const kDays[] = {"日", "一", "二", "三", "四", "五", "六"};
  for (int i = 0; i < 7; ++i) {
    auto* l = Add<TLabel>(f, ("lblDay" + std::to_string(i)).c_str(), 8 + i * 34, 34, 30, 17);
    l->SetAlignment(taCenter);
    l->SetCaption(Cp(kDays[i]));
  }
  // Six weeks of day buttons; the month shown decides which carry a day.
  struct State {
    int year, month, day;
    std::vector<TButton*> cells;
  };
  // State is shared by show, turn and every day button's click.
  auto state = std::make_shared<State>(State{year, month, day, {}});
  auto chosen = d.Chosen;
  // lead is DayOfWeek of the 1st minus one, the blank cells before it. If that call returns 4,
  // cells 0 to 2 are hidden and cell 3 shows "1".
  auto show = [state, title]() {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d", state->year, state->month);
    title->SetCaption(buf);
    TDateTime first = EncodeDate(state->year, state->month, 1);
    int lead = DayOfWeek(first) - 1;
    int last = 28;
    TDateTime probe;
    while (last < 31 && TryEncodeDate(state->year, state->month, last + 1, probe)) ++last;
    for (int i = 0; i < 42; ++i) {
      int dayNo = i - lead + 1;
      TButton* b = state->cells[size_t(i)];
      bool in = dayNo >= 1 && dayNo <= last;
      b->SetVisible(in);
      b->SetCaption(in ? std::to_string(dayNo) : "");
      // The remembered day is clamped to the month, so day 31 shown in a 30-day month marks 30.
      b->SetDefault(in && dayNo == std::min(state->day, last));
    }
  };
  for (int i = 0; i < 42; ++i) {
    auto* b =
        Add<TButton>(f, ("btnDay" + std::to_string(i)).c_str(), 8 + (i % 7) * 34, 54 + (i / 7) * 26, 30, 23);
    b->OnClick = TNotifyEvent(
        [state, chosen, f, b](TObject*) {
          char buf[16];
          // The day number comes from the button's caption. Only cells with a day are visible and
          // clickable.
          std::snprintf(buf, sizeof buf, "%04d%02d%02d", state->year, state->month, std::stoi(b->Caption()));
          *chosen = buf;
          f->SetModalResult(mrOk);
        },
        f);
    state->cells.push_back(b);
  }
  auto turn = [state, show](int by) {
    // Months are counted from year*12 so they carry across years. Year 100, month 1, turned by -1
    // gives 1199, which is year 99, month 12. Years stay within 1 to 9999.
    int m = state->year * 12 + (state->month - 1) + by;
    if (m / 12 < 1 || m / 12 > 9999) return;
    state->year = m / 12;
    state->month = m % 12 + 1;
    show();
  };
  prev->OnClick = TNotifyEvent([turn](TObject*) { turn(-1); }, f);
  next->OnClick = TNotifyEvent([turn](TObject*) { turn(1); }, f);
  // Page keys turn the month as in the usual calendars.
  f->SetKeyPreview(true);
  // KeyPreview lets the form see Page Up and Page Down before the focused button, and clearing the
  // key stops the button from acting on it.
  f->OnKeyDown = TKeyEvent(
      [turn](TObject*, uint16_t& key, TShiftState) {
        if (key == VK_PRIOR || key == VK_NEXT) {
          turn(key == VK_PRIOR ? -1 : 1);
          key = 0;
        }
      },
      f);
  auto* cancel = AddButton(f, "btnCancel", "取消", 169, 212, mrCancel);
  cancel->SetCancel(true);
  show();
  return d;
}

std::string TDateDialog::Result() const {
  // A cancelled or closed dialog gives an empty text.
  if (!Form || Form->ModalResult() != mrOk) return "";
  return *Chosen;
}

std::optional<std::vector<int>> TWindowHostDriver::ChooseRows(const LookupRequest& request,
                                                              const std::vector<LookupRow>& rows) {
  // Answers the script queued come first. The dialog's outcome, nullopt when cancelled, is queued
  // and returned through the same base path.
  if (PendingAnswers() > 0) return TShellHostDriver::ChooseRows(request, rows);
  TLookupDialog d = BuildLookupDialog(request, rows);
  std::unique_ptr<TCustomForm> owner(d.Form);
  d.Form->ShowModal();
  QueueRows(d.Result());
  return TShellHostDriver::ChooseRows(request, rows);
}

std::string TWindowHostDriver::ChooseDate(const std::string& initial, bool eraCalendar) {
  // Like ChooseRows: the picked YYYYMMDD, or an empty text on cancel, is queued for the base
  // driver.
  if (PendingAnswers() > 0) return TShellHostDriver::ChooseDate(initial, eraCalendar);
  TDateDialog d = BuildDateDialog(initial);
  std::unique_ptr<TCustomForm> owner(d.Form);
  d.Form->ShowModal();
  std::string date = d.Result();
  QueueDate(date);
  return TShellHostDriver::ChooseDate(initial, eraCalendar);
}

std::string TWindowHostDriver::ChoosePhrase(const std::vector<std::string>& phrases) {
  if (PendingAnswers() > 0) return TShellHostDriver::ChoosePhrase(phrases);
  // A list of the phrases; the filter box doubles as the place to type one.
  LookupRequest request;
  request.table = "常用语";
  std::vector<LookupRow> rows;
  rows.reserve(phrases.size());
  for (const std::string& p : phrases) rows.push_back({p});
  TLookupDialog d = BuildLookupDialog(request, rows);
  std::unique_ptr<TCustomForm> owner(d.Form);
  d.Form->ShowModal();
  std::string answer;
  // A highlighted match wins over the typed text. Because refill selects the first match, typed
  // text is only used when it matches no phrase. Cancel queues an empty answer.
  if (d.Form->ModalResult() == mrOk) {
    auto chosen = d.Result();
    auto* filter = dynamic_cast<TEdit*>(d.Form->FindComponent("edFilter"));
    if (chosen && !chosen->empty())
      answer = phrases[size_t(chosen->front())];
    else if (filter)
      answer = Utf8(filter->Text());
  }
  QueuePhrase(answer);
  return TShellHostDriver::ChoosePhrase(phrases);
}

}  // namespace qz
