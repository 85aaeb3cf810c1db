#include "jobserver/jobserverdaemon.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>

#include "jobserver/dmprinttally.h"
#include "platform/sys/system.h"

namespace qz {

std::string JobServerUsage() {
  return "Usage: jobserverd [OPTION]...\n"
         "Serves the job server object \"PrintTallyS.dmPrintTally\" over the socket protocol.\n"
         "\n"
         "  --listen ADDR  address to listen on (default 127.0.0.1)\n"
         "  --port N       TCP port, 0 for any free one (default 211; ports below 1024 need privileges)\n"
         "  --db FILE      job database, created when missing\n"
         "                 (default $QZ_JOBSERVER_DB, or qz_jobserver.db in the temporary folder)\n"
         "  --help         show this help and exit\n"
         "\n"
         "Stops cleanly on SIGINT or SIGTERM. Exit status: 0 stopped normally, 1 could not start,\n"
         "2 wrong arguments.\n";
}

std::string ParseJobServerOptions(const std::vector<std::string>& args, TJobServerOptions& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inlineValue = false;
    if (name.rfind("--", 0) == 0) {
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        inlineValue = true;
      }
    }
    if (name == "--help" || name == "-h") {
      if (inlineValue) return "option --help takes no value";
      out.help = true;
      continue;
    }
    if (name != "--listen" && name != "--port" && name != "--db") return "unknown argument '" + args[i] + "'";
    if (!inlineValue) {
      if (i + 1 >= args.size()) return "option " + name + " needs a value";
      value = args[++i];
    }
    if (name == "--listen") {
      if (value.empty()) return "option --listen needs an address";
      out.listen = value;
    } else if (name == "--db") {
      if (value.empty()) return "option --db needs a file name";
      out.db = value;
    } else {
      char* end = nullptr;
      errno = 0;
      long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || port < 0 || port > 65535)
        return "option --port needs a number from 0 to 65535, not '" + value + "'";
      out.port = static_cast<int>(port);
    }
  }
  return {};
}

std::string DefaultJobServerDb() {
  const char* env = std::getenv("QZ_JOBSERVER_DB");
  if (env && *env) return env;
  return GetTempFolder() + "qz_jobserver.db";
}

TDispatchServer::Factory MakeJobServerFactory(std::shared_ptr<TJobStore> store) {
  return [store](const std::string& serverName) -> DispatchPtr {
    if (strcasecmp(serverName.c_str(), kPrintTallyProgId) != 0) return nullptr;
    return std::make_shared<TdmPrintTally>(store);
  };
}

}  // namespace qz
