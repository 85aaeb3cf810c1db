// The host's own queries, kept prepared; client SQL on the host's guarded
// connection: which functions it may call, and how a query that costs too
// much time or memory ends.
#include "hostsvc/hostdatabase.h"

#include <gtest/gtest.h>

#include "platform/com/dispatch.h"

namespace qz {
namespace {

// The message of the error a query ends with, or "" when it answers.
std::string ErrorOf(THostDatabase& db, const std::string& sql) {
  try {
    db.SelectOnly(sql);
    return "";
  } catch (const EOleError& e) {
    return e.what();
  }
}

// Each row carries a value of about 1 MB, made anew: few virtual machine
// steps per row, much work and memory.
const char* const kLargeValueRows =
    "WITH RECURSIVE c(x, b) AS (SELECT 1, printf('%.*c', 1000000, 'x') "
    "UNION ALL SELECT x + 1, printf('%.*c', 1000000, 'x') FROM c WHERE x < 1000000) "
    "SELECT count(length(b)) FROM c";

// The host's own statements are kept from call to call: each call binds its
// own values, and a call that failed leaves nothing behind for the next.
TEST(HostDatabaseTest, KeptStatementsAnswerEachCallForItsOwnValues) {
  THostDatabase db(QZ_SAMPLE_DB);
  const std::string sql = "SELECT ?1 + 1, ?2";
  QueryResult first = db.Query(sql, {Variant(1), Variant(std::u16string(u"a"))});
  ASSERT_EQ(first.rows.size(), 1u);
  EXPECT_EQ(first.rows[0][0].AsInt(), 2);
  EXPECT_THROW(db.Query(sql, {Variant(5)}), EOleError) << "too few values";
  QueryResult again = db.Query(sql, {Variant(41), Variant(std::u16string(u"b")), Variant(7)});
  ASSERT_EQ(again.rows.size(), 1u);
  EXPECT_EQ(again.rows[0][0].AsInt(), 42);
  EXPECT_EQ(again.rows[0][1].AsString(), "b");
  EXPECT_THROW(db.Query("SELECT FROM nowhere", {}), EOleError);
  EXPECT_EQ(db.Query("SELECT count(*) FROM (SELECT 1 UNION SELECT 2)", {}).rows[0][0].AsInt(), 2);
}

TEST(HostDatabaseTest, ClientSqlCallsOnlyListedFunctions) {
  THostDatabase db(QZ_SAMPLE_DB);
  const char* refused[] = {
      "SELECT fts3_tokenizer('simple')",
      "SELECT hex(fts3_tokenizer('simple'))",
      "SELECT fts3_tokenizer('simple', x'4141414141414141')",
      "SELECT FTS3_Tokenizer('porter')",
      "SELECT load_extension('/tmp/x.so')",
      "SELECT sqlite_version()",
      "SELECT zeroblob(100)",
      "SELECT randomblob(100)",
      "SELECT MA001 FROM KRNINTMA WHERE MA001 = (SELECT sqlite_source_id())",
  };
  for (const char* sql : refused)
    EXPECT_NE(ErrorOf(db, sql).find("not authorized"), std::string::npos) << sql;

  // The ordinary functions a report uses answer, operators included.
  const QueryResult r = db.SelectOnly(
      "SELECT upper(MA001), length(MA003) > 0, count(*), printf('%05d', 7), coalesce(NULL, 'n'), "
      "round(7.6), date('2026-03-01', '+1 month'), strftime('%Y', '2026-03-01'), "
      "MA001 LIKE 'p%', substr(MA001, 1, 3), ifnull(NULL, 0) + abs(-2), group_concat(MA001, '|') "
      "FROM KRNINTMA WHERE MA001 = 'Portal WS' GROUP BY MA001");
  ASSERT_EQ(r.rows.size(), 1u);
  const std::vector<std::u16string> expected = {u"PORTAL WS",  u"1",    u"1", u"00007", u"n", u"8",
                                                u"2026-04-01", u"2026", u"1", u"Por",   u"2", u"Portal WS"};
  ASSERT_EQ(r.rows[0].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(r.rows[0][i].AsWide(), expected[i]) << i;

  for (const char* name : {"count", "COUNT", "row_number", "julianday"})
    EXPECT_TRUE(THostDatabase::FunctionAllowed(name));
  for (const char* name : {"fts3_tokenizer", "load_extension", "", "cou"})
    EXPECT_FALSE(THostDatabase::FunctionAllowed(name));
  EXPECT_FALSE(THostDatabase::FunctionAllowed(nullptr));
}

TEST(HostDatabaseTest, ClientSqlStopsAtTheDeadline) {
  THostDatabase db(QZ_SAMPLE_DB, {.deadlineMs = 20});
  EXPECT_EQ(ErrorOf(db, kLargeValueRows), "The query was stopped: it ran longer than 20 ms");
}

TEST(HostDatabaseTest, ClientSqlStopsAtItsMemoryCap) {
  THostDatabase db(QZ_SAMPLE_DB, {.deadlineMs = 60000, .memoryBytes = 256 * 1024});
  EXPECT_EQ(ErrorOf(db, kLargeValueRows), "The query was stopped: it needs more than 262144 bytes of memory");
  EXPECT_EQ(db.SelectOnly("SELECT count(*) FROM KRNINTMA").rows[0][0].AsInt(), 2);
}

TEST(HostDatabaseTest, ClientSqlValuesHaveALengthLimit) {
  THostDatabase db(QZ_SAMPLE_DB);
  // Two halves joined: 1048576 bytes is the longest value, one more is refused.
  const auto joined = [](int half, int other) {
    return "SELECT length(printf('%.*c', " + std::to_string(half) + ", 'x') || printf('%.*c', " +
           std::to_string(other) + ", 'y'))";
  };
  EXPECT_EQ(db.SelectOnly(joined(524288, 524288)).rows[0][0].AsInt(), 1048576);
  EXPECT_EQ(ErrorOf(db, joined(524288, 524289)),
            "The query was stopped: it makes a value longer than 1048576 bytes");
  // An aggregate that grows past it.
  EXPECT_EQ(ErrorOf(db,
                    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3) "
                    "SELECT group_concat(printf('%.*c', 500000, 'x')) FROM c"),
            "The query was stopped: it makes a value longer than 1048576 bytes");
}

}  // namespace
}  // namespace qz
