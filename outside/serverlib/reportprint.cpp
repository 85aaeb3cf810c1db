#include "serverlib/reportprint.h"

#include <cups/cups.h>

#include "serverlib/reportrequest.h"

namespace qz {

namespace {

constexpr int kConnectMs = 5000;

// A run in a service has nobody to ask for a password: never prompt.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
  return nullptr;
}

}  // namespace

std::string PrintReportFile(const std::string& fileName, const std::string& title) {
  cupsSetPasswordCB2(NoPassword, nullptr);
  cupsSetServer(nullptr);  // the configured server as it is now (CUPS_SERVER, client.conf)
  int cancel = 0;
  const char* server = cupsServer();
  http_t* http =
      httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMs, &cancel);
  if (!http)
    throw EReportError(std::string("KXVR24S: the report was not printed: the print service (") + server +
                       ") cannot be reached, so no default printer is configured");
  httpSetTimeout(http, kConnectMs / 1000.0, nullptr, nullptr);
  cups_dest_t* dest = cupsGetNamedDest(http, nullptr, nullptr);
  if (!dest) {
    httpClose(http);
    throw EReportError("KXVR24S: the report was not printed: no default printer is configured");
  }
  std::string printer = dest->name;
  const int job =
      cupsPrintFile2(http, dest->name, fileName.c_str(), title.c_str(), dest->num_options, dest->options);
  cupsFreeDests(1, dest);
  const std::string why = job == 0 ? cupsLastErrorString() : std::string();
  httpClose(http);
  if (job == 0) throw EReportError("KXVR24S: the report was not printed on " + printer + ": " + why);
  return printer;
}

}  // namespace qz
