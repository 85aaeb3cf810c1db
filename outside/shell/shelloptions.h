// The command line of erpshell: which plug-in to run, for whom, and what to
// do with the form once it is shown.
#pragma once
#include <string>
#include <vector>

namespace qz {

struct ShellOptions {
  std::string plugin;  // path of the report library (required)
  std::string user = "ADMIN";
  std::string company = "QZ01";
  std::string database = "QZPHARM";
  std::string dataFile;  // the company database file; empty: the build's sample database
  std::string script;    // a file of user actions; empty: show, then close
  std::string png;       // render the shown form to this file
  std::string registry;  // the registry store file; empty: the platform's default
  std::string server;    // "HOST:PORT": the application server instead of the configured one
  bool jobs = false;     // --jobs: list the job server's jobs and exit (no plug-in needed)
  // --jobs ACTION NUMBER: manage one job instead (cancel, again, pause,
  // resume, end, keep, unkeep).
  std::string jobAction, jobNo;
  bool outbox = false;         // --outbox: list the job server's notifications and exit (no plug-in needed)
  bool window = false;         // --window: the forms in windows on the X display, used by a person
  bool passwordStdin = false;  // --password-stdin: the login password is stdin's first line
  bool help = false;
};

// Fills options from the arguments (without the program name). Returns an
// empty text when they are good, else what is wrong with them (exit 2).
std::string ParseShellArgs(const std::vector<std::string>& args, ShellOptions& options);

// The --help text.
std::string ShellUsage();

}  // namespace qz
