// The web objects the report form drives through the class factory: the
// HTTP request object of the reachability check ("MSXML2.XMLHTTP", over
// libcurl) and the browser window object ("InternetExplorer.Application",
// the system's browser started without a shell), with the percent-encoding
// of the values put into an address.
#pragma once
#include <string>
#include <vector>

#include "platform/com/dispatch.h"

namespace qz {

// RFC 3986: letters, digits and "-._~" stay, every other byte becomes %XX
// (upper-case hex), so a value can never add a key, a fragment or a path.
std::string UrlEncode(const std::string& value);

// "MSXML2.XMLHTTP": open(method, address, async) then send(); synchronous
// only. send raises EOleError when no answer came (refused, unknown host,
// timed out, an address that is not http or https); an answer of any
// status is an answer. Afterwards status, statusText and responseText.
// timeout (milliseconds, default 10000) bounds the whole exchange, so an
// unreachable site answers in seconds.
class THttpRequest : public TAutoObject {
 public:
  THttpRequest();
  int TimeoutMs = 10000;

 private:
  void Send();
  std::string method_, address_;
  bool opened_ = false;
  int status_ = 0;
  std::string statusText_, response_;
};

// "InternetExplorer.Application": Visible, Left, Top, Width, Height,
// MenuBar, AddressBar, ToolBar are kept; Navigate(address) opens the address
// in the system's browser: the command in QZ_BROWSER (split on blanks,
// double quotes group; the address is appended as its own argument) or
// else xdg-open, started detached and never through a shell. Only http and
// https addresses are opened. A browser that cannot be started raises
// EOleError (the caller falls back to the shell's "open").
class TWebBrowser : public TAutoObject {
 public:
  TWebBrowser();
  // The command line Navigate would run for an address.
  static std::vector<std::string> BrowserCommand(const std::string& address);

 private:
  bool visible_ = false;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool menuBar_ = true, addressBar_ = true, toolBar_ = true;
};

// An http:// or https:// address (the scheme in either letter case).
bool IsWebAddress(const std::string& address);

// Puts the two ProgIDs in the in-process class factory (done when the
// runtime loads; tests that replace one call it to restore them).
void RegisterWebClasses();

}  // namespace qz
