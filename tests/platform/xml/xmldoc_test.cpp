// The XML document object: loading, the parse error, selection, attributes,
// serialisation, and the refusals that keep outside documents harmless.
#include "platform/xml/xmldoc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qz {
namespace {

// One document holds a declaration, a comment before the root, entity and character references in
// an attribute, a nested and a later sibling lbl, and a CDATA section.
TEST(XmlDocumentTest, LoadsSelectsAndSerialises) {
  TXmlDocument doc;
  ASSERT_TRUE(
      doc.LoadXML("<?xml version=\"1.0\"?>\n<!-- texts --><Root Caption=\"x &amp; y &#x41;\" b='2'>"
                  "<grp><lbl Caption=\"first\" Hint=\"h\"/></grp><lbl Caption=\"second\"/><sKey "
                  "Msg=\"m\">t<![CDATA[<c>]]></sKey></Root>"));
  EXPECT_EQ(doc.ParseErrorCode(), 0);
  TXmlNode root = doc.DocumentElement();
  ASSERT_TRUE(root.IsElement());
  EXPECT_EQ(root.NodeName(), "Root");
  ASSERT_EQ(root.AttributeCount(), 2);
  EXPECT_EQ(root.AttributeName(0), "Caption");
  // &amp; turns into & and &#x41; into A, so stored values are already decoded.
  EXPECT_EQ(root.AttributeValue(0), "x & y A");
  // Index 2 is past the two attributes and gives an empty name rather than an exception.
  EXPECT_EQ(root.AttributeName(2), "") << "out of range";

  // Elements by name anywhere, the first in document order.
  TXmlNode lbl = root.SelectSingleNode("//lbl");
  // The lbl nested in grp comes before the root's own lbl in document order, so "first" is found.
  ASSERT_TRUE(lbl);
  EXPECT_EQ(lbl.Attribute("Caption"), "first");
  EXPECT_TRUE(lbl.HasAttribute("Hint"));
  EXPECT_FALSE(lbl.HasAttribute("Nope"));
  TXmlNode msg = doc.SelectSingleNode("//sKey/@Msg");
  ASSERT_TRUE(msg.IsAttribute());
  // On an attribute node, Text is the bare value and Xml is name="value".
  EXPECT_EQ(msg.Text(), "m");
  EXPECT_EQ(msg.Xml(), "Msg=\"m\"");
  // Text joins the plain text and the CDATA contents, with the CDATA markup kept as literal
  // characters.
  EXPECT_EQ(doc.SelectSingleNode("//sKey").Text(), "t<c>");
  EXPECT_FALSE(doc.SelectSingleNode("//missing"));
  EXPECT_FALSE(doc.SelectSingleNode("//[bad")) << "an invalid expression selects nothing";

  EXPECT_EQ(lbl.Xml(), "<lbl Caption=\"first\" Hint=\"h\"/>");
  // Serialising writes an encoding into the declaration though the source had none; reparsing that
  // output keeps the decoded attribute.
  EXPECT_NE(doc.Xml().find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), std::string::npos);
  TXmlDocument again;
  ASSERT_TRUE(again.LoadXML(doc.Xml()));
  EXPECT_EQ(again.DocumentElement().AttributeValue(0), "x & y A");
}

TEST(XmlDocumentTest, DeclaredEncodingsArriveAsUtf8) {
  TXmlDocument doc;
  // "制表" in GB2312 and "中華" in Big5.
  ASSERT_TRUE(doc.LoadXML("<?xml version=\"1.0\" encoding=\"GB2312\"?><r a=\"\xD6\xC6\xB1\xED\"/>"));
  EXPECT_EQ(doc.DocumentElement().Attribute("a"), "\xE5\x88\xB6\xE8\xA1\xA8");
  ASSERT_TRUE(doc.LoadXML("<?xml version=\"1.0\" encoding=\"Big5\"?><r a=\"\xA4\xA4\xB5\xD8\"/>"));
  EXPECT_EQ(doc.DocumentElement().Attribute("a"), "\xE4\xB8\xAD\xE8\x8F\xAF");
}

TEST(XmlDocumentTest, MalformedDocumentsGiveCodeReasonAndLine) {
  TXmlDocument doc;
  // Covers empty input, an unclosed element, an unquoted value, two roots, a mismatched end tag
  // and text without an element. Each must fail with a code and a reason, and leave no document
  // loaded.
  for (const char* bad : {"", "<R>", "<R a=b/>", "<R/><S/>", "<R></S></R>", "text only"}) {
    EXPECT_FALSE(doc.LoadXML(bad)) << bad;
    EXPECT_NE(doc.ParseErrorCode(), 0) << bad;
    EXPECT_FALSE(doc.ParseErrorReason().empty()) << bad;
    EXPECT_FALSE(doc.Loaded()) << bad;
    EXPECT_FALSE(doc.DocumentElement()) << bad;
  }
  EXPECT_FALSE(doc.LoadXML("<R>\n\n<S></R>"));
  EXPECT_EQ(doc.ParseErrorLine(), 3);
  // A good load clears the error.
  ASSERT_TRUE(doc.LoadXML("<R/>"));
  EXPECT_EQ(doc.ParseErrorCode(), 0);
  EXPECT_EQ(doc.ParseErrorReason(), "");
}

class XmlFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp turns the XXXXXX into a unique name and creates the folder. The trailing slash lets
    // Write append file names directly.
    char tmpl[] = "/tmp/qzxmlXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
  }
  // remove_all also deletes whatever the tests made in the folder, the named pipe included.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + name, std::ios::binary) << text;
    return dir_ + name;
  }
  std::string dir_;
};

TEST_F(XmlFileTest, FilesAreCappedAndMissingOnesReported) {
  TXmlDocument doc;
  const std::string path = Write("a.xml", "<R Caption=\"c\"/>");
  ASSERT_TRUE(doc.Load(path));
  EXPECT_EQ(doc.DocumentElement().Attribute("Caption"), "c");
  // The second argument caps the size in bytes; the file is 16 bytes, over the 10 allowed.
  EXPECT_FALSE(doc.Load(path, 10));
  EXPECT_EQ(doc.ParseErrorCode(), TXmlDocument::errTooLarge);
  EXPECT_FALSE(doc.Loaded()) << "a refused load drops the old document";
  // The cap applies to in-memory text too: 68 bytes against 32.
  EXPECT_FALSE(doc.LoadXML(std::string(64, ' ') + "<R/>", 32));
  EXPECT_EQ(doc.ParseErrorCode(), TXmlDocument::errTooLarge);
  EXPECT_FALSE(doc.Load(dir_ + "none.xml"));
  EXPECT_EQ(doc.ParseErrorCode(), TXmlDocument::errFileNotFound);
}

// A named pipe would block the loader for as long as nobody writes into it.
TEST_F(XmlFileTest, OnlyRegularFilesAreRead) {
  ASSERT_EQ(mkfifo((dir_ + "pipe.Lng").c_str(), 0600), 0);
  TXmlDocument doc;
  EXPECT_FALSE(doc.Load(dir_ + "pipe.Lng"));
  // A pipe is refused with the same code as a missing file; only the reason tells them apart.
  EXPECT_EQ(doc.ParseErrorCode(), TXmlDocument::errFileNotFound);
  EXPECT_NE(doc.ParseErrorReason().find("Not a regular file"), std::string::npos) << doc.ParseErrorReason();
}

// An element's attributes are capped before the parser sees them; signs in
// values, comments and CDATA sections are not counted as attributes.
TEST(XmlDocumentTest, ElementsWithThousandsOfAttributesAreRefusedAtOnce) {
  auto element = [](int n) {
    std::string x = "<Root><R1";
    // element(n) gives R1 n attributes a0="0", a1="1" and so on.
    for (int i = 0; i < n; ++i) x += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return x + "/></Root>";
  };
  TXmlDocument doc;
  EXPECT_TRUE(doc.LoadXML(element(TXmlDocument::kMaxAttributes)));
  // Exactly kMaxAttributes is accepted and every attribute kept; the 40000 below is refused with
  // errTooLarge.
  EXPECT_EQ(doc.DocumentElement().SelectSingleNode("R1").AttributeCount(), TXmlDocument::kMaxAttributes);
  EXPECT_FALSE(doc.LoadXML(element(40000)));
  EXPECT_EQ(doc.ParseErrorCode(), TXmlDocument::errTooLarge);
  EXPECT_EQ(doc.ParseErrorReason(), "An element has more than 256 attributes.");
  // Each place holds 1000 signs, far past the cap, so counting any of them as attributes would
  // refuse the load.
  const std::string signs(1000, '=');
  EXPECT_TRUE(doc.LoadXML("<Root v='" + signs + "' w=\"" + signs + "\"><!-- a " + signs + " --><![CDATA[<x " +
                          signs + ">]]><?pi " + signs + "?></Root>"))
      << doc.ParseErrorReason();
}

TEST_F(XmlFileTest, NoOtherFileIsEverReadAndNoDtdAccepted) {
  const std::string secret = Write("secret.txt", "SECRET");
  TXmlDocument doc;
  // An external entity, an external document type and a nested entity expansion. With default
  // options each is refused for its DOCTYPE with errDtd, and the serialised result never holds the
  // file's text.
  const std::string attacks[] = {
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r a=\"&x;\">&x;</r>",
      "<!DOCTYPE r SYSTEM \"file://" + secret + "\"><r/>",
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><r v=\"&b;\"/>",
  };
  for (const std::string& text : attacks) {
    EXPECT_FALSE(doc.LoadXML(text)) << text;
    EXPECT_EQ(doc.ParseErrorCode(), TXmlDocument::errDtd) << text;
    EXPECT_EQ(doc.Xml().find("SECRET"), std::string::npos);
  }
  // XInclude is not processed either: the include stays an element.
  ASSERT_TRUE(doc.LoadXML("<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + secret +
                          "\" parse=\"text\"/></r>"));
  EXPECT_EQ(doc.Xml().find("SECRET"), std::string::npos);
}

// With an internal subset allowed, plain entities are read and every way
// out of the document or into an exponential or quadratic expansion is
// refused with a reason.
TEST_F(XmlFileTest, AllowedInternalSubsetTakesPlainEntitiesOnly) {
  TXmlLoadOptions subset;
  // Opting in lets an internal subset with plain entities through.
  subset.internalEntities = true;
  TXmlDocument doc;
  ASSERT_TRUE(
      doc.LoadXML("<!DOCTYPE SC[<!ENTITY stdd \"&amp;stdd;\">]><R a=\"x&stdd;\">y&stdd;</R>", subset));
  EXPECT_EQ(doc.DocumentElement().Attribute("a"), "x&stdd;");
  EXPECT_EQ(doc.DocumentElement().Text(), "y&stdd;");

  const std::string secret = Write("secret.txt", "SECRET");
  // One 1000-character entity referenced 2000 times would expand to 2,000,000 characters.
  const std::string quadratic = "<!DOCTYPE r [<!ENTITY a \"" + std::string(1000, 'a') + "\">]><r>" + [] {
    std::string refs;
    for (int i = 0; i < 2000; ++i) refs += "&a;";
    return refs;
  }() + "</r>";
  // Each document is paired with a word its reason must contain. The quadratic case's
  // 1000-character entity is refused only for its total, while a 2000-character one is refused for
  // its length, so that limit lies from 1000 up to below 2000.
  const std::pair<std::string, const char*> attacks[] = {
      {"<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r>&x;</r>", "External"},
      {"<!DOCTYPE r SYSTEM \"file://" + secret + "\"><r/>", "external document type"},
      {"<!DOCTYPE r PUBLIC \"-//x//y\" \"http://127.0.0.1:9/x.dtd\"><r/>", "external document type"},
      {"<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><r/>", "parameter"},
      {"<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><r "
       "v=\"&b;\"/>",
       "other entities"},
      {quadratic, "beyond the limit"},
      {"<!DOCTYPE r [<!ENTITY a \"" + std::string(2000, 'a') + "\">]><r/>", "too long"},
  };
  for (const auto& [text, why] : attacks) {
    EXPECT_FALSE(doc.LoadXML(text, subset)) << text.substr(0, 80);
    EXPECT_EQ(doc.ParseErrorCode(), TXmlDocument::errDtd) << text.substr(0, 80);
    EXPECT_NE(doc.ParseErrorReason().find(why), std::string::npos) << doc.ParseErrorReason();
  }
}

TEST(XmlDocumentTest, BuildsElementsAndAttributes) {
  TXmlDocument doc;
  // New leaves an empty document with no root element.
  doc.New();
  EXPECT_FALSE(doc.DocumentElement());
  TXmlNode root = doc.SetDocumentElement("Root");
  TXmlNode r1 = root.AppendElement("R1");
  r1.SetAttribute("ID", "a<&\"b");
  r1.SetAttribute("Name", "");
  // Setting ID again keeps its place before Name. The value is escaped as text, so &stdd;
  // serialises as &amp;stdd;.
  r1.SetAttribute("ID", "&stdd;");  // replaced in place, taken as text
  EXPECT_EQ(root.Xml(), "<Root><R1 ID=\"&amp;stdd;\" Name=\"\"/></Root>");
  EXPECT_EQ(root.ChildCount(), 1);
  // A name with a space, a name starting with a digit, and a node with no document behind it each
  // throw EXmlError.
  EXPECT_THROW(root.AppendElement("R 1"), EXmlError);
  EXPECT_THROW(r1.SetAttribute("1x", "v"), EXmlError);
  EXPECT_THROW(TXmlNode().AppendElement("R"), EXmlError);
  // A text given as UTF-8 is read as UTF-8 whatever its declaration says.
  TXmlLoadOptions utf8;
  // textIsUtf8 makes the loader ignore the declared GB2312, so the UTF-8 bytes arrive unchanged.
  utf8.textIsUtf8 = true;
  ASSERT_TRUE(doc.LoadXML("<?xml version=\"1.0\" encoding=\"GB2312\"?><r a=\"\xE5\x88\xB6\"/>", utf8));
  EXPECT_EQ(doc.DocumentElement().Attribute("a"), "\xE5\x88\xB6");
}

}  // namespace
}  // namespace qz
