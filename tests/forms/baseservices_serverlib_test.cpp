// The program's server-side library run in process: found in the configured
// folders, checked for a newer copy, run with the array of its layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "baseservices_fixture.h"
#include "platform/sys/system.h"

#ifdef QZ_SERVERLIB_MODULE
#include "serverlib/runstore.h"
#endif

namespace qz::test {
namespace {

#ifdef QZ_SERVERLIB_MODULE

class ServerLibTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    oldDb_ = std::getenv("QZ_SERVERLIB_DB") ? std::getenv("QZ_SERVERLIB_DB") : "";
    setenv("QZ_SERVERLIB_DB", (dir_ + "runs.db").c_str(), 1);
    // The server installation; the new-file check is switched off.
    WriteFile("registry.reg",
              "[HKEY_LOCAL_MACHINE\\Software\\KRN\\Quorvane]\n\"ServerPath\"=\"" + dir_ +
                  "\"\n[HKEY_LOCAL_MACHINE\\Software\\WBLT\\Mirelbrook]\n\"GoAhead\"=\"0\"\n");
    MakeForm();
    form->RunFormFlag = 1;
  }
  void TearDown() override {
    if (oldDb_.empty())
      unsetenv("QZ_SERVERLIB_DB");
    else
      setenv("QZ_SERVERLIB_DB", oldDb_.c_str(), 1);
    ServicesTest::TearDown();
  }
  void Folders(const std::string& section) { WriteFile("QuorvaneS.ini", "[WorkDLLPath]\n" + section); }
  void PlaceLibrary(const std::string& folder) {
    std::filesystem::create_directories(dir_ + folder);
    std::filesystem::copy_file(QZ_SERVERLIB_MODULE, dir_ + folder + "/KXVR24S.so",
                               std::filesystem::copy_options::overwrite_existing);
  }
  bool RunLibrary(const std::string& kind) {
    return form->RunServerLibrary(Variant("JOB1"), Variant("KXVR24"), Variant("P3v"), Variant(44),
                                  Variant("P5v"), Variant("P6v"), Variant(kind), Variant("ignored"),
                                  Variant("P9v"), Variant("P10v"), Variant("P11v"));
  }
  std::vector<TRunRecord> Runs() { return TRunStore(dir_ + "runs.db").All(); }
  // Each text appears in the record, in this order.
  static void ExpectInOrder(const std::string& json, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& t : texts) {
      const size_t p = json.find(t, at);
      ASSERT_NE(p, std::string::npos) << t << " after " << at << " in " << json;
      at = p + t.size();
    }
  }

 private:
  std::string oldDb_;
};

TEST_F(ServerLibTest, RunsTheLibraryOfTheFirstFolderThatHoldsIt) {
  Folders("A=empty\nB=libs\n");
  std::filesystem::create_directories(dir_ + "empty");
  PlaceLibrary("libs");
  form->LogError("an older error");
  ASSERT_TRUE(RunLibrary("r"));
  const auto asked = CallsOf("GetFileList");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].args[0][0].AsString(), "kxvr24s.so");
  EXPECT_EQ(form->CodeLog, "") << "the library's empty error text clears the logs";

  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].layout, "R");
  EXPECT_EQ(runs[0].elements, 12);
  EXPECT_EQ(runs[0].jobNo, "JOB1");
  ExpectInOrder(runs[0].params,
                {"JOB1", "P11v", "P10v", "P9v", "P6v", "P5v", "44", "\"R\"", "P3v", "7", "1", "936"});
}

TEST_F(ServerLibTest, KindBTakesTheShortArray) {
  Folders("A=libs\n");
  PlaceLibrary("libs");
  ASSERT_TRUE(RunLibrary("b"));
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].layout, "B");
  EXPECT_EQ(runs[0].elements, 7);
  ExpectInOrder(runs[0].params, {"JOB1", "P10v", "P9v", "P5v", "P6v", "P3v", "7"});
}

TEST_F(ServerLibTest, WithoutTheLibraryThePackageFolderIsCheckedAndTheRunFails) {
  Folders("A=first\nB=x_s_pkg_y\nC=last\n");
  EXPECT_FALSE(RunLibrary("R"));
  EXPECT_EQ(CallsOf("GetFileList").size(), 1u) << "the S_PKG folder's copy is offered to the new-file check";
  EXPECT_FALSE(std::filesystem::exists(dir_ + "runs.db"));
}

TEST_F(ServerLibTest, AFailedRunIsLoggedWithTheLibrarysErrorText) {
  Folders("A=libs\n");
  PlaceLibrary("libs");
  std::filesystem::create_directories(dir_ + "runs.db");  // the run store cannot be written
  EXPECT_FALSE(RunLibrary("R"));
  EXPECT_NE(form->TextLog.find("not recorded"), std::string::npos) << form->TextLog;
  EXPECT_EQ(form->CodeLog.rfind("E;-1; ", 0), 0u) << form->CodeLog;
}

#endif

}  // namespace
}  // namespace qz::test
