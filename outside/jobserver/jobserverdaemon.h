// The job server daemon's settings and the object factory it serves, kept
// apart from main() so that tests can run the same server in process.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "jobserver/jobstore.h"
#include "platform/net/dispatchserver.h"

namespace qz {

struct TJobServerOptions {
  std::string listen = "127.0.0.1";
  int port = 211;  // the client configuration's default server port
  std::string db;  // empty: DefaultJobServerDb()
  bool help = false;
};

// Reads the command-line arguments (without the program name). Returns an
// error text for the user, empty when they are good.
std::string ParseJobServerOptions(const std::vector<std::string>& args, TJobServerOptions& out);
std::string JobServerUsage();

// The database file: the environment variable QZ_JOBSERVER_DB, or
// "qz_jobserver.db" in the temporary folder.
std::string DefaultJobServerDb();

// Makes a new job server object for each connection that names
// "PrintTallyS.dmPrintTally" (in any letter case); refuses other names.
TDispatchServer::Factory MakeJobServerFactory(std::shared_ptr<TJobStore> store);

}  // namespace qz
