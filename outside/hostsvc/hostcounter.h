// Document numbering over the company database's counter table CMSNO: the
// next serial of a counter and key. It writes through the caller's
// connection and inside the caller's transaction, so a document and its
// number are kept or rolled back together and no number is handed out twice.
#pragma once
#include <cstdint>
#include <string>

struct sqlite3;

namespace qz {

// The next serial (1 for a new key) of counter Name under Key; raises
// std::runtime_error on a database error. The caller holds a write
// transaction (BEGIN IMMEDIATE), otherwise two writers could read the same
// last serial.
int64_t TakeCounterNumber(sqlite3* db, const std::string& name, const std::string& key);

}  // namespace qz
