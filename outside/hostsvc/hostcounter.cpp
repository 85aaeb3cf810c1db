/*
 * Takes the next serial in one upsert: a new (name, key) pair starts at 1, an existing one is
 * raised by 1, and RETURNING yields the new value.
 */
#include "hostcounter.h"

#include <stdexcept>

#include "sqlitekit/sqlitekit.h"

namespace qz {

int64_t TakeCounterNumber(sqlite3* db, const std::string& name, const std::string& key) {
  static const char kSql[] =
      "INSERT INTO CMSNO (NO001, NO002, NO003) VALUES (?1, ?2, 1) "
      "ON CONFLICT (NO001, NO002) DO UPDATE SET NO003 = NO003 + 1 RETURNING NO003";
  TSqliteStatement st(db, kSql, [&name](const std::string& why) {
    throw std::runtime_error("counter " + name + ": " + why);
  });
  st.Bind(1, name).Bind(2, key);
  if (!st.Step()) throw std::runtime_error("counter " + name + ": no number came back");
  return st.Int(0);
}

}  // namespace qz
