// erpshell: the reference host shell. Loads a report plug-in, runs its form
// for a user and company on the company database, drives it from a script
// and prints what the plug-in tells the host.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/sys/registry.h"
#include "platform/sys/system.h"
#include "shelljobs.h"
#include "shelllogin.h"
#include "shelloptions.h"
#include "shellsession.h"

int main(int argc, char** argv) {
  qz::ShellOptions options;
  std::string error = qz::ParseShellArgs(std::vector<std::string>(argv + 1, argv + argc), options);
  if (!error.empty()) {
    std::cerr << "erpshell: " << error << "\nTry 'erpshell --help'." << std::endl;
    return qz::kExitUsage;
  }
  if (options.help) {
    std::cout << qz::ShellUsage();
    return qz::kExitOk;
  }
  // A job server over the socket that checks users gets --user and its
  // password; the in-process server needs none.
  qz::TShellLogin login(options.user, qz::TShellLogin::ProcessSources(options.passwordStdin));
  login.Install();
  qz::ApplyClientTlsSetting(options.registry.empty() ? qz::GetRegistryFile() : options.registry);
  if (options.jobs || options.outbox) {
    // The job list (or the outbox) alone: from the job server in process (its module named
    // by the registry store) or over the socket with --server.
    if (!options.registry.empty()) {
      if (!qz::FileExists(options.registry)) {
        std::cerr << "erpshell: registry file '" << options.registry << "' not found" << std::endl;
        return qz::kExitUsage;
      }
      qz::SetRegistryFile(options.registry);
    }
    try {
      qz::TShellJobs jobs(options.server);
      if (!options.jobAction.empty())
        jobs.Act(options.jobAction, options.jobNo, std::cout);
      else if (options.outbox)
        jobs.ListOutbox(std::cout);
      else
        jobs.List(std::cout);
    } catch (const std::exception& e) {
      std::cerr << "erpshell: the "
                << (options.outbox              ? "outbox"
                    : options.jobAction.empty() ? "job list"
                                                : "job action")
                << ": " << e.what() << std::endl;
      return qz::kExitFailed;
    }
    return qz::kExitOk;
  }
  std::vector<qz::ScriptAction> script;
  if (!options.script.empty()) {
    error = qz::LoadScriptFile(options.script, script);
    if (!error.empty()) {
      std::cerr << "erpshell: " << error << std::endl;
      return qz::kExitUsage;
    }
  }
  if (!options.registry.empty() && !qz::FileExists(options.registry)) {
    std::cerr << "erpshell: registry file '" << options.registry << "' not found" << std::endl;
    return qz::kExitUsage;
  }
  qz::TShellSession session(options, std::cout, std::cerr);
  return session.Run(script);
}
