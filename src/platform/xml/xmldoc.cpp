#include "platform/xml/xmldoc.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <fstream>
#include <mutex>

namespace qz {

namespace {

std::string FromXml(const xmlChar* s) {
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// Owns a string libxml2 allocated.
std::string TakeXml(xmlChar* s) {
  std::string r = FromXml(s);
  xmlFree(s);
  return r;
}

// Nothing outside the document itself is ever fetched: no external
// entities, no DTDs, whatever a document asks for.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

void IgnoreStructuredError(void*, xmlErrorPtr) {}

void InitLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternalEntity);
  });
}

struct TParseFlags {
  bool dtd = false;
};

// A DOCTYPE stops the parse: documents of this system carry none, and a
// DTD is where entity expansion and outside references come from.
void RefuseDtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  static_cast<TParseFlags*>(ctxt->_private)->dtd = true;
  xmlStopParser(ctxt);
}

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

}  // namespace

// ---- nodes -------------------------------------------------------------------

bool TXmlNode::IsElement() const {
  return node_ && node_->type == XML_ELEMENT_NODE;
}

bool TXmlNode::IsAttribute() const {
  return node_ && node_->type == XML_ATTRIBUTE_NODE;
}

std::string TXmlNode::NodeName() const {
  if (!node_) return {};
  if (node_->type == XML_TEXT_NODE) return "#text";
  if (node_->type == XML_DOCUMENT_NODE) return "#document";
  return FromXml(node_->name);
}

std::string TXmlNode::Text() const {
  return node_ ? TakeXml(xmlNodeGetContent(node_)) : std::string();
}

static xmlAttrPtr NthAttribute(xmlNodePtr node, int index) {
  if (!node || node->type != XML_ELEMENT_NODE || index < 0) return nullptr;
  xmlAttrPtr a = node->properties;
  for (; a && index > 0; --index) a = a->next;
  return a;
}

int TXmlNode::AttributeCount() const {
  if (!node_ || node_->type != XML_ELEMENT_NODE) return 0;
  int n = 0;
  for (xmlAttrPtr a = node_->properties; a; a = a->next) ++n;
  return n;
}

std::string TXmlNode::AttributeName(int index) const {
  xmlAttrPtr a = NthAttribute(node_, index);
  return a ? FromXml(a->name) : std::string();
}

std::string TXmlNode::AttributeValue(int index) const {
  xmlAttrPtr a = NthAttribute(node_, index);
  return a ? TakeXml(xmlNodeListGetString(node_->doc, a->children, 1)) : std::string();
}

bool TXmlNode::HasAttribute(const std::string& name) const {
  return node_ && node_->type == XML_ELEMENT_NODE &&
         xmlHasProp(node_, reinterpret_cast<const xmlChar*>(name.c_str())) != nullptr;
}

std::string TXmlNode::Attribute(const std::string& name) const {
  if (!node_ || node_->type != XML_ELEMENT_NODE) return {};
  return TakeXml(xmlGetProp(node_, reinterpret_cast<const xmlChar*>(name.c_str())));
}

static TXmlNode SelectFrom(xmlDocPtr doc, xmlNodePtr context, const std::string& xpath) {
  if (!doc || xpath.empty()) return {};
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  if (!ctx) return {};
  ctx->error = IgnoreStructuredError;
  if (context) ctx->node = context;
  TXmlNode found;
  if (xmlXPathObjectPtr r = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), ctx)) {
    if (r->type == XPATH_NODESET && r->nodesetval && r->nodesetval->nodeNr > 0)
      found = TXmlNode(r->nodesetval->nodeTab[0]);
    xmlXPathFreeObject(r);
  }
  xmlXPathFreeContext(ctx);
  return found;
}

TXmlNode TXmlNode::SelectSingleNode(const std::string& xpath) const {
  return node_ ? SelectFrom(node_->doc, node_, xpath) : TXmlNode();
}

std::string TXmlNode::Xml() const {
  if (!node_) return {};
  if (node_->type == XML_ATTRIBUTE_NODE) {
    // name="value" with the value escaped as inside an attribute.
    xmlChar* esc = xmlEncodeSpecialChars(node_->doc, reinterpret_cast<const xmlChar*>(Text().c_str()));
    return NodeName() + "=\"" + TakeXml(esc) + "\"";
  }
  xmlBufferPtr buf = xmlBufferCreate();
  xmlNodeDump(buf, node_->doc, node_, 0, 0);
  std::string r = FromXml(xmlBufferContent(buf));
  xmlBufferFree(buf);
  return r;
}

// ---- documents -----------------------------------------------------------------

TXmlDocument::TXmlDocument() {
  InitLibxml();
}

TXmlDocument::~TXmlDocument() {
  Clear();
}

void TXmlDocument::Clear() {
  if (doc_) xmlFreeDoc(doc_);
  doc_ = nullptr;
  errorCode_ = 0;
  errorReason_.clear();
  errorLine_ = 0;
}

void TXmlDocument::Fail(int code, const std::string& reason, int line) {
  if (doc_) xmlFreeDoc(doc_);
  doc_ = nullptr;
  errorCode_ = code;
  errorReason_ = reason;
  errorLine_ = line;
}

bool TXmlDocument::Load(const std::string& path, size_t maxBytes) {
  Clear();
  // Read here, so the parser is given bytes and never a name to open.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    Fail(errFileNotFound, "The system cannot locate the object specified.");
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<unsigned long long>(size) > maxBytes) {
    Fail(errTooLarge, "The file is larger than " + std::to_string(maxBytes) + " bytes: " + path);
    return false;
  }
  std::string data(static_cast<size_t>(size), '\0');
  in.seekg(0);
  if (size > 0 && !in.read(data.data(), size)) {
    Fail(errFileNotFound, "The file cannot be read: " + path);
    return false;
  }
  return Parse(data.data(), data.size(), path);
}

bool TXmlDocument::LoadXML(const std::string& text, size_t maxBytes) {
  Clear();
  if (text.size() > maxBytes) {
    Fail(errTooLarge, "The text is larger than " + std::to_string(maxBytes) + " bytes.");
    return false;
  }
  return Parse(text.data(), text.size(), "");
}

bool TXmlDocument::Parse(const char* data, size_t size, const std::string& url) {
  if (size == 0) {
    Fail(errEmpty, "XML document must have a top level element.");
    return false;
  }
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(data, static_cast<int>(size));
  if (!ctxt) {
    Fail(errEmpty, "The parser could not be created.");
    return false;
  }
  TParseFlags flags;
  ctxt->_private = &flags;
  ctxt->sax->internalSubset = RefuseDtd;
  xmlCtxtUseOptions(ctxt, kParseOptions);
  xmlParseDocument(ctxt);
  xmlDocPtr doc = ctxt->myDoc;
  ctxt->myDoc = nullptr;
  const bool wellFormed = ctxt->wellFormed != 0;
  const int code = ctxt->lastError.code;
  std::string reason = ctxt->lastError.message ? ctxt->lastError.message : "";
  const int line = ctxt->lastError.line;
  xmlFreeParserCtxt(ctxt);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();

  if (flags.dtd) {
    if (doc) xmlFreeDoc(doc);
    Fail(errDtd, "A document type declaration is not allowed" + (url.empty() ? "" : ": " + url) + ".");
    return false;
  }
  if (!wellFormed || !doc || !xmlDocGetRootElement(doc)) {
    if (doc) xmlFreeDoc(doc);
    Fail(code ? code : errEmpty, reason.empty() ? "XML document must have a top level element." : reason, line);
    return false;
  }
  doc_ = doc;
  return true;
}

TXmlNode TXmlDocument::DocumentElement() const {
  return doc_ ? TXmlNode(xmlDocGetRootElement(doc_)) : TXmlNode();
}

TXmlNode TXmlDocument::SelectSingleNode(const std::string& xpath) const {
  return SelectFrom(doc_, reinterpret_cast<xmlNodePtr>(doc_), xpath);
}

std::string TXmlDocument::Xml() const {
  if (!doc_) return {};
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc_, &mem, &size, "UTF-8");
  std::string r = mem ? std::string(reinterpret_cast<const char*>(mem), size_t(size)) : std::string();
  xmlFree(mem);
  return r;
}

}  // namespace qz
