#include "platform/net/webobjects.h"

#include <cstdlib>
#include <cstring>

#include "platform/net/curlapi.h"
#include "platform/sys/system.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {

// libcurl's write callback appends each chunk to the string given as WRITEDATA. Returning the full
// size tells libcurl the chunk was taken; anything less aborts the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// An integer-like property kept as it was set.
void KeepInt(TAutoObject& o, const char* name, int& field) {
  // The lambdas hold field by reference, so the field must live as long as the object: here it is
  // always a member of that object.
  o.AddProperty(
      name, [&field] { return Variant(field); }, [&field](const Variant& v) { field = v.AsInt(); });
}
void KeepBool(TAutoObject& o, const char* name, bool& field) {
  o.AddProperty(
      name, [&field] { return Variant(field); }, [&field](const Variant& v) { field = v.AsBool(); });
}

// Both classes are registered while this file's statics initialize, before any script asks for
// them.
const bool registered = (RegisterWebClasses(), true);

}  // namespace

// Each byte is tested unsigned, so UTF-8 escapes byte by byte: "a b&é" becomes "a%20b%26%C3%A9".
std::string UrlEncode(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool IsWebAddress(const std::string& address) {
  const std::string a = LowerAscii(address.substr(0, 8));
  return a.compare(0, 7, "http://") == 0 || a.compare(0, 8, "https://") == 0;
}

// ---- the HTTP request ------------------------------------------------------------

THttpRequest::THttpRequest() : TAutoObject("MSXML2.XMLHTTP") {
  (void)registered;
  AddMethod("open", [this](std::vector<DispArg>& args) {
    // Takes 2 to 5 arguments, and a true third argument (async) is refused. The method is lowered,
    // so "GET" passes.
    if (args.size() < 2 || args.size() > 5) throw EOleError("Invalid number of parameters");
    if (args.size() >= 3 && args[2].Get().AsBool())
      throw EOleError("MSXML2.XMLHTTP: only synchronous requests are supported");
    method_ = LowerAscii(args[0].Get().AsString());
    address_ = args[1].Get().AsString();
    if (method_ != "get" && method_ != "head")
      throw EOleError("MSXML2.XMLHTTP: method " + method_ + " not supported");
    opened_ = true;
    // Clears the results of any earlier send, so a failing send leaves them empty.
    status_ = 0;
    statusText_.clear();
    response_.clear();
    return Variant();
  });
  AddMethod("send", [this](std::vector<DispArg>& args) {
    if (args.size() > 1) throw EOleError("Invalid number of parameters");
    Send();
    return Variant();
  });
  AddProperty("status", [this] { return Variant(status_); });
  AddProperty("statusText", [this] { return Variant(statusText_); });
  AddProperty("responseText", [this] { return Variant(response_); });
  KeepInt(*this, "timeout", TimeoutMs);
}

void THttpRequest::Send() {
  // Each call creates and frees its own curl handle.
  if (!opened_) throw EOleError("MSXML2.XMLHTTP: send before open");
  // Only a web address: a file:// or other scheme would read what it names.
  if (!IsWebAddress(address_)) throw EOleError("MSXML2.XMLHTTP: not an http or https address: " + address_);
  const TCurlApi* api = nullptr;
  try {
    api = &Curl();
  } catch (const std::exception& e) {
    throw EOleError(std::string("MSXML2.XMLHTTP: ") + e.what());
  }
  CURL* curl = api->easyInit();
  if (!curl) throw EOleError("MSXML2.XMLHTTP: no HTTP session");
  char error[CURL_ERROR_SIZE] = "";
  std::string body, header;
  api->easySetopt(curl, CURLOPT_URL, address_.c_str());
  // Redirects are limited to http and https too, at most 5, so a redirect cannot reach another
  // scheme.
  api->easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  api->easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api->easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  api->easySetopt(curl, CURLOPT_MAXREDIRS, 5L);
  api->easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A timeout of 0 or less falls back to 10000 ms, and it bounds both the connect and the whole
  // transfer.
  api->easySetopt(curl, CURLOPT_TIMEOUT_MS, long(TimeoutMs > 0 ? TimeoutMs : 10000));
  api->easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(TimeoutMs > 0 ? TimeoutMs : 10000));
  api->easySetopt(curl, CURLOPT_ERRORBUFFER, error);
  api->easySetopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  api->easySetopt(curl, CURLOPT_WRITEDATA, &body);
  if (method_ == "head") api->easySetopt(curl, CURLOPT_NOBODY, 1L);
  const CURLcode rc = api->easyPerform(curl);
  long status = 0;
  // The status is read before cleanup frees the handle.
  api->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  api->easyCleanup(curl);
  if (rc != CURLE_OK)
    throw EOleError("MSXML2.XMLHTTP: " + address_ + ": " + (*error ? error : api->easyStrerror(rc)));
  status_ = int(status);
  // Any 2xx is "OK"; any other code is its number, so 404 gives "404".
  statusText_ = status >= 200 && status < 300 ? "OK" : std::to_string(status);
  response_ = std::move(body);
}

// ---- the browser window ------------------------------------------------------------

TWebBrowser::TWebBrowser() : TAutoObject("InternetExplorer.Application") {
  KeepBool(*this, "Visible", visible_);
  KeepInt(*this, "Left", left_);
  KeepInt(*this, "Top", top_);
  KeepInt(*this, "Width", width_);
  KeepInt(*this, "Height", height_);
  KeepBool(*this, "MenuBar", menuBar_);
  KeepBool(*this, "AddressBar", addressBar_);
  KeepBool(*this, "ToolBar", toolBar_);
  // Takes 1 to 5 arguments, but only the address in the first is used.
  AddMethod("Navigate", [](std::vector<DispArg>& args) {
    if (args.empty() || args.size() > 5) throw EOleError("Invalid number of parameters");
    const std::string address = args[0].Get().AsString();
    if (!IsWebAddress(address))
      throw EOleError("InternetExplorer.Application: not a web address: " + address);
    const std::vector<std::string> command = BrowserCommand(address);
    // A nonzero result is an errno code, which is turned into its text.
    if (const int e = SpawnDetached(command))
      throw EOleError("InternetExplorer.Application: " + command[0] +
                      " cannot be started: " + std::strerror(e));
    return Variant();
  });
}

std::vector<std::string> TWebBrowser::BrowserCommand(const std::string& address) {
  const char* configured = std::getenv("QZ_BROWSER");
  std::vector<std::string> command;
  if (configured && *configured) command = SplitCommandLine(configured);
  if (command.empty()) command.push_back("xdg-open");
  command.push_back(address);
  return command;
}

void RegisterWebClasses() {
  // Each call replaces whatever factory is registered under these names.
  RegisterClassFactory("MSXML2.XMLHTTP", [] { return std::make_shared<THttpRequest>(); });
  RegisterClassFactory("InternetExplorer.Application", [] { return std::make_shared<TWebBrowser>(); });
}

}  // namespace qz
