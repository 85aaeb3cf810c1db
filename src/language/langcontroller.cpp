#include "language/langcontroller.h"

#include <libxml/tree.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <unordered_map>

#include "platform/sys/codepage.h"
#include "platform/sys/filestamp.h"
#include "platform/sys/system.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/listbox.h"
#include "platform/ui/listview.h"
#include "platform/ui/rtti.h"
#include "platform/ui/treeview.h"
#include "services/libstrs.h"

namespace qz {

static void RegisterLanguageControllerProps(TClassInfo& ci) {
  TClassBuilder<TLanguageController>(ci)
      .Bool("Active", &TLanguageController::Active, &TLanguageController::SetActive)
      .Obj("ExcludeControls", &TLanguageController::ExcludeControls, &TLanguageController::SetExcludeControls,
           "TStrings")
      .Event("BeforeOpen", &TLanguageController::BeforeOpen)
      .Event("AfterOpen", &TLanguageController::AfterOpen)
      .Event("BeforeClose", &TLanguageController::BeforeClose)
      .Event("AfterClose", &TLanguageController::AfterClose)
      .Event("BeforeLoadComponent", &TLanguageController::BeforeLoadComponent, "TLoadComponentEvent")
      .Event("AfterLoadComponent", &TLanguageController::AfterLoadComponent, "TLoadComponentEvent");
}

QZ_IMPLEMENT_CLASS(TLanguageController, TComponent, RegisterLanguageControllerProps)

static void RegisterQzLangControllerProps(TClassInfo& ci) {
  TClassBuilder<TQzLangController>(ci)
      .Str("LangPackageName", &TQzLangController::LangPackageName, &TQzLangController::SetLangPackageName)
      .Enum("DesignType", &TQzLangController::DesignType, &TQzLangController::SetDesignType, DesignTypeType())
      .Factory();
}

QZ_IMPLEMENT_CLASS(TQzLangController, TLanguageController, RegisterQzLangControllerProps)

// ---- reading one element -------------------------------------------------------

namespace {

// A string list index beyond this is a mistake in the file, not a line to
// make room for.
constexpr int kMaxLineIndex = 65535;

struct TSegment {
  std::string Name;
  int Index = -1;  // -1: none
  bool BadIndex = false;
};

// "Items_2" gives ("Items", 2); the name is the text before the first "_".
TSegment ParseSegment(const std::string& seg) {
  TSegment s;
  const size_t us = seg.find('_');
  if (us == std::string::npos) {
    s.Name = seg;
    return s;
  }
  s.Name = seg.substr(0, us);
  const std::string digits = seg.substr(us + 1);
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
    s.BadIndex = true;
    return s;
  }
  s.Index = std::atoi(digits.c_str());
  return s;
}

// Item N of a walkable collection ("Items"/"Columns") of obj, looked for on
// obj itself (a list view's columns, a tree's nodes) and on its object
// property of that name (a collection).
TObject* WalkIndexed(TObject* obj, const TSegment& s) {
  if (s.Index < 0 || !(SameText(s.Name, "Items") || SameText(s.Name, "Columns"))) return nullptr;
  if (TObject* item = IndexedItem(obj, s.Name, s.Index)) return item;
  if (TObject* coll = GetObjectPropByName(obj, s.Name)) return IndexedItem(coll, s.Name, s.Index);
  return nullptr;
}

}  // namespace

TComponentRead::TComponentRead(TComponent* component, TXmlNode node, int codePage)
    : component_(component), node_(node), codePage_(codePage) {}

void TComponentRead::ReadItem(int index) {
  if (index < 0 || index >= node_.AttributeCount()) return;
  ApplyNode(node_.AttributeName(index), node_.AttributeValue(index));
}

void TComponentRead::ReadItem(const std::string& name) {
  if (node_.HasAttribute(name)) ApplyNode(name, node_.Attribute(name));
}

void TComponentRead::Read() {
  for (int i = 0, n = node_.AttributeCount(); i < n; ++i) ReadItem(i);
}

void TComponentRead::ApplyNode(const std::string& path, const std::string& utf8Value) {
  if (!component_ || path.empty()) return;
  try {
    const std::string value = Utf8ToCodePage(utf8Value, codePage_);
    std::vector<std::string> segs;
    for (size_t start = 0;;) {
      const size_t dot = path.find('.', start);
      segs.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    // Walk every segment but the last; one that leads nowhere ends the walk
    // and is taken as the last.
    TObject* target = component_;
    size_t i = 0;
    for (; i + 1 < segs.size(); ++i) {
      const TSegment s = ParseSegment(segs[i]);
      TObject* next = s.Index >= 0 ? WalkIndexed(target, s)
                                   : (s.BadIndex ? nullptr : GetObjectPropByName(target, s.Name));
      if (!next) break;
      target = next;
    }
    const TSegment last = ParseSegment(segs[i]);
    if (last.BadIndex || last.Name.empty()) return;
    if (target == component_ && last.Index >= 0) target = GetObjectPropByName(component_, last.Name);
    if (!target) return;

    if (auto* lines = dynamic_cast<TStrings*>(target)) {
      if (last.Index < 0 || last.Index > kMaxLineIndex) return;
      while (lines->Count() <= last.Index) lines->Add("");
      lines->Put(last.Index, value);
    } else if (auto* item = dynamic_cast<TListItem*>(target); item && SameText(last.Name, "Caption")) {
      item->SetCaption(value);
    } else if (auto* node = dynamic_cast<TTreeNode*>(target); node && SameText(last.Name, "Text")) {
      node->SetText(value);
    } else {
      SetPropValue(target, last.Name, Variant(value));  // a refusal skips the attribute
    }
  } catch (...) {
    // Any error in an assignment skips that attribute.
  }
}

void TCustomComboBoxRead::Read() {
  auto* combo = ClassCast<TCustomComboBox>(GetComponent());
  const int index = combo ? combo->ItemIndex() : -1;
  TComponentRead::Read();
  if (combo && combo->ItemIndex() != index) combo->SetItemIndex(index);
}

std::unique_ptr<ILangRead> TReaderFactory::CreateReader(TComponent* component, TXmlNode node, int codePage) {
  // The data-aware combo box of the outside component pack has no
  // counterpart here; every combo box is the class library's.
  if (ClassCast<TCustomComboBox>(component))
    return std::make_unique<TCustomComboBoxRead>(component, node, codePage);
  return std::make_unique<TComponentRead>(component, node, codePage);
}

// ---- walking components ---------------------------------------------------------

TLangReader::TLangReader(const TXmlDocument& doc, const TStrings& exclude, const TLoadComponentEvent& before,
                         const TLoadComponentEvent& after, int codePage)
    : doc_(doc), before_(before), after_(after), codePage_(codePage) {
  exclude_.Assign(&exclude);
}

void TLangReader::SetExcludeControls(const TStrings* list) {
  if (list)
    exclude_.Assign(list);
  else
    exclude_.Clear();
}

bool TLangReader::Excluded(const std::string& name) const {
  if (exclude_.Count() == 0) return false;
  const std::string wanted = TrimText(name);
  for (int i = 0; i < exclude_.Count(); ++i)
    if (SameText(TrimText(exclude_.Strings(i)), wanted)) return true;
  return false;
}

void TLangReader::ReadOne(TComponent* c, TXmlNode node) {
  before_(c, node);
  TReaderFactory::CreateReader(c, node, codePage_)->Read();
  after_(c, node);
}

// Component names are identifiers; anything else is never put into a path.
static bool IsPlainName(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (unsigned char ch : name)
    if (!(std::isalnum(ch) || ch == '_')) return false;
  return true;
}

// The first element of each name in document order: what "//name" selects
// first, for every name at once (elements in no namespace). One walk of the
// document, where one expression per component walked it for each (with a
// new XPath context each).
static std::unordered_map<std::string, TXmlNode> FirstElementsByName(const TXmlDocument& doc) {
  std::unordered_map<std::string, TXmlNode> first;
  xmlNodePtr root = doc.DocumentElement().Handle();
  // Preorder without recursion: a deep document cannot exhaust the stack.
  for (xmlNodePtr n = root; n;) {
    if (n->type == XML_ELEMENT_NODE && !n->ns && n->name)
      first.try_emplace(reinterpret_cast<const char*>(n->name), TXmlNode(n));
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n && n != root && !n->next) n = n->parent;
    n = n && n != root ? n->next : nullptr;
  }
  return first;
}

void TLangReader::ReadComponent(TComponent* c) {
  if (c) ReadComponents({c});
}

void TLangReader::ReadComponents(const std::vector<TComponent*>& list) {
  if (list.empty()) return;
  // A component's element is the first of its name anywhere in the
  // document; the names are indexed once a walk.
  const std::unordered_map<std::string, TXmlNode> elements = FirstElementsByName(doc_);
  std::function<void(TComponent*)> read = [&](TComponent* c) {
    TWeakRef<TComponent> self(c);
    if (ClassCast<TCustomForm>(c))
      if (TXmlNode root = doc_.DocumentElement()) ReadOne(c, root);
    if (self && IsPlainName(c->Name()) && !Excluded(c->Name())) {
      auto found = elements.find(c->Name());
      if (found != elements.end()) ReadOne(c, found->second);
    }
    // Exclusion skips the component's own element only, not what it owns.
    for (int i = 0; self && i < c->ComponentCount(); ++i)
      if (TComponent* owned = c->Components(i)) read(owned);
  };
  // A component a handler of an earlier one freed is not read.
  std::vector<TWeakRef<TComponent>> refs(list.begin(), list.end());
  for (const TWeakRef<TComponent>& c : refs)
    if (c) read(c.Get());
}

// ---- the language files -----------------------------------------------------------

// A language file parsed once a process while it stays the same (its stamp,
// see filestamp.h): a form reads the same few files section by section,
// reads one of them again for each message text, and the next form reads
// them all again. The document is shared and only read. A file that cannot
// be parsed is not kept; its reason goes to `reason` when asked.
static std::shared_ptr<const TXmlDocument> LanguageFileDocument(const std::string& path,
                                                                std::string* reason) {
  static TFileValueCache<TXmlDocument> parsed;
  std::string failure;
  std::shared_ptr<const TXmlDocument> doc = parsed.Get(path, 0, [&]() -> std::shared_ptr<const TXmlDocument> {
    auto d = std::make_shared<TXmlDocument>();
    if (d->Load(path, kMaxLanguageFileBytes)) return d;
    failure = d->ParseErrorReason();
    return nullptr;
  });
  if (!doc && reason) *reason = failure;
  return doc;
}

// ---- the controller ---------------------------------------------------------------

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
  xmlText_.Clear();
  SetActive(false);
}

void TLanguageController::SetXMLText(const std::string& text) {
  xmlText_.SetText(text);
  if (!text.empty()) fileName_.clear();
  SetActive(false);
}

void TLanguageController::SetExcludeControls(TStrings* list) {
  if (list)
    exclude_->Assign(list);
  else
    exclude_->Clear();
  if (reader_) reader_->SetExcludeControls(exclude_.get());
}

TLangReader& TLanguageController::Reader() {
  if (!Active() || !reader_) throw LanguageControllerError("No active LanguageController!");
  return *reader_;
}

void TLanguageController::Open() {
  BeforeOpen(this);
  Close();
  if (xmlText_.Count() > 0) {
    auto doc = std::make_shared<TXmlDocument>();
    if (!doc->LoadXML(xmlText_.Text(), kMaxLanguageFileBytes))
      throw LanguageControllerError(doc->ParseErrorReason());
    doc_ = std::move(doc);
  } else {
    if (fileName_.empty() || !MayOpen(fileName_))
      throw LanguageControllerError("Cannot Find File " + fileName_ + "!");
    std::string reason;
    doc_ = LanguageFileDocument(fileName_, &reason);
    if (!doc_) throw LanguageControllerError(reason);
  }
  reader_ =
      std::make_unique<TLangReader>(*doc_, *exclude_, BeforeLoadComponent, AfterLoadComponent, codePage_);
  AfterOpen(this);
}

void TLanguageController::Close() {
  if (!doc_) return;
  BeforeClose(this);
  reader_.reset();
  doc_.reset();
  AfterClose(this);
}

// ---- the system's controller --------------------------------------------------------

TQzLangController::TQzLangController(TComponent* owner) : TLanguageController(owner) {}

void TQzLangController::SetLangPackageName(const std::string& name) {
  if (name == package_) return;
  package_ = name;
  SetFileName(LanguageFolder(designType_) + name + ".Lng");
}

// The resolved path of a file lies inside the resolved folder. Without a
// language folder a file is named by its bare name, which is looked up in
// the current folder, as the bare name of any file is: that folder is then
// the one allowed.
static bool InsideFolder(const std::string& path, const std::string& folder) {
  char* realFile = realpath(path.c_str(), nullptr);
  char* realDir = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  bool inside = false;
  if (realFile && realDir) {
    const std::string f(realFile), d = IncludeTrailingPathDelimiter(realDir);
    inside = f.size() > d.size() && f.compare(0, d.size(), d) == 0;
  }
  free(realFile);
  free(realDir);
  return inside;
}

bool TQzLangController::MayOpen(const std::string& path) const {
  return InsideFolder(path, LanguageFolder(designType_));
}

void ReadLangText(TDesignType designType, const std::string& section, const std::string& key,
                  std::string& text, const std::string& defaultText) {
  text = defaultText;
  try {
    const std::string folder = LanguageFolder(designType);
    const std::string file = folder + section + ".Lng";
    if (!IsPlainName(key) || !FileExists(file) || !InsideFolder(file, folder)) return;
    const std::shared_ptr<const TXmlDocument> doc = LanguageFileDocument(file, nullptr);
    if (!doc) return;
    if (TXmlNode msg = doc->DocumentElement().SelectSingleNode("//" + key + "/@Msg"))
      text = Utf8ToCodePage(msg.Text(), LanguageTextCodePage(designType));
  } catch (...) {
  }
}

}  // namespace qz
