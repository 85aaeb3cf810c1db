#include "language/codeconverter.h"

#include <functional>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/font.h"
#include "platform/ui/form.h"
#include "platform/ui/grids.h"
#include "platform/ui/listbox.h"
#include "platform/ui/listview.h"
#include "platform/ui/menus.h"
#include "platform/ui/rtti.h"
#include "platform/ui/statusbar.h"
#include "platform/ui/strings.h"
#include "platform/ui/tabs.h"
#include "platform/ui/treeview.h"
#include "services/quorvaneini.h"

namespace qz {

static void RegisterCodeConverterProps(TClassInfo& ci) {
  TClassBuilder<TCodeConverter>(ci)
      .Enum("DesignType", &TCodeConverter::DesignType, &TCodeConverter::SetDesignType, DesignTypeType())
      .Factory();
}

QZ_IMPLEMENT_CLASS(TCodeConverter, TComponent, RegisterCodeConverterProps)

TCodeConverter::TCodeConverter(TComponent* owner) : TComponent(owner) {
  // Always the client configuration, whatever DesignType is stored later.
  TQuorvaneIniC ini;
  systemCodePage_ = ini.SystemCodePage().empty() ? "936" : ini.SystemCodePage();
  uiCodePage_ = ini.UICodePage();
  dbCodePage_ = ini.DBCodePage();
  uiConvertMode_ = ini.UIConvertMode();
  dbConvertMode_ = ini.DBConvertMode();
  if (uiConvertMode_ != 0) translator_ = std::make_unique<TTranslator>();
  // The form's texts and fonts change when it is converted (ConvertFormTexts,
  // before it shows): its controls measure nothing until then. A form shown
  // already measures as it goes.
  if (auto* form = dynamic_cast<TCustomForm*>(owner); form && translator_ && !form->Visible())
    form->HoldMeasuring();
}

TCodeConverter::~TCodeConverter() = default;

// ---- single conversions ------------------------------------------------------

std::string TCodeConverter::Big5ToGB(const std::string& text) const {
  return translator_ && !text.empty() ? translator_->Big5ToGB(text) : text;
}

std::string TCodeConverter::GBToBig5(const std::string& text) const {
  return translator_ && !text.empty() ? translator_->GBToBig5(text) : text;
}

std::string TCodeConverter::ConvertString(int direction, const std::string& text) const {
  if (direction == 1) return Big5ToGB(text);
  if (direction == 2) return GBToBig5(text);
  return text;
}

Variant TCodeConverter::ConvertText(int direction, const Variant& value) const {
  return Variant(ConvertString(direction, value.AsString()));
}

Variant TCodeConverter::ConvertValue(int direction, const Variant& value) const {
  Variant result = value;
  if (!translator_ || direction == 0 || value.IsEmpty() || value.IsNull()) return result;
  if (direction != 1 && direction != 2) return result;
  if (!result.IsArray()) return ConvertText(direction, result);
  // Element by element, in place, whatever the dimensions; a nested array is
  // converted the same way, and an empty or null cell (a database NULL) is
  // left as it is rather than failing the whole answer.
  for (Variant& item : result.Array().Elements()) {
    if (item.IsEmpty() || item.IsNull()) continue;
    item = item.IsArray() ? ConvertValue(direction, item) : ConvertText(direction, item);
  }
  return result;
}

Variant TCodeConverter::DisplayToText(const Variant& value) const {
  try {
    if (uiConvertMode_ == 1) return ConvertValue(2, value);
    if (uiConvertMode_ == 2) return ConvertValue(1, value);
  } catch (...) {
  }
  return value;
}

Variant TCodeConverter::DisplayToData(const Variant& value) const {
  try {
    if (dbConvertMode_ == 1) return ConvertValue(2, value);
    if (dbConvertMode_ == 2) return ConvertValue(1, value);
  } catch (...) {
  }
  return value;
}

void TCodeConverter::ApplyModeFont(int mode, TFont& font) {
  const int charset = mode == 2 || mode == 3 ? 136 : 134;
  if (font.Name() == "SimSun" && font.Charset() == charset) return;
  // Name and character set in one change: each change lays out the control
  // and the children that follow its font.
  TFont changed;
  changed.Assign(&font);
  changed.SetName("SimSun");
  changed.SetCharset(charset);
  font.Assign(&changed);
}

// ---- the whole form ------------------------------------------------------------

namespace {

// Which row of the class table a component takes.
enum class TClassRow : uint8_t {
  kNone,
  kMenu,
  kListView,
  kTabSet,
  kSelectPanel,
  kComboBox,
  kTreeView,
  kStringGrid
};

// What the conversion touches on the components of one class: the published
// properties of each name with the declared type asked for, and the row of
// the class table. Worked out once per class: a form's conversion asks every
// component for the same dozen properties and the same class tests, and
// names and casts are slow to compare.
struct TClassPlan {
  const TPropInfo* fonts[2] = {};  // Font, TitleFont
  const TPropInfo* texts[3] = {};  // Caption, Hint, ButtonHint
  const TPropInfo* lines[2] = {};  // Items, Lines
  const TPropInfo* comboStyle = nullptr;
  const TPropInfo* listStyle = nullptr;
  const TPropInfo* panels = nullptr;
  const TPropInfo* words[3] = {};  // a selection panel's ChildHints, BeginWords, FinalWords
  const TPropInfo* hintWord = nullptr;
  TClassRow row = TClassRow::kNone;
};

// The published property of that name when its declared type is exactly
// typeName (any type when typeName is null) and it has the accessors the
// conversion uses.
const TPropInfo* PropOfType(TObject* c, const char* name, const char* typeName, TTypeKind kind) {
  const TPropInfo* p = GetPropInfo(c, name);
  if (!p || (typeName && p->TypeName != typeName) || p->Kind != kind) return nullptr;
  if (kind == TTypeKind::tkString && (!p->Readable() || !p->Writable())) return nullptr;
  if (kind == TTypeKind::tkClass && !p->Readable()) return nullptr;
  if (kind == TTypeKind::tkEnumeration && (!p->Readable() || !p->Writable())) return nullptr;
  return p;
}

TClassPlan MakePlan(TComponent* c) {
  TClassPlan plan;
  plan.fonts[0] = PropOfType(c, "Font", "TFont", TTypeKind::tkClass);
  plan.fonts[1] = PropOfType(c, "TitleFont", "TFont", TTypeKind::tkClass);
  plan.texts[0] = PropOfType(c, "Caption", nullptr, TTypeKind::tkString);
  plan.texts[1] = PropOfType(c, "Hint", nullptr, TTypeKind::tkString);
  plan.texts[2] = PropOfType(c, "ButtonHint", nullptr, TTypeKind::tkString);
  plan.lines[0] = PropOfType(c, "Items", "TStrings", TTypeKind::tkClass);
  plan.lines[1] = PropOfType(c, "Lines", "TStrings", TTypeKind::tkClass);
  plan.comboStyle = PropOfType(c, "Style", "TComboBoxStyle", TTypeKind::tkEnumeration);
  if (!plan.comboStyle) plan.listStyle = PropOfType(c, "Style", "TListBoxStyle", TTypeKind::tkEnumeration);
  plan.panels = PropOfType(c, "Panels", "TStatusPanels", TTypeKind::tkClass);
  if (dynamic_cast<TMenu*>(c)) {
    plan.row = TClassRow::kMenu;
  } else if (dynamic_cast<TCustomListView*>(c)) {
    plan.row = TClassRow::kListView;
  } else if (dynamic_cast<TTabSet*>(c)) {
    plan.row = TClassRow::kTabSet;
  } else if (c->InheritsFrom("TSelectPanel")) {
    plan.row = TClassRow::kSelectPanel;
    // Through its published properties: the panel's setters lay it out anew.
    const char* names[] = {"ChildHints", "BeginWords", "FinalWords"};
    for (int i = 0; i < 3; ++i) {
      const TPropInfo* p = PropOfType(c, names[i], "TStrings", TTypeKind::tkClass);
      plan.words[i] = p && p->Writable() ? p : nullptr;
    }
    plan.hintWord = PropOfType(c, "HintWord", nullptr, TTypeKind::tkString);
  } else if (dynamic_cast<TCustomComboBox*>(c)) {
    plan.row = TClassRow::kComboBox;
  } else if (dynamic_cast<TCustomTreeView*>(c)) {
    plan.row = TClassRow::kTreeView;
  } else if (dynamic_cast<TStringGrid*>(c)) {
    plan.row = TClassRow::kStringGrid;
  }
  return plan;
}

// By the component's own type (not only its class record, which a subclass
// without one shares with its parent), so the row stands for every object of
// that type and the casts below may be static.
const TClassPlan& PlanOf(TComponent* c) {
  static std::unordered_map<const std::type_info*, TClassPlan> plans;
  const std::type_info* type = &typeid(*c);
  auto it = plans.find(type);
  if (it == plans.end()) it = plans.emplace(type, MakePlan(c)).first;
  return it->second;
}

template <class T>
T* ObjOf(TObject* c, const TPropInfo* p) {
  return p ? dynamic_cast<T*>(p->GetObj(*c)) : nullptr;
}

// A stretch of a byte text that holds double-byte characters: from a byte of
// 0x80 or more up to the next byte below 0x40 (or the end). No GB or Big5
// trail byte is below 0x40, so such a byte is always a character of its own
// and a text reads the same when cut before or after it; and before the
// first byte of 0x80 or more every character is ASCII. The translator
// converts Chinese characters and phrases, which never hold an ASCII
// character, and leaves ASCII as it is: so a stretch converts the same
// alone as inside its text, and what lies between stretches stays.
// Returns the stretch's start (npos when there is none) and sets end.
size_t NextStretch(std::string_view text, size_t from, size_t& end) {
  size_t start = from;
  while (start < text.size() && static_cast<unsigned char>(text[start]) < 0x80) ++start;
  if (start == text.size()) return std::string_view::npos;
  end = start + 1;
  while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x40) ++end;
  return start;
}

}  // namespace

// The texts of a whole form, converted in one call of the translator: each
// text is noted with what puts its converted form back; the stretches of
// double-byte characters of all the texts (each distinct stretch once: a
// form repeats its words in captions, hints and lists) are joined with a
// separator below 0x40, which no stretch holds and the translator leaves as
// it is, converted in one call and split again; each text is then put
// together from its ASCII and its converted stretches. Should the count not
// come back, each text is converted on its own. A text that comes back as
// it was is not set again.
class TCodeConverter::TTextBatch {
 public:
  using TPut = std::function<void(const std::string&)>;
  explicit TTextBatch(const TCodeConverter& cv, int direction) : cv_(cv), direction_(direction) {}
  void Add(std::string text, TPut put) {
    if (text.empty()) return;
    entries_.push_back({std::move(text), std::move(put)});
  }
  void Flush() {
    std::unordered_map<std::string_view, uint32_t> seen;
    seen.reserve(entries_.size());
    std::vector<uint32_t> slots;  // per stretch of every text in order: its distinct number
    std::string joined;
    for (const TEntry& e : entries_)
      for (size_t end = 0, start; (start = NextStretch(e.text, end, end)) != std::string_view::npos;) {
        const std::string_view stretch(e.text.data() + start, end - start);
        auto [it, fresh] = seen.try_emplace(stretch, uint32_t(seen.size()));
        if (fresh) (joined += stretch) += kSeparator;
        slots.push_back(it->second);
      }
    if (!joined.empty()) {
      const std::string converted = cv_.ConvertString(direction_, joined);
      std::vector<std::string_view> parts;
      parts.reserve(seen.size());
      for (size_t start = 0, sep; (sep = converted.find(kSeparator, start)) != std::string::npos;
           start = sep + 1)
        parts.emplace_back(converted.data() + start, sep - start);
      const bool whole = parts.size() == seen.size();
      size_t slot = 0;
      std::string out;
      for (const TEntry& e : entries_) {
        if (!whole) {
          out = cv_.ConvertString(direction_, e.text);
        } else {
          out.clear();
          size_t from = 0;
          for (size_t end = 0, start; (start = NextStretch(e.text, end, end)) != std::string_view::npos;
               from = end)
            (out.append(e.text, from, start - from)) += parts[slots[slot++]];
          out.append(e.text, from);
        }
        if (out != e.text) e.put(out);
      }
    }
    entries_.clear();
  }

 private:
  static constexpr char kSeparator = '\x01';
  struct TEntry {
    std::string text;
    TPut put;
  };
  const TCodeConverter& cv_;
  int direction_;
  std::vector<TEntry> entries_;
};

// Lines of a string list as one text; put back line by line so the lines
// keep their objects (the count only changes if a line break appeared).
static void PutLines(TStrings* lines, const std::string& text) {
  TStringList converted;
  converted.SetText(text);
  lines->BeginUpdate();
  if (converted.Count() == lines->Count()) {
    for (int i = 0; i < lines->Count(); ++i)
      if (lines->Get(i) != converted.Get(i)) lines->Put(i, converted.Get(i));
  } else {
    lines->SetText(converted.Text());
  }
  lines->EndUpdate();
}

static void ConvertProperties(TComponent* c, const TClassPlan& plan, int mode,
                              TCodeConverter::TTextBatch& batch) {
  for (const TPropInfo* p : plan.fonts)
    if (TFont* f = ObjOf<TFont>(c, p)) TCodeConverter::ApplyModeFont(mode, *f);

  for (const TPropInfo* p : plan.texts)
    if (p) batch.Add(p->GetStr(*c), [c, p](const std::string& t) { p->SetStr(*c, t); });

  auto* combo = plan.row == TClassRow::kComboBox ? static_cast<TCustomComboBox*>(c) : nullptr;
  for (const TPropInfo* p : plan.lines) {
    TStrings* lines = ObjOf<TStrings>(c, p);
    if (!lines || lines->Count() == 0) continue;
    // A combo box keeps the item it shows.
    batch.Add(lines->Text(), [lines, combo](const std::string& t) {
      const int index = combo ? combo->ItemIndex() : -1;
      PutLines(lines, t);
      if (combo && index >= 0 && combo->ItemIndex() != index) combo->SetItemIndex(index);
    });
  }

  if (const TPropInfo* p = plan.comboStyle) {
    const int index = combo ? combo->ItemIndex() : -1;
    const int64_t style = p->GetOrd(*c);
    if (style == csDropDown) p->SetOrd(*c, csOwnerDrawVariable);
    if (style == csDropDownList) p->SetOrd(*c, csOwnerDrawFixed);
    if (combo && index >= 0 && combo->ItemIndex() != index) combo->SetItemIndex(index);
  } else if (const TPropInfo* q = plan.listStyle) {
    if (q->GetOrd(*c) == lbStandard) q->SetOrd(*c, lbOwnerDrawFixed);
  }

  if (auto* panels = ObjOf<TStatusPanels>(c, plan.panels))
    for (int i = 0; i < panels->Count(); ++i) {
      TStatusPanel* panel = panels->Items(i);
      batch.Add(panel->Text(), [panel](const std::string& t) { panel->SetText(t); });
    }
}

static void ConvertListView(TCustomListView* lv, TCodeConverter::TTextBatch& batch) {
  for (int i = 0; i < lv->Columns()->Count(); ++i) {
    TListColumn* col = lv->Columns()->Items(i);
    batch.Add(col->Caption(), [col](const std::string& t) { col->SetCaption(t); });
  }
  for (int i = 0; i < lv->Items()->Count(); ++i) {
    TListItem* item = lv->Items()->Item(i);
    batch.Add(item->Caption(), [item](const std::string& t) { item->SetCaption(t); });
    TStrings* sub = item->SubItems();
    for (int k = 0; sub && k < sub->Count(); ++k)
      batch.Add(sub->Get(k), [sub, k](const std::string& t) { sub->Put(k, t); });
  }
}

static void ConvertByClass(TComponent* c, const TClassPlan& plan, int direction,
                           TCodeConverter::TTextBatch& batch) {
  // Menus are drawn by the form in any mode other than 0.
  if (plan.row == TClassRow::kMenu) {
    static_cast<TMenu*>(c)->SetOwnerDraw(true);
    return;
  }
  if (direction != 1 && direction != 2) return;

  switch (plan.row) {
    case TClassRow::kListView:
      ConvertListView(static_cast<TCustomListView*>(c), batch);
      break;
    case TClassRow::kTabSet:
      if (auto* tabs = static_cast<TTabSet*>(c); tabs->Tabs()->Count() > 0)
        batch.Add(tabs->Tabs()->Text(), [tabs](const std::string& t) {
          const int index = tabs->TabIndex();
          PutLines(tabs->Tabs(), t);
          if (tabs->TabIndex() != index) tabs->SetTabIndex(index);
        });
      break;
    case TClassRow::kSelectPanel:
      for (const TPropInfo* p : plan.words) {
        TStrings* words = ObjOf<TStrings>(c, p);
        if (!words || words->Count() == 0) continue;
        batch.Add(words->Text(), [c, p, words](const std::string& t) {
          TStringList copy;
          copy.Assign(words);
          PutLines(&copy, t);
          p->SetObj(*c, &copy);
        });
      }
      if (const TPropInfo* p = plan.hintWord)
        batch.Add(p->GetStr(*c), [c, p](const std::string& t) { p->SetStr(*c, t); });
      if (auto* lv = dynamic_cast<TCustomListView*>(c->FindComponent("lvList"))) ConvertListView(lv, batch);
      break;
    case TClassRow::kComboBox: {
      auto* combo = static_cast<TCustomComboBox*>(c);
      if (combo->Style() != csSimple) combo->SetStyle(csOwnerDrawFixed);
      if (combo->ItemIndex() < 0 && combo->Items()->Count() > 0) combo->SetItemIndex(0);
      break;
    }
    case TClassRow::kTreeView: {
      auto* tv = static_cast<TCustomTreeView*>(c);
      for (int i = 0; i < tv->Items()->Count(); ++i) {
        TTreeNode* node = tv->Items()->Item(i);
        batch.Add(node->Text(), [node](const std::string& t) { node->SetText(t); });
      }
      break;
    }
    case TClassRow::kStringGrid: {
      auto* grid = static_cast<TStringGrid*>(c);
      for (int r = 0; r < grid->RowCount(); ++r)
        for (int col = 0; col < grid->ColCount(); ++col)
          batch.Add(grid->Cells(col, r), [grid, col, r](const std::string& t) { grid->SetCells(col, r, t); });
      break;
    }
    default:
      break;
  }
}

// One component of a form: its text properties, then what its class holds.
static void ConvertComponent(TComponent* c, int mode, int direction, TCodeConverter::TTextBatch& batch) {
  const TClassPlan& plan = PlanOf(c);
  ConvertProperties(c, plan, mode, batch);  // in modes 3 and 4 the texts stay as they are
  ConvertByClass(c, plan, direction, batch);
}

void TCodeConverter::ConvertFormTexts(TComponent* form) {
  if (!form || !translator_) return;
  auto* f = dynamic_cast<TCustomForm*>(form);
  if (f && systemCodePage_ == "950") f->SetCaption(GBToBig5(f->Caption()));
  for (const char* name : {"Hint", "ButtonHint"}) {
    if (const TPropInfo* p = PropOfType(form, name, nullptr, TTypeKind::tkString))
      p->SetStr(*form, ConvertString(uiConvertMode_, p->GetStr(*form)));
  }
  ApplyModeFont(uiConvertMode_, *Screen().IconFont());
  ApplyModeFont(uiConvertMode_, *Screen().HintFont());
  ApplyModeFont(uiConvertMode_, *Screen().MenuFont());
  // Hints off and on again: the hint window is made anew with the new font.
  const bool showHint = Application().ShowHint();
  Application().SetShowHint(!showHint);
  Application().SetShowHint(showHint);
  if (uiConvertMode_ == 0) return;

  // Only modes 1 and 2 convert texts; the others switch fonts and styles.
  const int direction = uiConvertMode_ == 1 || uiConvertMode_ == 2 ? uiConvertMode_ : 0;
  TTextBatch batch(*this, direction);
  // As while a form is loaded: labels size themselves and panels lay out
  // once, when the conversion ends, not after every text and font.
  const bool wasLoading = form->Loading();
  if (!wasLoading) form->SetLoading(true);
  // The form's own font too: what later takes the form's font (the system
  // page does, when it is first shown) would otherwise show the converted
  // texts in the design character set.
  if (f) ApplyModeFont(uiConvertMode_, *f->Font());
  for (int i = 0; i < form->ComponentCount(); ++i)
    ConvertComponent(form->Components(i), uiConvertMode_, direction, batch);
  if (direction != 0) batch.Flush();
  if (f) f->ReleaseMeasuring();
  if (!wasLoading) form->SetLoading(false);
}

void TCodeConverter::ConvertComponents(TComponent* form, const std::vector<TComponent*>& made) {
  if (!form || !translator_ || uiConvertMode_ == 0 || made.empty()) return;
  const int direction = uiConvertMode_ == 1 || uiConvertMode_ == 2 ? uiConvertMode_ : 0;
  TTextBatch batch(*this, direction);
  const bool wasLoading = form->Loading();
  if (!wasLoading) form->SetLoading(true);
  for (TComponent* c : made) ConvertComponent(c, uiConvertMode_, direction, batch);
  if (direction != 0) batch.Flush();
  if (!wasLoading) form->SetLoading(false);
}

TModalResult TCodeConverter::ShowMessageBox(const std::string& text, TMsgDlgType type,
                                            TMsgDlgButtons buttons) {
  if (text.empty()) return mrNone;
  std::string shown = text;
  if (uiCodePage_ == "936" || systemCodePage_ == "936") shown += "      ";
  // Freed through Free, as every form; the modal loop may free it itself.
  TWeakRef<TMessageForm> dlg(CreateMessageDialog(shown, type, buttons));
  if (auto* form = dynamic_cast<TCustomForm*>(Owner())) {
    if (form->WindowState() == wsMinimized) form->SetWindowState(wsNormal);
    dlg->SetCaption(form->Caption());
  }
  ApplyModeFont(uiConvertMode_, *dlg->Font());
  const TModalResult r = dlg->ShowModal();
  if (TMessageForm* d = dlg.Get()) d->Free();
  return r;
}

}  // namespace qz
