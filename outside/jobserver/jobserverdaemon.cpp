/*
 * Turns the daemon's command line into TJobServerOptions and builds what the daemon runs from
 * those options. ParseJobServerOptions matches arguments against two tables, one of text options
 * and one of bounded number options, and writes each value through a member pointer. After the
 * loop it checks that certain options come in pairs and validates the clock settings. The password
 * helpers read a secret from stdin or a file and write it through a TJobStore opened only for that
 * call. SharedJobWorker keeps one worker per store file for the process, and MakeJobDispatchServer
 * wires the store into the session factory and the login check.
 */
#include "jobserver/jobserverdaemon.h"

#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>

#include "jobserver/dmprinttally.h"
#include "jobserver/jobdbplace.h"
#include "jobserver/jobserverclock.h"
#include "jobserver/jobservermetrics.h"
#include "platform/sys/configfile.h"
#include "platform/sys/eventlog.h"
#include "platform/sys/system.h"

namespace qz {

// The defaults named in this text match the initialisers of TJobServerOptions and the ranges in
// kNumberOptions, so a change to either should change this text too.
std::string JobServerUsage() {
  return "Usage: jobserverd [OPTION]...\n"
         "Serves the job server object \"PrintTallyS.dmPrintTally\" over the socket protocol.\n"
         "\n"
         "  --listen ADDR  address to listen on (default 127.0.0.1); an address other than\n"
         "                 loopback is refused unless --tls-cert and --tls-key are given\n"
         "  --tls-cert FILE  TLS certificate (PEM, with its chain): clients must speak TLS\n"
         "  --tls-key FILE   the certificate's private key (PEM)\n"
         "  --max-per-peer N  connections not yet logged in from one address (default 256);\n"
         "                 beyond that the oldest of them makes room for the newest\n"
         "  --frame-timeout MS  a new connection's first frame, and the rest of any frame\n"
         "                 once begun, must arrive within MS (default 5000)\n"
         "  --port N       TCP port, 0 for any free one (default 211; ports below 1024 need privileges)\n"
         "  --db FILE      job database, created when missing (owner-only)\n"
         "                 (default $QZ_JOBSERVER_STORE, $QZ_JOBSERVER_DB, or\n"
         "                 $XDG_STATE_HOME/qz_jobserver/jobs.db, ~/.local/state when unset)\n"
         "  --store WHERE  the job store: a file as --db, or postgresql://... to share one\n"
         "                 queue between several jobserverd (each claims its own jobs)\n"
         "  --lease S      on a shared store, a dead daemon's running jobs go back to the\n"
         "                 queue S seconds after its last sign of life (default 30)\n"
         "  --set-password USER  read USER's new password from stdin, store its hash, exit\n"
         "  --init-admin   give a store without one its administrator ADMIN, the password read\n"
         "                 from stdin or --admin-password-file FILE (owner-only), and exit;\n"
         "                 a new store has no user otherwise\n"
         "  --libdir DIR   folder of the programs' server-side libraries (<program id>S.so)\n"
         "                 (default $QZ_JOBSERVER_LIBDIR, or the folder of jobserverd)\n"
         "  --data FILE    the company database the libraries read, given to them as\n"
         "                 QZ_ERP_DB unless that is set (default: the build's sample database)\n"
         "  --poll MS      how often the worker looks for jobs whose time has come (default 1000)\n"
         "  --no-worker    take jobs but run none\n"
         "  --workers N    runs at once (default: one per processor); users with jobs\n"
         "                 waiting take turns\n"
         "  --time-limit S, --cpu-limit S  a run's wall-clock and CPU time (default 3600 each)\n"
         "  --memory-limit MB  a run's address space (default 4096)\n"
         "  --program-limits PROG:WALL:CPU:MB[,...]  other limits for some programs\n"
         "  --programs ID[,...]  the programs run (default: those programs.list in the\n"
         "                 library folder names); no other program's library is loaded\n"
         "  --admins USER[,...]  users who may cancel, run again, pause and keep anyone's\n"
         "                 jobs (besides $QZ_JOBSERVER_ADMINS)\n"
         "  --keep-days N  ended jobs and their outputs are removed after N days unless\n"
         "                 kept (default 30)\n"
         "  --timezone Z   time zone of periodic jobs' run times, e.g. Europe/Berlin\n"
         "                 (default $TZ, or the machine's)\n"
         "  --clock T      for tests and demonstrations: the worker's clock starts at T\n"
         "                 (UTC, e.g. 2027-10-30T22:00:00Z); only with a loopback --listen\n"
         "  --clock-speed F  with --clock: the clock runs F times as fast as real time (default 1)\n"
         "  --periodic     list each periodic job's next run and exit\n"
         "  --outbox       list the outbox (each recipient's notification of an ended job) and exit\n"
         "  --store-password-file FILE  the password of a postgresql:// store (never in its address)\n"
         "  --smtp-url URL   mail server of the notices, smtp://host:port or smtps://\n"
         "                 (default $QZ_SMTP_URL); --smtp-from ADDR their sender\n"
         "  --smtp-user USER, --smtp-password-file FILE  the mail server's login\n"
         "  --metrics-port N  answer GET /health and /metrics (figures in the scrape format)\n"
         "                 on http://127.0.0.1:N (0 for any free port; default none)\n"
         "  --log-file FILE  also append the log's event lines to FILE (they always go to stderr)\n"
         "  --config FILE  settings, one \"option = value\" a line (default /etc/qz/jobserverd.conf\n"
         "                 when it exists); the command line's options win\n"
         "  --check-config  check the settings and the secrets' files, then exit\n"
         "  --help         show this help and exit\n"
         "\n"
         "Files that hold a secret (the password files, the TLS key) must be owner-only.\n"
         "The workers run queued jobs in order and timed jobs at their time, each run in a\n"
         "process of its own (qz-jobrunner beside jobserverd) within its limits;\n"
         "a job that was running when the server last stopped is marked INTERRUPTED.\n"
         "Stops cleanly on SIGINT or SIGTERM (after the run in progress). Exit status: 0 stopped normally, 1 "
         "could not start,\n"
         "2 wrong arguments.\n";
}

namespace {

// An option whose value is stored unchanged as a string; field points at the TJobServerOptions
// member it fills, and what completes the "needs ..." error when the value is empty.
struct TextOption {
  const char* name;
  std::string TJobServerOptions::*field;
  const char* what;
};
// Matched by exact name in ParseJobServerOptions. A name listed here and also in kNumberOptions
// would be taken as text, and its range would not be checked.
constexpr TextOption kTextOptions[] = {
    {"--listen", &TJobServerOptions::listen, "an address"},
    {"--db", &TJobServerOptions::db, "a file name"},
    {"--libdir", &TJobServerOptions::libDir, "a folder"},
    {"--data", &TJobServerOptions::data, "a file name"},
    {"--timezone", &TJobServerOptions::timeZone, "a time zone"},
    {"--store", &TJobServerOptions::store, "a file name or a postgresql:// address"},
    {"--set-password", &TJobServerOptions::setPasswordUser, "a user id"},
    {"--admin-password-file", &TJobServerOptions::adminPasswordFile, "a file name"},
    {"--tls-cert", &TJobServerOptions::tlsCert, "a file name"},
    {"--tls-key", &TJobServerOptions::tlsKey, "a file name"},
    {"--clock", &TJobServerOptions::clock, "an instant"},
    {"--clock-speed", &TJobServerOptions::clockSpeed, "a factor"},
    {"--store-password-file", &TJobServerOptions::storePasswordFile, "a file name"},
    {"--smtp-url", &TJobServerOptions::smtpUrl, "an smtp:// or smtps:// address"},
    {"--smtp-from", &TJobServerOptions::smtpFrom, "a mail address"},
    {"--smtp-user", &TJobServerOptions::smtpUser, "a user name"},
    {"--smtp-password-file", &TJobServerOptions::smtpPasswordFile, "a file name"},
    {"--log-file", &TJobServerOptions::logFile, "a file name"},
    {"--program-limits", &TJobServerOptions::programLimits, "PROG:WALL:CPU:MB items"},
    {"--programs", &TJobServerOptions::programs, "program ids"},
    {"--admins", &TJobServerOptions::admins, "user ids"},
};

// An option whose value must be a whole decimal from low to high; the bounds are long so the range
// check happens before the value is narrowed to int.
struct NumberOption {
  const char* name;
  int TJobServerOptions::*field;
  long low, high;
  const char* what;
};
// For example, --memory-limit accepts 16 to 1048576 (1 << 20) megabytes; --port and --metrics-port
// accept 0, which the usage text describes as any free port.
constexpr NumberOption kNumberOptions[] = {
    {"--port", &TJobServerOptions::port, 0, 65535, "a number"},
    {"--poll", &TJobServerOptions::pollMs, 10, 3600000, "milliseconds"},
    {"--lease", &TJobServerOptions::leaseSeconds, 2, 86400, "seconds"},
    {"--max-per-peer", &TJobServerOptions::maxPerPeer, 1, 100000, "a number"},
    {"--frame-timeout", &TJobServerOptions::frameTimeoutMs, 100, 600000, "milliseconds"},
    {"--metrics-port", &TJobServerOptions::metricsPort, 0, 65535, "a number"},
    {"--workers", &TJobServerOptions::workers, 1, 256, "a number"},
    {"--time-limit", &TJobServerOptions::timeLimit, 1, 7 * 86400, "seconds"},
    {"--cpu-limit", &TJobServerOptions::cpuLimit, 1, 7 * 86400, "seconds"},
    {"--memory-limit", &TJobServerOptions::memoryLimit, 16, 1 << 20, "megabytes"},
    {"--keep-days", &TJobServerOptions::keepDays, 1, 36500, "days"},
};

// A whole decimal number from low to high.
bool ReadNumber(const std::string& value, long low, long high, int& out) {
  char* end = nullptr;
  // strtol sets errno only on overflow and leaves it alone otherwise, so it is cleared first to
  // keep a stale value from rejecting a good number.
  errno = 0;
  const long n = std::strtol(value.c_str(), &end, 10);
  // Rejects an empty string, trailing characters ("12x" leaves end on 'x'), overflow of long, and
  // anything out of range; strtol itself accepts leading whitespace and a sign.
  if (value.empty() || *end != '\0' || errno != 0 || n < low || n > high) return false;
  // The cast keeps the value because every table entry's high fits in an int.
  out = static_cast<int>(n);
  return true;
}

}  // namespace

// Options may be written "--name value" or "--name=value". Only arguments starting with "--" are
// split at '=', so "-h" never is. A repeated option overwrites the earlier value, and the first
// bad argument ends the parse with its message, leaving out partly filled.
std::string ParseJobServerOptions(const std::vector<std::string>& args, TJobServerOptions& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inlineValue = false;
    // rfind at position 0 is a prefix test. An inline value may be empty, as in "--db=", which the
    // text branch then refuses.
    if (name.rfind("--", 0) == 0) {
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        inlineValue = true;
      }
    }
    // Flags only set a bool, so "--help=x" is an error rather than being silently accepted.
    if (name == "--help" || name == "-h" || name == "--no-worker" || name == "--periodic" ||
        name == "--outbox" || name == "--init-admin") {
      if (inlineValue) return "option " + name + " takes no value";
      (name == "--no-worker"    ? out.noWorker
       : name == "--init-admin" ? out.initAdmin
       : name == "--periodic"   ? out.listPeriodic
       : name == "--outbox"     ? out.listOutbox
                                : out.help) = true;
      continue;
    }
    // Both tables are scanned in full. If neither matches, the message quotes the whole original
    // argument, including any "=value".
    const TextOption* text = nullptr;
    for (const TextOption& o : kTextOptions)
      if (name == o.name) text = &o;
    const NumberOption* number = nullptr;
    for (const NumberOption& o : kNumberOptions)
      if (name == o.name) number = &o;
    if (!text && !number) return "unknown argument '" + args[i] + "'";
    if (!inlineValue) {
      // A last option with nothing after it is an error. Otherwise the next argument is consumed
      // as the value even if it begins with "--", so "--db --port" sets db to "--port".
      if (i + 1 >= args.size()) return "option " + name + " needs a value";
      value = args[++i];
    }
    if (text) {
      // The only check on a text value here is that it is non-empty; anything else is stored as
      // given.
      if (value.empty()) return "option " + name + " needs " + text->what;
      out.*(text->field) = value;
    } else if (!ReadNumber(value, number->low, number->high, out.*(number->field))) {
      return "option " + name + " needs " + number->what + " from " + std::to_string(number->low) + " to " +
             std::to_string(number->high) + ", not '" + value + "'";
    }
  }
  // Checked after the loop, so the two may appear in either order; either both or neither must be
  // given.
  if (out.tlsCert.empty() != out.tlsKey.empty()) return "options --tls-cert and --tls-key go together";
  if (!out.programLimits.empty()) {
    // The limits are parsed into a throwaway table only to validate their syntax; out keeps the
    // raw string.
    TRunLimitTable check;
    if (std::string why = check.ParsePrograms(out.programLimits); !why.empty())
      return "option --program-limits: " + why;
  }
  // The clock check supplies the final result: its error text, or empty when everything is good.
  return ReadClockOptions(out);
}

// A variable set to an empty string counts as unset, so the search falls through to the next
// variable and then to the state-folder database.
std::string DefaultJobServerDb() {
  for (const char* name : {"QZ_JOBSERVER_STORE", "QZ_JOBSERVER_DB"}) {
    const char* env = std::getenv(name);
    if (env && *env) return env;
  }
  return StateFolderDatabase();
}

// The first line of stdin, not echoed on a terminal; false (and a word on
// stderr) when there is none.
static bool ReadPasswordLine(const std::string& user, std::string& password) {
  termios saved{};
  // Echo is turned off and a prompt shown only when stdin is a terminal whose settings can be
  // read; piped input gets neither.
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH discards input that is pending but unread before the change, so text typed before
    // the prompt does not become part of the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fprintf(stderr, "New password for %s: ", user.c_str());
  }
  const bool read = static_cast<bool>(std::getline(std::cin, password));
  if (terminal) {
    // The saved settings are restored whether or not the read succeeded; the newline stands in for
    // the Enter key that was not echoed.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
  }
  // Strips one trailing carriage return, so a CRLF line ending gives the same password as LF.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  // Both end of input and an empty line are refused, so this path never stores an empty password.
  if (!read || password.empty()) {
    std::fprintf(stderr, "jobserverd: no password on standard input; nothing changed\n");
    return false;
  }
  return true;
}

// A password file takes precedence over stdin, and an empty file is refused just as an empty line
// is. The store is opened only once a password is in hand, so a failed read leaves the store
// untouched.
int InitAdminFrom(const std::string& where, const std::string& passwordFile) {
  constexpr const char* kAdmin = "ADMIN";
  std::string password;
  if (!passwordFile.empty()) {
    if (std::string error = ReadSecretFile(passwordFile, "the administrator's password file", password);
        !error.empty()) {
      std::fprintf(stderr, "jobserverd: %s\n", error.c_str());
      return 1;
    }
    if (password.empty()) {
      std::fprintf(stderr, "jobserverd: the administrator's password file %s is empty; nothing changed\n",
                   passwordFile.c_str());
      return 1;
    }
  } else if (!ReadPasswordLine(kAdmin, password)) {
    return 1;
  }
  try {
    TJobStore store(where);
    // A false return is reported as ADMIN already existing, and the stored password is left as it
    // was.
    if (!store.AddUser(kAdmin, password)) {
      std::fprintf(
          stderr,
          "jobserverd: %s has its administrator %s already; nothing changed (its password is changed "
          "with --set-password %s)\n",
          store.Describe().c_str(), kAdmin, kAdmin);
      return 1;
    }
    std::printf("jobserverd: the administrator %s is set in %s\n", kAdmin, store.Describe().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jobserverd: %s\n", e.what());
    return 1;
  }
}

// Unlike --init-admin, the password comes only from stdin, and it is set for whatever user id was
// given.
int SetPasswordFromInput(const std::string& where, const std::string& user) {
  std::string password;
  if (!ReadPasswordLine(user, password)) return 1;
  try {
    TJobStore store(where);
    store.SetPassword(user, password);
    std::printf("jobserverd: the password of %s is set in %s\n", user.c_str(), store.Describe().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jobserverd: %s\n", e.what());
    return 1;
  }
}

// Without the variable, the folder is that of the binary containing this very function, located by
// the function's own address. A shared library that links this code therefore looks beside itself
// rather than beside the host executable.
std::string DefaultJobLibDir() {
  const char* env = std::getenv("QZ_JOBSERVER_LIBDIR");
  if (env && *env) return env;
  return ExtractFilePath(GetModuleFileNameOf(reinterpret_cast<const void*>(&DefaultJobLibDir)));
}

// Workers are cached per store file name as weak pointers. While any caller holds a worker it is
// reused; once all callers drop it, the next call creates a fresh one and runs RecoverInterrupted
// again.
std::shared_ptr<TJobWorker> SharedJobWorker(const std::shared_ptr<TJobStore>& store) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<TJobWorker>> workers;
  // One lock covers both lookup and creation, so two threads asking for the same file at once
  // cannot each create a worker.
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<TJobWorker> worker = workers[store->FileName()].lock();
  if (!worker) {
    worker = std::make_shared<TJobWorker>(store, DefaultJobLibDir());
    // Recovery runs before the worker enters the map, so no other caller can obtain it before it
    // has recovered.
    worker->RecoverInterrupted();
    workers[store->FileName()] = worker;
  }
  return worker;
}

TDispatchServer::SessionFactory MakeJobServerFactory(std::shared_ptr<TJobStore> store,
                                                     std::shared_ptr<TJobWorker> worker) {
  // store and worker are moved into the closure and shared by every session it creates; worker may
  // be null, which is the header's default.
  return [store = std::move(store), worker = std::move(worker)](const std::string& serverName,
                                                                const TSessionInfo& session) -> DispatchPtr {
    // The name is compared without regard to letter case against the single served name; any other
    // name gets nullptr.
    if (strcasecmp(serverName.c_str(), kPrintTallyProgId) != 0) return nullptr;
    // Each connection gets its own object, bound to the user its session logged in as.
    return std::make_shared<TdmPrintTally>(store, worker, session.user);
  };
}

std::unique_ptr<TDispatchServer> MakeJobDispatchServer(std::shared_ptr<TJobStore> store,
                                                       std::shared_ptr<TJobWorker> worker,
                                                       const TJobServerOptions& options) {
  // The factory receives a copy of store because store itself is moved into the authenticator
  // below. Moving it here instead would leave the authenticator holding null.
  auto server = std::make_unique<TDispatchServer>(MakeJobServerFactory(store, std::move(worker)));
  server->SetAddress(options.listen);
  server->SetPort(options.port);
  // TLS is switched on by the certificate alone; ParseJobServerOptions has already required a key
  // to accompany it.
  if (!options.tlsCert.empty()) server->SetTls(options.tlsCert, options.tlsKey);
  server->SetMaxConnectionsPerPeer(options.maxPerPeer);
  server->SetFrameTimeout(options.frameTimeoutMs);
  // Calls from different sessions may run at the same time.
  server->SetSerializeCalls(false);
  server->SetAuthenticator([store = std::move(store)](const std::string& user, const std::string& password) {
    const bool ok = store->CheckPassword(user, password);
    // Each refused login increments the process-wide counter that TJobServerMetrics::Text reports,
    // and logs the user id but not the password.
    if (!ok) {
      ++FailedJobServerLogins();
      TEventLog::Process().Warning("login-failed", {{"user", user}});
    }
    return ok;
  });
  return server;
}

// For example, a, newline, b, backslash, c becomes a\x0ab\\c. Bytes 0x80 and above pass through
// unchanged, so multibyte UTF-8 text is kept.
std::string LogText(const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      // The high nibble comes first, then the low one: byte 0x1b is written as "1b".
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

}  // namespace qz
