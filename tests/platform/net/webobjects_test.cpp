// The web objects of the class factory: percent-encoding, the HTTP request's
// refusals and its answer from a server on loopback, and the browser command.
#include "platform/net/webobjects.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/closed_port.h"

namespace qz::test {
namespace {

// Letters, digits and - _ . ~ stay; every other byte becomes % and two uppercase hex digits, e.g.
// '&' (0x26) gives %26 and '%' gives %25. A multibyte character is encoded byte by byte, and an
// empty input stays empty.
TEST(WebObjects, PercentEncodingKeepsOnlyUnreservedCharacters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"ADMIN", "ADMIN"},
               {"a-b_c.d~e", "a-b_c.d~e"},
               {"A&B", "A%26B"},
               {"x#y", "x%23y"},
               {"50%", "50%25"},
               {"two words", "two%20words"},
               {"a=b?c/d+e", "a%3Db%3Fc%2Fd%2Be"},
               {"\xE5\xBA\x93", "%E5%BA%93"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

TEST(WebObjects, TheRequestAnswersOnlyWebAddressesAndFailsFastOnAClosedPort) {
  const Variant request = CreateOleObject("MSXML2.XMLHTTP");
  // open accepts these, but send refuses them: a file address, a relative path and an ftp address.
  for (const char* address : {"file:///etc/passwd", "/Server/ReportView.aspx", "ftp://127.0.0.1/"}) {
    CallMethod(request, "open", {Variant("Get"), Variant(address), Variant(false)});
    EXPECT_THROW(CallMethod(request, "send"), EOleError) << address;
  }
  // The third argument true asks for an asynchronous request, and open itself refuses it.
  EXPECT_THROW(CallMethod(request, "open", {Variant("Get"), Variant("http://127.0.0.1/"), Variant(true)}),
               EOleError)
      << "asynchronous requests are not offered";
  CallMethod(
      request, "open",
      {Variant("Get"), Variant("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"), Variant(false)});
  try {
    CallMethod(request, "send");
    ADD_FAILURE() << "a closed port answered";
  } catch (const EOleError& e) {
    // The error of a refused connection must name the host it tried.
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
  }
}

TEST(WebObjects, TheBrowserCommandIsConfiguredOrXdgOpen) {
  // Without QZ_BROWSER the command is xdg-open and the address. With it, the value is split into
  // words, quotes keep "a b" as one word, and the address is appended.
  unsetenv("QZ_BROWSER");
  EXPECT_EQ(TWebBrowser::BrowserCommand("http://h/x"), (std::vector<std::string>{"xdg-open", "http://h/x"}));
  setenv("QZ_BROWSER", "chromium --app \"a b\"", 1);
  EXPECT_EQ(TWebBrowser::BrowserCommand("http://h/x"),
            (std::vector<std::string>{"chromium", "--app", "a b", "http://h/x"}));
  unsetenv("QZ_BROWSER");
  const Variant browser = CreateOleObject("InternetExplorer.Application");
  // Set as "width" and read as "Width", so property names match without regard to case.
  SetProperty(browser, "width", Variant(1024));
  EXPECT_EQ(GetProperty(browser, "Width").AsInt(), 1024);
  // Navigate refuses a file address.
  EXPECT_THROW(CallMethod(browser, "Navigate", {Variant("file:///etc/passwd")}), EOleError);
}

}  // namespace
}  // namespace qz::test
