// "JobSpoolC.Class1": the job-queue manager's report designer stand-in.
// OpenReport finds the report data a job item left (report.json in the
// job's report folder), renders a preview with the program's current layout
// and opens the layout file and the preview for the person: each through
// the command in QZ_DESIGNER_OPEN (split on blanks, the file appended) or
// else xdg-open, never through a shell. A missing layout file is first
// written with the built-in layout, so there is always one to edit.
#pragma once
#include <string>

#include "platform/com/dispatch.h"

namespace qz {

// OpenReport's answers.
enum : int {
  kOpenReportOk = 0,
  kOpenReportBadArgument = 1,  // not the open-report array
  kOpenReportNoData = 2,       // the job item made no report data
  kOpenReportNoLayout = 3,     // the layout cannot be written or read
  kOpenReportNoViewer = 4,     // nothing to open the files with
};

class TJobSpool : public TAutoObject {
 public:
  TJobSpool();
  // The open-report array [[job, item, user, product], user, true] -> 0 on success.
  int OpenReport(const Variant& open);
  // What the last OpenReport did or why it failed, and the files it made.
  std::string LastMessage, LayoutFile, PreviewFile;
};

}  // namespace qz
