// Shared pieces of the job server tests: a temporary folder that removes
// itself, the fixed clock and code page, and calls on a server object.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/com/dispatch.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/sys/system.h"

namespace qz::test {

class TTempDir {
 public:
  TTempDir() {
    std::string templ = GetTempFolder() + "qz_jobserver_test_XXXXXX";
    if (char* made = mkdtemp(templ.data())) path_ = made;
  }
  ~TTempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  bool Ok() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// 15 March 2026, 10:20:30, and the GB code page, for every test.
inline TDateTime FixedNow() {
  return EncodeDate(2026, 3, 15) + EncodeTime(10, 20, 30, 0);
}

class TFixedEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    SetFixedClock(FixedNow());
    SetProcessCodePage(936);
  }
  void TearDown() override { SetFixedClock(std::nullopt); }
  TTempDir dir_;
};

// The text of a wide result, in UTF-8 so a failure reads well.
inline std::string Utf8(const Variant& v) {
  return WideToUtf8(v.AsWide());
}

}  // namespace qz::test
