// XML helpers (header normalisation, node and attribute helpers, untrusted
// texts) and the web-service call through the built Wirelink.so against the
// portal stand-in and against services that are down, slow or fail.
#include "services/libxml.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/sys/system.h"
#include "platform/ui/inputdriver.h"
#include "portal/portalserver.h"
#include "services/services_fixture.h"

namespace qz {
namespace {

using test::Show;

const std::string kDecl = kStdXmlDeclaration;
const std::string kDocType = kStdXmlDocType;

// NormalizeXmlHeader looks at the head of the text and adds only what is missing. A declaration
// without an encoding gets encoding="GB2312" added. A declaration or doctype that is present is
// kept as written, in any letter case. An empty text gets both kDecl and kDocType.
TEST(LibXmlTest, NormalizeXmlHeaderAddsWhatTheHeadLacks) {
  // The 100 leading spaces push the doctype past the first 100 characters, so it is not seen and a
  // doctype is added in front of it.
  const std::string lateDocType = std::string(100, ' ') + "<!DOCTYPE R><R/>";
  const struct {
    std::string text, expected;
  } cases[] = {
      {"<Root/>", kDecl + kDocType + "<Root/>"},
      {"<?xml version=\"1.0\"?><R/>", "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + kDocType + "<R/>"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE R><R/>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE R><R/>"},
      {"<?XML VERSION=\"1.0\" ENCODING=\"UTF-8\"?><!DocType R><R/>",
       "<?XML VERSION=\"1.0\" ENCODING=\"UTF-8\"?><!DocType R><R/>"},
      {"<!DOCTYPE R><R/>", kDecl + "<!DOCTYPE R><R/>"},
      // Only the first 100 characters are looked at.
      {lateDocType, kDecl + kDocType + lateDocType},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + lateDocType,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kDocType + lateDocType},
      {"", kDecl + kDocType},
  };
  // Streaming c.text names the failing case in the message.
  for (const auto& c : cases) EXPECT_EQ(NormalizeXmlHeader(c.text), c.expected) << c.text;
}

TEST(LibXmlTest, NodesAttributesAndTheStddEntity) {
  // The process code page is set before loading; under it the non-ASCII attribute values below
  // read back exactly as written.
  SetProcessCodePage(936);
  TXmlDocumentPtr doc = LoadXmlNormalized("<Root a=\"x&stdd;\"><R1 ID=\"U1\" Name=\"张伟\"/></Root>");
  TXmlNode root = doc->DocumentElement();
  ASSERT_TRUE(root) << doc->ParseErrorReason();
  // The &stdd; reference is not expanded: the attribute reads back with the reference text intact.
  EXPECT_EQ(GetXmlAttr(root, "a"), "x&stdd;");
  // R1 already exists, so SelectOrAddNode returns it even with the add flag set; the child count
  // of 1 confirms that nothing was added.
  TXmlNode r1 = SelectOrAddNode(root, "R1", true);
  EXPECT_EQ(GetXmlAttr(r1, "Name"), "张伟");
  EXPECT_EQ(GetXmlAttr(r1, "Mob"), "") << "a missing attribute";
  EXPECT_EQ(root.ChildCount(), 1) << "an existing element is returned, nothing added";
  // With the add flag false, a missing R2 gives an empty node that tests false, and the tree is
  // unchanged.
  EXPECT_FALSE(SelectOrAddNode(root, "R2", false));
  TXmlNode r2 = SelectOrAddNode(root, "R2", true);
  SetXmlAttr(r2, "Name", "李霞");
  EXPECT_EQ(root.ChildCount(), 2);
  EXPECT_EQ(GetNodeXml(r2), "<R2 Name=\"李霞\"/>");
  // GetAttrNodeText gives the value only for an attribute node; an element or an empty node gives
  // "".
  EXPECT_EQ(GetAttrNodeText(r1.SelectSingleNode("@ID")), "U1");
  EXPECT_EQ(GetAttrNodeText(r1), "") << "an element is no attribute node";
  EXPECT_EQ(GetAttrNodeText(TXmlNode()), "");
  // "R 3" is no valid element name, so adding it throws instead of returning a node.
  EXPECT_THROW(SelectOrAddNode(root, "R 3", true), EXmlError);

  // A text that does not parse gives a document without a document element.
  for (const char* bad : {"", "N", "<Root>", "not xml at all"}) {
    // Even for these texts a document object comes back, so callers test DocumentElement rather
    // than the pointer.
    TXmlDocumentPtr d = LoadXmlText(bad);
    ASSERT_TRUE(d) << bad;
    EXPECT_FALSE(d->DocumentElement()) << bad;
  }
  // A new document counts as loaded yet has no root element.
  EXPECT_TRUE(NewXmlDocument()->Loaded());
  EXPECT_FALSE(NewXmlDocument()->DocumentElement());
}

// Each text carries a DTD part: an external file entity, an external DTD on the loopback, or
// nested entities. In the nested case a is 10 characters, b 100 and c 1000, so the body would
// expand to 4000. Every one is refused with errDtd and no document element, so nothing is fetched
// or expanded.
TEST(LibXmlTest, UntrustedTextsReadNothingOutsideAndExpandNoBomb) {
  const std::string secret = "/etc/hostname";
  const std::string texts[] = {
      "<!DOCTYPE R [<!ENTITY x SYSTEM \"file://" + secret + "\">]><R a=\"&x;\">&x;</R>",
      "<!DOCTYPE R SYSTEM \"http://127.0.0.1:9/r.dtd\"><R/>",
      "<!DOCTYPE R [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><R>&c;&c;&c;&c;</R>",
  };
  for (const std::string& t : texts) {
    TXmlDocumentPtr doc = LoadXmlNormalized(t);
    EXPECT_FALSE(doc->DocumentElement()) << t;
    EXPECT_EQ(doc->ParseErrorCode(), TXmlDocument::errDtd) << t;
  }
}

// The built library against an HTTP service on the loopback.
class WebServiceTest : public test::ServicesTest {
 protected:
  // Points the calls at the built library. An empty debug-pause argument means no pause box here,
  // unlike the missing-library test, which sets "t".
  void SetUp() override {
    ServicesTest::SetUp();
    SetWirelinkLibrary(QZ_WIRELINK_MODULE);
    const std::string none;
    SetDebugPauseArgument(&none);
  }
  // Undoes each setting, including the timeout variable set by the slow-service test, so later
  // tests start from the defaults.
  void TearDown() override {
    SetWirelinkLibrary("");
    SetDebugPauseArgument(nullptr);
    unsetenv("WIRELINK_TIMEOUT");
    ServicesTest::TearDown();
  }
  // Lists the fixture's tmp folder; the tests use it to see whether a reply file was left behind.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "tmp"))
      names.push_back(e.path().filename());
    return names;
  }
};

TEST_F(WebServiceTest, PortalAnswerComesBackLineByLineAndTheReplyFileGoes) {
  portal::TPortalServer portal(QZ_SAMPLE_DB_FILE);
  // Start returns the listening port, and a value of 0 or less on failure, with ErrorText giving
  // the reason.
  const int port = portal.Start();
  ASSERT_GT(port, 0) << portal.ErrorText();
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/PortalWS";
  const std::string request =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Request><Access><Authentication user=\"ADMIN\" "
      "password=\"\"/>"
      "<Organization name=\"QZ01\"/></Access><RequestContent/></Request>";
  const std::string reply = InvokeWebService(address, "PORTAL.getAllUser", request);
  // The reply ends in CRLF, consistent with the answer being put back together line by line.
  EXPECT_EQ(reply.substr(reply.size() - 2), "\r\n");
  EXPECT_NE(reply.find("<Field name=\"Name\" value=\"赵敏\"/>"), std::string::npos) << Show(reply);
  EXPECT_TRUE(TempFiles().empty()) << "the reply file is deleted";

  // The reply's status, read as the recipients dialog reads it.
  TXmlDocumentPtr doc = LoadXmlNormalized(reply);
  // An authenticated request gets status 0; the bare "<Request/>" below lacks the Access part and
  // gets 3.
  EXPECT_EQ(GetXmlAttr(doc->SelectSingleNode("//Status[@code]"), "code"), "0");

  const std::string refused = InvokeWebService(address, "PORTAL.getAllUser", "<Request/>");
  EXPECT_EQ(GetXmlAttr(LoadXmlNormalized(refused)->SelectSingleNode("//Status[@code]"), "code"), "3");
}

TEST_F(WebServiceTest, DownSlowAndFailingServicesRaiseAndKeepTheReplyFile) {
  // Down: nothing listens on a port just released.
  int freePort = 0;
  {
    // Binding to port 0 lets the kernel pick a free loopback port; getsockname reads it back, and
    // closing the socket leaves nothing listening there.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    freePort = ntohs(a.sin_port);
    close(fd);
  }
  EXPECT_THROW(InvokeWebService("http://127.0.0.1:" + std::to_string(freePort) + "/", "M", "<R/>"),
               EWebServiceError);

  httplib::Server server;
  // With one request per connection, the /fail call cannot reuse the connection of the timed-out
  // /slow call.
  server.set_keep_alive_max_count(1);
  std::atomic<bool> release{false};
  // The handler spins until release is set, so the call with the short timeout must give up first.
  // Release is set before stop so the handler thread can finish.
  server.Post("/slow", [&](const httplib::Request&, httplib::Response& res) {
    while (!release) std::this_thread::yield();
    res.set_content("late", "text/plain");
  });
  server.Post("/fail", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  const int port = server.bind_to_any_port("127.0.0.1");
  // listen_after_bind runs the accept loop on its own thread, so this thread is free to make the
  // calls.
  std::thread loop([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  // A timeout of 1 makes the slow call fail instead of waiting for the handler.
  setenv("WIRELINK_TIMEOUT", "1", 1);
  try {
    InvokeWebService(base + "/slow", "M", "<R/>");
    ADD_FAILURE() << "a slow service times out";
  } catch (const EWebServiceError& e) {
    // The error message names the address that timed out.
    EXPECT_NE(std::string(e.what()).find("/slow"), std::string::npos) << e.what();
  }
  release = true;
  try {
    InvokeWebService(base + "/fail", "M", "<R/>");
    ADD_FAILURE() << "HTTP 500 is a failure";
  } catch (const EWebServiceError& e) {
    EXPECT_NE(std::string(e.what()).find("HTTP 500"), std::string::npos) << e.what();
  }
  // Only HTTP and HTTPS: a file address is refused, nothing is read.
  EXPECT_THROW(InvokeWebService("file:///etc/hostname", "M", "<R/>"), EWebServiceError);
  // stop ends listen_after_bind, and only then can the loop thread be joined.
  server.stop();
  loop.join();
  EXPECT_FALSE(TempFiles().empty()) << "a failed call leaves its reply file";
}

TEST_F(WebServiceTest, MissingLibraryGivesEmptyReplyAfterTheDebugPause) {
  // A library path that does not exist makes the call return "" instead of throwing, once the
  // pause box has been answered.
  SetWirelinkLibrary(dir_ + "none.so");
  const std::string t = "t";
  // A non-empty pause argument turns on the debug box.
  SetDebugPauseArgument(&t);
  TRecordingDriver driver;
  TDriverScope scope(&driver);
  EXPECT_EQ(InvokeWebService("http://127.0.0.1:9/", "M", "<R/>"), "");
  ASSERT_EQ(driver.Boxes().size(), 1u);
  // The box text is compared byte for byte as it is shown to the user.
  EXPECT_EQ(driver.Boxes()[0].Text, "跟踪测试中断!可在此时设置Dll之Modules。点\"OK\"继续。");
  EXPECT_TRUE(TempFiles().empty());
}

}  // namespace
}  // namespace qz
