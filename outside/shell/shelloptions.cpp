/*
 * Turns erpshell's argument list into ShellOptions and supplies the help text. ParseShellArgs
 * walks the arguments once. Switches set flags, and --jobs may take an action and a job number
 * after it. Each value option is looked up in a table of names and ShellOptions fields and written
 * through that field pointer. The first problem returns its message at once, leaving options
 * partly filled; after the walk, the plug-in requirement and the form of --server are checked.
 */
#include "shelloptions.h"

#include <algorithm>
#include <iterator>

#include "shellserver.h"

namespace qz {

namespace {

// Ties an option name to the ShellOptions string it fills, as a pointer to member, so one code
// path handles every value option.
struct ValueOption {
  const char* name;
  std::string ShellOptions::*field;
};

constexpr ValueOption kValueOptions[] = {
    {"--plugin", &ShellOptions::plugin},   {"--user", &ShellOptions::user},
    {"--company", &ShellOptions::company}, {"--db", &ShellOptions::database},
    {"--data", &ShellOptions::dataFile},   {"--script", &ShellOptions::script},
    {"--png", &ShellOptions::png},         {"--registry", &ShellOptions::registry},
    {"--server", &ShellOptions::server},
};

}  // namespace

std::string ParseShellArgs(const std::vector<std::string>& args, ShellOptions& options) {
  // Names of value options already given, used to refuse a repeat such as "--user A --user B";
  // switches such as --window are not recorded and may repeat.
  std::vector<std::string> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    // After --jobs, the next argument counts as an action only when it does not start with '-', so
    // "--jobs --server H:P" stays a plain listing.
    if (arg == "--jobs" || arg == "--outbox") {
      (arg == "--jobs" ? options.jobs : options.outbox) = true;
      // "--jobs cancel 20261214000012": an action on one job.
      if (arg == "--jobs" && i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0) {
        static const char* const kActions[] = {"cancel", "again", "pause", "resume", "end", "keep", "unkeep"};
        const std::string& action = args[i + 1];
        if (std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions))
          return "unknown job action '" + action + "' (cancel, again, pause, resume, end, keep, unkeep)";
        // A job number must follow, non-empty and not starting with '-': "--jobs pause 7" sets
        // jobAction "pause" and jobNo "7", and skips both words.
        if (i + 2 >= args.size() || args[i + 2].empty() || args[i + 2].rfind('-', 0) == 0)
          return "the job action '" + action + "' needs a job number";
        options.jobAction = action;
        options.jobNo = args[i + 2];
        i += 2;
      }
      continue;
    }
    if (arg == "--window") {
      options.window = true;
      continue;
    }
    if (arg == "--password-stdin") {
      options.passwordStdin = true;
      continue;
    }
    // A password never travels on the command line, where every user of
    // the machine can read it.
    if (arg == "--password" || arg.rfind("--password=", 0) == 0)
      return "no password on the command line: set QZ_PASSWORD, use --password-stdin, or type it when asked";
    // "--name=value" and "--name value" both work.
    std::string name = arg, value;
    bool inlineValue = false;
    // Only arguments starting with "--" are split, at the first '=': "--db=X=Y" gives name "--db"
    // and value "X=Y", and "--user=" gives an empty value, which is refused below.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    const ValueOption* option = nullptr;
    for (const ValueOption& o : kValueOptions)
      if (name == o.name) option = &o;
    if (!option) {
      // A lone "-", or any word not starting with '-', is a stray argument rather than an unknown
      // option.
      if (arg.rfind('-', 0) == 0 && arg.size() > 1) return "unknown option '" + arg + "'";
      return "unexpected argument '" + arg + "'";
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) return "option '" + name + "' needs a value";
      // The next argument is taken whatever it looks like, so "--user --db" sets user to "--db".
      value = args[++i];
    }
    // The repeat check comes after the value is read, so "--user A --user" reports the missing
    // value, not the repeat.
    for (const std::string& s : seen)
      if (s == name) return "option '" + name + "' given twice";
    seen.push_back(name);
    if (value.empty()) return "option '" + name + "' needs a non-empty value";
    options.*(option->field) = value;
  }
  // --help needs nothing else: it skips the plug-in and --server checks.
  if (options.help) return {};
  // Listing jobs or the outbox loads no plug-in, so only then may --plugin be left out.
  if (options.plugin.empty() && !options.jobs && !options.outbox) return "no plug-in given (--plugin PATH)";
  std::string host;
  int port = 0;
  // ParseServerSpec only validates here; the host and port it yields are discarded, and options
  // keeps the text.
  if (!options.server.empty() && !ParseServerSpec(options.server, host, port))
    return "option '--server' needs HOST:PORT (a port 1 to 65535), not '" + options.server + "'";
  return {};
}

// Lists the same options ParseShellArgs accepts, with the defaults ShellOptions starts with.
std::string ShellUsage() {
  return "Usage: erpshell --plugin PATH [options]\n"
         "       erpshell --jobs [--registry FILE] [--server HOST:PORT]\n"
         "       erpshell --jobs ACTION JOBNO [--registry FILE] [--server HOST:PORT]\n"
         "       erpshell --outbox [--registry FILE] [--server HOST:PORT]\n"
         "Loads a report plug-in, runs its form for a user and company, shows it,\n"
         "drives it from a script and prints every notification, message box and\n"
         "the result.\n"
         "\n"
         "  --plugin PATH     the report library (e.g. build/bin/KXVR24C.so)\n"
         "  --user ID         run parameter 0, the user id (default ADMIN)\n"
         "  --company ID      run parameter 1, the company id (default QZ01)\n"
         "  --db NAME         run parameter 2, the database name (default QZPHARM)\n"
         "  --data FILE       the company database file the host object reads, and\n"
         "                    the server-side libraries (QZ_ERP_DB, unless set)\n"
         "                    (default: the build's sample database)\n"
         "  --script FILE     user actions, one a line (see outside/shell/README.md);\n"
         "                    without one the form is shown and closed again\n"
         "  --png FILE        write a picture of the form as first shown\n"
         "  --registry FILE   the registry store (default: $QZ_REGISTRY, else\n"
         "                    registry.reg beside erpshell)\n"
         "  --server HOST:PORT  the application server (job server) to connect to,\n"
         "                    in place of the configured one; 127.0.0.1 means the\n"
         "                    job server created in process, so name a socket\n"
         "                    server as localhost:PORT\n"
         "  --jobs            list the job server's jobs (status, progress, error\n"
         "                    text, output files) and exit; no plug-in is loaded\n"
         "  --jobs ACTION JOBNO  manage one job of the user (an administrator: any):\n"
         "                    cancel (a running job is ended), again (run an ended\n"
         "                    job again as a new one), pause, resume, end (a periodic\n"
         "                    job), keep, unkeep (past the retention age)\n"
         "  --outbox          list the job server's outbox (the notifications of\n"
         "                    ended jobs to their recipients) and exit\n"
         "  --password-stdin  read the login password from the first line of stdin\n"
         "                    (else $QZ_PASSWORD, else asked on the terminal when a\n"
         "                    job server that checks users wants it); --user logs in\n"
         "  --window          show the forms in windows on the X display ($DISPLAY)\n"
         "                    for a person to use with mouse and keyboard; the\n"
         "                    script, if any, runs first; ends when no form is left\n"
         "  -h, --help        this text\n"
         "\n"
         "Exit status: 0 the run went through, 1 the plug-in or the run failed,\n"
         "2 wrong arguments, an unreadable script, or --window without a display.\n";
}

}  // namespace qz
