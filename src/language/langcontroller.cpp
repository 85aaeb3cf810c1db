#include "language/langcontroller.h"

#include "platform/sys/system.h"
#include "platform/ui/form.h"
#include "platform/ui/rtti.h"
#include "services/libstrs.h"

namespace qz {

static void RegisterLanguageControllerProps(TClassInfo& ci) {
  TClassBuilder<TLanguageController>(ci)
      .Bool("Active", &TLanguageController::Active, &TLanguageController::SetActive)
      .Event("BeforeOpen", &TLanguageController::BeforeOpen)
      .Event("AfterOpen", &TLanguageController::AfterOpen)
      .Event("BeforeClose", &TLanguageController::BeforeClose)
      .Event("AfterClose", &TLanguageController::AfterClose);
}

QZ_IMPLEMENT_CLASS(TLanguageController, TComponent, RegisterLanguageControllerProps)

static void RegisterQzLangControllerProps(TClassInfo& ci) {
  TClassBuilder<TQzLangController>(ci)
      .Str("LangPackageName", &TQzLangController::LangPackageName, &TQzLangController::SetLangPackageName)
      .Enum("DesignType", &TQzLangController::DesignType, &TQzLangController::SetDesignType, DesignTypeType())
      .Factory();
}

QZ_IMPLEMENT_CLASS(TQzLangController, TLanguageController, RegisterQzLangControllerProps)

TLanguageController::TLanguageController(TComponent* owner)
    : TComponent(owner), exclude_(std::make_unique<TStringList>()) {}

TLanguageController::~TLanguageController() = default;

void TLanguageController::SetActive(bool value) {
  if (value == Active()) return;
  if (value)
    Open();
  else
    Close();
}

void TLanguageController::SetFileName(const std::string& path) {
  if (path == fileName_) return;
  fileName_ = path;
  xmlText_.clear();
  SetActive(false);
}

void TLanguageController::SetXMLText(const std::string& text) {
  xmlText_ = text;
  if (!xmlText_.empty()) fileName_.clear();
  SetActive(false);
}

void TLanguageController::Open() {
  BeforeOpen(this);
  Close();
  auto doc = std::make_unique<TLangDocument>();
  bool ok;
  if (!xmlText_.empty()) {
    ok = doc->LoadFromText(xmlText_);
  } else {
    if (fileName_.empty()) throw LanguageControllerError("Cannot Find File " + fileName_ + "!");
    ok = doc->LoadFromFile(fileName_);
  }
  if (!ok) throw LanguageControllerError(doc->ParseError());
  doc_ = std::move(doc);
  AfterOpen(this);
}

void TLanguageController::Close() {
  if (!doc_) return;
  BeforeClose(this);
  doc_.reset();
  AfterClose(this);
}

bool TLanguageController::Excluded(const std::string& name) const {
  const std::string wanted = TrimText(name);
  for (int i = 0; i < exclude_->Count(); ++i)
    if (SameText(TrimText(exclude_->Strings(i)), wanted)) return true;
  return false;
}

void TLanguageController::Apply(TComponent* c, const TLangElement& e) {
  // A property the component lacks, or a value that does not fit, is skipped.
  for (const auto& [path, value] : e.Attributes) {
    try {
      SetPropValueByPath(c, path, Variant(value));
    } catch (...) {
    }
  }
}

void TLanguageController::ReadComponent(TComponent* c) {
  if (!Active()) throw LanguageControllerError("No active LanguageController!");
  if (!c) return;
  if (dynamic_cast<TCustomForm*>(c)) Apply(c, *doc_->Root());
  if (!c->Name().empty() && !Excluded(c->Name()))
    if (const TLangElement* e = doc_->Find(c->Name())) Apply(c, *e);
  // Exclusion skips the component's own element only, not what it owns.
  TWeakRef<TComponent> self(c);
  for (int i = 0; self && i < c->ComponentCount(); ++i) ReadComponent(c->Components(i));
}

TQzLangController::TQzLangController(TComponent* owner) : TLanguageController(owner) {}

void TQzLangController::SetLangPackageName(const std::string& name) {
  if (name == package_) return;
  package_ = name;
  SetFileName(LanguageFolder(designType_) + name + ".Lng");
}

void ReadLangText(TDesignType designType, const std::string& section, const std::string& key,
                  std::string& text, const std::string& defaultText) {
  text = defaultText;
  try {
    const std::string file = LanguageFolder(designType) + section + ".Lng";
    if (!FileExists(file)) return;
    TLangDocument doc;
    if (!doc.LoadFromFile(file)) return;
    if (const TLangElement* e = doc.Find(key))
      if (const std::string* msg = e->Attribute("Msg")) text = *msg;
  } catch (...) {
  }
}

}  // namespace qz
