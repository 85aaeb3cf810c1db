/*
 * Saves and restores condition schemes. BuildValueText turns a semicolon-separated list of
 * "component.property" entries into one CR LF-ended line per entry. SaveCondition stores that text
 * on the job server with the user, the program and today's date. LoadCondition splits a stored
 * text back into lines and writes them to the same entries in the same order. Date fields pass
 * through the walker's date conventions in both directions, and dates that have a rule in
 * conditionDateRules_ are moved by DynamicDate when saved. RefreshConditionList fills lstCondition
 * from ClientDataSet1, and OpenSelected, DeleteSelected and Rename find a scheme by its
 * database-form name, user and program.
 */
#include "forms/conditionschemes.h"

#include <map>
#include <stdexcept>

#include "contracts/hostcontract.h"
#include "controls/selectpnl.h"
#include "dates/daterules.h"
#include "forms/basegene.h"
#include "platform/data/clientdataset.h"
#include "platform/sys/datetime.h"
#include "platform/ui/application.h"
#include "platform/ui/listview.h"
#include "platform/ui/menus.h"
#include "platform/ui/rtti.h"
#include "platform/ui/toolbar.h"
#include "services/libstrs.h"

namespace qz {

namespace {

// Separates the fields of a date rule and of a saved panel line.
const char kRuleSep[] = "\x03";
// Ends every saved line, and LoadCondition cuts the stored text at it.
const char kLineEnd[] = "\r\n";

// Empty pieces are kept: Split("a;;b", ";") gives "a", "", "b", and a trailing separator yields a
// final empty piece, which LoadCondition drops.
std::vector<std::string> Split(const std::string& text, const std::string& sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + sep.size();
  }
  return out;
}

// Field n of a rule or saved line split at the rule separator, counted from 1 as the date rules
// are numbered.
std::string Field(const std::string& text, int n) {
  return GetField(text, kRuleSep, n);
}

// Text that stoi rejects, such as "" or "x", and out-of-range numbers read as 0. Because stoi
// stops at the first non-digit, "12ab" gives 12.
int ToInt(const std::string& s) {
  try {
    return std::stoi(TrimText(s));
  } catch (...) {
    return 0;
  }
}

// The hourglass while a step runs; the cursor comes back in every case.
class THourGlass {
 public:
  THourGlass() : saved_(Screen().Cursor()) { Screen().SetCursor(crHourGlass); }
  ~THourGlass() { Screen().SetCursor(saved_); }

 private:
  TCursor saved_;
};

}  // namespace

TConditionSchemes::TConditionSchemes(TfrmBaseGene& form) : form_(form) {}

// Each comma-separated item is trimmed and compared case-insensitively. An empty name never
// matches, so an unnamed component is not taken for an empty item in "a,,b".
bool TConditionSchemes::InList(const std::string& list, const std::string& name) const {
  if (name.empty()) return false;
  for (const std::string& item : Split(list, ","))
    if (SameText(TrimText(item), name)) return true;
  return false;
}

// ---- saving -----------------------------------------------------------------------

std::string TConditionSchemes::RuleDate(TComponent* c, bool panel) {
  // The first rule whose second field names the component is used. A date field with no rule is
  // saved as an empty line, not as its text.
  const std::string* rule = nullptr;
  for (const std::string& r : conditionDateRules_)
    if (Field(r, 2) == c->Name()) {
      rule = &r;
      break;
    }
  if (!rule) return {};
  // One side of a rule: flag, N, unit, mode, offset in the fields from `at`.
  auto side = [&](const std::string& text, int at) -> std::string {
    // The field text as yyyymmdd, or empty when the text is blank or only the mask.
    std::string date = form_.Walker().NormalizeDate(text, false, "");
    const std::string flag = Field(*rule, at);
    // A side is dynamic only when its flag is "Y" and N, mode and offset are not all "0". For
    // example, flag Y with N 0, mode 0 and offset 0 keeps the typed date.
    const bool dynamic = flag == "Y" && !(Field(*rule, at + 1) == "0" && Field(*rule, at + 3) == "0" &&
                                          Field(*rule, at + 4) == "0");
    if (!dynamic || TrimText(date).empty()) return date;
    // The job server moves dates with the same library.
    return DynamicDate(date, ToInt(Field(*rule, at + 1)), Field(*rule, at + 2), ToInt(Field(*rule, at + 4)),
                       Field(*rule, at + 3));
  };
  // A field 1 other than "0" is a single date: one side, read from fields 3 to 7. A "0" is a range
  // whose begin uses fields 3 to 7 and whose end uses fields 8 to 12.
  if (Field(*rule, 1) != "0") {
    const std::string text =
        panel ? static_cast<TSelectPanel*>(c)->edBegin->Text() : GetStrPropByName(c, "Text");
    return side(text, 3);
  }
  // A range rule needs a selection panel; on any other component nothing is saved.
  auto* p = dynamic_cast<TSelectPanel*>(c);
  if (!p) return {};
  // The two sides are joined by the rule separator, e.g. "20000101", separator, "20001231".
  return side(p->edBegin->Text(), 3) + kRuleSep + side(p->edFinal->Text(), 8);
}

std::string TConditionSchemes::LineFor(TComponent* c, const std::string& prop) {
  // A selection panel is saved only under its "style" entry. Any other property of it gives an
  // empty line, which keeps the later lines in step.
  if (auto* panel = dynamic_cast<TSelectPanel*>(c)) {
    if (!SameText(prop, "style")) return {};
    // A date range is saved as "sp_Range", a separator, then the dates. Without a rule the dates
    // part is a single separator, which gives two empty fields that LoadCondition shows as blank
    // edits.
    if (panel->Style() == sp_Range && InList(form_.Walker().DateFields(), c->Name())) {
      const std::string dates = RuleDate(c, true);
      return "sp_Range" + std::string(kRuleSep) + (dates.empty() ? std::string(kRuleSep) : dates);
    }
    // Other panel styles save what SaveValue gives, and LoadCondition returns such lines to
    // LoadValue when their first field is a known kind.
    return panel->SaveValue();
  }
  const TPropInfo* info = GetPropInfo(c, prop);
  // A combo box without the named property falls back to its ItemIndex as a number. Any other
  // unknown property gives an empty line.
  if (!info)
    return c->InheritsFrom("TCustomComboBox") ? std::to_string(GetOrdPropByName(c, "ItemIndex")) : "";
  switch (info->Kind) {
    // Ordinals and sets are written as their number, which SetLine reads back with ToInt.
    case TTypeKind::tkInteger:
    case TTypeKind::tkSet:
      return std::to_string(GetOrdPropByName(c, info->Name));
    // Enumerations, booleans and floats are written as property text, which SetLine writes back
    // through SetPropValue.
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkBool:
    case TTypeKind::tkFloat:
      return GetPropText(c, info->Name);
    case TTypeKind::tkString: {
      // Date fields go through RuleDate and year-month fields become yyyymm. Other text is escaped
      // here and unescaped by UnescapeSavedText on load.
      if (InList(form_.Walker().DateFields(), c->Name())) return RuleDate(c, false);
      const std::string text = GetStrPropByName(c, info->Name);
      if (InList(form_.Walker().YearMonthFields(), c->Name())) return form_.Walker().NormalizeYearMonth(text);
      return EscapeSavedText(text);
    }
    // Method and other property kinds save an empty line.
    default:
      return {};
  }
}

std::string TConditionSchemes::BuildValueText(const std::string& PropList) {
  std::string values;
  // Every non-blank entry adds exactly one line, even when its component or property is not found.
  // This way the n-th line always belongs to the n-th non-blank entry, as LoadCondition expects.
  for (const std::string& raw : Split(PropList, ";")) {
    const std::string entry = TrimText(raw);
    if (entry.empty()) continue;
    std::string line;
    const size_t dot = entry.find('.');
    if (dot != std::string::npos) {
      TComponent* c = form_.FindComponent(TrimText(entry.substr(0, dot)));
      if (c) line = LineFor(c, TrimText(entry.substr(dot + 1)));
    }
    values += line + kLineEnd;
  }
  return values;
}

bool TConditionSchemes::SaveCondition(const std::string& PropList, const std::string& SchemeName, bool Flag) {
  try {
    const std::string values = BuildValueText(PropList);
    // The row is name, user, yyyymmdd date, program, entry list, value text and flag, in that
    // order; only the name and the value text go through ToDatabase.
    const Variant scheme =
        VarArrayOf({form_.ToDatabase(Variant(SchemeName)), Variant(form_.RunParams().UserId),
                    Variant(FormatDateTime("yyyymmdd", Date())), Variant(form_.Program().Id),
                    Variant(PropList), form_.ToDatabase(Variant(values)), Variant(Flag)});
    // A non-empty result is the server's error text. Throwing it sends server errors and build
    // errors down the same logged, false-returning path.
    const std::string error = ServerInsertConTable(form_.ServerObject(), scheme);
    if (!error.empty()) throw std::runtime_error(error);
    return true;
  } catch (const std::exception& e) {
    form_.Messages().LogError(e.what());  // silent for the user, as the save dialog's caller expects
    return false;
  }
}

// ---- loading ----------------------------------------------------------------------

void TConditionSchemes::SetLine(TComponent* c, const std::string& prop, const std::string& line, bool& stop) {
  // Mirrors LineFor: each property kind is read back the way LineFor wrote it.
  const TPropInfo* info = GetPropInfo(c, prop);
  if (!info) {
    // The combo box ItemIndex fallback; an unreadable number selects index 0.
    if (c->InheritsFrom("TCustomComboBox")) SetOrdPropByName(c, "ItemIndex", ToInt(line));
    return;
  }
  switch (info->Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkSet:
      SetOrdPropByName(c, info->Name, ToInt(line));
      break;
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkBool:
    case TTypeKind::tkFloat:
      SetPropValue(c, *info, Variant(line));
      break;
    case TTypeKind::tkString:
      // A date field gets the current date mask first, then the stored yyyymmdd in the current
      // format. A line that converts to a zero date leaves the field empty.
      if (InList(form_.Walker().DateFields(), c->Name())) {
        SetStrPropByName(c, "EditMask", form_.Walker().DateMask());
        const TDateTime d = YmdToDate(line);
        SetStrPropByName(
            c, info->Name,
            d ? FormatDateSep(form_.Walker().DateFormatKind(), form_.Walker().DateSeparator(), d) : "");
      } else if (InList(form_.Walker().YearMonthFields(), c->Name())) {
        SetStrPropByName(c, "EditMask", form_.Walker().YearMonthMask());
        // Year-months are stored as yyyymm, so "01" is added to make a full date: "200003" becomes
        // "20000301".
        const TDateTime d = YmdToDate(line + "01");
        SetStrPropByName(
            c, info->Name,
            d ? FormatYearMonthSep(form_.Walker().DateFormatKind(), form_.Walker().DateSeparator(), d) : "");
      } else {
        SetStrPropByName(c, info->Name, UnescapeSavedText(line));
      }
      break;
    // Any other property kind ends the whole load and leaves the later entries untouched.
    default:
      stop = true;
      return;
  }
}

bool TConditionSchemes::LoadCondition(const std::string& PropList, const std::string& Values) {
  try {
    // Lines pair with the non-blank entries in order, as BuildValueText wrote them.
    std::vector<std::string> lines = Split(Values, kLineEnd);
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();  // after the last line's end
    size_t next = 0;
    for (const std::string& raw : Split(PropList, ";")) {
      const std::string entry = TrimText(raw);
      if (entry.empty()) continue;
      // A text with fewer lines than entries gives the rest nothing.
      if (next >= lines.size()) break;
      const std::string& line = lines[next++];
      const size_t dot = entry.find('.');
      // An entry with no dot, no name, no property or no matching component still uses up its
      // line.
      if (dot == std::string::npos) continue;
      const std::string name = TrimText(entry.substr(0, dot)), prop = TrimText(entry.substr(dot + 1));
      if (name.empty() || prop.empty()) continue;
      TComponent* c = form_.FindComponent(name);
      if (!c) continue;
      // BeforeSetConditionValue runs for every component found. AfterSetConditionValue runs only
      // when a value was applied, so an unknown panel kind gets the first call without the second.
      form_.BeforeSetConditionValue(c, line);
      if (auto* panel = dynamic_cast<TSelectPanel*>(c)) {
        const std::string kind = Field(line, 1);
        // A saved date range is shown in the current format; fields 2 and 3 hold the yyyymmdd
        // begin and end that RuleDate wrote.
        if (kind == "sp_Range" && InList(form_.Walker().DateFields(), name)) {
          panel->SetEditMask(form_.Walker().DateMask());
          auto show = [&](const std::string& ymd) {
            const TDateTime d = YmdToDate(ymd);
            return d ? FormatDateSep(form_.Walker().DateFormatKind(), form_.Walker().DateSeparator(), d)
                     : std::string();
          };
          panel->edBegin->SetText(show(Field(line, 2)));
          panel->edFinal->SetText(show(Field(line, 3)));
        } else if (kind == "sp_Range" || kind == "sp_Discrete" || kind == "sp_UserChoice") {
          panel->LoadValue(line);
        } else {
          continue;
        }
        form_.AfterSetConditionValue(c, line);
        continue;
      }
      bool stop = false;
      SetLine(c, prop, line, stop);
      if (stop) break;
      form_.AfterSetConditionValue(c, line);
    }
    return true;
  } catch (const std::exception& e) {
    form_.Messages().LogError(e.what());
    return false;
  }
}

// ---- the list ---------------------------------------------------------------------

void TConditionSchemes::BuildColumns() {
  // Two columns, name and creation date, match the caption and the one subitem that
  // RefreshConditionList adds for each scheme.
  TListColumns* cols = form_.lstCondition->Columns();
  cols->Clear();
  auto add = [&](const char* key, const char* def, TAlignment align) {
    std::string caption;
    form_.GetLangText("TfrmBaseGene", key, caption, false, def);
    TListColumn* col = cols->Add();
    col->SetCaption(caption);
    col->SetAlignment(align);
    // The width grows with the caption's byte count: an 8-byte caption gives 8*7+16 = 72.
    col->SetWidth(int(caption.size()) * 7 + 16);  // sized to the header
  };
  add("sProjectName", "方案名称", taRightJustify);
  add("sCreateTime", "创建时间", taLeftJustify);
}

bool TConditionSchemes::RefreshConditionList() {
  // Without a dispatch server object nothing is fetched, the list stays as it is and false is
  // returned.
  if (form_.ServerObject().Kind() != VarKind::Dispatch) return false;
  TListView* list = form_.lstCondition;
  TClientDataSet* data = form_.ClientDataSet1;
  THourGlass hourglass;
  // Updates are batched and the view switches to list style while filling. Both are undone on the
  // normal path and also, before rethrowing, when anything raises.
  list->Items()->BeginUpdate();
  const TViewStyle style = list->ViewStyle();
  try {
    list->SetViewStyle(vsList);
    list->Items()->Clear();
    // ServerLoadTable is called with the user and program before the dataset is pointed at the
    // server; Close then Open makes it fetch afresh.
    ServerLoadTable(form_.ServerObject(), form_.RunParams().UserId, form_.Program().Id);
    data->RemoteServer = form_.ServerObject();
    data->Close();
    data->Open();
    data->First();
    TField* name = data->FieldByName("NCONDITION");
    TField* created = data->FieldByName("CREATE_DATE");
    // Schemes share few creation dates: each is formatted once.
    std::map<std::string, std::string> shown;
    // last keeps the latest lookup, so a run of equal dates skips the map search: three schemes
    // made on one day parse that date once.
    auto last = shown.end();
    while (!data->Eof()) {
      TListItem* item = list->Items()->Add();
      item->SetImageIndex(0);
      // A name is shown as the database keeps it unless the form converts
      // between the two.
      std::string caption = name->AsString();
      if (form_.Converted()) caption = form_.FromDatabase(Variant(caption)).AsString();
      item->SetCaption(caption);
      const std::string ymd = created->AsString();
      // Mostly the date of the scheme above.
      if (last == shown.end() || last->first != ymd) {
        last = shown.find(ymd);
        if (last == shown.end()) {
          const TDateTime d = YmdToDate(ymd);
          // A date text that does not convert to a non-zero date is shown as stored.
          last = shown.emplace(ymd, d ? DateToStr(d) : ymd).first;
        }
      }
      item->SubItems()->Add(last->second);
      data->Next();
    }
  } catch (...) {
    list->SetViewStyle(style);
    list->Items()->EndUpdate();
    throw;
  }
  list->SetViewStyle(style);
  list->Items()->EndUpdate();
  return true;
}

void TConditionSchemes::OpenSelected() {
  // The scheme is found in the open dataset by its database-form name, user and program. With no
  // selection, a closed dataset or no match nothing happens, not even AfterLoadCondition.
  TListItem* item = form_.lstCondition->Selected();
  if (!item) return;
  TClientDataSet* data = form_.ClientDataSet1;
  if (!data->Active()) return;
  const std::string key = form_.ToDatabase(Variant(item->Caption())).AsString();
  if (!data->FindKey({key, form_.RunParams().UserId, form_.Program().Id})) return;
  bool ok;
  {
    THourGlass hourglass;
    // SCONDITION holds the entry list and VCONDITION the value text, which is converted back from
    // the database form. The hourglass scope ends before any message is shown.
    ok = form_.LoadCondition(
        data->FieldByName("SCONDITION")->AsString(),
        form_.FromDatabase(Variant(data->FieldByName("VCONDITION")->AsString())).AsString());
  }
  // A failed load shows a message, but AfterLoadCondition runs in either case.
  if (!ok) form_.Messages().ShowMessageCode("R;200235");
  form_.AfterLoadCondition();
}

void TConditionSchemes::DeleteSelected() {
  TListItem* item = form_.lstCondition->Selected();
  if (!item) return;
  std::string ask;
  form_.GetLangText("TfrmBaseGene", "sDeleteProj", ask, false, "确实要删除此方案吗？");
  // The confirmation text ends with the scheme's name, and any answer but Yes cancels.
  if (form_.ShowMsg(ask + item->Caption(), mtConfirmation, TMsgDlgButtons(DlgBtn(mbYes) | DlgBtn(mbNo))) !=
      mrYes)
    return;
  const std::string error = ServerDeleteConTable(
      form_.ServerObject(), VarArrayOf({form_.ToDatabase(Variant(item->Caption())),
                                        Variant(form_.RunParams().UserId), Variant(form_.Program().Id)}));
  // A server error goes to the caller and the list is not refreshed. On success the list is
  // reloaded through the form, so the row disappears.
  if (!error.empty()) throw std::runtime_error(error);
  form_.RefreshConditionList();
}

bool TConditionSchemes::Rename(TListItem* Item, std::string& NewName) {
  // The checks run in order: blank, longer than 20 bytes, then already taken. Each refusal shows a
  // message and puts the old caption back into NewName.
  if (!Item) return false;
  const std::string old = Item->Caption();
  auto refuse = [&](const char* key, const char* def) {
    std::string text;
    form_.GetLangText("TfrmBaseGene", key, text, false, def);
    form_.ShowMsg(text, mtError, DlgBtn(mbOK));
    NewName = old;
    return false;
  };
  if (TrimText(NewName).empty()) return refuse("sProjNameEmpty", "方案名不可空白!");
  // Texts are in the process code page: a double-byte character is two bytes.
  if (NewName.size() > 20) return refuse("sProjNameError", "方案名长度不可大于20!");
  TListItems* items = form_.lstCondition->Items();
  // The comparison is exact and case-sensitive, and the item itself is skipped, so keeping its own
  // name passes.
  for (int i = 0; i < items->Count(); ++i)
    if (items->Item(i) != Item && items->Item(i)->Caption() == NewName)
      return refuse("sProjNameExist", "此方案名称已经存在！");
  // An unchanged name needs no server call.
  if (NewName == old) return true;
  const Variant user(form_.RunParams().UserId), prog(form_.Program().Id);
  const std::string oldKey = form_.ToDatabase(Variant(old)).AsString();
  const Variant newKey = form_.ToDatabase(Variant(NewName));
  const std::string error = ServerChangeConName(
      form_.ServerObject(), VarArrayOf({Variant(oldKey), user, prog}), VarArrayOf({newKey, user, prog}));
  if (!error.empty()) {
    // On a server error the user sees the failure message and NewName is reset before the error
    // text is raised.
    refuse("sFailedRename", "更改方案名失败!");
    throw std::runtime_error(error);
  }
  TClientDataSet* data = form_.ClientDataSet1;
  // The cached row is renamed in place, so OpenSelected finds it under the new name without a
  // refresh. A closed dataset or a missing row is left alone.
  if (data->Active() && data->FindKey({oldKey, form_.RunParams().UserId, form_.Program().Id})) {
    data->Edit();
    data->FieldByName("NCONDITION")->SetValue(newKey);
    data->Post();
  }
  return true;
}

void TConditionSchemes::SetViewStyle(int Style) {
  TListView* list = form_.lstCondition;
  list->Items()->BeginUpdate();
  // Only the low two bits are used, so 4 acts as 0 and 6 as 2. The same index checks the matching
  // one of the four menu items.
  list->SetViewStyle(static_cast<TViewStyle>(Style & 3));
  list->Items()->EndUpdate();
  TMenuItem* items[] = {form_.N7, form_.N8, form_.N9, form_.N10};
  items[Style & 3]->SetChecked(true);
}

}  // namespace qz
