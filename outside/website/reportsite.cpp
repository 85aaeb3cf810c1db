// reportsite: the web report site stand-in. Serves /Server/ReportView.aspx
// from the report folder on 127.0.0.1 (or the address given).
//   reportsite [--bind ADDRESS] [--port N] [--reports DIR] [--port-file FILE]
//              [--key-file FILE] [--max-per-peer N] [--config FILE] [--check-config]
// The settings file (--config, else /etc/qz/reportsite.conf when it exists)
// holds the same options as "key = value" lines; the command line wins.
// Port 0 (the default) takes a free port; the port is printed as
// "reportsite: listening on http://ADDRESS:PORT" and written to --port-file.
// A report is shown only to an address with a token of the job server,
// checked with the report key file it shares with the job server
// (--key-file, else QZ_REPORT_KEY_FILE, else the user's state folder).
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/net/reporttoken.h"
#include "platform/sys/configfile.h"
#include "platform/sys/ownplace.h"
#include "platform/sys/servicenotify.h"
#include "website/reportview.h"
#include "website/siteserver.h"

namespace {
qz::TSiteServer* server = nullptr;
void Stop(int) {
  if (server) server->Stop();
}
}  // namespace

int main(int argc, char** argv) {
  qz::TProgramArgs given =
      qz::ProgramArgs("reportsite", {{"bind"}, {"port"}, {"reports"}, {"port-file"}, {"key-file"}, {"max-per-peer"}},
                      std::vector<std::string>(argv + 1, argv + argc));
  if (!given.error.empty()) {
    std::cerr << "reportsite: " << given.error << "\n";
    return 2;
  }
  std::vector<char*> args = given.Argv(argv[0]);
  argc = int(args.size()) - 1;
  argv = args.data();
  qz::TSiteServerOptions options;
  std::string reports, portFile, keyFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--bind" && more) options.bind = argv[++i];
    else if (a == "--port" && more) {
      char* end = nullptr;
      const long p = std::strtol(argv[++i], &end, 10);
      if (!*argv[i] || *end || p < 0 || p > 65535) {
        std::cerr << "reportsite: " << given.Where("option " + a + " needs a number from 0 to 65535, not '" + argv[i] + "'")
                  << "\n";
        return 2;
      }
      options.port = int(p);
    }
    else if (a == "--reports" && more) reports = argv[++i];
    else if (a == "--port-file" && more) portFile = argv[++i];
    else if (a == "--key-file" && more) keyFile = argv[++i];
    else if (a == "--max-per-peer" && more) options.maxPerPeer = std::max(1, std::atoi(argv[++i]));
    else {
      std::cerr << "usage: reportsite [--bind ADDRESS] [--port N] [--reports DIR] [--port-file FILE]"
                   " [--key-file FILE] [--max-per-peer N] [--config FILE] [--check-config]\n";
      return 2;
    }
  }
  if (reports.empty()) {
    const char* env = std::getenv("QZ_REPORT_DIR");
    reports = env && *env ? env : qz::UserStatePath("qz_reports");
  }
  if (given.checkOnly) {
    std::cout << "reportsite: the settings of " << given.configFile << " are good" << std::endl;
    return 0;
  }
  // The layouts are looked for beside the reports, as KXVR24S keeps them.
  setenv("QZ_REPORT_DIR", reports.c_str(), 1);
  if (keyFile.empty()) keyFile = qz::ReportKeyFile();
  // Made when missing, so the job server and the site started in either
  // order share one key.
  qz::TReportKeyring keys(keyFile, true);
  std::string why;
  if (keys.Make("", "", 0, why).empty()) {
    std::cerr << "reportsite: " << why << "\n";
    return 1;
  }

  qz::TSiteServer svr(options, [&](const std::string& path, const qz::TSiteQuery& query) {
    return qz::AnswerSite(path, query, reports, [&](const std::string& token, const std::string& user,
                                                    const std::string& job) {
      return keys.Check(token, user, job, int64_t(std::time(nullptr)));
    });
  });
  server = &svr;
  if (const std::string failed = svr.Bind(); !failed.empty()) {
    std::cerr << "reportsite: cannot listen on " << options.bind << ":" << options.port << ": " << failed << "\n";
    return 1;
  }
  if (!portFile.empty()) {
    std::ofstream(portFile + ".part") << svr.Port() << "\n";
    std::rename((portFile + ".part").c_str(), portFile.c_str());
  }
  std::cout << "reportsite: listening on http://" << options.bind << ":" << svr.Port() << std::endl;
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  // Bound: connections wait in the backlog until the loop below takes them.
  qz::NotifyServiceManager("READY=1");
  svr.Run();
  return 0;
}
