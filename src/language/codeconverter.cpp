#include "language/codeconverter.h"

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
  font.SetName("SimSun");
  font.SetCharset(mode == 2 || mode == 3 ? 136 : 134);
}

// ---- the whole form ------------------------------------------------------------

namespace {

// The published property of that name when its declared type is exactly
// typeName (any type when typeName is null).
const TPropInfo* PropOfType(TObject* c, const char* name, const char* typeName) {
  const TPropInfo* p = GetPropInfo(c, name);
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

void TCodeConverter::ConvertStrings(int direction, TStrings* lines) const {
  if (!lines || lines->Count() == 0 || direction == 0) return;
  // One call for the whole list; line breaks are ASCII and survive, so the
  // lines are put back one by one and keep their objects.
  TStringList converted;
  converted.SetText(ConvertString(direction, lines->Text()));
  lines->BeginUpdate();
  if (converted.Count() == lines->Count()) {
    for (int i = 0; i < lines->Count(); ++i)
      if (lines->Get(i) != converted.Get(i)) lines->Put(i, converted.Get(i));
  } else {
    lines->SetText(converted.Text());
  }
  lines->EndUpdate();
}

void TCodeConverter::ConvertProperties(TComponent* c) {
  const int mode = uiConvertMode_;
  for (const char* name : {"Font", "TitleFont"})
    if (TFont* f = ObjProp<TFont>(c, name, "TFont")) ApplyModeFont(mode, *f);

  for (const char* name : {"Caption", "Hint", "ButtonHint"}) {
    const TPropInfo* p = PropOfType(c, name, nullptr);
    if (!p || p->Kind != TTypeKind::tkString || !p->GetStr || !p->SetStr) continue;
    const std::string text = p->GetStr(*c);
    if (!text.empty()) p->SetStr(*c, ConvertString(mode, text));
  }

  auto* combo = dynamic_cast<TCustomComboBox*>(c);
  const int comboIndex = combo ? combo->ItemIndex() : -1;
  for (const char* name : {"Items", "Lines"}) ConvertStrings(mode, ObjProp<TStrings>(c, name, "TStrings"));
  if (combo && comboIndex >= 0 && combo->ItemIndex() != comboIndex) combo->SetItemIndex(comboIndex);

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
    for (int i = 0; i < panels->Count(); ++i)
      panels->Items(i)->SetText(ConvertString(mode, panels->Items(i)->Text()));
}

static void ConvertListView(const TCodeConverter& cv, TCustomListView* lv, int direction) {
  for (int i = 0; i < lv->Columns()->Count(); ++i) {
    TListColumn* col = lv->Columns()->Items(i);
    col->SetCaption(cv.ConvertString(direction, col->Caption()));
  }
  for (int i = 0; i < lv->Items()->Count(); ++i) {
    TListItem* item = lv->Items()->Item(i);
    item->SetCaption(cv.ConvertString(direction, item->Caption()));
    TStrings* sub = item->SubItems();
    for (int k = 0; sub && k < sub->Count(); ++k) sub->Put(k, cv.ConvertString(direction, sub->Get(k)));
  }
}

void TCodeConverter::ConvertByClass(TComponent* c, int direction) {
  // Menus are drawn by the form in any mode other than 0.
  if (auto* menu = dynamic_cast<TMenu*>(c)) {
    menu->SetOwnerDraw(true);
    return;
  }
  if (direction != 1 && direction != 2) return;

  if (auto* lv = dynamic_cast<TCustomListView*>(c)) {
    ConvertListView(*this, lv, direction);
  } else if (auto* tabs = dynamic_cast<TTabSet*>(c)) {
    const int index = tabs->TabIndex();
    ConvertStrings(direction, tabs->Tabs());
    if (tabs->TabIndex() != index) tabs->SetTabIndex(index);
  } else if (c->InheritsFrom("TSelectPanel")) {
    // Through its published properties: the panel's setters lay it out anew.
    for (const char* name : {"ChildHints", "BeginWords", "FinalWords"}) {
      const TPropInfo* p = PropOfType(c, name, "TStrings");
      auto* words = p && p->GetObj ? dynamic_cast<TStrings*>(p->GetObj(*c)) : nullptr;
      if (!words || !p->SetObj) continue;
      TStringList copy;
      copy.Assign(words);
      ConvertStrings(direction, &copy);
      p->SetObj(*c, &copy);
    }
    if (const TPropInfo* p = PropOfType(c, "HintWord", nullptr); p && p->GetStr && p->SetStr)
      p->SetStr(*c, ConvertString(direction, p->GetStr(*c)));
    if (auto* lv = dynamic_cast<TCustomListView*>(c->FindComponent("lvList")))
      ConvertListView(*this, lv, direction);
  } else if (auto* combo = dynamic_cast<TCustomComboBox*>(c)) {
    if (combo->Style() != csSimple) combo->SetStyle(csOwnerDrawFixed);
    if (combo->ItemIndex() < 0 && combo->Items()->Count() > 0) combo->SetItemIndex(0);
  } else if (auto* tv = dynamic_cast<TCustomTreeView*>(c)) {
    for (int i = 0; i < tv->Items()->Count(); ++i) {
      TTreeNode* node = tv->Items()->Item(i);
      node->SetText(ConvertString(direction, node->Text()));
    }
  } else if (auto* grid = dynamic_cast<TStringGrid*>(c)) {
    for (int r = 0; r < grid->RowCount(); ++r)
      for (int col = 0; col < grid->ColCount(); ++col) {
        const std::string text = grid->Cells(col, r);
        if (!text.empty()) grid->SetCells(col, r, ConvertString(direction, text));
      }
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

  const int direction = uiConvertMode_ == 1 || uiConvertMode_ == 2 ? uiConvertMode_ : 0;
  TWeakRef<TComponent> self(form);
  for (int i = 0; self && i < form->ComponentCount(); ++i) {
    TComponent* c = form->Components(i);
    ConvertProperties(c);
    ConvertByClass(c, direction);
  }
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
