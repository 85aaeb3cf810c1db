// Checks of the sample ERP database: it is intact, its message catalogue
// matches the list of message codes, the host's queries answer with the
// fields the forms read, and its texts fit the code pages they are handed
// out in. Literals here stay ASCII: this file is compiled to GB bytes.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sqlite3.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Row = std::vector<std::string>;

class SampleDb {
 public:
  SampleDb() {
    if (sqlite3_open_v2(QZ_SAMPLE_DB, &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
    }
  }
  ~SampleDb() { sqlite3_close(db_); }
  SampleDb(const SampleDb&) = delete;
  SampleDb& operator=(const SampleDb&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  // Runs Sql with Args bound to ?1, ?2, ...; a failure leaves Error set.
  std::vector<Row> Query(const std::string& sql, const std::vector<std::string>& args = {},
                         std::string* error = nullptr, int* columns = nullptr) const {
    std::vector<Row> rows;
    sqlite3_stmt* st = nullptr;
    std::string err;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      err = sqlite3_errmsg(db_);
    } else if (sqlite3_bind_parameter_count(st) != static_cast<int>(args.size())) {
      err = "takes " + std::to_string(sqlite3_bind_parameter_count(st)) + " key values, given " +
            std::to_string(args.size());
    } else {
      for (size_t i = 0; i < args.size(); ++i) {
        sqlite3_bind_text(st, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
      }
      if (columns) *columns = sqlite3_column_count(st);
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
          const unsigned char* t = sqlite3_column_text(st, c);
          row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
        }
        rows.push_back(std::move(row));
      }
      if (rc != SQLITE_DONE) err = sqlite3_errmsg(db_);
    }
    sqlite3_finalize(st);
    if (error) *error = err;
    return rows;
  }

  // The elements of a JSON array text, as the query definitions store sample key values.
  std::vector<std::string> JsonArray(const std::string& json) const {
    std::vector<std::string> out;
    for (const Row& r : Query("SELECT value FROM json_each(?1) ORDER BY key", {json})) {
      out.push_back(r[0]);
    }
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

bool FitsCodePage(const std::string& utf8, const char* codePage) {
  iconv_t cd = iconv_open(codePage, "UTF-8");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = utf8;
  char* src = in.data();
  size_t srcLeft = in.size();
  std::string out(in.size() * 2 + 4, '\0');
  char* dst = out.data();
  size_t dstLeft = out.size();
  size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  return rc != static_cast<size_t>(-1) && srcLeft == 0;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += "\n  " + l;
  return s;
}

class SampleData : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db_.Ok()) << QZ_SAMPLE_DB << ": " << db_.Error(); }
  SampleDb db_;
};

TEST_F(SampleData, IsIntactAndConsistent) {
  auto integrity = db_.Query("PRAGMA integrity_check");
  ASSERT_EQ(integrity.size(), 1u);
  EXPECT_EQ(integrity[0][0], "ok");
  std::vector<std::string> broken;
  for (const Row& r : db_.Query("PRAGMA foreign_key_check")) broken.push_back(r[0] + " row " + r[1]);
  EXPECT_TRUE(broken.empty()) << "rows naming a missing parent:" << Join(broken);
}

// The maintenance report prints every lot's last maintenance between its
// receipt and its expected date. (No check that the slip tables are empty:
// direct queries with slips write into this very file.)
TEST_F(SampleData, LotsHaveTheMaintenanceDatesTheReportPrints) {
  EXPECT_EQ(
      db_.Query(
          "SELECT COUNT(*) FROM INVME WHERE ME010 <> '' AND NOT (ME007 < ME010 AND ME010 < ME008)")[0][0],
      "0");
  EXPECT_NE(db_.Query("SELECT COUNT(*) FROM INVME WHERE ME010 <> ''")[0][0], "0");
  EXPECT_NE(db_.Query("SELECT COUNT(*) FROM INVME WHERE ME010 = ''")[0][0], "0");
}

TEST_F(SampleData, CatalogueHoldsEveryMessageCodeWithItsArguments) {
  std::ifstream list(QZ_SAMPLE_CODES);
  ASSERT_TRUE(list) << QZ_SAMPLE_CODES;
  std::map<std::string, size_t> expected;
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string code;
    size_t args = 0;
    ASSERT_TRUE(in >> code >> args) << "bad line in the code list: " << line;
    ASSERT_TRUE(code.size() == 8 && code[1] == ';') << "bad code in the code list: " << line;
    ASSERT_TRUE(expected.emplace(code, args).second) << "listed twice: " << code;
  }
  ASSERT_FALSE(expected.empty());

  std::vector<std::string> faults;
  std::map<std::string, bool> seen;
  const char* columns[] = {"text_zh_cn", "text_zh_tw", "text_en"};
  for (const Row& r :
       db_.Query("SELECT type || ';' || number, text_zh_cn, text_zh_tw, text_en FROM MESSAGES")) {
    const std::string& code = r[0];
    auto it = expected.find(code);
    if (it == expected.end()) {
      faults.push_back(code + ": in the catalogue but not in the code list");
      continue;
    }
    seen[code] = true;
    for (int c = 0; c < 3; ++c) {
      const std::string& text = r[c + 1];
      std::string where = code + " " + columns[c] + " \"" + text + "\": ";
      if (text.empty()) faults.push_back(where + "empty");
      // Any "%" that is not "%s" would break the formatting of the arguments.
      if (CountOf(text, "%s") != it->second || CountOf(text, "%") != it->second) {
        faults.push_back(where + "expected " + std::to_string(it->second) + " \"%s\" and no other \"%\"");
      }
      // ";" separates the arguments of a message code and the entries of the logs.
      if (text.find(';') != std::string::npos) faults.push_back(where + "holds \";\"");
    }
  }
  for (const auto& [code, args] : expected) {
    if (!seen.count(code)) faults.push_back(code + ": listed but missing from the catalogue");
  }
  EXPECT_TRUE(faults.empty()) << Join(faults);
}

TEST_F(SampleData, EveryQueryAnswersItsSampleWithTheFieldsCallersRead) {
  auto defs = db_.Query("SELECT QD001, QD002, QD003, QD004, QD006, QD007 FROM QUERYDEF");
  ASSERT_FALSE(defs.empty());
  std::vector<std::string> faults;
  for (const Row& d : defs) {
    std::string name = d[0] + " " + d[1] + " " + d[2] + ": ";
    std::string error;
    int columns = 0;
    auto rows = db_.Query(d[3], db_.JsonArray(d[4]), &error, &columns);
    if (!error.empty()) {
      faults.push_back(name + error);
    } else if (rows.empty()) {
      faults.push_back(name + "no row for the sample key values " + d[4]);
    } else if (columns < std::stoi(d[5])) {
      faults.push_back(name + std::to_string(columns) + " fields, callers read " + d[5]);
    }
  }
  EXPECT_TRUE(faults.empty()) << Join(faults);
}

// The field positions the forms rely on, and the rows a check must refuse.
TEST_F(SampleData, RecordsCarryWhatTheFormsReadAtTheirPositions) {
  struct Case {
    const char* table;
    const char* code;
    const char* kind;
    std::vector<std::string> keys;
    int rows;   // expected row count; -1: at least one
    int field;  // field of the first row to compare; -1: none
    const char* value;
  };
  const Case cases[] = {
      {"ADMMB", "01", "C", {"KXVR24"}, 1, 4, "Y"},                          // WantLog
      {"ADMMB", "01", "C", {"kxvr24"}, 1, 7, "Drugs Due for Maintenance"},  // English name
      {"ADMMB", "11", "C", {"KXVR24"}, 1, 3, "N"},                          // direct query allowed
      {"ADMMB", "11", "C", {"KXVR11"}, 1, 3, "Y"},
      {"ADMMB", "01", "C", {"NOSUCH"}, 0, -1, ""},
      {"CMSMT", "01", "C", {"KXVR24"}, 1, 0, "F00001"},
      {"CMSMT", "01", "C", {"KXVR24"}, 1, 6, "S00001"},
      {"CMSMT", "01", "C", {"KXVR24"}, 1, 7, "Y"},
      {"CMSMT", "01", "C", {"INVR05"}, 1, 1, "N"},  // a locked footer
      {"CMSMT", "01", "C", {"KXVR11"}, 0, -1, ""},  // no defaults: all editable
      {"CMSMS", "01", "C", {"1", "F00001"}, 1, 0, "F00001"},
      {"CMSMS", "01", "C", {"2", "F00001"}, 0, -1, ""},  // a footer is no sign-in block
      {"CMSMS", "01", "L", {"1"}, 3, 0, "F00001"},
      {"CMSMQ", "71", "C", {"YH01", "Y4", "2"}, 1, -1, ""},
      {"CMSMQ", "71", "C", {"YH09", "Y4", "2"}, 0, -1, ""},  // withdrawn
      {"CMSMQ", "71", "C", {"XS01", "Y4", "2"}, 0, -1, ""},  // another nature
      {"CMSMQ", "67", "L", {"Y4", "2", "ZHANGWEI"}, 2, 0, "YH01"},
      {"CMSMQ", "67", "L", {"Y4", "2", "LIXIA"}, 3, 0, "YH01"},
      {"CMSMA", "02", "C", {""}, 1, 0, "http://127.0.0.1:8089"},
      {"INVME", "02", "L", {"YP0001"}, 2, 1, "YP0001"},
      {"KRNMA", "04", "L", {}, -1, 0, "ADMIN"},
  };
  for (const Case& c : cases) {
    std::string name =
        std::string(c.table) + " " + c.code + " " + c.kind + " " + (c.keys.empty() ? "" : c.keys[0]);
    SCOPED_TRACE(name);
    auto sql = db_.Query("SELECT QD004 FROM QUERYDEF WHERE QD001 = ?1 AND QD002 = ?2 AND QD003 = ?3",
                         {c.table, c.code, c.kind});
    ASSERT_EQ(sql.size(), 1u);
    std::string error;
    auto rows = db_.Query(sql[0][0], c.keys, &error);
    ASSERT_EQ(error, "");
    if (c.rows < 0) {
      ASSERT_FALSE(rows.empty());
    } else {
      ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows));
    }
    if (c.field >= 0) {
      ASSERT_LT(static_cast<size_t>(c.field), rows[0].size());
      EXPECT_EQ(rows[0][c.field], c.value);
    }
  }
}

TEST_F(SampleData, EveryCompanyHasTheSettingsTheFormsRead) {
  const char* names[] = {"Sys001", "Sys002", "KRN002", "SYS026", "SYS181",
                         "SYS007", "SYS008", "SYS009", "SYS010"};
  auto companies = db_.Query("SELECT CO001 FROM COMPANY");
  ASSERT_FALSE(companies.empty());
  for (const Row& co : companies) {
    for (const char* n : names) {
      auto v = db_.Query("SELECT ST003 FROM SYSSETTING WHERE ST001 = ?1 AND ST002 = ?2", {co[0], n});
      EXPECT_TRUE(v.size() == 1 && !v[0][0].empty()) << co[0] << " lacks " << n;
    }
    auto kind = db_.Query("SELECT ST003 FROM SYSSETTING WHERE ST001 = ?1 AND ST002 = 'Sys001'", {co[0]});
    ASSERT_EQ(kind.size(), 1u);
    EXPECT_TRUE(kind[0][0].size() == 1 && kind[0][0] >= "1" && kind[0][0] <= "5") << kind[0][0];
  }
}

// The stand-ins hand texts out in the database code page: simplified texts
// must fit GB (936), the traditional catalogue texts Big5 (950).
TEST_F(SampleData, TextsFitTheCodePagesTheyAreHandedOutIn) {
  std::vector<std::string> faults;
  for (const Row& t : db_.Query("SELECT name FROM sqlite_master WHERE type = 'table'")) {
    for (const Row& col : db_.Query("SELECT name FROM pragma_table_info(?1)", {t[0]})) {
      const char* codePage = col[0] == "text_zh_tw" ? "CP950" : "CP936";
      for (const Row& v :
           db_.Query("SELECT DISTINCT CAST(\"" + col[0] + "\" AS TEXT) FROM \"" + t[0] + "\"")) {
        if (!FitsCodePage(v[0], codePage))
          faults.push_back(t[0] + "." + col[0] + " \"" + v[0] + "\" not " + codePage);
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << Join(faults);
}

}  // namespace
