// The shell's view of the job server: the job list with each job's status,
// progress, error text and output files, and the in-process worker run on
// request (a script's "wait-jobs"). The job server is the one the form uses:
// created in process by its class name on the embedded default, or reached
// over the socket protocol with --server.
#pragma once
#include <memory>
#include <ostream>
#include <string>

#include "platform/com/variant.h"

namespace qz {

class TSocketConnection;

class TShellJobs {
 public:
  // server: "HOST:PORT", or empty for the job server in process.
  explicit TShellJobs(std::string server);
  ~TShellJobs();
  TShellJobs(const TShellJobs&) = delete;
  TShellJobs& operator=(const TShellJobs&) = delete;

  // Writes "jobs N" and then each job:
  //   job NUMBER PROGRAM USER MODE STATUS [PERCENT% STAGE] [start ...] [end ...]
  //     output /full/path
  //     error "text"
  //     message "text"   (a status message that is not the error text)
  // Raises (EOleError) when the job server cannot be reached.
  void List(std::ostream& out);
  // Writes the job server's outbox (the notifications of ended jobs to their
  // recipients) as jobserverd --outbox does: "outbox N", then per notice
  //   notice JOBNO row R RECIPIENT "name" CHANNEL to "address" STATE ["why"] CREATED
  //     subject "..."
  //     body "..."
  // Raises (EOleError) when the job server cannot be reached.
  void ListOutbox(std::ostream& out);
  // One action on a job (cancel, again, pause, resume, end, keep, unkeep):
  // writes what was done ("job N cancelled", "job N run again as job M").
  // Raises (EOleError) with the server's reason when it is refused.
  void Act(const std::string& action, const std::string& jobNo, std::ostream& out);
  // Runs every job that is due, until none is left; how many ran.
  int RunDueJobs();

 private:
  Variant Server();

  std::string server_;
  std::unique_ptr<TSocketConnection> connection_;
  Variant object_;
};

}  // namespace qz
