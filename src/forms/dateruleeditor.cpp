#include "forms/dateruleeditor.h"

#include <algorithm>

#include "controls/qzspin.h"
#include "dates/daterules.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/identtables.h"
#include "platform/ui/listbox.h"
#include "platform/ui/stdctrls.h"
#include "services/libstrs.h"

namespace qz {

namespace {

const char kSep[] = "\x03";

std::string Field(const std::string& rule, int n) {
  return GetField(rule, kSep, n);
}

std::string Join(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? kSep : "") + fields[i];
  return out;
}

// A rule spin's limit (99 or 999, either sign) is its Tag: its own MinValue
// and MaxValue stay equal, so the platform's exit leaves a text that is no
// number for the rule's exit handler, which makes it "0".
int64_t Limit(const TQzSpinEdit* spin) {
  return spin->Tag();
}

// The spin's number as a rule field: "0" for a text that is none, and a
// number outside the limits held at the nearest one.
std::string RuleNumber(const TQzSpinEdit* spin) {
  int64_t v = 0;
  if (!TryStrToInt(TrimText(spin->GetText()), v)) return "0";
  return std::to_string(std::clamp<int64_t>(v, -Limit(spin), Limit(spin)));
}

int IndexOf(const std::string& field, int count) {
  int64_t v = 0;
  return TryStrToInt(field, v) && v >= 0 && v < count ? int(v) : 0;
}

}  // namespace

const TDateRuleEditor::TNames TDateRuleEditor::kPeriodicNames = {
    "cbocondition",
    "   条件:",
    {"edChangeDate", "seDay1", "cboDay1", "cboDay2", "seDay2"},
    "变动日期",
    {"spChangeDate_B", "seDay_B1", "cboDay_B1", "cboDay_B2", "seDay_B2"},
    "变动起始日期",
    {"spChangeDate_E", "seDay_E1", "cboDay_E1", "cboDay_E2", "seDay_E2"},
    "变动截止日期"};

const TDateRuleEditor::TNames TDateRuleEditor::kDialogNames = {
    "cbodatecondition",
    "      条件",
    {"edSetDate", "seSetDay1", "cboSetDay1", "cboSetDay2", "seSetDay2"},
    "变动日期",
    {"spDate_B", "seSetDay_B1", "cboSetDay_B1", "cboSetDay_B2", "seSetDay_B2"},
    "起始日期",
    {"spDate_E", "seSetDay_E1", "cboSetDay_E1", "cboSetDay_E2", "seSetDay_E2"},
    "截止日期"};

std::vector<std::string> TDateRuleEditor::FieldNames(const std::string& list, int skipLast) {
  std::vector<std::string> out;
  for (size_t start = 0;;) {
    const size_t comma = list.find(',', start);
    const std::string name =
        TrimText(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!name.empty()) out.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  out.resize(out.size() > size_t(std::max(skipLast, 0)) ? out.size() - size_t(std::max(skipLast, 0)) : 0);
  return out;
}

std::string TDateRuleEditor::SingleRule(const std::string& name, const std::string& kind) {
  const std::string unit = kind == "M" ? "1" : "0";
  return Join({"1", name, "N", "0", unit, "0", "0", kind});
}

std::string TDateRuleEditor::RangeRule(const std::string& name, const std::string& kind) {
  const std::string unit = kind == "M" ? "1" : "0";
  return Join({"0", name, "N", "0", unit, "0", "0", "N", "0", unit, "0", "0", kind});
}

namespace {

// The editor's controls and its handlers, published under their names.
void RegDateRuleEditor(TClassInfo& ci) {
  using E = TDateRuleEditor;
  TClassBuilder<E>(ci)
      .Obj(
          "group", [](E& e) { return e.group; }, [](E& e, TWinControl* v) { e.group = v; }, "TWinControl")
      .Obj(
          "cbocondition", [](E& e) { return e.cbocondition; }, [](E& e, TComboBox* v) { e.cbocondition = v; },
          "TComboBox")
      .Obj(
          "pnEdit", [](E& e) { return e.pnEdit; }, [](E& e, TPanel* v) { e.pnEdit = v; }, "TPanel")
      .Obj(
          "pnSp", [](E& e) { return e.pnSp; }, [](E& e, TPanel* v) { e.pnSp = v; }, "TPanel")
      .Bool("Entered", &E::Entered, [](E& e, bool v) { e.Entered = v; })
      .Method<TNotifyEvent, &E::ConditionChange>("ConditionChange")
      .Method<TNotifyEvent, &E::BoxClick>("BoxClick")
      .Method<TNotifyEvent, &E::ModeChange>("ModeChange")
      .Method<TNotifyEvent, &E::ValueChange>("ValueChange")
      .Method<TNotifyEvent, &E::ControlEnter>("ControlEnter")
      .Method<TNotifyEvent, &E::SpinExit>("SpinExit")
      .Method<TKeyPressEvent, &E::SpinKeyPress>("SpinKeyPress")
      .Factory();
}

}  // namespace

QZ_IMPLEMENT_CLASS(TDateRuleEditor, TComponent, RegDateRuleEditor)

TDateRuleEditor::TDateRuleEditor(TComponent* form, TWinControl* group_, const TNames& names,
                                 std::vector<std::string>* rules)
    : TComponent(form), group(group_), rules_(rules) {
  // Labels are named after their controls, so the language files reach them.
  auto* caption = new TLabel(form);
  caption->SetName(std::string("lbl") + names.combo);
  caption->SetParent(group);
  caption->SetBounds(8, 22, 68, 13);
  caption->SetCaption(names.comboCaption);
  cbocondition = new TComboBox(form);
  cbocondition->SetName(names.combo);
  cbocondition->SetParent(group);
  cbocondition->SetBounds(80, 18, 200, 21);
  cbocondition->SetStyle(csDropDownList);
  cbocondition->OnChange = TNotifyEvent::Bind<&TDateRuleEditor::ConditionChange>(this);

  auto panel = [&](TPanel*& p, const char* name, int height) {
    p = new TPanel(form);
    p->SetName(name);
    p->SetParent(group);
    p->SetCaption("");
    p->SetBevelOuter(bvNone);
    p->SetBounds(2, 44, 446, height);
  };
  panel(pnEdit, "pnEdit", 26);
  panel(pnSp, "pnSp", 52);
  BuildRow(pnEdit, 0, names.single, names.singleCaption, single);
  BuildRow(pnSp, 0, names.begin, names.beginCaption, begin);
  BuildRow(pnSp, 26, names.end, names.endCaption, end);
  pnSp->SetVisible(false);
}

void TDateRuleEditor::BuildRow(TWinControl* parent, int top, const char* const names[5], const char* caption,
                               TSide& side) {
  TComponent* form = Owner();
  side.box = new TCheckBox(form);
  side.box->SetName(names[0]);
  side.box->SetParent(parent);
  side.box->SetBounds(6, top + 3, 100, 17);
  side.box->SetCaption(caption);
  side.box->OnClick = TNotifyEvent::Bind<&TDateRuleEditor::BoxClick>(this);
  auto label = [&](const char* suffix, int left, int width, const char* text) {
    auto* l = new TLabel(form);
    l->SetName(std::string("lbl") + names[0] + suffix);
    l->SetParent(parent);
    l->SetBounds(left, top + 5, width, 13);
    l->SetCaption(text);
  };
  label("Run", 108, 80, "=预定运行日");
  auto spin = [&](TQzSpinEdit*& s, const char* name, int left, int width, int limit) {
    s = new TQzSpinEdit(form);
    s->SetName(name);
    s->SetParent(parent);
    s->SetBounds(left, top + 1, width, 21);
    s->SetTag(limit);
    s->SetText("0");
    s->OnChange = TNotifyEvent::Bind<&TDateRuleEditor::ValueChange>(this);
    s->OnEnter = TNotifyEvent::Bind<&TDateRuleEditor::ControlEnter>(this);
    s->OnExit = TNotifyEvent::Bind<&TDateRuleEditor::SpinExit>(this);
    s->OnKeyPress = TKeyPressEvent::Bind<&TDateRuleEditor::SpinKeyPress>(this);
  };
  auto combo = [&](TComboBox*& c, const char* name, int left, int width,
                   std::initializer_list<const char*> items, bool isMode) {
    c = new TComboBox(form);
    c->SetName(name);
    c->SetParent(parent);
    c->SetBounds(left, top + 1, width, 21);
    c->SetStyle(csDropDownList);
    for (const char* s : items) c->Items()->Add(s);
    c->SetItemIndex(0);
    c->OnChange = isMode ? TNotifyEvent::Bind<&TDateRuleEditor::ModeChange>(this)
                         : TNotifyEvent::Bind<&TDateRuleEditor::ValueChange>(this);
    c->OnEnter = TNotifyEvent::Bind<&TDateRuleEditor::ControlEnter>(this);
  };
  spin(side.n, names[1], 192, 44, kRuleMaxN);
  combo(side.unit, names[2], 240, 44, {"周", "月"}, false);
  combo(side.mode, names[3], 288, 80, {"加/减", "第一天", "最后一天"}, true);
  spin(side.offset, names[4], 372, 52, kRuleMaxOffset);
  label("Day", 428, 14, "天");
  side.box->OnEnter = TNotifyEvent::Bind<&TDateRuleEditor::ControlEnter>(this);
}

void TDateRuleEditor::Clear() {
  cbocondition->Items()->Clear();
  if (rules_) rules_->clear();
}

void TDateRuleEditor::Add(const std::string& caption, const std::string& rule) {
  cbocondition->Items()->Add(caption);
  if (rules_) rules_->push_back(rule);
}

void TDateRuleEditor::Start() {
  if (cbocondition->Items()->Count() == 0) {
    group->SetEnabled(false);
    return;
  }
  group->SetEnabled(true);
  cbocondition->SetItemIndex(0);
  ShowRule();
}

int TDateRuleEditor::Selected() const {
  const int i = cbocondition->ItemIndex();
  return rules_ && i >= 0 && i < int(rules_->size()) ? i : -1;
}

std::string TDateRuleEditor::Kind() const {
  const int i = Selected();
  if (i < 0) return "D";
  const std::string& rule = (*rules_)[size_t(i)];
  return Field(rule, Field(rule, 1) == "0" ? 13 : 8);
}

void TDateRuleEditor::ShowRule() {
  Entered = false;
  const int i = Selected();
  if (i < 0) return;
  const std::string rule = (*rules_)[size_t(i)];
  const bool range = Field(rule, 1) == "0";
  pnSp->SetVisible(range);
  pnEdit->SetVisible(!range);
  auto put = [&](TSide& side, int at) {
    side.box->SetChecked(Field(rule, at) == "Y");
    side.n->SetText(Field(rule, at + 1).empty() ? "0" : Field(rule, at + 1));
    side.unit->SetItemIndex(IndexOf(Field(rule, at + 2), 2));
    side.mode->SetItemIndex(IndexOf(Field(rule, at + 3), 3));
    side.offset->SetText(Field(rule, at + 4).empty() ? "0" : Field(rule, at + 4));
  };
  showing_ = true;
  if (range) {
    put(begin, 3);
    put(end, 8);
    EnableSide(begin, false);
    EnableSide(end, true);
  } else {
    put(single, 3);
    EnableSide(single, false);
  }
  showing_ = false;
  StoreRule();
}

void TDateRuleEditor::StoreRule() {
  const int i = Selected();
  if (i < 0) return;
  std::string& rule = (*rules_)[size_t(i)];
  const bool range = Field(rule, 1) == "0";
  auto side = [](const TSide& s) {
    return std::vector<std::string>{s.box->Checked() ? "Y" : "N", RuleNumber(s.n),
                                    std::to_string(s.unit->ItemIndex()), std::to_string(s.mode->ItemIndex()),
                                    RuleNumber(s.offset)};
  };
  std::vector<std::string> fields = {range ? "0" : "1", Field(rule, 2)};
  for (const TSide* s : range ? std::vector<const TSide*>{&begin, &end} : std::vector<const TSide*>{&single})
    for (std::string& f : side(*s)) fields.push_back(std::move(f));
  fields.push_back(Field(rule, range ? 13 : 8));
  rule = Join(fields);
}

void TDateRuleEditor::EnableSide(TSide& side, bool isEnd) {
  const bool on = side.box->Checked();
  side.n->SetEnabled(on);
  if (Kind() == "D") {
    side.unit->SetEnabled(on);
    side.mode->SetEnabled(on);
  } else {
    // A year-month moves by months only.
    side.unit->SetEnabled(false);
    side.mode->SetEnabled(false);
    if (isEnd) side.unit->SetItemIndex(1);
  }
  EnableOffset(side);
}

void TDateRuleEditor::EnableOffset(TSide& side) {
  side.offset->SetEnabled(side.box->Checked() && Kind() == "D" && side.mode->ItemIndex() == 0);
}

TDateRuleEditor::TSide* TDateRuleEditor::SideOf(TObject* control) {
  for (TSide* s : {&single, &begin, &end})
    if (control == s->box || control == s->n || control == s->unit || control == s->mode ||
        control == s->offset)
      return s;
  return nullptr;
}

void TDateRuleEditor::Changed() {
  if (OnStore)
    OnStore();
  else
    StoreRule();
}

void TDateRuleEditor::ConditionChange(TObject*) {
  try {
    ShowRule();
  } catch (const std::exception&) {
    // A rule text that does not read leaves the controls as they were.
  }
}

void TDateRuleEditor::BoxClick(TObject* Sender) {
  if (showing_) return;
  if (TSide* side = SideOf(Sender)) EnableSide(*side, IsEnd(side));
  Changed();
}

void TDateRuleEditor::ModeChange(TObject* Sender) {
  if (showing_) return;
  if (TSide* side = SideOf(Sender)) EnableOffset(*side);
  if (Entered) Changed();
}

void TDateRuleEditor::ValueChange(TObject* Sender) {
  // The arrows count past the limit: held at it.
  if (auto* spin = dynamic_cast<TQzSpinEdit*>(Sender)) {
    int64_t v = 0;
    if (TryStrToInt(TrimText(spin->GetText()), v) && (v < -Limit(spin) || v > Limit(spin))) {
      spin->SetText(std::to_string(std::clamp<int64_t>(v, -Limit(spin), Limit(spin))));
      return;  // the text set again reports the change
    }
  }
  if (!showing_ && Entered) Changed();
}

void TDateRuleEditor::ControlEnter(TObject*) {
  Entered = true;
}

void TDateRuleEditor::SpinExit(TObject* Sender) {
  auto* spin = dynamic_cast<TQzSpinEdit*>(Sender);
  if (!spin) return;
  int64_t v = 0;
  if (!TryStrToInt(TrimText(spin->GetText()), v) || v == 0) {
    spin->SetText("0");
  } else if (v < -Limit(spin) || v > Limit(spin)) {
    spin->SetText(std::to_string(std::clamp<int64_t>(v, -Limit(spin), Limit(spin))));
  }
}

void TDateRuleEditor::SpinKeyPress(TObject* Sender, char& Key) {
  auto* spin = dynamic_cast<TQzSpinEdit*>(Sender);
  if (!spin || Key == '\b' || Key == 0) return;
  if (!(Key == '-' || Key == '+' || (Key >= '0' && Key <= '9'))) {
    Key = 0;
    return;
  }
  // The text as it would be with the key typed over the selection: a number
  // outside the rule's limits is refused here, not corrected later.
  std::string text = spin->GetText();
  const size_t at = std::min<size_t>(size_t(std::max(spin->SelStart(), 0)), text.size());
  const size_t len = std::min<size_t>(size_t(std::max(spin->SelLength(), 0)), text.size() - at);
  text.replace(at, len, 1, Key);
  if (text == "-" || text == "+") return;
  int64_t v = 0;
  if (!TryStrToInt(text, v) || v < -Limit(spin) || v > Limit(spin)) Key = 0;
}

}  // namespace qz
