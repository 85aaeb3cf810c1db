/*
 * Wraps libxml2 behind TXmlDocument and TXmlNode. A document is parsed from bytes held in memory,
 * and Load reads the file itself first. SAX callbacks reach a per-parse TParseFlags through the
 * parser context's _private pointer, so a declaration or reference beyond the limits stops the
 * parser and records the first reason. Parse then takes the tree out of the context and either
 * keeps it in doc_ or frees it and records a code, reason and line through Fail. TXmlNode queries
 * read the tree directly, and each XPath query builds its own evaluation context; the document
 * constructor runs the once-per-process libxml2 set-up before any parse.
 */
#include "platform/xml/xmldoc.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <fstream>
#include <mutex>
#include <string_view>

#include "platform/sys/system.h"

namespace qz {

namespace {

// A null pointer, as libxml2 gives for an absent value, yields an empty string, so callers see no
// difference between absent and empty.
std::string FromXml(const xmlChar* s) {
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// Owns a string libxml2 allocated.
std::string TakeXml(xmlChar* s) {
  // Copied before the free, since the answer must outlive the libxml2 buffer.
  std::string r = FromXml(s);
  xmlFree(s);
  return r;
}

// Nothing outside the document itself is ever fetched: no external
// entities, no DTDs, whatever a document asks for.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

// Installed as an XPath context's error handler so a bad expression prints nothing; the evaluation
// then returns no object and the selection is empty.
void IgnoreStructuredError(void*, xmlErrorPtr) {}

// The entity loader is global to libxml2, so installing it once here covers every later parse on
// any thread, however many documents are made.
void InitLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternalEntity);
  });
}

// State of one parse: allowSubset comes from the options, entities counts declarations against
// kMaxEntities, and expanded sums the replacement text of references against kMaxExpansion.
struct TParseFlags {
  bool allowSubset = false;
  std::string refused;  // why the document type was refused; empty when it was not
  int entities = 0;
  size_t expanded = 0;
};

// Valid only during Parse, which points _private at a TParseFlags on its own stack and frees the
// context before returning.
TParseFlags& FlagsOf(void* ctx) {
  return *static_cast<TParseFlags*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// Only the first reason is kept, even if a later refusal follows.
void Refuse(void* ctx, const std::string& why) {
  TParseFlags& flags = FlagsOf(ctx);
  if (flags.refused.empty()) flags.refused = why;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

// A DOCTYPE stops the parse unless an internal subset is allowed; one that
// names an outside DTD always does (it would be fetched).
void CheckInternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
  // The default SAX2 handler runs only when both checks pass, so a refused DOCTYPE never reaches
  // the tree.
  if (!FlagsOf(ctx).allowSubset) return Refuse(ctx, "A document type declaration is not allowed");
  if (externalId || systemId) return Refuse(ctx, "An external document type definition is not fetched");
  xmlSAX2InternalSubset(ctx, name, externalId, systemId);
}

// True when an entity value refers to an entity other than the five
// predefined ones (character references are plain text).
bool NamesAnotherEntity(const xmlChar* value) {
  // For example "&lt;x&#65;" finds "lt", which is predefined, and steps over the character
  // reference "&#65;", so it passes; "&foo;" gives the name "foo" and returns true. Without a ';'
  // the rest of the value is taken as the name.
  if (!value) return false;
  const std::string v = FromXml(value);
  for (size_t at = v.find('&'); at != std::string::npos; at = v.find('&', at + 1)) {
    if (at + 1 < v.size() && v[at + 1] == '#') continue;
    const size_t end = v.find(';', at);
    const std::string ref = end == std::string::npos ? v.substr(at + 1) : v.substr(at + 1, end - at - 1);
    if (ref != "amp" && ref != "lt" && ref != "gt" && ref != "quot" && ref != "apos") return true;
  }
  // Any '%' in the value, even in plain text such as "50%", counts as naming another entity.
  return v.find('%') != std::string::npos;
}

// Checks run in order and stop at the first refusal: only internal general entities, at most
// kMaxEntities declarations, values up to kMaxEntityValue bytes, no reference to another entity;
// only then does the default handler record the entity.
void CheckEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId,
                     const xmlChar* systemId, xmlChar* content) {
  TParseFlags& flags = FlagsOf(ctx);
  if (type != XML_INTERNAL_GENERAL_ENTITY || publicId || systemId)
    return Refuse(ctx, "External and parameter entities are not allowed");
  // The count rises before the comparison, so with a limit of 32 declarations one to 32 pass and
  // the 33rd is refused.
  if (++flags.entities > TXmlDocument::kMaxEntities) return Refuse(ctx, "Too many entity declarations");
  // xmlStrlen counts bytes, so the 1024 cap is in UTF-8 bytes, not characters.
  if (content && xmlStrlen(content) > int(TXmlDocument::kMaxEntityValue))
    return Refuse(ctx, "An entity value is too long");
  if (NamesAnotherEntity(content)) return Refuse(ctx, "An entity value may not refer to other entities");
  xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
}

// Installed as the notation handler: any NOTATION in an allowed subset stops the parse.
void RefuseDeclaration(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Refuse(ctx, "Notation declarations are not allowed");
}

// Every reference is counted against one budget of expanded text.
xmlEntityPtr CountedEntity(void* ctx, const xmlChar* name) {
  // Each lookup of an internal general entity adds its length plus one, so even an empty entity
  // costs one. With a 1000-byte value each reference costs 1001: 1047 references total 1,048,047,
  // within 1,048,576, and the 1048th reaches 1,049,048 and stops the parse.
  xmlEntityPtr ent = xmlSAX2GetEntity(ctx, name);
  if (ent && ent->etype == XML_INTERNAL_GENERAL_ENTITY) {
    TParseFlags& flags = FlagsOf(ctx);
    flags.expanded += size_t(ent->length) + 1;
    if (flags.expanded > TXmlDocument::kMaxExpansion) {
      Refuse(ctx, "The entity references expand beyond the limit");
      return nullptr;
    }
  }
  return ent;
}

// NONET keeps libxml2 off the network, and NOERROR and NOWARNING keep it from printing; Parse
// reads the last error from the context instead.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// True when a start tag of the text has more than `cap` attributes, counted
// as its "=" signs outside quotes, in one pass: comments, CDATA sections
// and processing instructions are skipped whole. (The code pages the
// documents come in never use these bytes inside a character.)
bool TooManyAttributes(std::string_view text, int cap) {
  auto skipPast = [&](size_t from, std::string_view end) {
    const size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
  };
  // The loop searches for '<' again from i; when a skipped section has no end, skipPast answers
  // text.size() and the bound ends the loop.
  for (size_t i = text.find('<'); i != std::string_view::npos && i < text.size(); i = text.find('<', i)) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      i = skipPast(i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = skipPast(i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      i = skipPast(i + 2, "?>");
    } else if (rest.starts_with("</") || rest.starts_with("<!")) {
      // Closing tags and declarations such as DOCTYPE are stepped over by two bytes only; their
      // contents are then searched for the next '<'.
      i += 2;
    } else {
      int equals = 0;
      char quote = 0;
      // On a break i stays on the '>' or '<', and the outer search resumes there, so a '<' inside
      // a tag starts a new count. A quote that is never closed runs to the end of the text.
      for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          if (++equals > cap) return true;
        } else if (c == '>' || c == '<') {
          break;
        }
      }
    }
  }
  return false;
}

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
  // Text and document nodes get the DOM names "#text" and "#document"; every other kind answers
  // libxml2's name field.
  if (node_->type == XML_TEXT_NODE) return "#text";
  if (node_->type == XML_DOCUMENT_NODE) return "#document";
  return FromXml(node_->name);
}

std::string TXmlNode::Text() const {
  // xmlNodeGetContent returns a new string, which TakeXml frees.
  return node_ ? TakeXml(xmlNodeGetContent(node_)) : std::string();
}

// Walks the properties list: index 2 takes two steps from the first attribute. An index past the
// last runs off the list and yields null, which callers turn into an empty string.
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
  // The value is rebuilt from the attribute's child nodes with entity references replaced by their
  // text (the final argument 1).
  return a ? TakeXml(xmlNodeListGetString(node_->doc, a->children, 1)) : std::string();
}

bool TXmlNode::HasAttribute(const std::string& name) const {
  // xmlHasProp finds the attribute whether or not its value is empty, so this tells an empty value
  // from an absent one, which Attribute cannot.
  return node_ && node_->type == XML_ELEMENT_NODE &&
         xmlHasProp(node_, reinterpret_cast<const xmlChar*>(name.c_str())) != nullptr;
}

std::string TXmlNode::Attribute(const std::string& name) const {
  if (!node_ || node_->type != XML_ELEMENT_NODE) return {};
  return TakeXml(xmlGetProp(node_, reinterpret_cast<const xmlChar*>(name.c_str())));
}

// The nodes the expression selects (at most `limit`).
static std::vector<TXmlNode> SelectAll(xmlDocPtr doc, xmlNodePtr context, const std::string& xpath,
                                       size_t limit) {
  std::vector<TXmlNode> found;
  // A new XPath context per call keeps calls independent of each other; copying stops at limit, so
  // SelectFrom asks for one.
  if (!doc || xpath.empty()) return found;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  if (!ctx) return found;
  ctx->error = IgnoreStructuredError;
  if (context) ctx->node = context;
  if (xmlXPathObjectPtr r = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), ctx)) {
    // A result that is not a node set, such as a number or a string, adds nothing.
    if (r->type == XPATH_NODESET && r->nodesetval)
      for (int i = 0; i < r->nodesetval->nodeNr && found.size() < limit; ++i)
        found.emplace_back(r->nodesetval->nodeTab[i]);
    xmlXPathFreeObject(r);
  }
  xmlXPathFreeContext(ctx);
  return found;
}

static TXmlNode SelectFrom(xmlDocPtr doc, xmlNodePtr context, const std::string& xpath) {
  std::vector<TXmlNode> found = SelectAll(doc, context, xpath, 1);
  return found.empty() ? TXmlNode() : found[0];
}

std::vector<TXmlNode> TXmlNode::SelectNodes(const std::string& xpath) const {
  // size_t(-1) is the largest size_t, so no limit applies.
  return node_ ? SelectAll(node_->doc, node_, xpath, size_t(-1)) : std::vector<TXmlNode>();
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
  // Saved as UTF-8, so texts stay texts instead of character references.
  xmlBufferPtr buf = xmlBufferCreate();
  // XML_SAVE_NO_DECL leaves the declaration out, since one node is not a document. If no save
  // context can be made, the buffer stays empty and so does the answer.
  if (xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL)) {
    xmlSaveTree(save, node_);
    xmlSaveClose(save);
  }
  std::string r = FromXml(xmlBufferContent(buf));
  xmlBufferFree(buf);
  return r;
}

int TXmlNode::ChildCount() const {
  int n = 0;
  // An attribute's children are the text of its value, not child nodes in the DOM sense, so they
  // are not counted.
  if (node_ && node_->type != XML_ATTRIBUTE_NODE)
    for (xmlNodePtr c = node_->children; c; c = c->next) ++n;
  return n;
}

TXmlNode TXmlNode::AppendElement(const std::string& name) {
  if (!node_ || (node_->type != XML_ELEMENT_NODE && node_->type != XML_DOCUMENT_NODE))
    throw EXmlError("This node cannot hold elements.");
  // With a second argument of 0 xmlValidateName rejects any string that is not an XML Name, so a
  // bad name throws before any node is made.
  if (xmlValidateName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) != 0)
    throw EXmlError("This name may not be used as an element name: " + name);
  xmlNodePtr child =
      xmlNewDocNode(node_->doc, nullptr, reinterpret_cast<const xmlChar*>(name.c_str()), nullptr);
  return TXmlNode(xmlAddChild(node_, child));
}

void TXmlNode::SetAttribute(const std::string& name, const std::string& value) {
  if (!node_ || node_->type != XML_ELEMENT_NODE) throw EXmlError("Only an element has attributes.");
  if (xmlValidateName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) != 0)
    throw EXmlError("This name may not be used as an attribute name: " + name);
  // xmlSetProp takes the value as text, not as markup: no entity is read.
  xmlSetProp(node_, reinterpret_cast<const xmlChar*>(name.c_str()),
             reinterpret_cast<const xmlChar*>(value.c_str()));
}

// ---- documents -----------------------------------------------------------------

TXmlDocument::TXmlDocument() {
  // Every document runs the once-only set-up, so the entity loader is in place before the first
  // parse, whichever thread makes the first document.
  InitLibxml();
}

TXmlDocument::~TXmlDocument() {
  Clear();
}

// Resets the error state too, so ParseErrorCode reads 0 after New or after a successful load.
void TXmlDocument::Clear() {
  if (doc_) xmlFreeDoc(doc_);
  doc_ = nullptr;
  errorCode_ = 0;
  errorReason_.clear();
  errorLine_ = 0;
}

// Drops the document as well, so after any failure Loaded() is false and handles into the old tree
// are invalid.
void TXmlDocument::Fail(int code, const std::string& reason, int line) {
  if (doc_) xmlFreeDoc(doc_);
  doc_ = nullptr;
  errorCode_ = code;
  errorReason_ = reason;
  errorLine_ = line;
}

bool TXmlDocument::Load(const std::string& path, size_t maxBytes) {
  Clear();
  // Read here, so the parser is given bytes and never a name to open; only
  // a regular file (a pipe or a device could block or never end).
  std::string data, why;
  // The file is read whole, up to maxBytes, before the parser starts. A file over the cap shows
  // only as a reason starting with "larger than " and becomes errTooLarge; every other read
  // failure reports errFileNotFound.
  switch (ReadRegularFile(path, data, why, maxBytes)) {
    case TFileRead::Ok:
      break;
    case TFileRead::Missing:
      Fail(errFileNotFound, "The system cannot locate the object specified.");
      return false;
    case TFileRead::NotRegular:
      Fail(errFileNotFound, "Not a regular file: " + path);
      return false;
    case TFileRead::Unreadable:
      if (why.rfind("larger than ", 0) == 0)
        Fail(errTooLarge, "The file is larger than " + std::to_string(maxBytes) + " bytes: " + path);
      else
        Fail(errFileNotFound, "The file cannot be read: " + path + " (" + why + ")");
      return false;
  }
  TXmlLoadOptions options;
  options.maxBytes = maxBytes;
  return Parse(data.data(), data.size(), path, options);
}

bool TXmlDocument::LoadXML(const std::string& text, size_t maxBytes) {
  TXmlLoadOptions options;
  options.maxBytes = maxBytes;
  return LoadXML(text, options);
}

bool TXmlDocument::LoadXML(const std::string& text, const TXmlLoadOptions& options) {
  Clear();
  // Checked before any scan or parse: with the default cap of 16 MiB, a text one byte longer is
  // refused as errTooLarge.
  if (text.size() > options.maxBytes) {
    Fail(errTooLarge, "The text is larger than " + std::to_string(options.maxBytes) + " bytes.");
    return false;
  }
  return Parse(text.data(), text.size(), "", options);
}

void TXmlDocument::New() {
  Clear();
  doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  // The encoding is set so serialisation writes UTF-8 text rather than character references, as
  // Parse also does for a document that names none.
  doc_->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
}

TXmlNode TXmlDocument::SetDocumentElement(const std::string& name) {
  // When there is no document and the name fails validation, New has already run, so the throw
  // leaves an empty document behind.
  if (!doc_) New();
  if (xmlValidateName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) != 0)
    throw EXmlError("This name may not be used as an element name: " + name);
  xmlNodePtr node = xmlNewDocNode(doc_, nullptr, reinterpret_cast<const xmlChar*>(name.c_str()), nullptr);
  if (xmlNodePtr old = xmlDocSetRootElement(doc_, node)) {
    // The old root is unlinked and freed, so every handle into its subtree becomes invalid.
    xmlUnlinkNode(old);
    xmlFreeNode(old);
  }
  return TXmlNode(node);
}

bool TXmlDocument::Parse(const char* data, size_t size, const std::string& url,
                         const TXmlLoadOptions& options) {
  // An empty input is refused before libxml2 is called, with the same message as a parse that
  // yields no root element.
  if (size == 0) {
    Fail(errEmpty, "XML document must have a top level element.");
    return false;
  }
  // With kMaxAttributes at 256, a tag with 257 '=' signs outside quotes is refused here, before
  // libxml2 compares any attributes.
  if (TooManyAttributes(std::string_view(data, size), kMaxAttributes)) {
    Fail(errTooLarge, "An element has more than " + std::to_string(kMaxAttributes) + " attributes" +
                          (url.empty() ? "" : ": " + url) + ".");
    return false;
  }
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(data, static_cast<int>(size));
  if (!ctxt) {
    Fail(errEmpty, "The parser could not be created.");
    return false;
  }
  // flags lives on this stack frame, and the context points at it only until xmlFreeParserCtxt
  // below.
  TParseFlags flags;
  flags.allowSubset = options.internalEntities;
  ctxt->_private = &flags;
  // These handlers replace entries in the context's own SAX table. Each one except the notation
  // handler passes on to its xmlSAX2 counterpart when it accepts, so the tree is still built as
  // usual.
  ctxt->sax->internalSubset = CheckInternalSubset;
  ctxt->sax->entityDecl = CheckEntityDecl;
  ctxt->sax->notationDecl = RefuseDeclaration;
  ctxt->sax->getEntity = CountedEntity;
  // With textIsUtf8 the declared encoding is ignored and the input is switched to UTF-8, for text
  // the caller has already converted.
  xmlCtxtUseOptions(ctxt, kParseOptions | (options.textIsUtf8 ? XML_PARSE_IGNORE_ENC : 0));
  if (options.textIsUtf8) xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
  xmlParseDocument(ctxt);
  // The tree and the error fields are taken out of the context before it is freed, since they are
  // read after xmlFreeParserCtxt; myDoc is cleared so the context holds no pointer to the tree it
  // hands over.
  xmlDocPtr doc = ctxt->myDoc;
  ctxt->myDoc = nullptr;
  const bool wellFormed = ctxt->wellFormed != 0;
  const int code = ctxt->lastError.code;
  std::string reason = ctxt->lastError.message ? ctxt->lastError.message : "";
  const int line = ctxt->lastError.line;
  xmlFreeParserCtxt(ctxt);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();

  // Checked first, so a refused limit reports errDtd with its own reason, whatever the parser
  // recorded.
  if (!flags.refused.empty()) {
    if (doc) xmlFreeDoc(doc);
    Fail(errDtd, flags.refused + (url.empty() ? "" : ": " + url) + ".");
    return false;
  }
  // A failure without a libxml2 code becomes errEmpty, and an empty message becomes the
  // missing-root message; otherwise libxml2's own code, message and line are kept.
  if (!wellFormed || !doc || !xmlDocGetRootElement(doc)) {
    if (doc) xmlFreeDoc(doc);
    Fail(code ? code : errEmpty, reason.empty() ? "XML document must have a top level element." : reason,
         line);
    return false;
  }
  // A document that names no encoding is serialised as UTF-8 texts, not as
  // character references.
  if (!doc->encoding) doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
  doc_ = doc;
  return true;
}

TXmlNode TXmlDocument::DocumentElement() const {
  return doc_ ? TXmlNode(xmlDocGetRootElement(doc_)) : TXmlNode();
}

TXmlNode TXmlDocument::SelectSingleNode(const std::string& xpath) const {
  // The document node itself is the XPath context, so "/root" and "root" both reach the document
  // element. With no document, SelectAll answers nothing.
  return SelectFrom(doc_, reinterpret_cast<xmlNodePtr>(doc_), xpath);
}

std::string TXmlDocument::Xml() const {
  if (!doc_) return {};
  xmlChar* mem = nullptr;
  int size = 0;
  // The size is returned separately and used for the copy, so a zero byte in the output does not
  // cut it short.
  xmlDocDumpMemoryEnc(doc_, &mem, &size, "UTF-8");
  std::string r = mem ? std::string(reinterpret_cast<const char*>(mem), size_t(size)) : std::string();
  xmlFree(mem);
  return r;
}

}  // namespace qz
