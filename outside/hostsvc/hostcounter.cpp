#include "hostcounter.h"

#include <sqlite3.h>

#include <stdexcept>

namespace qz {

int64_t TakeCounterNumber(sqlite3* db, const std::string& name, const std::string& key) {
  static const char kSql[] =
      "INSERT INTO CMSNO (NO001, NO002, NO003) VALUES (?1, ?2, 1) "
      "ON CONFLICT (NO001, NO002) DO UPDATE SET NO003 = NO003 + 1 RETURNING NO003";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, kSql, -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("counter ") + name + ": " + sqlite3_errmsg(db));
  sqlite3_bind_text(st, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, key.data(), int(key.size()), SQLITE_TRANSIENT);
  int64_t value = 0;
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) value = sqlite3_column_int64(st, 0);
  const std::string why = rc == SQLITE_ROW ? std::string() : sqlite3_errmsg(db);
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW) throw std::runtime_error("counter " + name + ": " + why);
  return value;
}

}  // namespace qz
