// PrintTallyS.so made ready before its first object (the warm-up a client
// starts when it loads), and the store it keeps open from one object to the
// next: the same answers and the same errors as an object made cold, no
// database server reached ahead of a client, and no write to a file that was
// removed or whose rights changed meanwhile.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "jobserver/jobstore.h"
#include "jobserver_testutil.h"
#include "platform/sys/registry.h"

namespace qz {
namespace {

using test::Utf8;

constexpr const char* kProgId = "PrintTallyS.dmPrintTally";

Variant SmallRequest() {
  VarArray env(1, 9);
  env[1] = u"KXVR24";
  env[5] = u"ZHANGWEI";
  return VarArrayOf({Variant::FromArray(std::move(env)), VarArrayOf({}), VarArrayOf({})});
}

class PrintTallyModuleTest : public test::TFixedEnvironment {
 protected:
  void SetUp() override {
    TFixedEnvironment::SetUp();
    const std::string reg = dir_.File("registry.reg");
    std::ofstream(reg) << "[HKEY_LOCAL_MACHINE\\Software\\Classes\\" << kProgId << "]\n"
                       << "\"Library\"=\"" << QZ_PRINTTALLY_MODULE << "\"\n"
                       << "\"Factory\"=\"CreatePrintTallyS\"\n";
    SetRegistryFile(reg);
  }
  void TearDown() override {
    unsetenv("QZ_JOBSERVER_DB");
    unsetenv("QZ_JOBSERVER_STORE");
    SetRegistryFile("");
    TFixedEnvironment::TearDown();
  }
  // The warm-up as a client runs it (there on a thread of its own).
  static void WarmUp() {
    HMODULE module = LoadClassLibrary(kProgId);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(WarmUpClassLibrary(module));
  }
  static std::string CreationError() {
    try {
      CreateOleObject(kProgId);
    } catch (const EOleError& e) {
      return e.what();
    }
    return "(made an object)";
  }
};

TEST_F(PrintTallyModuleTest, WarmUpOpensTheStoreTheFirstObjectUses) {
  const std::string db = dir_.File("warm/jobs.db");
  setenv("QZ_JOBSERVER_DB", db.c_str(), 1);
  WarmUp();
  EXPECT_TRUE(std::filesystem::exists(db)) << "the store is open before any object";
  Variant server = CreateOleObject(kProgId);
  const std::string no = Utf8(CallMethod(server, "Request", {SmallRequest()}));
  EXPECT_EQ(no, "20260315000001");
  server.Clear();
  // The next object of the process finds the same store still open.
  EXPECT_EQ(Utf8(CallMethod(CreateOleObject(kProgId), "Request", {SmallRequest()})), "20260315000002");
  EXPECT_TRUE(TJobStore(db).FindJob(no));
}

TEST_F(PrintTallyModuleTest, FailedWarmUpLeavesTheSameErrorToTheObject) {
  // A folder others may write to: the store refuses it.
  const std::string open = dir_.File("open");
  std::filesystem::create_directory(open);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  const std::string db = open + "/jobs.db";
  setenv("QZ_JOBSERVER_DB", db.c_str(), 1);
  std::string cold;
  try {
    TJobStore store(db);
  } catch (const EJobStoreError& e) {
    cold = e.what();
  }
  ASSERT_NE(cold, "");
  WarmUp();
  EXPECT_EQ(CreationError(), cold);
  EXPECT_EQ(CreationError(), cold) << "and again on the next try";
}

TEST_F(PrintTallyModuleTest, WarmUpReachesNoDatabaseServer) {
  // A listener where the store's address points: the warm-up must not call.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string store =
      "postgresql://nobody@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/jobs?connect_timeout=1";
  setenv("QZ_JOBSERVER_STORE", store.c_str(), 1);
  WarmUp();
  EXPECT_LT(accept(listener, nullptr, nullptr), 0);
  EXPECT_EQ(errno, EAGAIN) << "nothing connected";
  close(listener);
}

TEST_F(PrintTallyModuleTest, KeptStoreFollowsItsFile) {
  const std::string db = dir_.File("kept.db");
  setenv("QZ_JOBSERVER_DB", db.c_str(), 1);
  EXPECT_EQ(Utf8(CallMethod(CreateOleObject(kProgId), "Request", {SmallRequest()})), "20260315000001");

  // Removed while no object was alive: the next object starts a new file
  // and its job is in it, not in the removed one.
  for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(db + end);
  const std::string no = Utf8(CallMethod(CreateOleObject(kProgId), "Request", {SmallRequest()}));
  EXPECT_EQ(no, "20260315000001");
  EXPECT_TRUE(TJobStore(db).FindJob(no));

  // Rights are checked at every creation, as at an opening.
  ASSERT_EQ(chmod(db.c_str(), 0666), 0);
  EXPECT_NE(CreationError().find("writable by others"), std::string::npos) << CreationError();
  ASSERT_EQ(chmod(db.c_str(), 0600), 0);
  EXPECT_EQ(Utf8(CallMethod(CreateOleObject(kProgId), "Request", {SmallRequest()})), "20260315000002");
}

}  // namespace
}  // namespace qz
