// reportsite: the web report site stand-in. Serves /Server/ReportView.aspx
// from the report folder on 127.0.0.1 (or the address given).
//   reportsite [--bind ADDRESS] [--port N] [--reports DIR] [--port-file FILE]
//              [--key-file FILE] [--max-per-peer N] [--job-server HOST:PORT]
//              [--job-server-tls] [--job-server-ca FILE] [--secure-cookie]
//              [--log-file FILE] [--config FILE] [--check-config]
// The settings file (--config, else /etc/qz/reportsite.conf when it exists)
// holds the same options as "key = value" lines; the command line wins.
// Port 0 (the default) takes a free port; the port is printed as
// "reportsite: listening on http://ADDRESS:PORT" and written to --port-file.
// A report is shown only to an address with a token of the job server,
// checked with the report key file it shares with the job server
// (--key-file, else QZ_REPORT_KEY_FILE, else the user's state folder).
// With --job-server, /jobs is the job monitor: users log in with their
// job-server login and watch and manage their jobs. /health and /metrics
// answer a collector. Events are logged one a line to stderr (and
// --log-file).
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/reporttoken.h"
#include "platform/sys/configfile.h"
#include "platform/sys/eventlog.h"
#include "platform/sys/ownplace.h"
#include "platform/sys/servicenotify.h"
#include "website/jobmonitor.h"
#include "website/reportview.h"
#include "website/siteserver.h"

namespace {
qz::TSiteServer* server = nullptr;
void Stop(int) {
  if (server) server->Stop();
}

// What the command line and the settings file set.
struct TSiteSettings {
  qz::TSiteServerOptions options;
  std::string reports, portFile, keyFile, logFile;
  qz::TJobMonitorOptions monitor;
};

// The options into `site`; the exit status of a bad one.
std::optional<int> ReadOptions(qz::TProgramArgs& given, char* program, TSiteSettings& site) {
  std::vector<char*> args = given.Argv(program);
  const int argc = int(args.size()) - 1;
  char** argv = args.data();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--bind" && more)
      site.options.bind = argv[++i];
    else if (a == "--port" && more) {
      char* end = nullptr;
      const long p = std::strtol(argv[++i], &end, 10);
      if (!*argv[i] || *end || p < 0 || p > 65535) {
        std::cerr << "reportsite: "
                  << given.Where("option " + a + " needs a number from 0 to 65535, not '" + argv[i] + "'")
                  << "\n";
        return 2;
      }
      site.options.port = int(p);
    } else if (a == "--reports" && more)
      site.reports = argv[++i];
    else if (a == "--port-file" && more)
      site.portFile = argv[++i];
    else if (a == "--key-file" && more)
      site.keyFile = argv[++i];
    else if (a == "--max-per-peer" && more)
      site.options.maxPerPeer = std::max(1, std::atoi(argv[++i]));
    else if (a == "--job-server" && more) {
      site.monitor.jobServer = argv[++i];
      const size_t colon = site.monitor.jobServer.rfind(':');
      const int p = colon == std::string::npos ? 0 : std::atoi(site.monitor.jobServer.c_str() + colon + 1);
      if (colon == std::string::npos || colon == 0 || p <= 0 || p > 65535) {
        std::cerr << "reportsite: " << given.Where("option " + a + " needs HOST:PORT, not '" + argv[i] + "'")
                  << "\n";
        return 2;
      }
    } else if (a == "--job-server-tls")
      site.monitor.tls = true;
    else if (a == "--job-server-ca" && more) {
      site.monitor.tls = true;
      site.monitor.tlsCaFile = argv[++i];
    } else if (a == "--secure-cookie")
      site.monitor.secureCookie = true;
    else if (a == "--log-file" && more)
      site.logFile = argv[++i];
    else {
      std::cerr
          << "usage: reportsite [--bind ADDRESS] [--port N] [--reports DIR] [--port-file FILE]"
             " [--key-file FILE] [--max-per-peer N] [--job-server HOST:PORT] [--job-server-tls]"
             " [--job-server-ca FILE] [--secure-cookie] [--log-file FILE] [--config FILE] [--check-config]\n";
      return 2;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  qz::TProgramArgs given = qz::ProgramArgs("reportsite",
                                           {{"bind"},
                                            {"port"},
                                            {"reports"},
                                            {"port-file"},
                                            {"key-file"},
                                            {"max-per-peer"},
                                            {"job-server"},
                                            {"job-server-tls", true},
                                            {"job-server-ca"},
                                            {"secure-cookie", true},
                                            {"log-file"}},
                                           std::vector<std::string>(argv + 1, argv + argc));
  if (!given.error.empty()) {
    std::cerr << "reportsite: " << given.error << "\n";
    return 2;
  }
  TSiteSettings site;
  if (std::optional<int> failed = ReadOptions(given, argv[0], site)) return *failed;
  qz::TSiteServerOptions& options = site.options;
  std::string &reports = site.reports, &portFile = site.portFile, &keyFile = site.keyFile;
  qz::TJobMonitorOptions& monitorOptions = site.monitor;
  const std::string& logFile = site.logFile;
  if (reports.empty()) {
    const char* env = std::getenv("QZ_REPORT_DIR");
    reports = env && *env ? env : qz::UserStatePath("qz_reports");
  }
  qz::TEventLog& log = qz::TEventLog::Process();
  log.SetProgram("reportsite");
  if (given.checkOnly) {
    std::cout << "reportsite: the settings of " << given.configFile << " are good" << std::endl;
    return 0;
  }
  if (!logFile.empty()) {
    if (const std::string why = log.SetFile(logFile); !why.empty()) {
      std::cerr << "reportsite: " << why << "\n";
      return 1;
    }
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

  monitorOptions.reportDir = reports;
  qz::TJobMonitor monitor(monitorOptions);
  // Ready while the report folder can be read.
  options.health = [&reports]() -> std::pair<int, std::string> {
    if (access(reports.c_str(), R_OK | X_OK) != 0)
      return {503, "the report folder cannot be read: " + reports + "\n"};
    return {200, "ready\n"};
  };
  qz::TSiteServer svr(options, [&](const qz::TSiteRequest& request) {
    return qz::AnswerReportSite(
        request, reports,
        [&](const std::string& token, const std::string& user, const std::string& job) {
          return keys.Check(token, user, job, int64_t(std::time(nullptr)));
        },
        &monitor);
  });
  monitor.Watch(svr.Metrics());
  server = &svr;
  if (const std::string failed = svr.Bind(); !failed.empty()) {
    log.Error("listen-failed",
              {{"address", options.bind}, {"port", std::to_string(options.port)}, {"reason", failed}});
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
  log.Info("started", {{"address", options.bind},
                       {"port", std::to_string(svr.Port())},
                       {"reports", reports},
                       {"job-server", monitorOptions.jobServer.empty() ? "none" : monitorOptions.jobServer}});
  qz::NotifyServiceManager("READY=1");
  svr.Run();
  log.Info("stopped");
  return 0;
}
