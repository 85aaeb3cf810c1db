// The token the web report address carries (ReportToken): the job server
// signs it for the user whose job the report is, with the report key it
// shares with the web report site (platform/net/reporttoken.h).
#pragma once
#include <string>

#include "jobserver/jobstore.h"

namespace qz {

// A token for `user`'s own job `jobNo`, good for ReportTokenSeconds().
// Raises std::runtime_error saying why there is none: a session of another
// user, a job that is not there or not the user's, no report key.
std::string IssueReportToken(TJobStore& store, const std::string& sessionUser, const std::string& jobNo,
                             const std::string& user);

}  // namespace qz
