#include "language/codeconverter.h"

#include "platform/ui/application.h"
#include "platform/ui/font.h"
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
}

Variant TCodeConverter::ConvertText(int direction, const Variant& value) const {
  const std::string text = value.AsString();
  return Variant(direction == 1 ? Big5ToGB(text) : GBToBig5(text));
}

Variant TCodeConverter::ConvertValue(int direction, const Variant& value) const {
  Variant result = value;
  if (!HasTranslator() || direction == 0 || value.IsEmpty() || value.IsNull()) return result;
  if (direction != 1 && direction != 2) return result;
  if (!result.IsArray()) return ConvertText(direction, result);
  for (Variant& item : result.Array().Elements())
    item = item.IsArray() ? ConvertValue(direction, item) : ConvertText(direction, item);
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

std::string TCodeConverter::Big5ToGB(const std::string& text) const {
  return text;  // translator library: later
}

std::string TCodeConverter::GBToBig5(const std::string& text) const {
  return text;  // translator library: later
}

void TCodeConverter::ApplyModeFont(int mode, TFont& font) {
  font.SetName("SimSun");
  font.SetCharset(mode == 2 || mode == 3 ? 136 : 134);
}

void TCodeConverter::ConvertFormTexts(TComponent* form) {
  if (!form || !HasTranslator()) return;
  // The walk over the form's components comes with the translator.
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
