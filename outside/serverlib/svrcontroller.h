// The server controller of KXVR24S.so: checks a run array in either of its
// two layouts, records the run, and makes the maintenance report it asks
// for (PDF file, HTML page, direct print) with its inspection slips.
#pragma once
#include <string>

#include "contracts/svrcontract.h"

namespace qz {

// The progress callback the caller may set (export SetProgressProc): percent
// 0..100 and a short stage word ("query", "layout", "write", "slips",
// "print", "done"). A null proc clears it.
using TReportProgressProc = void (*)(void* ctx, int percent, const char* stage);
void SetReportProgress(TReportProgressProc proc, void* ctx);

// The pages of the report file as they are written (export
// SetPageProgressProc): pages written and the page count, after each page.
using TReportPagesProc = void (*)(void* ctx, int written, int count);
void SetReportPagesProgress(TReportPagesProc proc, void* ctx);

// Stops the run in hand after the page being written (export CancelReport;
// may be called from a progress proc or another thread). The run raises
// "the report was cancelled", leaves no report file and says so in
// run.json. A run that starts forgets an earlier request.
void CancelReport();

// The folder a run writes into: "<QZ_REPORT_DIR>/<job number>/", the report
// folder defaulting to "qz_reports" in the user's state folder.
std::string ReportFolder();

class TKXVR24SController : public TSvrController {
 public:
  // dbFile empty: DefaultServerLibDb() at each run.
  explicit TKXVR24SController(std::string dbFile = {});
  std::u16string GetErrorText() override;
  // 12 elements whose element 7 is not "B" (the report layout, "R"), or 7
  // elements (layout "B"); anything else raises and sets the error text.
  // Then makes the report into the job's folder and writes its run.json
  // last; a failed run raises with the reason, which the error text keeps.
  void Run(const Variant& Params) override;

 private:
  [[noreturn]] void Fail(const std::string& text);
  void Record(const Variant& Params);
  std::string dbFile_;
  std::u16string lastError_;
};

}  // namespace qz
