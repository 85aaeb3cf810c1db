// The rights answers the store keeps: reused while the file is unchanged,
// dropped as soon as anyone writes it (another connection, as the sqlite3
// shell would), and what a logged-in session's GetPower and ErrorDescript
// answer when they are served from them.
#include <gtest/gtest.h>

#include "jobserver/dmprinttally.h"
#include "jobserver/jobserverdaemon.h"
#include "jobserver_testutil.h"
#include "platform/net/socketconnection.h"

namespace qz {
namespace {

using test::Utf8;

class RightsCacheTest : public test::TFixedEnvironment {
 protected:
  void SetUp() override {
    TFixedEnvironment::SetUp();
    file_ = dir_.File("rights.db");
    TJobStoreSettings settings = TJobStoreSettings::FromEnvironment();
    settings.usersFile.clear();
    settings.pwOps = 1;
    settings.pwMem = 8192;
    store_ = std::make_shared<TJobStore>(file_, settings);
    store_->SetPassword("LIXIA", "li-secret");
  }

  // A change from outside the store, as with the sqlite3 shell.
  void Sql(const char* sql) { test::ExecSql(file_, sql); }

  std::string file_;
  std::shared_ptr<TJobStore> store_;
};

TEST_F(RightsCacheTest, AnAnswerStaysUntilTheFileIsWritten) {
  EXPECT_EQ(store_->CachedRights("LIXIA", "KXVR24"), nullptr) << "nothing read yet";
  auto first = store_->RightsEntry("LIXIA", "KXVR24");
  EXPECT_EQ(first->fields, "Y,Y,Y,YYYYYYYY,Y,Y");
  EXPECT_EQ(store_->CachedRights("LIXIA", "KXVR24"), first);
  EXPECT_EQ(store_->RightsEntry("LIXIA", "KXVR24"), first);
  EXPECT_EQ(store_->CachedRights("LIXIA", "KXVR25"), nullptr) << "per user and program";

  Sql("INSERT INTO POWER VALUES ('LIXIA', 'KXVR24', 'K,N,Y,YYYYYYYY,5,6', 'a', 'b', 'p', 'x,y')");
  EXPECT_EQ(store_->CachedRights("LIXIA", "KXVR24"), nullptr);
  auto changed = store_->RightsEntry("LIXIA", "KXVR24");
  EXPECT_EQ(changed->fields, "K,N,Y,YYYYYYYY,5,6");
  EXPECT_EQ(changed->limitItems, (std::vector<std::string>{"x", "y"}));

  // The most specific row still wins when rows come and go.
  Sql("INSERT INTO POWER VALUES ('*', 'KXVR24', 'N,N,N,NNNNNNNN,N,N', 'N', 'N', '', '');"
      "DELETE FROM POWER WHERE USER_ID = 'LIXIA'");
  EXPECT_EQ(store_->Rights("LIXIA", "KXVR24").fields, "N,N,N,NNNNNNNN,N,N");
  EXPECT_EQ(store_->Rights("LIXIA", "OTHER").fields, "Y,Y,Y,YYYYYYYY,Y,Y");
  Sql("DELETE FROM POWER");
  EXPECT_EQ(store_->Rights("LIXIA", "OTHER").fields, "N,N,N,NNNNNNNN,N,N") << "no row: no rights";
}

TEST_F(RightsCacheTest, ASessionSeesRightsChangedBetweenItsCalls) {
  TJobServerOptions options;
  options.port = 0;
  auto server = MakeJobDispatchServer(store_, nullptr, options);
  server->Start();
  TSocketConnection c;
  c.SetAddress("127.0.0.1");
  c.SetPort(server->Port());
  c.SetServerName(kPrintTallyProgId);
  c.SetLogin("LIXIA", "li-secret");
  c.Open();
  Variant s = c.AppServer();
  Variant power = VarArrayOf({u"QZPHARM", u"LIXIA", u"KXVR24", u""});
  auto fields = [&] { return Utf8(CallMethod(s, "GetPower", {power}).Array().Elements().at(1)); };
  EXPECT_EQ(fields(), "Y,Y,Y,YYYYYYYY,Y,Y");
  EXPECT_EQ(fields(), "Y,Y,Y,YYYYYYYY,Y,Y") << "from the cache";
  Sql("UPDATE POWER SET FIELDS = 'N,N,N,NNNNNNNN,N,N'");
  EXPECT_EQ(fields(), "N,N,N,NNNNNNNN,N,N");

  // A refused call is still refused while the own answer is cached, and
  // ErrorDescript (answered at once) tells why.
  Variant his = VarArrayOf({u"QZPHARM", u"ZHANGWEI", u"KXVR24", u""});
  EXPECT_THROW(CallMethod(s, "GetPower", {his}), EOleError);
  EXPECT_EQ(Utf8(CallMethod(s, "ErrorDescript")),
            "Access denied: this session belongs to user LIXIA, not to ZHANGWEI");
  EXPECT_EQ(CallMethod(s, "SQLType").AsInt(), kSqlTypeSqlite);
  c.Close();
  server->Stop();
}

}  // namespace
}  // namespace qz
