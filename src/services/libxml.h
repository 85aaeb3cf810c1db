// Helpers over the XML document and over the outside web-service library.
//
// Texts given and answered here are in the process code page (the plug-in's
// own), converted at this boundary from and to the UTF-8 the document keeps.
// Every text is parsed without validation and as untrusted: nothing outside
// it is read, and only an internal subset of plain entities is accepted (the
// standard document type declares one), within the document's limits.
//
// The web-service library "Wirelink.so" is looked for beside the module
// holding this code, then by the loader's search path; SetWirelinkLibrary
// names another file. Its entry point, with C linkage:
//   int WirelinkFx(const char* address, const char* method,
//                  const char* request, const char* replyFile);
// writes the web service's answer into replyFile and answers 0, or answers
// another number with the reason in WirelinkErrorText() (optional export).
// The request travels as UTF-8. The reply is read in the encoding its
// byte-order mark shows, else the one its XML declaration names, else the
// charset of the HTTP answer (WirelinkReplyCharset(), optional export), else
// UTF-8; a reply that is not text of that encoding, or that holds characters
// the process code page cannot show, is refused (EWebServiceError).
#pragma once
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/xml/xmldoc.h"

namespace qz {

using TXmlDocumentPtr = std::shared_ptr<TXmlDocument>;

inline constexpr const char* kStdXmlDeclaration = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";
inline constexpr const char* kStdXmlDocType = "<!DOCTYPE SC[<!ENTITY stdd \"&amp;stdd;\">]>";

TXmlDocumentPtr NewXmlDocument();
// Never fails: a text that does not parse leaves the document without a
// document element (ParseErrorReason says why).
TXmlDocumentPtr LoadXmlText(const std::string& text);
std::string NormalizeXmlHeader(const std::string& text);
TXmlDocumentPtr LoadXmlNormalized(const std::string& text);

// The first node the path selects from node; else, with create, a new
// element named by the path appended as node's last child; else none.
TXmlNode SelectOrAddNode(TXmlNode node, const std::string& path, bool create);
std::string GetXmlAttr(TXmlNode element, const std::string& name);
void SetXmlAttr(TXmlNode element, const std::string& name, const std::string& value);
std::string GetAttrNodeText(TXmlNode node);
// A node serialised, in the process code page.
std::string GetNodeXml(TXmlNode node);

// A web-service call that the library reports as failed.
class EWebServiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Calls the library with a reply file "~Halvex_YYYYMMDDHHNNSSZZZ.tmp" of the
// temporary folder, created here first (the next free millisecond when the
// name is taken). Empty when the library or its entry point is missing. Raises
// EWebServiceError when the call or the reading of the reply fails.
std::string InvokeWebService(const std::string& address, const std::string& method,
                             const std::string& request);
void SetWirelinkLibrary(const std::string& path);
// The developer's pause before the library is used: true when the host
// program's last argument is "T" (any case). Settable for tests.
void SetDebugPauseArgument(const std::string* lastArgument);

}  // namespace qz
