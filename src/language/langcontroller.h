// The language controller: opens a language file (one per form class, in the
// language folder of the interface code page) and applies the property
// assignments it holds to a form and the components it owns.
//
// First cut: the root element's attributes go to a form, an element named
// like a component to that component, each attribute name being a property
// path ("Caption", "Font.Name"). Still to come: indexed segments
// ("Items_2", "Columns_1.Caption"), the per-class readers that keep a combo
// box's selection, the load-component events and ExcludeControls handling
// beyond the name check below.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>

#include "language/langcommon.h"
#include "language/langdocument.h"
#include "platform/ui/component.h"
#include "platform/ui/strings.h"

namespace qz {

class LanguageControllerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TLanguageController : public TComponent {
  QZ_CLASS(TLanguageController)
 public:
  explicit TLanguageController(TComponent* owner);
  ~TLanguageController() override;

  bool Active() const { return doc_ && doc_->HasRoot(); }
  // Opens (raises LanguageControllerError on failure) or closes.
  void SetActive(bool value);
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& path);
  // XML text opened instead of a file.
  const std::string& XMLText() const { return xmlText_; }
  void SetXMLText(const std::string& text);
  // Names (trimmed, any case) whose own element is not read.
  TStringList& ExcludeControls() { return *exclude_; }

  // Applies the open document to the component and everything it owns;
  // raises "No active LanguageController!" when closed.
  void ReadComponent(TComponent* c);

  TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;

 private:
  void Open();
  void Close();
  bool Excluded(const std::string& name) const;
  void Apply(TComponent* c, const TLangElement& e);

  std::string fileName_;
  std::string xmlText_;
  std::unique_ptr<TLangDocument> doc_;
  std::unique_ptr<TStringList> exclude_;
};

class TQzLangController : public TLanguageController {
  QZ_CLASS(TQzLangController)
 public:
  explicit TQzLangController(TComponent* owner);

  const std::string& LangPackageName() const { return package_; }
  // Sets FileName to the language folder + name + ".Lng" (the bare name when
  // there is no language folder).
  void SetLangPackageName(const std::string& name);
  TDesignType DesignType() const { return designType_; }
  void SetDesignType(TDesignType t) { designType_ = t; }

 private:
  std::string package_;
  TDesignType designType_ = dtClient;
};

// Text := the "Msg" attribute of the element named Key in the file
// LanguageFolder(designType) + Section + ".Lng", or Default. Never fails.
void ReadLangText(TDesignType designType, const std::string& section, const std::string& key,
                  std::string& text, const std::string& defaultText);

}  // namespace qz
