// The two ways the job server is reached: created by its ProgID through the
// registry store and PrintTallyS.so, and over the socket protocol from the
// daemon's dispatch server on 127.0.0.1.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "jobserver/dmprinttally.h"
#include "jobserver/jobserverdaemon.h"
#include "jobserver_testutil.h"
#include "platform/net/socketconnection.h"
#include "platform/sys/registry.h"

namespace qz {
namespace {

using test::Utf8;

Variant SmallRequest() {
  VarArray env(1, 9);
  env[1] = u"KXVR24";
  env[5] = u"ZHANGWEI";
  return VarArrayOf({Variant::FromArray(std::move(env)), VarArrayOf({}), VarArrayOf({})});
}

class JobServerReachTest : public test::TFixedEnvironment {};

TEST_F(JobServerReachTest, CreatedByProgIdThroughTheRegistryStore) {
  const std::string reg = dir_.File("registry.reg");
  std::ofstream(reg) << "[HKEY_LOCAL_MACHINE\\Software\\Classes\\PrintTallyS.dmPrintTally]\n"
                     << "\"Library\"=\"" << QZ_PRINTTALLY_MODULE << "\"\n"
                     << "\"Factory\"=\"CreatePrintTallyS\"\n";
  SetRegistryFile(reg);
  const std::string db = dir_.File("module.db");
  setenv("QZ_JOBSERVER_DB", db.c_str(), 1);

  Variant server;
  ASSERT_NO_THROW(server = CreateOleObject("PrintTallyS.dmPrintTally"));
  std::string no = Utf8(CallMethod(server, "Request", {SmallRequest()}));
  EXPECT_EQ(no, "20260315000001");
  EXPECT_EQ(CallMethod(server, "SQLType").AsInt(), kSqlTypeSqlite);
  // A second object of the process shares the same database.
  Variant again = CreateOleObject("PrintTallyS.dmPrintTally");
  EXPECT_EQ(Utf8(CallMethod(again, "Request", {SmallRequest()})), "20260315000002");
  server.Clear();
  again.Clear();
  EXPECT_TRUE(TJobStore(db).FindJob(no)) << "the module wrote where QZ_JOBSERVER_DB points";

  unsetenv("QZ_JOBSERVER_DB");
  SetRegistryFile("");
}

TEST_F(JobServerReachTest, CalledOverTheSocketProtocol) {
  auto store = std::make_shared<TJobStore>(dir_.File("daemon.db"));
  TDispatchServer server(MakeJobServerFactory(store));
  server.SetAddress("127.0.0.1");
  server.SetPort(0);
  server.Start();

  TSocketConnection conn;
  conn.SetAddress("127.0.0.1");
  conn.SetPort(server.Port());
  conn.SetServerName("PrintTallyS.dmPrintTally");
  conn.Open();
  Variant app = conn.AppServer();

  Variant scheme =
      VarArrayOf({u"月报", u"ZHANGWEI", u"20260315", u"KXVR24", u"edPrintDate.text;", u"20260315", false});
  EXPECT_EQ(Utf8(CallMethod(app, "InsertConTable", {ByRef(scheme)})), "");
  Variant key = VarArrayOf({u"ZHANGWEI", u"KXVR24"});
  CallMethod(app, "LoadTable", {ByRef(key)});
  TDataPacket packet = conn.ReadProvider(kConSaveProvider);
  ASSERT_EQ(packet.rows.size(), 1u);
  EXPECT_EQ(packet.rows[0][0], Variant(u"月报"));

  EXPECT_EQ(Utf8(CallMethod(app, "Request", {SmallRequest()})), "20260315000001");
  EXPECT_EQ(Utf8(CallMethod(app, "Request", {Variant(u"x")})), "ERROR");
  EXPECT_NE(Utf8(CallMethod(app, "ErrorDescript")), "");
  conn.Close();

  TSocketConnection wrong;
  wrong.SetAddress("127.0.0.1");
  wrong.SetPort(server.Port());
  wrong.SetServerName("Other.Class1");
  EXPECT_ANY_THROW(wrong.Open());
  server.Stop();
}

TEST(JobServerOptions, ReadsTheCommandLine) {
  const struct {
    std::vector<std::string> args;
    std::string error;  // a part of the error text; empty: accepted
    std::string listen;
    int port;
    std::string db;
    bool help;
  } cases[] = {
      {{}, "", "127.0.0.1", 211, "", false},
      {{"--listen", "0.0.0.0", "--port", "0", "--db", "/tmp/j.db"}, "", "0.0.0.0", 0, "/tmp/j.db", false},
      {{"--port=2110", "--db=j.db"}, "", "127.0.0.1", 2110, "j.db", false},
      {{"--help"}, "", "127.0.0.1", 211, "", true},
      {{"--port", "65536"}, "0 to 65535", "", 0, "", false},
      {{"--port", "21x"}, "0 to 65535", "", 0, "", false},
      {{"--port"}, "needs a value", "", 0, "", false},
      {{"--db="}, "needs a file name", "", 0, "", false},
      {{"--verbose"}, "unknown argument '--verbose'", "", 0, "", false},
      {{"serve"}, "unknown argument 'serve'", "", 0, "", false},
      {{"--poll", "5"}, "10 to 3600000", "", 0, "", false},
      {{"--no-worker=1"}, "takes no value", "", 0, "", false},
      {{"--libdir="}, "needs a folder", "", 0, "", false},
  };
  for (const auto& c : cases) {
    TJobServerOptions o;
    std::string error = ParseJobServerOptions(c.args, o);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    if (!c.error.empty()) {
      EXPECT_NE(error.find(c.error), std::string::npos) << what << ": " << error;
      continue;
    }
    EXPECT_EQ(error, "") << what;
    EXPECT_EQ(o.listen, c.listen) << what;
    EXPECT_EQ(o.port, c.port) << what;
    EXPECT_EQ(o.db, c.db) << what;
    EXPECT_EQ(o.help, c.help) << what;
  }
  TJobServerOptions o;
  EXPECT_EQ(ParseJobServerOptions({"--libdir", "/opt/lib", "--data=erp.db", "--poll", "250", "--no-worker"}, o),
            "");
  EXPECT_EQ(o.libDir, "/opt/lib");
  EXPECT_EQ(o.data, "erp.db");
  EXPECT_EQ(o.pollMs, 250);
  EXPECT_TRUE(o.noWorker);
}

}  // namespace
}  // namespace qz
