// TXmlDocument / TXmlNode: the XML document object the forms use (load from a
// file or a text, the parse error, the document element, XPath selection of
// one node, attributes, serialisation), over libxml2.
//
// Outside XML is never trusted: nothing but the named file or the given text
// is read. No network, no external entity or DTD is ever fetched (a loader
// that refuses everything is installed), a document carrying a DOCTYPE is
// refused unless the caller allows an internal subset, and files and texts
// beyond a size cap are refused before parsing. An allowed internal subset
// may declare only internal general entities whose values name no other
// entity (so no expansion can grow exponentially), a few of them, short, and
// their references together expand to a bounded total.
//
// Texts (names, values, serialisations) are UTF-8, as libxml2 keeps them;
// callers convert to the code page they need.
#pragma once
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

namespace qz {

// A DOM operation (other than parsing) that cannot be done: a name that is
// not an XML name, a node that cannot take children.
class EXmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A node of a document: an element, an attribute or any other kind. A plain
// handle: valid while its document lives and is not reloaded.
class TXmlNode {
 public:
  TXmlNode() = default;
  explicit TXmlNode(_xmlNode* n) : node_(n) {}

  bool Assigned() const { return node_ != nullptr; }
  explicit operator bool() const { return Assigned(); }
  bool IsElement() const;
  bool IsAttribute() const;

  std::string NodeName() const;
  // The text content: an attribute's value, an element's concatenated text.
  std::string Text() const;

  // Attributes of an element, in document order.
  int AttributeCount() const;
  std::string AttributeName(int index) const;   // empty when out of range
  std::string AttributeValue(int index) const;  // empty when out of range
  bool HasAttribute(const std::string& name) const;
  std::string Attribute(const std::string& name) const;  // empty when absent

  // The first node the XPath expression selects with this node as context;
  // an unassigned node when nothing matches or the expression is invalid.
  TXmlNode SelectSingleNode(const std::string& xpath) const;
  // Every node it selects, in document order.
  std::vector<TXmlNode> SelectNodes(const std::string& xpath) const;
  // This node serialised as XML (an attribute as name="value").
  std::string Xml() const;

  // Building: element children, appended last; attributes set or replaced
  // (a new one goes after the existing ones).
  int ChildCount() const;  // child nodes of every kind
  TXmlNode AppendElement(const std::string& name);
  void SetAttribute(const std::string& name, const std::string& value);

  _xmlNode* Handle() const { return node_; }

 private:
  _xmlNode* node_ = nullptr;
};

// How a text is parsed: the size cap, whether an internal subset with plain
// entity declarations is allowed, and whether the text is UTF-8 whatever its
// declaration names (a text already converted by the caller).
struct TXmlLoadOptions {
  size_t maxBytes = 16u << 20;
  bool internalEntities = false;
  bool textIsUtf8 = false;
};

class TXmlDocument {
 public:
  // Files and texts beyond this size are refused unless another cap is given.
  static constexpr size_t kDefaultMaxBytes = 16u << 20;

  // Parse error codes of our own (libxml2's own codes are positive and
  // below these).
  enum : int { errFileNotFound = 100001, errTooLarge = 100002, errDtd = 100003, errEmpty = 100004 };

  TXmlDocument();
  ~TXmlDocument();
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  // Both drop the current document first; false with a parse error set.
  bool Load(const std::string& path, size_t maxBytes = kDefaultMaxBytes);
  bool LoadXML(const std::string& text, size_t maxBytes = kDefaultMaxBytes);
  bool LoadXML(const std::string& text, const TXmlLoadOptions& options);
  // A new document holding nothing (no document element yet).
  void New();
  // Creates the document element (replacing one that exists).
  TXmlNode SetDocumentElement(const std::string& name);

  // The most attributes one element may have: the parser compares an
  // element's attributes with each other, which takes time growing with
  // the square of their number (40,000 took 14 s). A text with an element
  // beyond it is refused (errTooLarge) before it is parsed.
  static constexpr int kMaxAttributes = 256;
  // Limits on an allowed internal subset.
  static constexpr int kMaxEntities = 32;
  static constexpr size_t kMaxEntityValue = 1024;
  static constexpr size_t kMaxExpansion = 1u << 20;

  // 0 after a good load; the reason and line of the last failure otherwise.
  int ParseErrorCode() const { return errorCode_; }
  const std::string& ParseErrorReason() const { return errorReason_; }
  int ParseErrorLine() const { return errorLine_; }

  bool Loaded() const { return doc_ != nullptr; }
  TXmlNode DocumentElement() const;
  // XPath from the document itself.
  TXmlNode SelectSingleNode(const std::string& xpath) const;
  // The whole document with its declaration (UTF-8); empty when none.
  std::string Xml() const;

 private:
  bool Parse(const char* data, size_t size, const std::string& url, const TXmlLoadOptions& options);
  void Fail(int code, const std::string& reason, int line = 0);
  void Clear();

  _xmlDoc* doc_ = nullptr;
  int errorCode_ = 0;
  std::string errorReason_;
  int errorLine_ = 0;
};

}  // namespace qz
