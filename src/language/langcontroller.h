// The language controller: opens a language file (an XML document, one per
// form class, in the language folder of the interface code page) and
// applies the property assignments it holds to a form and every component
// it owns; the same files carry message texts looked up by key.
//
// Document: the root element's attributes are assignments for a form; the
// first element anywhere named like a component holds that component's
// assignments, attribute name = property path, attribute value = the text.
// Path grammar: segments separated by "."; a segment "Name_N" walks into
// item N of "Items" or "Columns" (a collection's item, a list view's column
// or item, a tree view's node in flat order); a last segment "Name_N" sets
// line N of the component's own string list "Name".
//
// Texts are delivered in TextCodePage (936 by default: the forms are
// designed in GB and the code converter takes them to the interface).
#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "language/langcommon.h"
#include "platform/ui/component.h"
#include "platform/ui/events.h"
#include "platform/ui/strings.h"
#include "platform/xml/xmldoc.h"

namespace qz {

class LanguageControllerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Language files beyond this size are refused.
inline constexpr size_t kMaxLanguageFileBytes = 1u << 20;

using TLoadComponentEvent = TEvent<TComponent* /*xComponent*/, TXmlNode /*xComponentNode*/>;

// Applies one element's attributes to one component.
class ILangRead {
 public:
  virtual ~ILangRead() = default;
  virtual TComponent* GetComponent() const = 0;
  virtual TXmlNode GetNode() const = 0;
  virtual void SetComponent(TComponent* c) = 0;
  virtual void SetNode(TXmlNode node) = 0;
  virtual void ReadItem(int index) = 0;
  virtual void ReadItem(const std::string& name) = 0;
  virtual void Read() = 0;
};

class TComponentRead : public ILangRead {
 public:
  TComponentRead(TComponent* component, TXmlNode node, int codePage);

  TComponent* GetComponent() const override { return component_; }
  TXmlNode GetNode() const override { return node_; }
  void SetComponent(TComponent* c) override { component_ = c; }
  void SetNode(TXmlNode node) override { node_ = node; }
  // The attribute by position or by name, applied.
  void ReadItem(int index) override;
  void ReadItem(const std::string& name) override;
  // Every attribute in document order.
  void Read() override;

 protected:
  // One assignment: path and value (UTF-8 from the document). Anything that
  // does not fit is skipped.
  virtual void ApplyNode(const std::string& path, const std::string& value);

 private:
  TComponent* component_;
  TXmlNode node_;
  int codePage_;
};

// Combo boxes keep their selected item across the reading (new item texts
// would otherwise lose it).
class TCustomComboBoxRead : public TComponentRead {
 public:
  using TComponentRead::TComponentRead;
  void Read() override;
};

class TReaderFactory {
 public:
  static std::unique_ptr<ILangRead> CreateReader(TComponent* component, TXmlNode node, int codePage);
};

// Walks components and applies an open document to them.
class TLangReader {
 public:
  TLangReader(const TXmlDocument& doc, const TStrings& exclude, const TLoadComponentEvent& before,
              const TLoadComponentEvent& after, int codePage);
  virtual ~TLangReader() = default;
  virtual void ReadComponent(TComponent* c);
  // Each of `list` (and what it owns) as ReadComponent reads them, the
  // document's names indexed once.
  void ReadComponents(const std::vector<TComponent*>& list);
  void SetExcludeControls(const TStrings* list);

 private:
  bool Excluded(const std::string& name) const;
  void ReadOne(TComponent* c, TXmlNode node);

  const TXmlDocument& doc_;
  TStringList exclude_;
  const TLoadComponentEvent& before_;
  const TLoadComponentEvent& after_;
  int codePage_;
};

class TLanguageController : public TComponent {
  QZ_CLASS(TLanguageController)
 public:
  explicit TLanguageController(TComponent* owner);
  ~TLanguageController() override;

  // True exactly when a document is loaded and has a root element.
  bool Active() const { return doc_ && doc_->DocumentElement(); }
  // Opens (raises LanguageControllerError on failure) or closes.
  void SetActive(bool value);
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& path);
  // XML text opened instead of a file.
  const TStringList& XMLText() const { return xmlText_; }
  void SetXMLText(const std::string& text);
  // Names (trimmed, any case) whose own element is not read; a change goes
  // to the open reader at once. Null clears.
  TStrings* ExcludeControls() const { return exclude_.get(); }
  void SetExcludeControls(TStrings* list);
  // The code page the texts are delivered in (936 unless set).
  int TextCodePage() const { return codePage_; }
  void SetTextCodePage(int cp) { codePage_ = cp; }

  // The reader of the open document; "No active LanguageController!" when closed.
  TLangReader& Reader();
  // Reader().ReadComponent(c).
  void ReadComponent(TComponent* c) { Reader().ReadComponent(c); }
  // Reader().ReadComponents(list).
  void ReadComponents(const std::vector<TComponent*>& list) { Reader().ReadComponents(list); }

  TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TLoadComponentEvent BeforeLoadComponent, AfterLoadComponent;

 protected:
  // Whether this file may be read at all (a controller bound to a language
  // folder reads nothing outside it).
  virtual bool MayOpen(const std::string& path) const { return true; }

 private:
  void Open();
  void Close();

  std::string fileName_;
  TStringList xmlText_;
  // Shared with the process's other readers of the same file (see
  // LanguageFileDocument): nothing writes to it.
  std::shared_ptr<const TXmlDocument> doc_;
  std::unique_ptr<TLangReader> reader_;
  std::unique_ptr<TStringList> exclude_;
  int codePage_ = 936;
};

class TQzLangController : public TLanguageController {
  QZ_CLASS(TQzLangController)
 public:
  explicit TQzLangController(TComponent* owner);

  const std::string& LangPackageName() const { return package_; }
  // FileName := the language folder + name + ".Lng" (the bare name + ".Lng"
  // when there is no language folder).
  void SetLangPackageName(const std::string& name);
  TDesignType DesignType() const { return designType_; }
  void SetDesignType(TDesignType t) { designType_ = t; }

 protected:
  // Only a file inside the language folder of DesignType, reached without
  // leaving it (no "..", no link pointing out); nothing without a folder.
  bool MayOpen(const std::string& path) const override;

 private:
  std::string package_;
  TDesignType designType_ = dtClient;
};

// Text := the "Msg" attribute of the element named Key in the file
// LanguageFolder(designType) + Section + ".Lng", or Default. Never fails.
// The text is delivered in the code page the interface shows (Big5 for a
// Big5 interface, else GB), since it is shown as it is.
void ReadLangText(TDesignType designType, const std::string& section, const std::string& key,
                  std::string& text, const std::string& defaultText);

}  // namespace qz
