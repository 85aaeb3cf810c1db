// The XML readers over any text: the document object with and without an
// allowed internal subset, and the plug-in's helpers that normalise the
// declaration and answer texts in the process code page. What loads is
// walked, queried and serialised as the forms do.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sys/codepage.h"
#include "platform/xml/xmldoc.h"
#include "services/libxml.h"

using namespace qz;

namespace {

void Walk(TXmlNode node, int depth) {
  if (!node || depth > 8) return;
  node.NodeName();
  node.Text();
  for (int i = 0; i < node.AttributeCount(); ++i) {
    GetXmlAttr(node, node.AttributeName(i));
    node.AttributeValue(i);
  }
  GetNodeXml(node);
  int n = 0;
  for (TXmlNode child : node.SelectNodes("*")) {
    if (++n > 32) break;
    Walk(child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetProcessCodePage(936);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest is loaded.
  const uint8_t how = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  TXmlDocument doc;
  TXmlLoadOptions options;
  options.internalEntities = how & 1;
  options.textIsUtf8 = how & 2;
  options.maxBytes = 1u << 20;
  if (doc.LoadXML(text, options)) {
    Walk(doc.DocumentElement(), 0);
    doc.SelectSingleNode("//@*");
    doc.Xml();
  }

  const TXmlDocumentPtr loaded = (how & 4) ? LoadXmlNormalized(text) : LoadXmlText(text);
  if (loaded && loaded->Loaded()) {
    const TXmlNode root = loaded->DocumentElement();
    Walk(root, 0);
    // The recipients dialog's reads: rows R1, R2, ... under the root.
    const int rows = root ? std::min(root.ChildCount(), 50) : 0;
    for (int b = 1; b <= rows; ++b) {
      const TXmlNode r = SelectOrAddNode(root, "R" + std::to_string(b), false);
      for (const char* name : {"ID", "Name", "Mob", "Mail", "Type", "Msg"})
        if (r && r.HasAttribute(name)) GetXmlAttr(r, name);
    }
    if (root) GetAttrNodeText(root.SelectSingleNode("//Status/@code"));
  }
  return 0;
}
