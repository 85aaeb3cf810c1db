#include "language/codeconverter.h"

#include <functional>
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

// The published property of that name when its declared type is exactly
// typeName (any type when typeName is null). Looked up once per class and
// name: a form's conversion asks every component for the same dozen names.
const TPropInfo* PropOfType(TObject* c, const char* name, const char* typeName) {
  if (!c) return nullptr;
  using TKey = std::pair<const TClassInfo*, const char*>;  // names are literals
  struct THash {
    size_t operator()(const TKey& k) const { return std::hash<const void*>()(k.first) ^ std::hash<const void*>()(k.second); }
  };
  static std::unordered_map<TKey, const TPropInfo*, THash> cache;
  const TKey key{c->ClassType(), name};
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, GetPropInfo(c, name)).first;
  const TPropInfo* p = it->second;
  if (!p || (typeName && p->TypeName != typeName)) return nullptr;
  return p;
}

template <class T>
T* ObjProp(TObject* c, const char* name, const char* typeName) {
  const TPropInfo* p = PropOfType(c, name, typeName);
  if (!p || p->Kind != TTypeKind::tkClass || !p->GetObj) return nullptr;
  return dynamic_cast<T*>(p->GetObj(*c));
}

}  // namespace

// The texts of a whole form, converted in one call of the translator: each
// text is noted with what puts its converted form back, the texts are joined
// with a separator that no GB or Big5 character contains (0x01 is never a
// trail byte) and that no phrase spans, and split again afterwards. Should
// the count not come back (a text holding the separator), each text is
// converted on its own.
class TCodeConverter::TTextBatch {
 public:
  explicit TTextBatch(const TCodeConverter& cv, int direction) : cv_(cv), direction_(direction) {}
  void Add(std::string text, std::function<void(const std::string&)> put) {
    if (text.empty()) return;
    texts_.push_back(std::move(text));
    puts_.push_back(std::move(put));
  }
  void Flush() {
    if (texts_.empty()) return;
    // A text the form shows more than once (the same hint on several
    // controls) goes to the translator once.
    std::unordered_map<std::string_view, size_t> seen;
    std::vector<size_t> slot(texts_.size());
    std::string joined;
    for (size_t i = 0; i < texts_.size(); ++i) {
      auto [it, fresh] = seen.emplace(texts_[i], seen.size());
      if (fresh) (joined += texts_[i]) += kSeparator;
      slot[i] = it->second;
    }
    const std::string converted = cv_.ConvertString(direction_, joined);
    std::vector<std::string> parts;
    for (size_t start = 0, sep; (sep = converted.find(kSeparator, start)) != std::string::npos; start = sep + 1)
      parts.push_back(converted.substr(start, sep - start));
    for (size_t i = 0; i < texts_.size(); ++i)
      puts_[i](parts.size() == seen.size() ? parts[slot[i]] : cv_.ConvertString(direction_, texts_[i]));
    texts_.clear();
    puts_.clear();
  }

 private:
  static constexpr char kSeparator = '\x01';
  const TCodeConverter& cv_;
  int direction_;
  std::vector<std::string> texts_;
  std::vector<std::function<void(const std::string&)>> puts_;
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

void TCodeConverter::ConvertProperties(TComponent* c, TTextBatch& batch) {
  const int mode = uiConvertMode_;
  for (const char* name : {"Font", "TitleFont"})
    if (TFont* f = ObjProp<TFont>(c, name, "TFont")) ApplyModeFont(mode, *f);

  for (const char* name : {"Caption", "Hint", "ButtonHint"}) {
    const TPropInfo* p = PropOfType(c, name, nullptr);
    if (!p || p->Kind != TTypeKind::tkString || !p->GetStr || !p->SetStr) continue;
    batch.Add(p->GetStr(*c), [c, p](const std::string& t) { p->SetStr(*c, t); });
  }

  auto* combo = dynamic_cast<TCustomComboBox*>(c);
  for (const char* name : {"Items", "Lines"}) {
    TStrings* lines = ObjProp<TStrings>(c, name, "TStrings");
    if (!lines || lines->Count() == 0) continue;
    // A combo box keeps the item it shows.
    batch.Add(lines->Text(), [lines, combo](const std::string& t) {
      const int index = combo ? combo->ItemIndex() : -1;
      PutLines(lines, t);
      if (combo && index >= 0 && combo->ItemIndex() != index) combo->SetItemIndex(index);
    });
  }

  if (const TPropInfo* p = PropOfType(c, "Style", "TComboBoxStyle"); p && p->GetOrd && p->SetOrd) {
    const int index = combo ? combo->ItemIndex() : -1;
    const int64_t style = p->GetOrd(*c);
    if (style == csDropDown) p->SetOrd(*c, csOwnerDrawVariable);
    if (style == csDropDownList) p->SetOrd(*c, csOwnerDrawFixed);
    if (combo && index >= 0 && combo->ItemIndex() != index) combo->SetItemIndex(index);
  } else if (const TPropInfo* q = PropOfType(c, "Style", "TListBoxStyle"); q && q->GetOrd && q->SetOrd) {
    if (q->GetOrd(*c) == lbStandard) q->SetOrd(*c, lbOwnerDrawFixed);
  }

  if (auto* panels = ObjProp<TStatusPanels>(c, "Panels", "TStatusPanels"))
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

void TCodeConverter::ConvertByClass(TComponent* c, int direction, TTextBatch& batch) {
  // Menus are drawn by the form in any mode other than 0.
  if (auto* menu = dynamic_cast<TMenu*>(c)) {
    menu->SetOwnerDraw(true);
    return;
  }
  if (direction != 1 && direction != 2) return;

  if (auto* lv = dynamic_cast<TCustomListView*>(c)) {
    ConvertListView(lv, batch);
  } else if (auto* tabs = dynamic_cast<TTabSet*>(c)) {
    if (tabs->Tabs()->Count() > 0)
      batch.Add(tabs->Tabs()->Text(), [tabs](const std::string& t) {
        const int index = tabs->TabIndex();
        PutLines(tabs->Tabs(), t);
        if (tabs->TabIndex() != index) tabs->SetTabIndex(index);
      });
  } else if (c->InheritsFrom("TSelectPanel")) {
    // Through its published properties: the panel's setters lay it out anew.
    for (const char* name : {"ChildHints", "BeginWords", "FinalWords"}) {
      const TPropInfo* p = PropOfType(c, name, "TStrings");
      auto* words = p && p->GetObj ? dynamic_cast<TStrings*>(p->GetObj(*c)) : nullptr;
      if (!words || !p->SetObj || words->Count() == 0) continue;
      batch.Add(words->Text(), [c, p, words](const std::string& t) {
        TStringList copy;
        copy.Assign(words);
        PutLines(&copy, t);
        p->SetObj(*c, &copy);
      });
    }
    if (const TPropInfo* p = PropOfType(c, "HintWord", nullptr); p && p->GetStr && p->SetStr)
      batch.Add(p->GetStr(*c), [c, p](const std::string& t) { p->SetStr(*c, t); });
    if (auto* lv = dynamic_cast<TCustomListView*>(c->FindComponent("lvList"))) ConvertListView(lv, batch);
  } else if (auto* combo = dynamic_cast<TCustomComboBox*>(c)) {
    if (combo->Style() != csSimple) combo->SetStyle(csOwnerDrawFixed);
    if (combo->ItemIndex() < 0 && combo->Items()->Count() > 0) combo->SetItemIndex(0);
  } else if (auto* tv = dynamic_cast<TCustomTreeView*>(c)) {
    for (int i = 0; i < tv->Items()->Count(); ++i) {
      TTreeNode* node = tv->Items()->Item(i);
      batch.Add(node->Text(), [node](const std::string& t) { node->SetText(t); });
    }
  } else if (auto* grid = dynamic_cast<TStringGrid*>(c)) {
    for (int r = 0; r < grid->RowCount(); ++r)
      for (int col = 0; col < grid->ColCount(); ++col)
        batch.Add(grid->Cells(col, r), [grid, col, r](const std::string& t) { grid->SetCells(col, r, t); });
  }
}

void TCodeConverter::ConvertFormTexts(TComponent* form) {
  if (!form || !translator_) return;
  auto* f = dynamic_cast<TCustomForm*>(form);
  if (f && systemCodePage_ == "950") f->SetCaption(GBToBig5(f->Caption()));
  for (const char* name : {"Hint", "ButtonHint"}) {
    const TPropInfo* p = PropOfType(form, name, nullptr);
    if (p && p->Kind == TTypeKind::tkString && p->GetStr && p->SetStr)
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
  for (int i = 0; i < form->ComponentCount(); ++i) {
    TComponent* c = form->Components(i);
    ConvertProperties(c, batch);  // in modes 3 and 4 the texts stay as they are
    ConvertByClass(c, direction, batch);
  }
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
