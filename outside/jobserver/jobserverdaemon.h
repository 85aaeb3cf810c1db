// The job server daemon's settings and the object factory it serves, kept
// apart from main() so that tests can run the same server in process.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "jobserver/jobstore.h"
#include "jobserver/jobworker.h"
#include "platform/net/dispatchserver.h"

namespace qz {

struct TJobServerOptions {
  std::string listen = "127.0.0.1";
  int port = 211;      // the client configuration's default server port
  std::string db;      // empty: DefaultJobServerDb()
  std::string store;   // --store: a file or a "postgresql://" address; beats db
  std::string libDir;  // empty: DefaultJobLibDir()
  std::string data;    // the company database, handed to the libraries as QZ_ERP_DB
  int pollMs = 1000;   // how often the worker looks for jobs whose time has come
  bool noWorker = false;
  bool listPeriodic = false;  // list each periodic job's next run and exit
  bool listOutbox = false;    // list the notifications of ended jobs and exit
  std::string timeZone;       // of periodic jobs' wall-clock times; empty: the machine's
  bool help = false;
  std::string setPasswordUser;    // --set-password: read this user's new password from stdin and exit
  bool initAdmin = false;         // --init-admin: give a store its administrator ADMIN and exit
  std::string adminPasswordFile;  // --admin-password-file: its password (else stdin)
  int leaseSeconds = 30;          // --lease: a worker's claim lasts this long unless renewed (shared stores)
  std::string tlsCert, tlsKey;    // --tls-cert, --tls-key: PEM files; needed to listen beyond loopback
  int maxPerPeer = 256;           // --max-per-peer: connections at once from one address
  int frameTimeoutMs = 5000;      // --frame-timeout: for a new connection's first frame and any begun one
  std::string clock, clockSpeed;  // --clock, --clock-speed: the worker's test clock (jobserverclock.h)
  int64_t clockStart = 0;         // read from them: the instant the clock starts at
  double clockFactor = 1;         // and how fast it runs
  // The store's password and the mail server (see jobserverconfig.h): secrets come from owner-only files.
  std::string storePasswordFile;            // --store-password-file
  std::string smtpUrl, smtpFrom, smtpUser;  // --smtp-url, --smtp-from, --smtp-user
  std::string smtpPasswordFile;             // --smtp-password-file
  int metricsPort = -1;  // --metrics-port: /health and /metrics on 127.0.0.1 (0: a free port); -1: none
  std::string logFile;   // --log-file: the event lines also appended here (they always go to stderr)
  // The runs: how many at once (0: one per processor), their limits, the
  // programs run, who manages everyone's jobs, how long ended jobs stay.
  int workers = 0;            // --workers
  int timeLimit = 3600;       // --time-limit: seconds of wall-clock time per run
  int cpuLimit = 3600;        // --cpu-limit: seconds of CPU time per run
  int memoryLimit = 4096;     // --memory-limit: MB of address space per run
  std::string programLimits;  // --program-limits PROG:WALL:CPU:MB,...
  std::string programs;       // --programs ID,...: in place of the library folder's programs.list
  std::string admins;         // --admins USER,...: beside $QZ_JOBSERVER_ADMINS
  int keepDays = 30;          // --keep-days: ended jobs' rows and outputs are removed after this
};

// Reads the command-line arguments (without the program name). Returns an
// error text for the user, empty when they are good.
std::string ParseJobServerOptions(const std::vector<std::string>& args, TJobServerOptions& out);
std::string JobServerUsage();

// The job store: the environment variable QZ_JOBSERVER_STORE (a file or a
// "postgresql://" address), else QZ_JOBSERVER_DB, else jobs.db in the
// user's state folder (StateFolderDatabase); empty when there is none.
std::string DefaultJobServerDb();

// jobserverd --set-password: reads the new password from the first line of
// stdin (not echoed on a terminal) and stores its hash for the user in the
// store. Answers the exit status (0 done, 1 failed).
int SetPasswordFromInput(const std::string& where, const std::string& user);

// jobserverd --init-admin: a store's administrator, ADMIN, with the password
// of the owner-only file (its first line), else of the first line of stdin.
// A store has no user unless one is added so (or its users file named one);
// a store that has its ADMIN already is left alone (--set-password changes
// the password). Answers the exit status (0 done, 1 failed).
int InitAdminFrom(const std::string& where, const std::string& passwordFile);

// The folder of the server-side libraries: QZ_JOBSERVER_LIBDIR, or the
// folder of the running program's own build output (the folder of the
// executable or module this code is linked into).
std::string DefaultJobLibDir();

// The worker of a job file in this process, made (and its interrupted jobs
// recovered) at the first call; every in-process server object of that
// file shares it. Runs only when asked ("RunDueJobs"): no thread.
std::shared_ptr<TJobWorker> SharedJobWorker(const std::shared_ptr<TJobStore>& store);

// Makes a new job server object for each connection that names
// "PrintTallyS.dmPrintTally" (in any letter case), acting as the session's
// logged-in user; refuses other names.
TDispatchServer::SessionFactory MakeJobServerFactory(std::shared_ptr<TJobStore> store,
                                                     std::shared_ptr<TJobWorker> worker = nullptr);

// The daemon's dispatch server as the options say (address, port, TLS,
// limits), not yet started: every client logs in with a user id and the
// password whose hash the store keeps, and calls of different sessions run
// side by side (the store locks what it shares).
std::unique_ptr<TDispatchServer> MakeJobDispatchServer(std::shared_ptr<TJobStore> store,
                                                       std::shared_ptr<TJobWorker> worker,
                                                       const TJobServerOptions& options);

// A text for one line of the daemon's log: a control character (a line
// break in a program id a client sent) becomes "\xNN", a backslash "\\".
std::string LogText(const std::string& text);

}  // namespace qz
