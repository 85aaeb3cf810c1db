// The report page of the web report site: the query of
// /Server/ReportView.aspx checked key by key, the report's data found by
// its main table name, and the page, CSV or PDF that answers it.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qz {

struct TSiteAnswer {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  std::string fileName;  // a download's name ("" for a page)
  bool inline_ = false;  // the file is shown in the browser ("open") rather than saved
  // Further header lines (Set-Cookie, Location, ...), sent as given.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The query as (key, value) pairs, already percent-decoded, in order.
using TSiteQuery = std::vector<std::pair<std::string, std::string>>;

// Rows a page shows.
inline constexpr int kSiteRowsPerPage = 25;

// Whether the address's token ("Token") opens the job's report to the user
// ("UserID"): "" when it does, else why not.
using TSiteTokenCheck =
    std::function<std::string(const std::string& token, const std::string& user, const std::string& job)>;

// Answers one request for the report page. reportDir is the report folder
// (job folders with report.json and the outputs); nothing outside it is
// read. A key that is unknown, repeated or malformed answers 400, an
// address whose token does not pass `check` 403, data that cannot be found
// 404, each with a page that says why.
TSiteAnswer AnswerReportView(const TSiteQuery& query, const std::string& reportDir,
                             const TSiteTokenCheck& check);

// The site: "/Server/ReportView.aspx" as above, any other path 404.
TSiteAnswer AnswerSite(const std::string& path, const TSiteQuery& query, const std::string& reportDir,
                       const TSiteTokenCheck& check);

}  // namespace qz
