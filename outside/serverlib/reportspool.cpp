/*
 * Spools the report's item groups to an unnamed temporary file while LoadReportData runs, then
 * plays them back in the same order through Next. The constructor hands Keep to LoadReportData as
 * the per-group callback and keeps only the head in memory. After a flush it rewinds, so reading
 * starts at the first group. Records are written and read in the machine's own byte order, with
 * the lot count first so Next knows how many lots follow.
 */
#include "serverlib/reportspool.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace qz {

namespace {

// Each group: lot count, quantity, item, name, spec, unit; then each lot:
// quantity, days overdue, lot, warehouse, receipt, last maintenance,
// expected date. Texts are a 32-bit length and the bytes.
void Put(std::string& out, const void* p, size_t n) {
  out.append(static_cast<const char*>(p), n);
}
void PutText(std::string& out, const std::string& s) {
  const uint32_t n = uint32_t(s.size());
  Put(out, &n, sizeof n);
  out += s;
}

// Any short read means the file no longer holds what Keep wrote.
[[noreturn]] void Lost() {
  throw EReportError("KXVR24S: the report rows cannot be read back from the temporary file");
}
void Get(std::FILE* f, void* p, size_t n) {
  if (std::fread(p, 1, n, f) != n) Lost();
}
void GetText(std::FILE* f, std::string& s) {
  uint32_t n = 0;
  Get(f, &n, sizeof n);
  s.resize(n);
  if (n) Get(f, s.data(), n);
}

}  // namespace

TReportSpool::TReportSpool(sqlite3* db, const TReportRequest& request) {
  file_ = std::tmpfile();
  if (!file_)
    throw EReportError(std::string("KXVR24S: no temporary file for the report rows: ") +
                       std::strerror(errno));
  try {
    head_ = LoadReportData(db, request, [this](TItemGroup& g) { Keep(g); });
    if (std::fflush(file_) != 0)
      throw EReportError(std::string("KXVR24S: the report rows cannot be kept: ") + std::strerror(errno));
  } catch (...) {
    std::fclose(file_);
    throw;
  }
  Rewind();
}

TReportSpool::~TReportSpool() {
  std::fclose(file_);
}

void TReportSpool::Keep(const TItemGroup& g) {
  // The whole group is built in memory and written with one fwrite; groups_ counts it only once
  // that write has succeeded.
  std::string out;
  const uint32_t lots = uint32_t(g.lots.size());
  Put(out, &lots, sizeof lots);
  Put(out, &g.quantity, sizeof g.quantity);
  for (const std::string* s : {&g.item, &g.name, &g.spec, &g.unit}) PutText(out, *s);
  for (const TLotRow& r : g.lots) {
    Put(out, &r.quantity, sizeof r.quantity);
    const int32_t overdue = r.overdue;
    Put(out, &overdue, sizeof overdue);
    for (const std::string* s : {&r.lot, &r.warehouse, &r.receipt, &r.lastMaint, &r.expected})
      PutText(out, *s);
  }
  if (std::fwrite(out.data(), 1, out.size(), file_) != out.size())
    throw EReportError(std::string("KXVR24S: the report rows cannot be kept: ") + std::strerror(errno));
  ++groups_;
}

void TReportSpool::Rewind() {
  std::rewind(file_);
  read_ = 0;
}

const TItemGroup* TReportSpool::Next() {
  // Playback ends when read_ reaches groups_, without reading past the last record.
  if (read_ == groups_) return nullptr;
  uint32_t lots = 0;
  Get(file_, &lots, sizeof lots);
  Get(file_, &group_.quantity, sizeof group_.quantity);
  for (std::string* s : {&group_.item, &group_.name, &group_.spec, &group_.unit}) GetText(file_, *s);
  // The same group_ is filled on every call, so the pointer returned stays valid only until the
  // next call.
  group_.lots.resize(lots);
  for (TLotRow& r : group_.lots) {
    Get(file_, &r.quantity, sizeof r.quantity);
    int32_t overdue = 0;
    Get(file_, &overdue, sizeof overdue);
    r.overdue = overdue;
    for (std::string* s : {&r.lot, &r.warehouse, &r.receipt, &r.lastMaint, &r.expected}) GetText(file_, *s);
  }
  ++read_;
  return &group_;
}

}  // namespace qz
