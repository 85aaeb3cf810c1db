// What the KXVR24S tests share: a private copy of the sample company
// database, the report and run folders, a fixed clock, and run arrays built
// as the report form builds them.
#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/com/variant.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"

namespace qz::test {

// UTF-8 text of a u8 literal (the tests' plain literals are GB bytes).
inline std::string U8(const char8_t* s) {
  return reinterpret_cast<const char*>(s);
}

inline Variant Range(const std::string& from, const std::string& to) {
  return VarArrayOf({"\x04", Variant(from), Variant(to)});
}

// A panel list: each row [value, a second column].
inline Variant List(const std::vector<std::string>& values) {
  VarArray a(0, int(values.size()));
  a[0] = Variant("\x05");
  for (size_t i = 0; i < values.size(); ++i) a[int(i) + 1] = VarArrayOf({Variant(values[i]), "name"});
  return Variant::FromArray(std::move(a));
}

// The nine option values of the report, 1-based as the form sends them.
struct TOptions {
  Variant items = Range("", "");
  Variant lots = Range("", "");
  Variant dates = Range("20260101", "20260630");
  std::string slips = "N";
  std::string docType;
  bool signInEveryPage = false;
  std::string signInLines[3] = {"SIGN-A", "SIGN-B", "SIGN-C"};
  bool footerEveryPage = true;
  std::string footerLines[3] = {"FOOTER-LINE-1", "FOOTER-LINE-2", ""};
  int dateType = 1;
  std::string printDate = "20260305";

  Variant Values() const {
    VarArray v(1, 9);
    v[1] = items;
    v[2] = lots;
    v[3] = dates;
    v[4] = Variant(slips);
    v[5] = Variant(docType);
    v[6] = VarArrayOf({"every page", signInEveryPage, "S00001", Variant(signInLines[0]),
                       Variant(signInLines[1]), Variant(signInLines[2])});
    v[7] = VarArrayOf({"every page", footerEveryPage, "F00001", Variant(footerLines[0]),
                       Variant(footerLines[1]), Variant(footerLines[2])});
    v[8] = VarArrayOf({dateType, "type"});
    v[9] = Variant(printDate);
    return Variant::FromArray(std::move(v));
  }
};

// The report layout: [job, job item, output kinds, options, class, user,
// company, kind, extension, product id, form flag, code page]. The form flag
// is 1 for a direct query and a queued job, 0 for a design or web run.
inline Variant ReportRun(const std::string& job, int kinds, const TOptions& o,
                         const std::string& user = "ZHANGWEI", const Variant& kind = "R", int formFlag = 1) {
  return VarArrayOf({Variant(job), Variant(job.substr(0, job.size() < 8 ? job.size() : 8) + "0001"),
                     Variant(std::to_string(kinds)), o.Values(), "KXVR24S.Class1", Variant(user), "QZ01",
                     kind, "", 7, formFlag, "936"});
}

class ReportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qzrptXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    erp_ = dir_ + "erp.db";
    std::filesystem::copy_file(QZ_SAMPLE_DB, erp_);
    reports_ = dir_ + "reports/";
    setenv("QZ_ERP_DB", erp_.c_str(), 1);
    setenv("QZ_REPORT_DIR", reports_.c_str(), 1);
    setenv("QZ_SERVERLIB_DB", (dir_ + "runs.db").c_str(), 1);
    SetProcessCodePage(936);
    SetFixedClock(EncodeDate(2026, 3, 5) + EncodeTime(9, 30, 0, 0));
    ASSERT_EQ(sqlite3_open(erp_.c_str(), &db_), SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_close(db_);
    for (const char* v : {"QZ_ERP_DB", "QZ_REPORT_DIR", "QZ_SERVERLIB_DB"}) unsetenv(v);
    SetFixedClock(std::nullopt);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The first column of the first row, as text ("" when none).
  std::string Scalar(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    std::string out;
    if (st && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
  }
  void Exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }

  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string JobFile(const std::string& job, const std::string& name) {
    return Read(reports_ + job + "/" + name);
  }
  bool JobHas(const std::string& job, const std::string& name) {
    return std::filesystem::exists(reports_ + job + "/" + name);
  }

  std::string dir_, erp_, reports_;
  sqlite3* db_ = nullptr;
};

// The text of a PDF as pdftotext reads it; empty when poppler-utils is missing.
inline std::string PdfText(const std::string& file) {
  const std::string cmd = "pdftotext -layout '" + file + "' - 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace qz::test
