// portald: the portal web-service stand-in.
//   portald [--db FILE] [--port N] [--encoding UTF-8|GB2312|Big5]
//           [--log-file FILE] [--config FILE] [--check-config]
//   (default port 8090, 127.0.0.1 only; replies in UTF-8 unless told)
// The settings file (--config, else /etc/qz/portald.conf when it exists)
// holds the same options as "key = value" lines; the command line wins.
// Each request is logged as one event line to stderr (and --log-file).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sys/configfile.h"
#include "platform/sys/eventlog.h"
#include "platform/sys/servicenotify.h"
#include "portal/portalserver.h"

#ifndef QZ_PORTAL_SAMPLE_DB
// The database used when neither --db nor the settings name one; a build can define another.
#define QZ_PORTAL_SAMPLE_DB "erp.db"
#endif

int main(int argc, char** argv) {
  // ProgramArgs merges the settings file with the command line for these four options and reports
  // bad input as an error text. The loop below then parses the merged list as if it were the
  // command line.
  qz::TProgramArgs given = qz::ProgramArgs("portald", {{"db"}, {"port"}, {"encoding"}, {"log-file"}},
                                           std::vector<std::string>(argv + 1, argv + argc));
  if (!given.error.empty()) {
    std::fprintf(stderr, "portald: %s\n", given.error.c_str());
    return 2;
  }
  // args owns the rebuilt list for the rest of main, and argv points into it. The count leaves out
  // its last entry.
  std::vector<char*> args = given.Argv(argv[0]);
  argc = int(args.size()) - 1;
  argv = args.data();
  std::string db = QZ_PORTAL_SAMPLE_DB;
  int port = 8090;
  std::string encoding = "UTF-8", logFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--db" && i + 1 < argc) {
      db = argv[++i];
    } else if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long p = std::strtol(argv[++i], &end, 10);
      // end must reach the end of the text, so "80x" fails here. Port 0 passes and lets Start pick
      // any free port.
      if (*end || p < 0 || p > 65535) {
        std::fprintf(stderr, "portald: %s\n",
                     given.Where(std::string("option --port needs a port, not ") + argv[i]).c_str());
        return 2;
      }
      port = int(p);
    } else if (a == "--encoding" && i + 1 < argc) {
      encoding = argv[++i];
    } else if (a == "--log-file" && i + 1 < argc) {
      logFile = argv[++i];
    } else {
      std::fprintf(
          stderr, "usage: portald [--db FILE] [--port N] [--encoding UTF-8|GB2312|Big5] [--log-file FILE]\n");
      return 2;
    }
  }
  // --check-config stops once the settings are read and parsed, before the log file or any port is
  // touched.
  if (given.checkOnly) {
    std::printf("portald: the settings of %s are good\n", given.configFile.c_str());
    return 0;
  }
  qz::TEventLog& log = qz::TEventLog::Process();
  log.SetProgram("portald");
  if (!logFile.empty()) {
    if (const std::string why = log.SetFile(logFile); !why.empty()) {
      std::fprintf(stderr, "portald: %s\n", why.c_str());
      return 1;
    }
  }
  // The signals are blocked before the server starts its thread, so that thread inherits the mask
  // and SIGINT or SIGTERM reach only sigwait below instead of ending the process.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  qz::portal::TPortalServer server(db);
  server.SetEventLog(true);
  if (!server.SetReplyEncoding(encoding)) {
    std::fprintf(stderr, "portald: not an encoding of the portal: %s\n", encoding.c_str());
    return 2;
  }
  // The bound port differs from port only when 0 asked for any free one.
  const int bound = server.Start(port);
  if (bound < 0) {
    log.Error("listen-failed", {{"port", std::to_string(port)}, {"reason", server.ErrorText()}});
    return 1;
  }
  std::printf("portald: serving the portal users of %s on http://127.0.0.1:%d/PortalWS\n", db.c_str(), bound);
  std::fflush(stdout);
  log.Info("started", {{"port", std::to_string(bound)}, {"db", db}, {"encoding", encoding}});
  // The service manager is told ready only after the socket is bound and the address printed.
  qz::NotifyServiceManager("READY=1");
  int sig = 0;
  // The main thread sleeps here until a blocked signal arrives, then stops the server and waits
  // for its thread before exiting.
  sigwait(&set, &sig);
  qz::NotifyServiceManager("STOPPING=1");
  server.Stop();
  log.Info("stopped");
  return 0;
}
