// TCodeConverter: bridges the GB texts the forms are designed with, the
// interface code page and the database code page. Settings come from the
// client configuration when the converter is created.
//
// The character conversion itself belongs to the translator library, which
// is not wired in yet: HasTranslator() is false, and every conversion returns
// its input. That is exactly right while UIConvertMode is 0 (a GB interface on
// a GB system); other modes convert nothing until the translator arrives.
#pragma once
#include <cstdint>
#include <string>

#include "language/langcommon.h"
#include "platform/com/variant.h"
#include "platform/ui/component.h"
#include "platform/ui/dialogs.h"

namespace qz {

class TFont;

class TCodeConverter : public TComponent {
  QZ_CLASS(TCodeConverter)
 public:
  explicit TCodeConverter(TComponent* owner);

  // Direction 1 Big5 -> GB, 2 GB -> Big5; others copy.
  Variant ConvertValue(int direction, const Variant& value) const;
  Variant TextToDisplay(const Variant& value) const { return ConvertValue(uiConvertMode_, value); }
  Variant DisplayToText(const Variant& value) const;
  Variant DataToDisplay(const Variant& value) const { return ConvertValue(dbConvertMode_, value); }
  Variant DisplayToData(const Variant& value) const;
  std::string Big5ToGB(const std::string& text) const;
  std::string GBToBig5(const std::string& text) const;

  // Font name and character set of a mode (0, 1, 4: GB; 2, 3: Big5).
  static void ApplyModeFont(int mode, TFont& font);
  // The whole-form conversion; nothing happens without the translator.
  void ConvertFormTexts(TComponent* form);
  // A message box captioned as the owning form; nothing for an empty text.
  TModalResult ShowMessageBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);

  const std::string& SystemCodePage() const { return systemCodePage_; }
  const std::string& UICodePage() const { return uiCodePage_; }
  const std::string& DBCodePage() const { return dbCodePage_; }
  uint8_t UIConvertMode() const { return uint8_t(uiConvertMode_); }
  uint8_t DBConvertMode() const { return uint8_t(dbConvertMode_); }
  bool HasTranslator() const { return false; }  // the translator library is a later addition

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
};

}  // namespace qz
