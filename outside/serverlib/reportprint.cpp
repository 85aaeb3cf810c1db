#include "serverlib/reportprint.h"

#include <cups/cups.h>

#include <stdexcept>

#include "platform/net/systemlibrary.h"
#include "serverlib/reportrequest.h"

namespace qz {

namespace {

constexpr int kConnectMs = 5000;
constexpr char kLibCups[] = "libcups.so.2";

// The print service's calls, bound when a report is first printed: a run
// that only writes files never loads the print library and the many
// libraries it needs.
struct TCupsApi {
  decltype(&::cupsSetPasswordCB2) setPasswordCB2 = nullptr;
  decltype(&::cupsSetServer) setServer = nullptr;
  decltype(&::cupsServer) server = nullptr;
  decltype(&::ippPort) ippPort = nullptr;
  decltype(&::cupsEncryption) encryption = nullptr;
  decltype(&::httpConnect2) connect = nullptr;
  decltype(&::httpSetTimeout) setTimeout = nullptr;
  decltype(&::httpClose) close = nullptr;
  decltype(&::cupsGetNamedDest) getNamedDest = nullptr;
  decltype(&::cupsPrintFile2) printFile = nullptr;
  decltype(&::cupsFreeDests) freeDests = nullptr;
  decltype(&::cupsLastErrorString) lastErrorString = nullptr;
  TCupsApi() {
    void* lib = OpenSystemLibrary(kLibCups);
    auto bind = [lib](auto& f, const char* name) { BindSystemCall(lib, kLibCups, f, name); };
    bind(setPasswordCB2, "cupsSetPasswordCB2");
    bind(setServer, "cupsSetServer");
    bind(server, "cupsServer");
    bind(ippPort, "ippPort");
    bind(encryption, "cupsEncryption");
    bind(connect, "httpConnect2");
    bind(setTimeout, "httpSetTimeout");
    bind(close, "httpClose");
    bind(getNamedDest, "cupsGetNamedDest");
    bind(printFile, "cupsPrintFile2");
    bind(freeDests, "cupsFreeDests");
    bind(lastErrorString, "cupsLastErrorString");
  }
};

const TCupsApi& Cups() {
  // A failed opening throws out of the initialiser, so the next print tries again.
  static const TCupsApi api;
  return api;
}

// A run in a service has nobody to ask for a password: never prompt.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
  return nullptr;
}

}  // namespace

std::string PrintReportFile(const std::string& fileName, const std::string& title) {
  const TCupsApi* cups = nullptr;
  try {
    cups = &Cups();
  } catch (const std::runtime_error& e) {
    throw EReportError(std::string("KXVR24S: the report was not printed: ") + e.what());
  }
  cups->setPasswordCB2(NoPassword, nullptr);
  cups->setServer(nullptr);  // the configured server as it is now (CUPS_SERVER, client.conf)
  int cancel = 0;
  const char* server = cups->server();
  http_t* http =
      cups->connect(server, cups->ippPort(), nullptr, AF_UNSPEC, cups->encryption(), 1, kConnectMs, &cancel);
  if (!http)
    throw EReportError(std::string("KXVR24S: the report was not printed: the print service (") + server +
                       ") cannot be reached, so no default printer is configured");
  cups->setTimeout(http, kConnectMs / 1000.0, nullptr, nullptr);
  cups_dest_t* dest = cups->getNamedDest(http, nullptr, nullptr);
  if (!dest) {
    cups->close(http);
    throw EReportError("KXVR24S: the report was not printed: no default printer is configured");
  }
  std::string printer = dest->name;
  const int job =
      cups->printFile(http, dest->name, fileName.c_str(), title.c_str(), dest->num_options, dest->options);
  cups->freeDests(1, dest);
  const std::string why = job == 0 ? cups->lastErrorString() : std::string();
  cups->close(http);
  if (job == 0) throw EReportError("KXVR24S: the report was not printed on " + printer + ": " + why);
  return printer;
}

}  // namespace qz
