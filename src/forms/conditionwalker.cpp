/*
 * Holds the condition form's field conventions and checks. Date and year-month texts are read with
 * the host's format kind (Sys001) and separator (Sys002) and turned into yyyymmdd or yyyymm. Date
 * fields get the form's enter and exit handlers; their own handlers are saved and called after a
 * passed check. Required fields are coloured, and the submit buttons are routed through the form's
 * OnRequiredExit. The field lists, saved handlers and colour memory persist between calls:
 * SetDateFields and SetRequiredFields undo the previous list first, and BuildRequestParams gathers
 * environment, option captions and option values through the form, checks that each is filled and
 * stores them in the request.
 */
#include "forms/conditionwalker.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>

#include "controls/dblabel.h"
#include "controls/extpage.h"
#include "controls/selectpnl.h"
#include "forms/basegene.h"
#include "platform/sys/datetime.h"
#include "platform/sys/textutil.h"
#include "platform/sys/verify.h"
#include "platform/ui/buttons.h"
#include "platform/ui/listview.h"
#include "platform/ui/mask.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/rtti.h"
#include "platform/ui/stdctrls.h"
#include "services/libstrs.h"

namespace qz {

namespace {

constexpr TColor kRequiredColor = 0xAFFFFF;  // light yellow
// Marks placed first in a value array: kRangeMark starts a from/to triple and kListMark starts a
// list of rows.
const char kRangeMark[] = "\x04";
const char kListMark[] = "\x05";

// A whole-text integer (blanks around allowed); -1 otherwise.
int PartOrMinusOne(const std::string& text) {
  const std::string t = TrimText(text);
  if (t.empty()) return -1;
  const char* b = t.data();
  const char* e = b + t.size();
  // from_chars accepts '-' but not '+', so "+7" is read as 7 by skipping the sign.
  if (*b == '+') ++b;
  int v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  // Trailing text or overflow gives -1, e.g. "12a" or "99999999999".
  return ec == std::errc() && p == e ? v : -1;
}

// Month and day are padded to two digits but the year is not: Ymd(2000,3,5) gives "20000305" and
// Ymd(99,3,5) gives "990305".
std::string Ymd(int y, int m, int d) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d%.2d%.2d", y, m, d);
  return buf;
}
std::string Ym(int y, int m) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d%.2d", y, m);
  return buf;
}

// Field n (from 1) of text split at sep; "" past the end.
std::string Field(const std::string& text, const std::string& sep, int n) {
  return GetField(text, sep, n);
}

// Comma-separated entries, trimmed, empty ones dropped.
std::vector<std::string> Entries(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t p = list.find(',', start);
    std::string e = TrimText(list.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (!e.empty()) out.push_back(e);
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

// "name;flag;part" split and trimmed.
struct TRequiredEntry {
  std::string Name, Flag;
  int Part = 0;
};
// Missing parts stay empty and Part defaults to 0: "pnlA; Y ; 2" gives name pnlA, flag Y, part 2,
// and "edName;Y" gives part 0.
TRequiredEntry ParseRequired(const std::string& entry) {
  TRequiredEntry r;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t p = entry.find(';', start);
    parts.push_back(TrimText(entry.substr(start, p == std::string::npos ? std::string::npos : p - start)));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  r.Name = parts.size() > 0 ? parts[0] : "";
  r.Flag = parts.size() > 1 ? parts[1] : "";
  if (parts.size() > 2) r.Part = std::max(PartOrMinusOne(parts[2]), 0);  // not a number: 0
  return r;
}

// One optional sign followed by at least one digit, with blanks around allowed; "+" alone and
// "1.5" are not numbers.
bool IsNumber(const std::string& text) {
  const std::string t = TrimText(text);
  if (t.empty()) return false;
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  return true;
}

// True only for a method property that can be both read and written, so its handler can be read
// before it is replaced.
bool HasEvent(TObject* c, const char* name) {
  const TPropInfo* p = GetPropInfo(c, name);
  return p && p->Kind == TTypeKind::tkMethod && p->Readable() && p->Writable();
}

// Linear search by exact key such as "edDate.OnExit". The pointer is valid only until the vector
// grows or is cleared.
const TMethod* FindSaved(const std::vector<std::pair<std::string, TMethod>>& list, const std::string& key) {
  for (const auto& [k, m] : list)
    if (k == key) return &m;
  return nullptr;
}

bool IsMaskEdit(const TControl* c) {
  return c->InheritsFrom("TCustomMaskEdit");
}
// A mask edit that also inherits TEdit counts as a mask edit, not a plain one.
bool IsPlainEdit(const TControl* c) {
  return !IsMaskEdit(c) && c->InheritsFrom("TEdit");
}

// Focus where it can go; a hidden form or page simply keeps its focus.
void FocusIfEnabled(TWinControl* w) {
  if (w && w->Enabled() && w->CanFocus()) w->SetFocus();
}

}  // namespace

TConditionWalker::TConditionWalker(TfrmBaseGene& form) : form_(form) {}

// Forgets the colours and saved handlers without putting them back, so the controls keep what they
// have now. The field lists remain; ClearFieldLists drops those.
void TConditionWalker::Clear() {
  colorMemory_.clear();
  colorsRemembered_ = false;
  savedDateHandlers_.clear();
  savedSubmitHandlers_.clear();
}

void TConditionWalker::ClearFieldLists() {
  dateFields_.clear();
  yearMonthFields_.clear();
  requiredFields_.clear();
}

// ---- date conventions ----------------------------------------------------------

int TConditionWalker::DateFormatKind() {
  // Sys001 as a number: "-1" stays -1 and any text that is not a whole number gives 1. For
  // example, "3" gives 3 and "" gives 1.
  const std::string t = TrimText(form_.Host().Setting("Sys001"));
  if (t == "-1") return -1;
  const int v = PartOrMinusOne(t);
  return v == -1 ? 1 : v;
}

std::string TConditionWalker::DateSeparator() {
  // An empty setting falls back to "/".
  const std::string s = form_.Host().Setting("Sys002");
  return s.empty() ? "/" : s;
}

std::string TConditionWalker::DateMask() {
  const std::string s = DateSeparator();
  // The mask follows the kind. Kinds 2 and 3 put a four-digit year last, kind 4 uses two-digit
  // parts and kind 5 starts with three digits; other kinds put four year digits first, so kind 1
  // with "/" gives "9999/99/99;1; ".
  switch (DateFormatKind()) {
    case 2:
    case 3:
      return "99" + s + "99" + s + "9999;1; ";
    case 4:
      return "99" + s + "99" + s + "99;1; ";
    case 5:
      return "999" + s + "99" + s + "99;1; ";
    default:
      return "9999" + s + "99" + s + "99;1; ";
  }
}

std::string TConditionWalker::YearMonthMask() {
  const std::string s = DateSeparator();
  switch (DateFormatKind()) {
    case 2:
    case 3:
      return "99" + s + "9999;1; ";
    case 4:
      return "99" + s + "99;1; ";
    case 5:
      return "999" + s + "99;1; ";
    default:
      return "9999" + s + "99;1; ";
  }
}

std::string TConditionWalker::EmptyDateText() {
  const std::string s = DateSeparator();
  // Blanks stand for each mask digit, as a cleared masked edit shows them; kind 1 with "/" gives "
  // /  /  ".
  switch (DateFormatKind()) {
    case 2:
    case 3:
      return "  " + s + "  " + s + "    ";
    case 4:
      return "  " + s + "  " + s + "  ";
    case 5:
      return "   " + s + "  " + s + "  ";
    default:
      return "    " + s + "  " + s + "  ";
  }
}

std::string TConditionWalker::EmptyYearMonthText() {
  const std::string s = DateSeparator();
  switch (DateFormatKind()) {
    case 2:
    case 3:
      return "  " + s + "    ";
    case 4:
      return "  " + s + "  ";
    case 5:
      return "   " + s + "  ";
    default:
      return "    " + s + "  ";
  }
}

std::string TConditionWalker::NormalizeDate(const std::string& Text, bool UseDefault,
                                            const std::string& Default) {
  std::string t = TrimText(Text);
  // Text that is only the empty mask counts as empty even when UseDefault is set. After trimming,
  // both sides read "/  /" for kind 1.
  if (t == TrimText(EmptyDateText())) return "";
  if (t.empty()) return UseDefault ? Default : "";
  try {
    const std::string sep = DateSeparator();
    const int a = PartOrMinusOne(Field(t, sep, 1)), b = PartOrMinusOne(Field(t, sep, 2)),
              c = PartOrMinusOne(Field(t, sep, 3));
    // When any part is not a whole number, the trimmed text is returned as it is.
    if (a == -1 || b == -1 || c == -1) return t;
    // Parts are reordered by kind. With kind 2, "03/05/2000" gives "20000305", and kind 3 reads
    // the same text as "20000503". Kinds 4 and 5 add 1911 to the first part, so "89/03/05" gives
    // "20000305". Unknown kinds give "".
    switch (DateFormatKind()) {
      case 1:
        return Ymd(a, b, c);
      case 2:
        return Ymd(c, a, b);
      case 3:
        return Ymd(c, b, a);
      case 4:
      case 5:
        return Ymd(a + 1911, b, c);
      default:
        return "";
    }
  } catch (...) {
    return t;
  }
}

std::string TConditionWalker::NormalizeYearMonth(const std::string& Text) {
  std::string t = TrimText(Text);
  if (t.empty() || t == TrimText(EmptyYearMonthText())) return "";
  try {
    const std::string sep = DateSeparator();
    const int a = PartOrMinusOne(Field(t, sep, 1)), b = PartOrMinusOne(Field(t, sep, 2));
    if (a == 0 || b == 0) return t;
    // Kind 1 is year first, kinds 2 and 3 month first, so both "2000/03" under kind 1 and
    // "03/2000" under kind 2 give "200003".
    switch (DateFormatKind()) {
      case 1:
        return Ym(a, b);
      case 2:
      case 3:
        return Ym(b, a);
      case 4:
      case 5:
        return Ym(a + 1911, b);
      default:
        return "";
    }
  } catch (...) {
    return t;
  }
}

// ---- date and year-month checks ------------------------------------------------

bool TConditionWalker::CheckDate(TControl* Control, bool SetMaskMode) {
  return CheckDateKind(Control, SetMaskMode, false);
}

bool TConditionWalker::CheckYearMonth(TControl* Control, bool SetMaskMode) {
  return CheckDateKind(Control, SetMaskMode, true);
}

bool TConditionWalker::CheckDateKind(TControl* Control, bool SetMaskMode, bool YearMonth) {
  // With SetMaskMode the method only prepares controls: a panel gets the mask for both edits, a
  // mask edit gets the mask, and a plain edit gets the blank text. Otherwise it checks every edit
  // and reports only the first bad one.
  const std::string mask = YearMonth ? YearMonthMask() : DateMask();
  std::vector<TControl*> controls;
  if (auto* panel = dynamic_cast<TSelectPanel*>(Control)) {
    if (SetMaskMode) {
      panel->SetEditMask(mask);
      return true;
    }
    controls = {panel->edBegin, panel->edFinal};
  } else if (Control && (IsMaskEdit(Control) || IsPlainEdit(Control))) {
    controls = {Control};
  } else {
    // Any other control, including null, is refused with a warning naming the three accepted
    // classes.
    std::string text;
    if (YearMonth)
      form_.GetLangText("TfrmBaseGene", "sYMPramError", text, false,
                        "判断年月的函数第一个参数错误, 只能传下列三种物件:");
    else
      form_.GetLangText("TfrmBaseGene", "sDatePramError", text, false,
                        "判断日期的函数第一个参数错误, 只能传下列三种物件:");
    form_.Messages().MessageBox(text + "\r" + "TSelectPanel, TMaskedit, TEdit", mtWarning, DlgBtn(mbOK));
    return false;
  }

  TControl* bad = nullptr;
  for (TControl* c : controls) {
    if (!c) continue;
    if (SetMaskMode) {
      if (IsMaskEdit(c))
        static_cast<TCustomMaskEdit*>(c)->SetEditMask(mask);
      else
        c->SetText(YearMonth ? EmptyYearMonthText() : EmptyDateText());
      continue;
    }
    bool invalid = false;
    if (YearMonth) {
      const std::string t = TrimText(c->GetText());
      // An empty year-month is no error (mended: it used to read as "01").
      if (t != DateSeparator()) {
        const std::string ym = NormalizeYearMonth(t);
        // A year-month is checked as the first day of its month: "200013" becomes "20001301",
        // which fails.
        invalid = !ym.empty() && !IsValidYmd(ym + "01");
      }
    } else {
      // Empty or mask-only text normalizes to "" and passes; anything else must be a valid
      // yyyymmdd.
      const std::string d = NormalizeDate(c->GetText(), false, "-1");
      invalid = !d.empty() && !IsValidYmd(d);
    }
    if (invalid && !bad) bad = c;
  }
  if (!bad) return true;
  // One message covers all bad edits, then focus moves to the first of them if it can take it.
  form_.Messages().ShowMessageCode("E;000005");
  FocusIfEnabled(dynamic_cast<TWinControl*>(bad));
  return false;
}

// ---- date fields ---------------------------------------------------------------

void TConditionWalker::RestoreDateHandlers(const std::string& List) {
  // Each listed field gets its saved OnEnter and OnExit back. The event is cleared when nothing
  // was saved, including when the saved one was the form's own and so was skipped.
  for (const std::string& name : Entries(List)) {
    TComponent* c = form_.FindComponent(name);
    if (!c) continue;
    for (const char* ev : {"OnEnter", "OnExit"}) {
      if (!HasEvent(c, ev)) continue;
      const TMethod* m = FindSaved(savedDateHandlers_, name + "." + ev);
      SetMethodPropByName(c, ev, m ? *m : TMethod{});
    }
  }
}

void TConditionWalker::SetDateFields(const std::string& List) {
  std::string list = TrimText(List);
  // An unchanged list does nothing, so hooks are never applied twice over.
  if (list == dateFields_) return;
  if (!dateFields_.empty()) {
    RestoreDateHandlers(dateFields_);
    // The old fields' handlers are restored first. Unless the new list names edPrintDate, the old
    // list is appended, so the old fields are hooked again along with the new ones.
    if (list.find("edPrintDate") == std::string::npos) list += "," + dateFields_;
  }
  dateFields_ = list;
  const int kind = DateFormatKind();
  for (const std::string& name : Entries(list))
    if (TComponent* c = form_.FindComponent(name)) HookDateField(name, c, kind);
}

// The date handlers on a date field (its own saved, to be called after the
// check), and a selection panel's date conventions.
void TConditionWalker::HookDateField(const std::string& Name, TComponent* C, int Kind) {
  auto save = [this](const std::string& key, const TMethod& m, const TMethod& own) {
    if (m == own) return;  // never save the form's own handler: it would call itself
    // An existing key is overwritten, so rehooking a field keeps one saved handler: the latest one
    // that was not the form's.
    for (auto& [k, v] : savedDateHandlers_)
      if (k == key) {
        v = m;
        return;
      }
    savedDateHandlers_.emplace_back(key, m);
  };
  if (HasEvent(C, "OnEnter")) {
    save(Name + ".OnEnter", GetMethodPropByName(C, "OnEnter"), form_.OnDateFieldEnter.Method());
    SetMethodPropByName(C, "OnEnter", form_.OnDateFieldEnter.Method());
  }
  if (HasEvent(C, "OnExit")) {
    save(Name + ".OnExit", GetMethodPropByName(C, "OnExit"), form_.OnDateFieldExit.Method());
    SetMethodPropByName(C, "OnExit", form_.OnDateFieldExit.Method());
  }
  if (auto* panel = dynamic_cast<TSelectPanel*>(C)) {
    panel->SetValueType(vt_Date);
    panel->SetDateSign(DateSeparator());
    static const TDateType kTypes[] = {dt_NoneCare, dt_YYYYMMDD, dt_MMDDYYYY,
                                       dt_DDMMYYYY, dt_YYMMDD,   dt_YYYMMDD};
    // Kind indexes the table directly from 1 to 5; any other value, including -1, gives
    // dt_NoneCare.
    panel->SetDateType(Kind >= 1 && Kind <= 5 ? kTypes[Kind] : dt_NoneCare);
  }
}

void TConditionWalker::AdoptControls(const std::vector<TComponent*>& Made, TWinControl* Parent) {
  bool anyDate = false;
  // For controls made after the lists were set, date-named ones are hooked as SetDateFields would
  // hook them. When colours were already remembered, the new parent's colours are added to the
  // memory.
  for (TComponent* c : Made) anyDate = anyDate || IsDateFieldName(c->Name());
  if (anyDate) {
    const int kind = DateFormatKind();
    for (TComponent* c : Made)
      if (IsDateFieldName(c->Name())) HookDateField(c->Name(), c, kind);
  }
  if (colorsRemembered_ && Parent) WalkColors(Parent, false);
}

// Whether Name is an entry of the date-field list.
bool TConditionWalker::IsDateFieldName(const std::string& Name) const {
  if (Name.empty()) return false;
  // Whole entries are matched case-insensitively here, unlike FieldEvent's substring search.
  for (const std::string& entry : Entries(dateFields_))
    if (SameText(entry, Name)) return true;
  return false;
}

void TConditionWalker::DateFieldEnter(TObject* Sender) {
  // Entering a date field clears an earlier failed check.
  form_.SetValidationFailed(false);
  if (auto* w = dynamic_cast<TWinControl*>(Sender)) FieldEvent(w, "OnEnter");
}

void TConditionWalker::DateFieldExit(TObject* Sender) {
  // While cancel is active the exit is ignored, so leaving a bad date to cancel runs no check.
  if (form_.Messages().CancelIsActive()) return;
  form_.SetValidationFailed(false);
  if (auto* c = dynamic_cast<TControl*>(Sender)) FieldEvent(c, "OnExit");
}

void TConditionWalker::FieldEvent(TControl* Control, const std::string& Event) {
  const std::string name = Control->Name();
  // On enter the check runs in mask mode and returns true; on exit it validates. A failure is ORed
  // into the form's flag, so an earlier failure in the same round stands.
  const bool enter = Event == "OnEnter";
  // Names are matched inside the lists, as the lists were always read.
  if (!name.empty() && dateFields_.find(name) != std::string::npos)
    form_.SetValidationFailed(!CheckDate(Control, enter) || form_.ValidationFailed());
  else if (!name.empty() && yearMonthFields_.find(name) != std::string::npos)
    form_.SetValidationFailed(!CheckYearMonth(Control, enter) || form_.ValidationFailed());
  // A failed check keeps the field's own handler from running.
  if (form_.ValidationFailed()) return;
  if (const TMethod* m = FindSaved(savedDateHandlers_, name + "." + Event); m && m->Assigned()) {
    QZ_VERIFY(!(*m == form_.OnDateFieldEnter.Method()) && !(*m == form_.OnDateFieldExit.Method()),
              "a saved date-field handler is the form's own: it would recurse");
    TNotifyEvent::FromMethod (*m)(Control);
  }
}

// ---- colour memory -------------------------------------------------------------

void TConditionWalker::RememberColors() {
  // The memory is rebuilt from scratch by walking the whole form.
  colorMemory_.clear();
  WalkColors(&form_, false);
  colorsRemembered_ = true;
}

void TConditionWalker::RestoreColors() {
  WalkColors(&form_, true);
}

void TConditionWalker::WalkColors(TWinControl* Parent, bool Restore) {
  // Keys are control names; a panel's parts are keyed "name.edBegin", "name.edFinal" and
  // "name.ListBox". Restoring applies the first stored colour for a key, and unnamed controls are
  // skipped.
  auto one = [this, Restore](const std::string& key, TControl* c) {
    if (!c || key.empty()) return;
    if (!Restore) {
      colorMemory_.emplace_back(key, c->Color());
      return;
    }
    for (const auto& [k, color] : colorMemory_)
      if (k == key) {
        c->SetColor(color);
        return;
      }
  };
  for (int i = 0; i < Parent->ControlCount(); ++i) {
    auto* w = ClassCast<TWinControl>(Parent->Controls(i));
    if (!w) continue;  // controls that are not windowed keep no colour
    if (auto* panel = ClassCast<TSelectPanel>(w)) {
      one(panel->Name() + ".edBegin", panel->edBegin);
      one(panel->Name() + ".edFinal", panel->edFinal);
      one(panel->Name() + ".ListBox", panel->lvList);
    } else if ((w->ControlCount() > 0 && !w->InheritsFrom("TSpinEdit")) || ClassCast<TTabSheet>(w)) {
      // A page holds controls (or will: one built when first needed) and
      // keeps its own colour.
      WalkColors(w, Restore);
    } else if (HasProperty(w, "Color")) {
      // Leaf windowed controls that have a Color property. A spin edit counts as a leaf even
      // though it has children.
      one(w->Name(), w);
    }
  }
}

// ---- required fields -----------------------------------------------------------

std::vector<TComponent*> TConditionWalker::SubmitButtons() {
  std::vector<TComponent*> out;
  // btnOk comes first whenever the form has one. The three named buttons are added only when found
  // and when they have a usable OnClick.
  if (form_.btnOk) out.push_back(form_.btnOk);
  for (const char* name : {"btnQuery", "btnDesign", "btnPeriod"})
    if (TComponent* c = form_.FindComponent(name); c && HasEvent(c, "OnClick")) out.push_back(c);
  return out;
}

// Only a button whose handler was saved had it replaced: a button that was
// never guarded keeps the handler it has.
void TConditionWalker::RestoreSubmitHandlers() {
  for (TComponent* b : SubmitButtons())
    if (const TMethod* m = FindSaved(savedSubmitHandlers_, b->Name() + ".OnClick"))
      SetMethodPropByName(b, "OnClick", *m);
}

void TConditionWalker::SetRequiredFields(const std::string& Spec) {
  const std::string spec = TrimText(Spec);
  // The previous spec's colours and button handlers are put back before the new spec is applied;
  // colours return only to what RememberColors stored.
  if (!requiredFields_.empty()) {
    RestoreColors();
    RestoreSubmitHandlers();
  }
  requiredFields_ = spec;
  bool guard = false;
  for (const std::string& entry : Entries(spec)) {
    TRequiredEntry r = ParseRequired(entry);
    TComponent* c = r.Name.empty() ? nullptr : form_.FindComponent(r.Name);
    if (!c) continue;
    guard = true;
    if (auto* panel = dynamic_cast<TSelectPanel*>(c)) {
      // Part chooses what a panel highlights: 0 all three, 1 the begin edit, 2 the end edit, 3 the
      // list. Out-of-range parts act as 0.
      if (r.Part < 0 || r.Part > 3) r.Part = 0;
      if (r.Part == 0 || r.Part == 1) panel->edBegin->SetColor(kRequiredColor);
      if (r.Part == 0 || r.Part == 2) panel->edFinal->SetColor(kRequiredColor);
      if (r.Part == 0 || r.Part == 3) panel->lvList->SetColor(kRequiredColor);
    } else if (auto* ctl = dynamic_cast<TControl*>(c); ctl && HasProperty(ctl, "Color")) {
      ctl->SetColor(kRequiredColor);
    }
  }
  // Guarded once any entry names a component (each entry guarded them; the
  // first handler saved is the one kept).
  if (!guard) return;
  for (TComponent* b : SubmitButtons()) {
    const std::string key = b->Name() + ".OnClick";
    const TMethod current = GetMethodPropByName(b, "OnClick");
    // The first handler saved stays the one called and put back.
    if (!FindSaved(savedSubmitHandlers_, key) && !(current == form_.OnRequiredExit.Method()))
      savedSubmitHandlers_.emplace_back(key, current);
    // Every submit button now goes through RequiredExit, which calls the saved handler only after
    // the check passes.
    SetMethodPropByName(b, "OnClick", form_.OnRequiredExit.Method());
  }
}

void TConditionWalker::RequiredExit(TObject* Sender) {
  form_.SetValidationFailed(false);
  // btnOk always checks. When btnPeriod exists, any sender checks while it is down. btnQuery and
  // btnDesign always check.
  TComponent* period = form_.FindComponent("btnPeriod");
  const bool isOk = Sender == form_.btnOk;
  if (period) {
    if (isOk || GetOrdPropByName(period, "Down") != 0)
      form_.SetValidationFailed(CheckRequired(requiredFields_));
  } else if (isOk) {
    form_.SetValidationFailed(CheckRequired(requiredFields_));
  }
  TComponent* query = form_.FindComponent("btnQuery");
  TComponent* design = form_.FindComponent("btnDesign");
  if (Sender && ((query && Sender == query) || (design && Sender == design)))
    form_.SetValidationFailed(CheckRequired(requiredFields_));

  // A failed check while btnPeriod exists and the last page is not active releases the button and
  // hides that page's tab.
  if (period && form_.ValidationFailed() && form_.pgOption && form_.pgOption->PageCount() > 0) {
    TTabSheet* last = form_.pgOption->Pages(form_.pgOption->PageCount() - 1);
    if (form_.pgOption->ActivePage() != last) {
      SetOrdPropByName(period, "Down", 0);
      last->SetTabVisible(false);
    }
  }
  // Only a passed check calls the button's saved handler, with the original sender.
  if (form_.ValidationFailed()) return;
  auto* sender = dynamic_cast<TComponent*>(Sender);
  if (!sender) return;
  if (const TMethod* m = FindSaved(savedSubmitHandlers_, sender->Name() + ".OnClick"); m && m->Assigned()) {
    QZ_VERIFY(!(*m == form_.OnRequiredExit.Method()),
              "a saved click handler is the form's own: it would recurse");
    TNotifyEvent::FromMethod (*m)(Sender);
  }
}

bool TConditionWalker::CheckRequired(const std::string& Spec) {
  // Stops at the first empty required entry: it shows one message, brings the entry's tab sheet
  // forward and focuses it, then returns true. False means everything is filled. Entries whose
  // flag is a number or "n" in any case are not required.
  for (const std::string& entry : Entries(Spec)) {
    const TRequiredEntry r = ParseRequired(entry);
    if (IsNumber(r.Flag) || LowerAscii(r.Flag) == "n") continue;
    TComponent* c = r.Name.empty() ? nullptr : form_.FindComponent(r.Name);
    if (!c) continue;
    bool empty = false;
    TWinControl* focus = nullptr;
    if (auto* panel = dynamic_cast<TSelectPanel*>(c)) {
      if (panel->IsRangeInput()) {
        // A range input is empty when either edit shows only the panel's blank text; a list input
        // is empty when it has no items.
        empty = TrimText(panel->edBegin->GetText()) == TrimText(panel->BlankText()) ||
                TrimText(panel->edFinal->GetText()) == TrimText(panel->BlankText());
        focus = panel->edBegin;
      } else {
        empty = panel->lvList->Items()->Count() == 0;
        focus = panel->lvList;
      }
    } else if (auto* ctl = dynamic_cast<TControl*>(c); ctl && HasProperty(ctl, "Text")) {
      std::string blank;
      if (IsMaskEdit(ctl)) {
        // What the edit shows when cleared under the same mask.
        const TEditMask mask(static_cast<TCustomMaskEdit*>(ctl)->EditMask());
        blank = TrimText(mask.TextOf(mask.EmptyEditText()));
      }
      // A plain edit's blank is "", so text that is only whitespace counts as empty.
      empty = TrimText(ctl->GetText()) == blank;
      focus = dynamic_cast<TWinControl*>(ctl);
    }
    if (!empty) continue;
    form_.Messages().ShowMessageCode("E;000037");
    // Walks up the parents to the first tab sheet and makes it the active page, stopping at the
    // form.
    for (TControl* p = dynamic_cast<TControl*>(c); p; p = p->Parent()) {
      if (p->InheritsFrom("TCustomForm")) break;
      if (auto* sheet = dynamic_cast<TTabSheet*>(p)) {
        if (sheet->PageControl()) sheet->PageControl()->SetActivePage(sheet);
        break;
      }
    }
    auto* w = dynamic_cast<TWinControl*>(c);
    // Focus moves only when the component is an enabled windowed control.
    if (w && w->Enabled()) FocusIfEnabled(focus ? focus : w);
    return true;
  }
  return false;
}

// ---- the request parameters ------------------------------------------------------

void TConditionWalker::GetRangeValue(const std::string& From, const std::string& To, Variant& Values,
                                     int Index) {
  // Blank ends become "", and the ends are swapped when out of order by case-insensitive text
  // comparison: from "20001231" and to "20000101" are sent reversed.
  std::string from = NormalizeDate(From, true, ""), to = NormalizeDate(To, true, "");
  if (!from.empty() && !to.empty() && LowerAscii(from) > LowerAscii(to)) std::swap(from, to);
  Values[Index] = VarArrayOf({Variant(kRangeMark), Variant(from), Variant(to)});
}

void TConditionWalker::GetSelectPanelValue(TSelectPanel* Panel, Variant& Values, int Index) {
  if (!Panel) return;
  // A range panel sends its raw edit texts, not normalized dates, and always into slot Index.
  if (Panel->IsRangeInput()) {
    Values[Index] = VarArrayOf(
        {Variant(kRangeMark), Variant(Panel->edBegin->GetText()), Variant(Panel->edFinal->GetText())});
    return;
  }
  TListItems* items = Panel->lvList->Items();
  const int k = items->Count();
  // Bounds run 0..k: slot 0 holds the mark and items fill 1..k, so two items give three elements.
  // Each row holds the caption at 0 and the subitems after it. A negative Index replaces Values
  // itself.
  VarArray list(0, k);
  list[0] = Variant(kListMark);
  for (int i = 0; i < k; ++i) {
    TListItem* item = items->Item(i);
    const int s = item->SubItems()->Count();
    VarArray row(0, s);
    row[0] = Variant(item->Caption());
    for (int j = 0; j < s; ++j) row[j + 1] = Variant(item->SubItems()->Strings(j));
    list[i + 1] = Variant::FromArray(std::move(row));
  }
  if (Index < 0)
    Values = Variant::FromArray(std::move(list));
  else
    Values[Index] = Variant::FromArray(std::move(list));
}

bool TConditionWalker::GetOptionCaptions(Variant& Captions, int Offset) {
  // Only slot Offset + ReservedOptions is filled, with the print-date caption and its component
  // name. Since BuildRequestParams passes OptionCount - ReservedOptions, this is slot n, the last.
  form_.Request().RunFormFlag = 1;
  try {
    Captions[Offset + form_.Request().ReservedOptions] =
        VarArrayOf({Variant(GetStrPropByName(form_.lblToday, "Caption")), Variant("edPrintDate")});
    return true;
  } catch (...) {
    form_.Messages().ShowMessageCode("E;000030;" + form_.Messages().GetMessageText("I", "000011"));
    return false;
  }
}

bool TConditionWalker::GetOptionValues(Variant& Values, int Offset) {
  try {
    std::string value;
    // A form without edPrintDate sends an empty value.
    const std::string text = form_.edPrintDate ? form_.edPrintDate->GetText() : std::string();
    const std::string t = TrimText(text);
    const std::string sep = DateSeparator();
    // Text that starts or ends with the separator, such as "/  /" or "2000/03/", is taken as an
    // unfilled mask and sends "".
    const bool maskOnly = t.compare(0, sep.size(), sep) == 0 ||
                          (t.size() >= sep.size() && t.compare(t.size() - sep.size(), sep.size(), sep) == 0);
    if (!t.empty() && !maskOnly) value = NormalizeDate(text, true, "");
    Values[Offset + form_.Request().ReservedOptions] = Variant(value);
    return true;
  } catch (...) {
    form_.Messages().ShowMessageCode("E;000030");
    return false;
  }
}

bool TConditionWalker::GetEnvironment(Variant& Env, int) {
  // Slots 1 to 9 are filled whatever count is passed; any slot above 9 stays null here and fails
  // FilledChecked unless filled elsewhere.
  Env[1] = Variant(form_.Program().Id);
  Env[2] = Variant(form_.Request().EnvironmentCount);
  Env[3] = Variant(form_.Request().OptionCount);
  Env[4] = Variant(form_.RunParams().CompanyId);
  Env[5] = Variant(form_.RunParams().UserId);
  Env[6] = Variant(form_.RunParams().DatabaseName);
  Env[7] = Variant::FromDate(Now());
  Env[8] = Variant(form_.Program().Id + "S.Class1");
  Env[9] = Variant(form_.Program().Kind);
  return true;
}

// Upper bound Count and every element 1..Count filled; else W;000002 or
// W;000003 with the section's text.
bool TConditionWalker::FilledChecked(const Variant& Arr, int Count, const std::string& Key,
                                     const std::string& Default) {
  std::string section;
  form_.GetLangText("TfrmBaseGene", Key, section, false, Default);
  // Anything but a one-dimensional array gets bound -1, so the count check fails. Count 5 against
  // an array of 1..4 reports W;000002 with 5 and 4.
  const int high = Arr.IsArray() && Arr.DimCount() == 1 ? Arr.HighBound() : -1;
  if (high != Count) {
    form_.Messages().ShowMessageCode("W;000002;" + section + ";" + std::to_string(Count) + ";" +
                                     std::to_string(high));
    return false;
  }
  for (int i = 1; i <= Count; ++i) {
    // An index below the lower bound is reported as missing, like an empty or null element.
    const Variant& v = i >= Arr.LowBound() ? Arr[i] : Variant::Null();
    if (i < Arr.LowBound() || v.IsEmpty() || v.IsNull()) {
      form_.Messages().ShowMessageCode("W;000003;" + section + ";" + std::to_string(Count) + ";" +
                                       std::to_string(i));
      return false;
    }
  }
  return true;
}

bool TConditionWalker::BuildRequestParams(Variant& Params) {
  const int e = form_.Request().EnvironmentCount, n = form_.Request().OptionCount;
  // Nothing is built without environment slots, or without options unless a pushed AutoSubmit is
  // set.
  if (e <= 0 || (n <= 0 && !form_.Pushed().AutoSubmit)) {
    form_.Messages().ShowMessageCode("I;000003;");
    return false;
  }
  auto nulls = [](int count) {
    VarArray a(1, count);  // an empty list is 1..0
    for (int i = 1; i <= count; ++i) a[i] = Variant::Null();
    return Variant::FromArray(std::move(a));
  };
  // A descendant's part that raises is recorded, and nothing is sent.
  return form_.Messages().LoggingErrors([&] {
    // All three arrays start as 1..count of nulls, so any slot the parts leave unfilled fails
    // FilledChecked.
    Variant env = nulls(e), captions = nulls(std::max(n, 0)), values = nulls(std::max(n, 0));
    const int offset = n - form_.Request().ReservedOptions;
    // No options (a pushed submit): nothing to fill and nothing to check.
    if (n > 0) {
      if (!form_.GetOptionCaptions(captions, offset)) return false;
      if (!FilledChecked(captions, n, "sOption", "选择条件文字")) return false;
      if (!form_.GetOptionValues(values, offset)) return false;
      if (!FilledChecked(values, n, "sOptionInf", "选择条件信息")) return false;
    }
    if (!form_.GetEnvironment(env, e)) return false;
    if (!FilledChecked(env, e, "sEnvSetting", "环境设置")) return false;
    // Captions and values go through ToDatabase but the environment does not. The same Params is
    // also kept in the request.
    Params = VarArrayOf({env, form_.ToDatabase(captions), form_.ToDatabase(values)});
    form_.Request().Params = Params;
    return true;
  });
}

}  // namespace qz
