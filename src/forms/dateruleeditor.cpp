/*
 * Edits date rules held as kSep-joined text, kept in step with the captions of cbocondition when
 * rules_ is set. A rule has either a single side or a begin and end side of controls. Start
 * selects the first caption, and ShowRule spreads that rule over the side controls and at once
 * writes it back through StoreRule, so the stored text comes out normalized. The handlers
 * published by Register keep each side's enabling consistent and save edits through Changed, which
 * defers to OnStore when it is set. The showing_ flag silences those handlers while ShowRule sets
 * the controls, and spin values are held within Limit on key press, change and exit.
 */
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

// For example, {"a","b","c"} gives "a", kSep, "b", kSep, "c", with no separator before the first
// field or after the last.
std::string Join(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? kSep : "") + fields[i];
  return out;
}

// A field that does not read as a number, or that falls outside 0..count-1, selects item 0. With
// count 3, "5" and "x" both give 0.
int IndexOf(const std::string& field, int count) {
  int64_t v = 0;
  return TryStrToInt(field, v) && v >= 0 && v < count ? int(v) : 0;
}

}  // namespace

// Splits a comma list into trimmed names, drops blank ones, then drops the last skipLast names. A
// negative skipLast counts as 0. For example, "a, ,b,c" with skipLast 1 gives {"a","b"}, and a
// skipLast at or above the count gives an empty list.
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

// Single layout: field 1 is "1", field 2 is the name, fields 3–7 are box, n, unit, mode and
// offset, and field 8 is the kind. Kind "M" starts with unit 1, the unit EnableSide forces on an
// end side of a non-"D" kind.
std::string TDateRuleEditor::SingleRule(const std::string& name, const std::string& kind) {
  const std::string unit = kind == "M" ? "1" : "0";
  return Join({"1", name, "N", "0", unit, "0", "0", kind});
}

// Range layout: field 1 is "0", field 2 is the name, fields 3–7 are the begin side, fields 8–12
// are the end side, and field 13 is the kind, for 13 fields in all.
std::string TDateRuleEditor::RangeRule(const std::string& name, const std::string& kind) {
  const std::string unit = kind == "M" ? "1" : "0";
  return Join({"0", name, "N", "0", unit, "0", "0", "N", "0", unit, "0", "0", kind});
}

namespace {

// One side's controls, published as <Side>Box, <Side>N, <Side>Unit,
// <Side>Mode and <Side>Offset.
template <class T>
void SidePart(TClassBuilder<TDateRuleEditor>& b, const std::string& name,
              TDateRuleEditor::TSide TDateRuleEditor::*side, T* TDateRuleEditor::TSide::*part,
              const char* type) {
  // The getter and setter reach the control through two member pointers, first the side in the
  // editor and then the part in that side, so one template serves all 15 side entries.
  b.Obj(
      name.c_str(), [side, part](TDateRuleEditor& e) { return (e.*side).*part; },
      [side, part](TDateRuleEditor& e, T* v) { (e.*side).*part = v; }, type);
}

}  // namespace

// The editor's controls and its handlers, published under their names.
void TDateRuleEditor::Register(TClassInfo& ci) {
  using E = TDateRuleEditor;
  TClassBuilder<E> b(ci);
  b.Obj(
       "group", [](E& e) { return e.group; }, [](E& e, TWinControl* v) { e.group = v; }, "TWinControl")
      .Obj(
          "cbocondition", [](E& e) { return e.cbocondition; }, [](E& e, TComboBox* v) { e.cbocondition = v; },
          "TComboBox")
      .Obj(
          "pnEdit", [](E& e) { return e.pnEdit; }, [](E& e, TPanel* v) { e.pnEdit = v; }, "TPanel")
      .Obj(
          "pnSp", [](E& e) { return e.pnSp; }, [](E& e, TPanel* v) { e.pnSp = v; }, "TPanel")
      .Bool("Entered", &E::Entered, [](E& e, bool v) { e.Entered = v; });
  // Three sides times five parts publish names from SingleBox through EndOffset.
  const std::pair<const char*, TSide E::*> sides[] = {
      {"Single", &E::single}, {"Begin", &E::begin}, {"End", &E::end}};
  for (const auto& [name, side] : sides) {
    const std::string n = name;
    SidePart(b, n + "Box", side, &TSide::box, "TCheckBox");
    SidePart(b, n + "N", side, &TSide::n, "TQzSpinEdit");
    SidePart(b, n + "Unit", side, &TSide::unit, "TComboBox");
    SidePart(b, n + "Mode", side, &TSide::mode, "TComboBox");
    SidePart(b, n + "Offset", side, &TSide::offset, "TQzSpinEdit");
  }
  b.Method<TNotifyEvent, &E::ConditionChange>("ConditionChange")
      .Method<TNotifyEvent, &E::BoxClick>("BoxClick")
      .Method<TNotifyEvent, &E::ModeChange>("ModeChange")
      .Method<TNotifyEvent, &E::ValueChange>("ValueChange")
      .Method<TNotifyEvent, &E::ControlEnter>("ControlEnter")
      .Method<TNotifyEvent, &E::SpinExit>("SpinExit")
      .Method<TKeyPressEvent, &E::SpinKeyPress>("SpinKeyPress")
      .Factory();
}

QZ_IMPLEMENT_CLASS(TDateRuleEditor, TComponent, TDateRuleEditor::Register)

int64_t TDateRuleEditor::Limit(const TQzSpinEdit* spin) const {
  // Only the three offset spins get kRuleMaxOffset. Every other control passed here, spin or not,
  // gets kRuleMaxN.
  for (const TSide* s : {&single, &begin, &end})
    if (spin == s->offset) return kRuleMaxOffset;
  return kRuleMaxN;
}

// The spin's number as a rule field: "0" for a text that is none, and a
// number outside the limits held at the nearest one.
std::string TDateRuleEditor::RuleNumber(const TQzSpinEdit* spin) const {
  int64_t v = 0;
  // For example, "abc" gives "0", and a value above Limit is stored as Limit.
  if (!TryStrToInt(TrimText(spin->GetText()), v)) return "0";
  return std::to_string(std::clamp<int64_t>(v, -Limit(spin), Limit(spin)));
}

void TDateRuleEditor::Clear() {
  // Captions and rules_ must be cleared and added in step, because Selected uses the combo index
  // directly as the index into rules_.
  cbocondition->Items()->Clear();
  if (rules_) rules_->clear();
}

void TDateRuleEditor::Add(const std::string& caption, const std::string& rule) {
  cbocondition->Items()->Add(caption);
  if (rules_) rules_->push_back(rule);
}

void TDateRuleEditor::Start() {
  // With no captions the whole group is disabled, and no rule is shown.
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
  // The result is -1 when rules_ is unset or the combo index has no matching rule, and every
  // reader of rules_ returns early on -1.
  return rules_ && i >= 0 && i < int(rules_->size()) ? i : -1;
}

// Field 1 picks the layout, so the kind is read from field 13 for a range and field 8 for a single
// rule. With no selection the kind is "D".
std::string TDateRuleEditor::Kind() const {
  const int i = Selected();
  if (i < 0) return "D";
  const std::string& rule = (*rules_)[size_t(i)];
  return Field(rule, Field(rule, 1) == "0" ? 13 : 8);
}

void TDateRuleEditor::ShowRule() {
  // Entered is cleared so that mode and value changes are not saved until the user enters a
  // control again.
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
  // While showing_ is set, the BoxClick, ModeChange and ValueChange handlers raised by these
  // setters return without storing.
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
  // Stores back at once, so the rule text takes the normalized values: "0" for an empty n or
  // offset, item 0 for a bad unit or mode, and unit 1 forced on a non-"D" end side.
  StoreRule();
}

void TDateRuleEditor::StoreRule() {
  const int i = Selected();
  if (i < 0) return;
  std::string& rule = (*rules_)[size_t(i)];
  const bool range = Field(rule, 1) == "0";
  auto side = [this](const TSide& s) {
    return std::vector<std::string>{s.box->Checked() ? "Y" : "N", RuleNumber(s.n),
                                    std::to_string(s.unit->ItemIndex()), std::to_string(s.mode->ItemIndex()),
                                    RuleNumber(s.offset)};
  };
  // Field 2 and the kind are copied from the old text, and the side fields are rebuilt from the
  // controls. This gives 8 fields for a single rule and 13 for a range.
  std::vector<std::string> fields = {range ? "0" : "1", Field(rule, 2)};
  for (const TSide* s : range ? std::vector<const TSide*>{&begin, &end} : std::vector<const TSide*>{&single})
    for (std::string& f : side(*s)) fields.push_back(std::move(f));
  fields.push_back(Field(rule, range ? 13 : 8));
  rule = Join(fields);
}

void TDateRuleEditor::EnableSide(TSide& side, bool isEnd) {
  // An unchecked box disables n, unit and mode, and through EnableOffset the offset as well.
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
  // The offset is editable only for a checked "D" side whose mode is item 0.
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
  // When OnStore is set it replaces StoreRule entirely, so the rule text is only updated if that
  // callback does it.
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
  // A box click saves even when Entered is false, unlike ModeChange and ValueChange.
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
  // The second pass, after the clamped SetText, reaches this line with an in-range value and
  // saves.
  if (!showing_ && Entered) Changed();
}

void TDateRuleEditor::ControlEnter(TObject*) {
  Entered = true;
}

void TDateRuleEditor::SpinExit(TObject* Sender) {
  auto* spin = dynamic_cast<TQzSpinEdit*>(Sender);
  if (!spin) return;
  int64_t v = 0;
  // A text that does not read, or reads as zero such as "-0", is rewritten as "0".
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
  // The selection is clipped to the text, so replace never goes past its end.
  const size_t at = std::min<size_t>(size_t(std::max(spin->SelStart(), 0)), text.size());
  const size_t len = std::min<size_t>(size_t(std::max(spin->SelLength(), 0)), text.size() - at);
  text.replace(at, len, 1, Key);
  // A lone sign is let through so that a negative or signed number can be started.
  if (text == "-" || text == "+") return;
  int64_t v = 0;
  // The candidate text must read as a number within ±Limit. For example, a typed digit that would
  // take the text above Limit is dropped by setting Key to 0.
  if (!TryStrToInt(text, v) || v < -Limit(spin) || v > Limit(spin)) Key = 0;
}

}  // namespace qz
