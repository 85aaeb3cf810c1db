// TLangDocument: the small part of an XML document that language files use:
// the root element, elements found by name anywhere, and their attributes in
// document order. Attribute values are delivered in the process code page.
//
// A stop-gap reader of our own until the platform's XML document object is
// in place; it handles elements, attributes, comments, processing
// instructions, CDATA and the predefined and numeric character references.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace qz {

struct TLangElement {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;  // name, value
  const std::string* Attribute(const std::string& name) const;
};

class TLangDocument {
 public:
  // False with a reason when the file cannot be read or is not well-formed.
  bool LoadFromFile(const std::string& path);
  bool LoadFromText(const std::string& text);
  const std::string& ParseError() const { return error_; }

  bool HasRoot() const { return !elements_.empty(); }
  const TLangElement* Root() const { return HasRoot() ? &elements_.front() : nullptr; }
  // The first element of that name in document order ("//name").
  const TLangElement* Find(const std::string& name) const;

 private:
  std::vector<TLangElement> elements_;  // document order
  std::string error_;
};

}  // namespace qz
