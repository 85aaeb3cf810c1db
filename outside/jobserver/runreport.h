#pragma once
// What a server-side library says about a run in the "run.json" of its job
// folder: the worker reads it after a queued run, the server object after a
// direct run that its client reports ended.
#include <string>
#include <vector>

namespace qz {

struct TRunReport {
  bool present = false;              // the folder holds a run.json
  std::vector<std::string> outputs;  // full paths of listed files that exist
  std::string error;                 // the library's error, or why the file cannot be used
};

// Reads "<folder>run.json" of job `jobNo` (`folder` ends in "/"). Names
// that would leave the job's folder are refused.
TRunReport ReadRunReport(const std::string& folder, const std::string& jobNo);

}  // namespace qz
