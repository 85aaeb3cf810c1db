// Two users of one job server over the socket protocol: each logs in with
// his password, and neither can read, overwrite or delete the other's
// schemes, finish the other's jobs or hand in jobs as the other; the rights
// table is enforced by the server, in process as well.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "jobserver/dmprinttally.h"
#include "jobserver/jobserverdaemon.h"
#include "jobserver/outbox.h"
#include "jobserver_testutil.h"
#include "platform/net/channel.h"
#include "platform/net/datapacket.h"
#include "platform/net/socketconnection.h"

namespace qz {
namespace {

using test::Utf8;

// Builds a Request argument: a VarArray made with (1, 9) whose index 1 holds the program id and
// index 5 the user the request claims to come from, followed by two empty arrays.
Variant RequestAs(const std::u16string& user) {
  VarArray env(1, 9);
  env[1] = u"KXVR24";
  env[5] = user;
  return VarArrayOf({Variant::FromArray(std::move(env)), VarArrayOf({}), VarArrayOf({})});
}

// Builds a condition scheme in the shape InsertConTable takes: name, owning user, a date, program,
// a fixed condition text, the values (element 5, read back as rows[0][5] below), and whether to
// replace an existing scheme.
Variant Scheme(const std::u16string& name, const std::u16string& user, const std::u16string& values,
               bool replace) {
  return VarArrayOf({name, user, u"20260315", u"KXVR24", u"edPrintDate.text;", values, replace});
}

// Builds the key of one scheme: name, owner and program, as DeleteConTable and ChangeConName take
// it.
Variant Key(const std::u16string& name, const std::u16string& user) {
  return VarArrayOf({name, user, u"KXVR24"});
}

// Returns the thrown message, or "(no error)" when nothing was thrown, so tests can compare exact
// error texts. Exceptions not derived from std::exception pass through.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

class TwoUsersTest : public test::TFixedEnvironment {
 protected:
  // Each test gets a fresh store file with two users, and a dispatch server on a port the system
  // picks (port 0), read back through Port() when logging in.
  void SetUp() override {
    TFixedEnvironment::SetUp();
    file_ = dir_.File("users.db");
    store_ = std::make_shared<TJobStore>(file_);
    store_->SetPassword("ZHANGWEI", "zhang-secret");
    store_->SetPassword("LIXIA", "li-secret");
    TJobServerOptions options;
    options.port = 0;
    server_ = MakeJobDispatchServer(store_, nullptr, options);
    server_->Start();
  }

  // Open throws when the login is refused, so tests that expect a refusal call this inside try or
  // ErrorOf.
  std::unique_ptr<TSocketConnection> LogIn(const std::string& user, const std::string& password) {
    auto c = std::make_unique<TSocketConnection>();
    c->SetAddress("127.0.0.1");
    c->SetPort(server_->Port());
    c->SetServerName(kPrintTallyProgId);
    c->SetLogin(user, password);
    c->Open();
    return c;
  }

  // Writes rows straight into the store's file through a separate connection, for tables the store
  // has no setter for.
  void Sql(const char* sql) { test::ExecSql(file_, sql); }

  std::string file_;
  std::shared_ptr<TJobStore> store_;
  std::unique_ptr<TDispatchServer> server_;
};

TEST_F(TwoUsersTest, NeitherUserCanTouchTheOthersSchemesOrJobs) {
  auto zhang = LogIn("ZHANGWEI", "zhang-secret");
  Variant z = zhang->AppServer();
  Variant mine = Scheme(u"月报", u"ZHANGWEI", u"20260315", false);
  // An empty string from InsertConTable means success; the denied calls below return the error
  // text instead of throwing.
  ASSERT_EQ(Utf8(CallMethod(z, "InsertConTable", {ByRef(mine)})), "");
  const std::string job = Utf8(CallMethod(z, "Request", {RequestAs(u"ZHANGWEI")}));
  ASSERT_NE(job, "ERROR");

  auto li = LogIn("LIXIA", "li-secret");
  Variant l = li->AppServer();
  // The same text comes back for every call that names a user other than the session's. Some
  // methods throw it (LoadTable, GetPower) and others return it, so both forms are checked.
  const std::string denied = "Access denied: this session belongs to user LIXIA, not to ZHANGWEI";
  // The LoadTable key carries no scheme name, only user and program.
  Variant hisKey = VarArrayOf({u"ZHANGWEI", u"KXVR24"});
  EXPECT_EQ(ErrorOf([&] { CallMethod(l, "LoadTable", {ByRef(hisKey)}); }), denied) << "read";
  Variant overwrite = Scheme(u"月报", u"ZHANGWEI", u"hijacked", true);
  EXPECT_EQ(Utf8(CallMethod(l, "InsertConTable", {ByRef(overwrite)})), denied) << "overwrite";
  Variant his = Key(u"月报", u"ZHANGWEI"), hers = Key(u"月报", u"LIXIA");
  EXPECT_EQ(Utf8(CallMethod(l, "DeleteConTable", {ByRef(his)})), denied) << "delete";
  EXPECT_EQ(Utf8(CallMethod(l, "ChangeConName", {ByRef(his), ByRef(hers)})), denied) << "take by renaming";
  // Request reports failure by returning "ERROR"; the reason is read afterwards with
  // ErrorDescript, which still holds the denial.
  EXPECT_EQ(Utf8(CallMethod(l, "Request", {RequestAs(u"ZHANGWEI")})), "ERROR") << "submit as him";
  EXPECT_EQ(Utf8(CallMethod(l, "ErrorDescript")), denied);
  Variant jobNo(Utf8ToWide(job));
  // Ending a job is checked against the job's owner, not against a user named in the call, so this
  // message names the job.
  EXPECT_EQ(ErrorOf([&] {
              CallMethod(l, "UpdateStatus1", {ByRef(jobNo), ByVal(Variant(u"done")), ByVal(Variant())});
            }),
            "Access denied: job " + job + " belongs to another user")
      << "finish his job";
  Variant power = VarArrayOf({u"QZPHARM", u"ZHANGWEI", u"KXVR24", u""});
  EXPECT_EQ(ErrorOf([&] { CallMethod(l, "GetPower", {ByRef(power)}); }), denied) << "his rights";
  // The job list for this session is filtered by owner: the other user's job is absent, and this
  // session has submitted nothing yet.
  EXPECT_TRUE(ReadProvider(l, kJobsProvider).rows.empty()) << "his jobs are not listed to her";

  // Acting as herself works, and his things are as he left them.
  EXPECT_NE(Utf8(CallMethod(l, "Request", {RequestAs(u"LIXIA")})), "ERROR");
  // The owner's own session then shows the refusals changed nothing: one scheme with its original
  // values rather than "hijacked", his job still QUEUED, and one job listed to him even though the
  // other user has since handed one in.
  CallMethod(z, "LoadTable", {ByRef(hisKey)});
  TDataPacket schemes = ReadProvider(z, kConSaveProvider);
  ASSERT_EQ(schemes.rows.size(), 1u);
  EXPECT_EQ(Utf8(schemes.rows[0][5]), "20260315");
  EXPECT_EQ(store_->FindJob(job)->status, "QUEUED");
  EXPECT_EQ(ReadProvider(z, kJobsProvider).rows.size(), 1u);
}

TEST_F(TwoUsersTest, OnlyTheRightPasswordOpensASession) {
  // A wrong password for a known user, an unknown user, and an empty password all get the same
  // message, so the answer does not reveal which user ids exist.
  for (auto [user, password] :
       {std::pair{"LIXIA", "zhang-secret"}, std::pair{"NOBODY", "li-secret"}, std::pair{"LIXIA", ""}}) {
    try {
      LogIn(user, password);
      ADD_FAILURE() << user << " logged in with a wrong password";
    } catch (const ESocketError& e) {
      EXPECT_STREQ(e.what(), "Login failed: unknown user or wrong password") << user;
    }
  }
  // With no SetLogin at all, the refusal gets a different message asking for a user id and
  // password.
  TSocketConnection anonymous;
  anonymous.SetAddress("127.0.0.1");
  anonymous.SetPort(server_->Port());
  anonymous.SetServerName(kPrintTallyProgId);
  EXPECT_EQ(ErrorOf([&] { anonymous.Open(); }), "Login required: this server needs a user id and password");
}

TEST_F(TwoUsersTest, TheRightsTableIsEnforcedByTheServer) {
  // LIXIA may keep schemes of KXVR24 but not hand in its jobs; no program
  // at all for NOBODY (no row: no rights).
  Sql("INSERT INTO POWER VALUES ('LIXIA', 'KXVR24', 'K,N,Y,YYYYYYYY,5,6', 'a', 'b', '', '');"
      "DELETE FROM POWER WHERE USER_ID = '*';"
      "INSERT INTO POWER VALUES ('ZHANGWEI', '*', 'Y,Y,N,YYYYYYYY,Y,Y', 'Y', 'Y', '', '');");
  // The rows above give the second user a row of her own for KXVR24 and replace the '*' row with
  // an all-program row for the first user. The outcomes below show their effect: her request is
  // refused while her scheme is kept, and the opposite holds for him.
  auto li = LogIn("LIXIA", "li-secret");
  Variant l = li->AppServer();
  EXPECT_EQ(Utf8(CallMethod(l, "Request", {RequestAs(u"LIXIA")})), "ERROR");
  EXPECT_EQ(Utf8(CallMethod(l, "ErrorDescript")),
            "Access denied: user LIXIA may not hand in jobs of program KXVR24");
  Variant hers = Scheme(u"季报", u"LIXIA", u"x", false);
  EXPECT_EQ(Utf8(CallMethod(l, "InsertConTable", {ByRef(hers)})), "");

  // The in-process object checks the same rights for the user a call names.
  Variant local(DispatchPtr(std::make_shared<TdmPrintTally>(store_)));
  EXPECT_EQ(Utf8(CallMethod(local, "Request", {RequestAs(u"LIXIA")})), "ERROR");
  EXPECT_NE(Utf8(CallMethod(local, "Request", {RequestAs(u"ZHANGWEI")})), "ERROR");
  Variant his = Scheme(u"周报", u"ZHANGWEI", u"x", false);
  EXPECT_EQ(Utf8(CallMethod(local, "InsertConTable", {ByRef(his)})),
            "Access denied: user ZHANGWEI may not keep condition schemes of program KXVR24");
}

// A notice addressed to LIXIA of ZHANGWEI's job: listed to both of them
// over the socket, delivered to her message list.
TEST_F(TwoUsersTest, ANoticeIsListedToItsRecipientAndToTheJobsOwner) {
  auto zhang = LogIn("ZHANGWEI", "zhang-secret");
  Variant z = zhang->AppServer();
  const std::string jobNo = Utf8(CallMethod(z, "Request", {RequestAs(u"ZHANGWEI")}));
  ASSERT_NE(jobNo, "ERROR");
  // value() throws if the job is missing. The status is changed only on this local copy that is
  // passed to Queue.
  TJobRecord job = store_->FindJob(jobNo).value();
  job.status = kJobFinished;
  // The recipient list holds one entry, so Queue reports 1.
  ASSERT_EQ(TOutbox(store_).Queue(job, "<Root><R1 ID=\"LIXIA\" Name=\"Li\" Msg=\"YNN\"/></Root>"), 1);
  // A third user is added after the server started. The server shares store_, so this login works
  // without a restart.
  store_->SetPassword("WANGFANG", "wang-secret");
  auto li = LogIn("LIXIA", "li-secret");
  auto wang = LogIn("WANGFANG", "wang-secret");
  Variant l = li->AppServer(), w = wang->AppServer();
  // The recipient's session and the job owner's session must both see the same single row; the
  // columns are read by index.
  for (Variant* session : {&l, &z}) {
    const TDataPacket listed = ReadProvider(*session, kOutboxProvider);
    ASSERT_EQ(listed.rows.size(), 1u);
    EXPECT_EQ(Utf8(listed.rows[0][2]), "LIXIA");  // RECIPIENT
    EXPECT_EQ(Utf8(listed.rows[0][9]), "SENT");   // STATE
    EXPECT_EQ(Utf8(listed.rows[0][10]), "in the message list of LIXIA");
  }
  EXPECT_TRUE(ReadProvider(w, kOutboxProvider).rows.empty()) << "neither hers nor his job's";
}

}  // namespace
}  // namespace qz
