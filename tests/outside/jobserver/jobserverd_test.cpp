// The two ways the job server is reached: created by its ProgID through the
// registry store and PrintTallyS.so, and over the socket protocol from the
// daemon's dispatch server on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "daemonprocess.h"
#include "jobserver/dmprinttally.h"
#include "jobserver/jobserverdaemon.h"
#include "jobserver_testutil.h"
#include "platform/net/socketconnection.h"
#include "platform/net/test_cert.h"
#include "platform/sys/registry.h"

namespace qz {
namespace {

using test::Utf8;

// Builds the smallest request the tests send: an environment array indexed from 1 (only slots 1
// and 5 are set, to KXVR24 and ZHANGWEI), followed by two empty arrays. KXVR24 is also the key
// LoadTable and the report file name use elsewhere in this file.
Variant SmallRequest() {
  VarArray env(1, 9);
  env[1] = u"KXVR24";
  env[5] = u"ZHANGWEI";
  return VarArrayOf({Variant::FromArray(std::move(env)), VarArrayOf({}), VarArrayOf({})});
}

class JobServerReachTest : public test::TFixedEnvironment {};

// The registry file maps the ProgID to the module's library and its factory symbol. Both it and
// QZ_JOBSERVER_DB must be in place before CreateOleObject, which looks the ProgID up through that
// file and opens the database the variable names.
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
  // On a fresh database the first job number ends in the counter 000001.
  EXPECT_EQ(no, "20260315000001");
  EXPECT_EQ(CallMethod(server, "SQLType").AsInt(), kSqlTypeSqlite);
  // A second object of the process shares the same database.
  Variant again = CreateOleObject("PrintTallyS.dmPrintTally");
  // A second object made in the same process gets the next counter, 000002, which shows both
  // objects number their jobs from one store.
  EXPECT_EQ(Utf8(CallMethod(again, "Request", {SmallRequest()})), "20260315000002");
  // Both objects are released before the database is opened directly to check that the job landed
  // there.
  server.Clear();
  again.Clear();
  EXPECT_TRUE(TJobStore(db).FindJob(no)) << "the module wrote where QZ_JOBSERVER_DB points";

  // Both settings are restored so that later tests do not load the module or its database by
  // accident.
  unsetenv("QZ_JOBSERVER_DB");
  SetRegistryFile("");
}

// Port 0 lets the system pick a free port; server.Port() reports it once Start has run.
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
  // No login is set here, and this in-process dispatch server still answers.
  conn.Open();
  Variant app = conn.AppServer();

  Variant scheme =
      VarArrayOf({u"月报", u"ZHANGWEI", u"20260315", u"KXVR24", u"edPrintDate.text;", u"20260315", false});
  // InsertConTable answers with empty text when it succeeds. LoadTable with the same user and
  // table key then fills kConSaveProvider, which comes back as one row whose first column is the
  // scheme's name.
  EXPECT_EQ(Utf8(CallMethod(app, "InsertConTable", {ByRef(scheme)})), "");
  Variant key = VarArrayOf({u"ZHANGWEI", u"KXVR24"});
  CallMethod(app, "LoadTable", {ByRef(key)});
  TDataPacket packet = conn.ReadProvider(kConSaveProvider);
  ASSERT_EQ(packet.rows.size(), 1u);
  EXPECT_EQ(packet.rows[0][0], Variant(u"月报"));

  EXPECT_EQ(Utf8(CallMethod(app, "Request", {SmallRequest()})), "20260315000001");
  // A plain text in place of the request array is answered with the text "ERROR" rather than an
  // exception, and ErrorDescript then holds the reason.
  EXPECT_EQ(Utf8(CallMethod(app, "Request", {Variant(u"x")})), "ERROR");
  EXPECT_NE(Utf8(CallMethod(app, "ErrorDescript")), "");
  conn.Close();

  TSocketConnection wrong;
  wrong.SetAddress("127.0.0.1");
  wrong.SetPort(server.Port());
  wrong.SetServerName("Other.Class1");
  // The server serves only PrintTallyS.dmPrintTally, so opening a session for any other name
  // throws.
  EXPECT_ANY_THROW(wrong.Open());
  server.Stop();
}

#ifdef QZ_JOBSERVERD

// jobserverd as a process: its output read line by line through a pipe, so
// the test waits for what the daemon says and never for a time.
class Daemon {
 public:
  // SpawnWithOutput writes the child's process id into pid_ through its reference argument while
  // it initialises out_.
  Daemon(const std::vector<std::string>& args, const std::vector<std::string>& env)
      : out_(test::SpawnWithOutput(QZ_JOBSERVERD, args, env, pid_)) {}
  // The daemon is stopped and reaped before its pipe is closed.
  ~Daemon() {
    Stop();
    if (out_) fclose(out_);
  }
  bool Started() const { return pid_ > 0 && out_; }
  // The next line of its output; empty at its end.
  std::string Line() {
    char buf[4096];
    // At the end of the output fgets returns null and this returns an empty string. A line longer
    // than 4095 bytes arrives in pieces.
    if (!out_ || !fgets(buf, sizeof buf, out_)) return {};
    std::string line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  // Reads lines until one starts with prefix; the line, or empty.
  std::string WaitFor(const std::string& prefix) {
    // An empty output line reads the same as the end of output and ends the search.
    for (std::string line = Line(); !line.empty(); line = Line())
      if (line.rfind(prefix, 0) == 0) return line;
    return {};
  }
  // Later calls return the status saved by the first one, so the destructor can call Stop again
  // safely. A daemon that exits by itself on SIGTERM gives its exit code. One killed by the signal
  // gives 128 plus the signal number, for SIGTERM 128 + 15 = 143.
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

 private:
  // pid_ is declared before out_, so its default of -1 is set before out_'s initializer stores the
  // child's id in it. Declared after out_, it would overwrite that id with -1.
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int status_ = -1;
};

TEST_F(JobServerReachTest, TheDaemonsWorkerRunsWhatArrivesOverTheSocket) {
  const std::string reports = dir_.File("reports");
  TJobStore(dir_.File("daemon.db")).SetPassword("ZHANGWEI", "zhang-secret");
  // A poll of 3600000 ms leaves the requests themselves as the only thing that wakes the worker
  // within the test.
  Daemon daemon(
      // One run at a time: the lines below come in the order of the jobs.
      {"--port", "0", "--db", dir_.File("daemon.db"), "--libdir", QZ_FAKE_LIBDIR, "--poll", "3600000",
       "--workers", "1"},
      {"QZ_REPORT_DIR=" + reports});
  ASSERT_TRUE(daemon.Started());
  const std::string serving = daemon.WaitFor("jobserverd: serving ");
  // The port is the number after the last colon before ", database". For example,
  // "...127.0.0.1:40123, database ..." gives 40123, because atoi stops at the comma.
  const size_t colon = serving.rfind(':', serving.find(", database"));
  ASSERT_NE(colon, std::string::npos) << serving;
  const int port = std::atoi(serving.c_str() + colon + 1);
  // rfind(x, 0) == 0 is a starts-with test. The line must name QZ_FAKE_LIBDIR followed by ",
  // company".
  EXPECT_EQ(
      daemon.WaitFor("jobserverd: worker running libraries from ")
          .rfind(std::string("jobserverd: worker running libraries from ") + QZ_FAKE_LIBDIR + ", company", 0),
      0u);

  TSocketConnection connection;
  connection.SetAddress("127.0.0.1");
  connection.SetPort(port);
  connection.SetServerName("PrintTallyS.dmPrintTally");
  connection.SetLogin("ZHANGWEI", "zhang-secret");
  connection.Open();
  std::vector<std::string> jobs;
  // The fake library finishes an "ok" job and fails a "raise" job with its own message, which the
  // FAILED line below carries.
  for (const char16_t* command : {u"ok", u"raise"}) {
    Variant request = test::FakeRequest(command, 0, Now());
    jobs.push_back(Utf8(CallMethod(connection.AppServer(), "Request", {ByRef(request)})));
  }
  // An hour between rounds: the requests themselves wake the worker.
  EXPECT_EQ(daemon.WaitFor("jobserverd: job " + jobs[0]), "jobserverd: job " + jobs[0] + " FINISHED");
  // The line right after FINISHED lists the report the job wrote, at reports/<job>/KXVR24.pdf.
  EXPECT_EQ(daemon.Line(), "jobserverd:   " + reports + "/" + jobs[0] + "/KXVR24.pdf");
  EXPECT_EQ(daemon.WaitFor("jobserverd: job " + jobs[1]),
            "jobserverd: job " + jobs[1] + " FAILED: " + WideToUtf8(u"没有这张表"));
  TDataPacket list = connection.ReadProvider(kJobsProvider);
  ASSERT_EQ(list.rows.size(), 2u);
  connection.Close();
  // A daemon stopped by SIGTERM exits with 0 here.
  EXPECT_EQ(daemon.Stop(), 0);
}

TEST_F(JobServerReachTest, TheDaemonListensBeyondLoopbackOnlyWithTls) {
  const std::string db = dir_.File("tls.db");
  TJobStore(db).SetPassword("ZHANGWEI", "zhang-secret");
  {
    Daemon open({"--listen", "0.0.0.0", "--port", "0", "--db", db, "--no-worker"}, {});
    ASSERT_TRUE(open.Started());
    EXPECT_EQ(open.WaitFor("jobserverd: serving "), "");
    EXPECT_EQ(open.Stop(), 1);
  }
  const std::string cert = dir_.File("cert.pem"), key = dir_.File("key.pem");
  ASSERT_TRUE(nettest::MakeTestCertificate(cert, key));
  chmod(key.c_str(), 0600);  // the daemon takes only an owner-only key
  Daemon daemon({"--port", "0", "--db", db, "--no-worker", "--tls-cert", cert, "--tls-key", key}, {});
  const std::string serving = daemon.WaitFor("jobserverd: serving ");
  ASSERT_NE(serving.find(" over TLS, database"), std::string::npos) << serving;
  // Here the port ends before " over TLS", so the colon is looked for before that text.
  const int port = std::atoi(serving.c_str() + serving.rfind(':', serving.find(" over TLS")) + 1);
  TSocketConnection connection;
  connection.SetAddress("127.0.0.1");
  connection.SetPort(port);
  connection.SetServerName("PrintTallyS.dmPrintTally");
  connection.SetUseTls(true);
  // The self-signed certificate is also given as the only authority the client trusts.
  connection.SetTlsCaFile(cert);
  connection.SetLogin("ZHANGWEI", "zhang-secret");
  ASSERT_NO_THROW(connection.Open());
  Variant request = SmallRequest();
  EXPECT_NE(Utf8(CallMethod(connection.AppServer(), "Request", {ByRef(request)})), "ERROR");
  connection.Close();
  EXPECT_EQ(daemon.Stop(), 0);
}
#endif

TEST(JobServerOptions, ReadsTheCommandLine) {
  const struct {
    std::vector<std::string> args;
    // The error field holds part of the expected error text; an empty value means the arguments
    // must be accepted.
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
      {{"--tls-cert", "c.pem"}, "--tls-cert and --tls-key go together", "", 0, "", false},
      {{"--max-per-peer", "0"}, "1 to 100000", "", 0, "", false},
      {{"--frame-timeout", "5"}, "100 to 600000", "", 0, "", false},
      {{"--lease", "1"}, "2 to 86400", "", 0, "", false},
      {{"--store="}, "needs a file name or a postgresql:// address", "", 0, "", false},
  };
  // Cases that expect an error check only that the text contains the expected part. The continue
  // skips the field checks, since o may be half filled.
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
  // Options that are not in the table are checked here. o is reused across the three calls, so
  // each call checks only the fields it sets.
  TJobServerOptions o;
  EXPECT_EQ(
      ParseJobServerOptions({"--libdir", "/opt/lib", "--data=erp.db", "--poll", "250", "--no-worker"}, o),
      "");
  EXPECT_EQ(o.libDir, "/opt/lib");
  EXPECT_EQ(o.data, "erp.db");
  EXPECT_EQ(o.pollMs, 250);
  EXPECT_TRUE(o.noWorker);
  EXPECT_EQ(
      ParseJobServerOptions(
          {"--tls-cert=c.pem", "--tls-key", "k.pem", "--max-per-peer", "8", "--frame-timeout", "2000"}, o),
      "");
  EXPECT_EQ(o.tlsCert + " " + o.tlsKey, "c.pem k.pem");
  EXPECT_EQ(o.maxPerPeer, 8);
  EXPECT_EQ(o.frameTimeoutMs, 2000);
  EXPECT_EQ(
      ParseJobServerOptions({"--store", "postgresql:///jobs", "--lease=5", "--set-password", "LIXIA"}, o),
      "");
  EXPECT_EQ(o.store + " " + o.setPasswordUser, "postgresql:///jobs LIXIA");
  EXPECT_EQ(o.leaseSeconds, 5);
}

// jobserverd --set-password: the first line of stdin becomes the user's
// password; no line changes nothing.
TEST_F(JobServerReachTest, SetPasswordReadsTheNewPasswordFromInput) {
  // Both variables are set only around these calls and removed after, so other tests keep their
  // own settings.
  setenv("QZ_PWHASH_OPSLIMIT", "1", 1);
  setenv("QZ_PWHASH_MEMLIMIT", "8192", 1);
  const std::string db = dir_.File("users.db");
  // std::cin is redirected to the test's streams and must be restored to the saved buffer before
  // the test ends.
  std::streambuf* saved = std::cin.rdbuf();
  // Only the first line of input, "n3w pass", becomes the password. The second input is empty, so
  // the second call returns 1 and the password from the first call stays in place.
  std::istringstream given("n3w pass\nignored\n"), none("");
  std::cin.rdbuf(given.rdbuf());
  EXPECT_EQ(SetPasswordFromInput(db, "LIXIA"), 0);
  std::cin.rdbuf(none.rdbuf());
  EXPECT_EQ(SetPasswordFromInput(db, "LIXIA"), 1);
  std::cin.rdbuf(saved);
  unsetenv("QZ_PWHASH_OPSLIMIT");
  unsetenv("QZ_PWHASH_MEMLIMIT");
  TJobStore store(db);
  EXPECT_TRUE(store.CheckPassword("LIXIA", "n3w pass"));
  EXPECT_FALSE(store.CheckPassword("ADMIN", "qz-admin-sample")) << "a new store has no sample users";
}

// jobserverd --init-admin: a new store has no user at all, whatever the
// build; its administrator comes only from this, once, with the password of
// an owner-only file or of stdin.
TEST_F(JobServerReachTest, ANewStoreGetsItsAdministratorOnlyByInitAdmin) {
  setenv("QZ_PWHASH_OPSLIMIT", "1", 1);
  setenv("QZ_PWHASH_MEMLIMIT", "8192", 1);
  const std::string db = dir_.File("admin.db");
  {
    // A store just created has neither of the sample users.
    TJobStore fresh(db);
    EXPECT_FALSE(fresh.CheckPassword("ADMIN", "qz-admin-sample"));
    EXPECT_FALSE(fresh.CheckPassword("ZHANGWEI", "qz-zhangwei-sample"));
  }
  TJobServerOptions o;
  ASSERT_EQ(ParseJobServerOptions({"--db", db, "--init-admin", "--admin-password-file", "pw"}, o), "");
  EXPECT_TRUE(o.initAdmin);
  EXPECT_EQ(o.adminPasswordFile, "pw");
  // --init-admin takes no value, so "=yes" is refused.
  EXPECT_NE(ParseJobServerOptions({"--init-admin=yes"}, o), "");

  const std::string shared = dir_.File("shared.pw"), own = dir_.File("own.pw");
  std::ofstream(shared) << "f1le pass\n";
  chmod(shared.c_str(), 0644);
  std::ofstream(own) << "f1le pass\n";
  chmod(own.c_str(), 0600);
  // The same password is refused from a file others may read (0644) and accepted from an
  // owner-only one (0600).
  EXPECT_EQ(InitAdminFrom(db, shared), 1) << "a password others may read is refused";
  EXPECT_EQ(InitAdminFrom(db, own), 0);
  // Once: a second time changes nothing, from a file or from stdin.
  std::streambuf* saved = std::cin.rdbuf();
  std::istringstream given("other\n");
  std::cin.rdbuf(given.rdbuf());
  // An empty file name makes InitAdminFrom read stdin. A store that already has its administrator
  // returns 1 and keeps the first password.
  EXPECT_EQ(InitAdminFrom(db, ""), 1);
  std::cin.rdbuf(saved);
  TJobStore store(db);
  EXPECT_TRUE(store.CheckPassword("ADMIN", "f1le pass"));
  EXPECT_FALSE(store.CheckPassword("ADMIN", "other"));

  // From stdin on another new store.
  const std::string db2 = dir_.File("admin2.db");
  std::istringstream typed("typed pass\n");
  std::cin.rdbuf(typed.rdbuf());
  // A second new store takes its administrator's password from the first line typed on stdin.
  EXPECT_EQ(InitAdminFrom(db2, ""), 0);
  std::cin.rdbuf(saved);
  EXPECT_TRUE(TJobStore(db2).CheckPassword("ADMIN", "typed pass"));
  unsetenv("QZ_PWHASH_OPSLIMIT");
  unsetenv("QZ_PWHASH_MEMLIMIT");
}

}  // namespace
}  // namespace qz
