// Common ground of the services tests: a private temporary folder holding the
// registry store and the temporary folder, a fixed clock (5 March 2004
// 13:14:15.678) and the process code page 936. Everything is put back after.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/sys/registry.h"

namespace qz::test {

// GB bytes shown as UTF-8, so failures read well.
inline std::string Show(const std::string& gb) {
  return CodePageToUtf8(gb, 936);
}

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qzsvcXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    oldRegistry_ = GetRegistryFile();
    SetRegistryFile(dir_ + "registry.reg");
    if (const char* t = std::getenv("TMPDIR")) oldTmp_ = t;
    std::filesystem::create_directories(dir_ + "tmp");
    setenv("TMPDIR", (dir_ + "tmp/").c_str(), 1);
    SetProcessCodePage(936);
    SetFixedClock(EncodeDate(2004, 3, 5) + EncodeTime(13, 14, 15, 678));
  }

  void TearDown() override {
    SetFixedClock(std::nullopt);
    SetProcessCodePage(936);
    SetRegistryFile(oldRegistry_);
    if (oldTmp_)
      setenv("TMPDIR", oldTmp_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The install key with the given value lines, e.g. "\"ClientPath\"=\"/x/\"".
  void WriteRegistry(const std::string& values) {
    WriteFile("registry.reg", "[HKEY_LOCAL_MACHINE\\Software\\KRN\\Quorvane]\n" + values + "\n");
  }

  void WriteFile(const std::string& relative, const std::string& content) {
    std::filesystem::path p(dir_ + relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
  }

  std::string dir_;

 private:
  std::string oldRegistry_;
  std::optional<std::string> oldTmp_;
};

}  // namespace qz::test
