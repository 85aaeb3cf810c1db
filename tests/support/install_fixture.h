// Common ground of the tests that need a client installation: a private
// folder holding the registry store (and, after Install, the client
// configuration), code page 936 and a clean application.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sys/codepage.h"
#include "platform/sys/registry.h"
#include "platform/ui/application.h"
#ifdef QZ_TRANSLATOR_MODULE
#include "language/translator.h"
#endif

namespace qz::test {

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qzinstXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    oldRegistry_ = GetRegistryFile();
    SetRegistryFile(dir_ + "registry.reg");
    SetProcessCodePage(936);
    Application().Reset();
#ifdef QZ_TRANSLATOR_MODULE
    // The built translation library, which a Big5 interface loads.
    SetTranslatorLibrary(QZ_TRANSLATOR_MODULE);
#endif
  }
  void TearDown() override {
#ifdef QZ_TRANSLATOR_MODULE
    SetTranslatorLibrary("");
#endif
    Application().Reset();
    SetProcessCodePage(936);
    SetRegistryFile(oldRegistry_);
    std::filesystem::remove_all(dir_);
  }

  // A client installation in the test folder, with the client
  // configuration's lines when given.
  void Install(const std::string& iniLines = "") {
    WriteFile("registry.reg",
              "[HKEY_LOCAL_MACHINE\\Software\\KRN\\Quorvane]\n\"ClientPath\"=\"" + dir_ + "\"\n");
    if (!iniLines.empty()) WriteFile("QuorvaneC.ini", iniLines);
  }
  void WriteFile(const std::string& relative, const std::string& content) {
    std::filesystem::path p(dir_ + relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

#ifdef QZ_LANG_SOURCE_DIR
  // The shipped language files (MultiLanguage/CHS, CHT, ENG), laid out as
  // the installation step lays them out.
  void InstallLanguageFiles() {
    std::filesystem::copy(
        QZ_LANG_SOURCE_DIR, dir_ + "MultiLanguage",
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  }
#endif

  std::string dir_;  // ends with "/"

 private:
  std::string oldRegistry_;
};

}  // namespace qz::test
