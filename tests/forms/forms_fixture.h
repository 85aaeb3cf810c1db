// Common ground of the form tests: a private folder with the registry store,
// code page 936, a clean application, and helpers to lay out an
// installation with language files.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sys/codepage.h"
#include "platform/sys/registry.h"
#include "platform/ui/application.h"

namespace qz::test {

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qzformsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    oldRegistry_ = GetRegistryFile();
    SetRegistryFile(dir_ + "registry.reg");
    SetProcessCodePage(936);
    Application().Reset();
  }
  void TearDown() override {
    Application().Reset();
    SetProcessCodePage(936);
    SetRegistryFile(oldRegistry_);
    std::filesystem::remove_all(dir_);
  }

  // A client installation in the test folder.
  void Install() {
    WriteFile("registry.reg",
              "[HKEY_LOCAL_MACHINE\\Software\\KRN\\Quorvane]\n\"ClientPath\"=\"" + dir_ + "\"\n");
  }
  void WriteLang(const std::string& code, const std::string& name, const std::string& xml) {
    WriteFile("MultiLanguage/" + code + "/" + name + ".Lng", xml);
  }
  void WriteFile(const std::string& relative, const std::string& content) {
    std::filesystem::path p(dir_ + relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  std::string dir_;

 private:
  std::string oldRegistry_;
};

}  // namespace qz::test
