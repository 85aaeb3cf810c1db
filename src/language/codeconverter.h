// TCodeConverter: bridges the GB texts the forms are designed with, the
// interface code page and the database code page. Settings come from the
// client configuration when the converter is created; the character
// conversion is the translation library's (TTranslator), loaded only when
// the interface needs it (UIConvertMode not 0). Without it every conversion
// returns its input.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "language/langcommon.h"
#include "language/translator.h"
#include "platform/com/variant.h"
#include "platform/ui/component.h"
#include "platform/ui/dialogs.h"

namespace qz {

class TFont;
class TStrings;

class TCodeConverter : public TComponent {
  QZ_CLASS(TCodeConverter)
 public:
  // Raises ETranslatorError when the interface needs the translation
  // library and it cannot be loaded (the owning form then fails).
  explicit TCodeConverter(TComponent* owner);
  ~TCodeConverter() override;

  // Direction 1 Big5 -> GB, 2 GB -> Big5; others copy. Arrays are converted
  // element by element (nested arrays too); empty and null elements stay.
  Variant ConvertValue(int direction, const Variant& value) const;
  Variant TextToDisplay(const Variant& value) const { return ConvertValue(uiConvertMode_, value); }
  Variant DisplayToText(const Variant& value) const;
  Variant DataToDisplay(const Variant& value) const { return ConvertValue(dbConvertMode_, value); }
  Variant DisplayToData(const Variant& value) const;
  std::string Big5ToGB(const std::string& text) const;
  std::string GBToBig5(const std::string& text) const;
  // A byte text in a direction (1 or 2; others copy).
  std::string ConvertString(int direction, const std::string& text) const;

  // Font name and character set of a mode (0, 1, 4: GB; 2, 3: Big5).
  static void ApplyModeFont(int mode, TFont& font);
  // The code page a mode's font shows: 950 for modes 2 and 3, else 936.
  static int ModeCodePage(int mode) { return mode == 2 || mode == 3 ? 950 : 936; }
  // The whole-form conversion; nothing happens without the translator.
  void ConvertFormTexts(TComponent* form);
  // The conversion of a converted form's components made since (a page the
  // form builds when it is first needed), as ConvertFormTexts did the others.
  void ConvertComponents(TComponent* form, const std::vector<TComponent*>& made);
  // A message box captioned as the owning form; nothing for an empty text.
  TModalResult ShowMessageBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);

  const std::string& SystemCodePage() const { return systemCodePage_; }
  const std::string& UICodePage() const { return uiCodePage_; }
  const std::string& DBCodePage() const { return dbCodePage_; }
  uint8_t UIConvertMode() const { return uint8_t(uiConvertMode_); }
  uint8_t DBConvertMode() const { return uint8_t(dbConvertMode_); }
  bool HasTranslator() const { return translator_ != nullptr; }

  // The texts of a form gathered and converted in one translator call.
  class TTextBatch;

  TDesignType DesignType() const { return designType_; }
  void SetDesignType(TDesignType t) { designType_ = t; }

 private:
  Variant ConvertText(int direction, const Variant& value) const;

  std::string systemCodePage_ = "936";
  std::string uiCodePage_ = "936";
  std::string dbCodePage_ = "936";
  int uiConvertMode_ = 0;
  int dbConvertMode_ = 0;
  TDesignType designType_ = dtClient;
  std::unique_ptr<TTranslator> translator_;
};

}  // namespace qz
