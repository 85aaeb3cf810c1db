// The report's rows read once from the company database into a temporary
// file, so that a report of any size is drawn in bounded memory: the title
// texts and the totals (rows, quantity, item count) are known before the
// first page is drawn, and the item groups then come back one at a time.
#pragma once
#include <sqlite3.h>

#include <cstdio>
#include <functional>

#include "serverlib/reportdata.h"
#include "serverlib/reportpdf.h"

namespace qz {

class TReportSpool : public TReportGroups {
 public:
  // Runs the report's query (as LoadReportData does) and keeps its rows in
  // an unnamed temporary file, gone when the spool is. Raises EReportError
  // when the rows cannot be read or kept.
  TReportSpool(sqlite3* db, const TReportRequest& request);
  ~TReportSpool() override;
  TReportSpool(const TReportSpool&) = delete;
  TReportSpool& operator=(const TReportSpool&) = delete;

  // The title texts and totals; its groups are empty.
  TReportData& Head() { return head_; }
  size_t GroupCount() const { return groups_; }

  // The groups in report order, from the first again after Rewind().
  const TItemGroup* Next() override;
  void Rewind();

 private:
  void Keep(const TItemGroup& group);
  TReportData head_;
  size_t groups_ = 0, read_ = 0;
  std::FILE* file_ = nullptr;
  TItemGroup group_;
};

}  // namespace qz
