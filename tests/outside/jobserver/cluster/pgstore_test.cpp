// The store on PostgreSQL: the same behaviour as on a file, and a server
// that goes away and comes back.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cluster.h"
#include "jobserver/dmprinttally.h"
#include "jobserver/jobworker.h"
#include "jobserver/outbox.h"
#include "jobserver/pgconnection.h"
#include "outside/jobserver/jobserver_testutil.h"
#include "outside/jobserver/storebehaviour.h"

namespace qz::test {
namespace {

INSTANTIATE_TEST_SUITE_P(PostgreSql, StoreBehaviour,
                         ::testing::Values(TStorePlace{"postgresql",
                                                       [] { return Cluster().NewDatabase(); }}));

class PgStoreTest : public TFixedEnvironment {};

TEST_F(PgStoreTest, ADatabaseThatGoesAwayIsAnErrorToTryAgainAndComesBack) {
  const std::string url = Cluster().NewDatabase();
  auto store = std::make_shared<TJobStore>(url);
  Variant server(DispatchPtr(std::make_shared<TdmPrintTally>(store)));
  const Variant request = FakeRequest(u"quiet", 0, FixedNow());
  EXPECT_EQ(Utf8(CallMethod(server, "Request", {request, Variant(u"k1")})), "20260315000001");

  Cluster().Stop();
  EXPECT_EQ(Utf8(CallMethod(server, "Request", {request, Variant(u"k2")})), "ERROR");
  EXPECT_NE(Utf8(CallMethod(server, "ErrorDescript")).find("not reachable"), std::string::npos);
  EXPECT_THROW(store->Jobs(), EJobStoreUnavailable) << "at once, while the server is away";

  std::string why;
  ASSERT_TRUE(Cluster().Resume(why)) << why;
  // The connection is tried again after a pause that grows from 0.1 s:
  // calls meanwhile fail at once, then the first one after it goes through.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string answer;
  do {
    answer = Utf8(CallMethod(server, "Request", {request, Variant(u"k2")}));
  } while (answer == "ERROR" && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(answer, "20260315000002");
  EXPECT_EQ(Utf8(CallMethod(server, "Request", {request, Variant(u"k2")})), answer)
      << "the retry's key holds";
  EXPECT_EQ(store->Jobs().size(), 2u) << "nothing half-stored while the server was away";
}

// A job with recipients run by a worker on PostgreSQL leaves their notices
// in the store, and a second report of the same end adds none.
TEST_F(PgStoreTest, TheWorkerQueuesTheNoticesOfAnEndedJobInTheStore) {
  const std::string reports = dir_.File("reports");
  setenv("QZ_REPORT_DIR", reports.c_str(), 1);
  auto store = std::make_shared<TJobStore>(Cluster().NewDatabase());
  auto worker = std::make_shared<TJobWorker>(store, QZ_FAKE_LIBDIR);
  Variant server(DispatchPtr(std::make_shared<TdmPrintTally>(store, worker)));
  Variant request = FakeRequest(u"quiet", 0, FixedNow());
  request[request.LowBound()][12] =
      Variant(u"<Root><R1 ID=\"ZHANGWEI\" Name=\"\" Mail=\"zw@example\" Msg=\"YNY\"/></Root>");
  const std::string jobNo = Utf8(CallMethod(server, "Request", {request}));
  ASSERT_EQ(worker->RunDueJobs(FixedNow()), 1);
  unsetenv("QZ_REPORT_DIR");

  const std::vector<TOutboxItem> items = OutboxOf(*store, "ZHANGWEI");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].jobNo, jobNo);
  EXPECT_EQ(items[0].channel, "MESSAGE");
  EXPECT_EQ(items[1].channel, "MAIL");
  EXPECT_NE(items[1].subject.find("is done"), std::string::npos) << items[1].subject;
  EXPECT_EQ(TOutbox(store).JobEnded(store->FindJob(jobNo).value()), 0) << "reported again";
}

// A daemon's store is busy (here: its claim waits on a table another
// session holds locked): its workers' leases are renewed all the same, so
// a daemon that is merely busy does not lose its runs to another.
TEST_F(PgStoreTest, ALeaseIsRenewedWhileTheStoreWaitsOnTheDatabase) {
  const std::string url = Cluster().NewDatabase();
  auto store = std::make_shared<TJobStore>(url);
  store->RenewLease("w1", 600);
  TPgConnection other(url);
  other.Begin();
  other.Query("LOCK TABLE JOBS IN ACCESS EXCLUSIVE MODE");
  std::thread claim([&] { store->ClaimNextDue("2026-03-15 10:00:00", "w1"); });
  // The claim is under way once its session waits for the lock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (other
             .Query("SELECT 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = "
                    "current_database()")
             .rows.empty() &&
         std::chrono::steady_clock::now() < deadline) {
  }

  std::mutex mutex;
  std::condition_variable done;
  bool renewed = false;
  std::thread renew([&] {
    store->RenewLeases({"w1", "w2"}, 600);
    std::lock_guard<std::mutex> lock(mutex);
    renewed = true;
    done.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return renewed; }))
        << "the renewal waited for the claim";
  }
  EXPECT_EQ(other.Query("SELECT COUNT(*) FROM WORKERS WHERE WORKER IN ('w1', 'w2')").rows.at(0).at(0), "2");
  other.Rollback();
  claim.join();
  renew.join();
}

TEST_F(PgStoreTest, AnAddressItCannotReachIsAClearErrorWithoutThePassword) {
  try {
    TJobStore store("postgresql://qz:s3cret@/nothere?host=" + Cluster().Folder() + "/none");
    ADD_FAILURE() << "opened";
  } catch (const EJobStoreError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("cannot use job database postgresql://qz:***@/nothere"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace qz::test
