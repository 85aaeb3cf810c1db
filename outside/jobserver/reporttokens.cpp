/*
 * Issues a token only after three checks pass in order: a job number and user are given, the user
 * matches the session's user, and the store holds that job with this user as its creator; only
 * then is a keyring found and asked to sign.
 */
#include "jobserver/reporttokens.h"

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/net/reporttoken.h"

namespace qz {

std::string IssueReportToken(TJobStore& store, const std::string& sessionUser, const std::string& jobNo,
                             const std::string& user) {
  if (user.empty() || jobNo.empty()) throw std::runtime_error("ReportToken needs a job number and a user id");
  // An empty session user skips this check, so the job's creator alone decides.
  if (!sessionUser.empty() && user != sessionUser)
    throw std::runtime_error("Access denied: this session belongs to user " + sessionUser + ", not to " +
                             user);
  const std::optional<TJobRecord> job = store.FindJob(jobNo);
  if (!job || job->creator != user)
    throw std::runtime_error("Access denied: job " + jobNo + " is not a job of " + user);
  // One keyring per key file for the life of the process; it reads the
  // file again when it changes.
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<TReportKeyring>> rings;
  const std::string file = ReportKeyFile();
  std::lock_guard<std::mutex> lock(mutex);
  auto& ring = rings[file];
  if (!ring) ring = std::make_unique<TReportKeyring>(file, true);
  std::string why;
  // The token expires ReportTokenSeconds() after the current time; an empty result means Make
  // refused and put its reason in why.
  std::string token = ring->Make(user, jobNo, int64_t(std::time(nullptr)) + ReportTokenSeconds(), why);
  if (token.empty()) throw std::runtime_error("no report token: " + why);
  return token;
}

}  // namespace qz
