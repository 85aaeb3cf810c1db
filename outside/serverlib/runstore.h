// The runs KXVR24S.so has taken, kept in a SQLite file: one row per run with
// its layout and the whole run array as JSON text.
#pragma once
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qz {

class ERunStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TRunRecord {
  int64_t id = 0;
  std::string layout;  // "R" the report layout (12 elements), "B" the short one (7)
  std::string jobNo;   // the first element's text
  int elements = 0;
  std::string params;   // the run array as JSON
  std::string runTime;  // "yyyy-mm-dd hh:nn:ss" by the runtime's clock
};

// The file named by QZ_SERVERLIB_DB, or "qz_serverlib/runs.db" in the user's
// state folder (every run's parameters are in it: nobody else may read it).
std::string DefaultServerLibDb();

// Opens (creating when new) a run database. A file that is not one (other
// tables, a newer layout, not SQLite) is refused with ERunStoreError and
// left as it was; so is one in a folder or of an owner PrepareOwnFolder and
// OpenOwnFile refuse, and a link.
class TRunStore {
 public:
  explicit TRunStore(const std::string& fileName);
  ~TRunStore();
  TRunStore(const TRunStore&) = delete;
  TRunStore& operator=(const TRunStore&) = delete;

  int64_t Add(const TRunRecord& run);  // the new row's id
  std::vector<TRunRecord> All();

 private:
  void Exec(const char* sql);
  sqlite3* db_ = nullptr;
  std::string fileName_;
};

}  // namespace qz
