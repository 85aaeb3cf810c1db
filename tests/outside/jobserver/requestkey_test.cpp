// A request may carry a key as its last argument: the client that lost the
// answer and sends the same request again gets the first job's number.
#include "jobserver/dmprinttally.h"
#include "jobserver_testutil.h"

namespace qz {
namespace {

using test::FakeRequest;
using test::FixedNow;
using test::Utf8;

class RequestKeyTest : public test::TFixedEnvironment {};

// The retry at 424 gets the first job's number back but still uses up 20260315000002, so the
// keyless call at 425 is expected to get 000003.
TEST_F(RequestKeyTest, ARetriedKeyAnswersTheFirstNumberAndOldCallsStillWork) {
  auto store = std::make_shared<TJobStore>(dir_.File("jobs.db"));
  Variant server(DispatchPtr(std::make_shared<TdmPrintTally>(store)));
  const Variant request = FakeRequest(u"ok", 0, FixedNow());
  const std::string first = Utf8(CallMethod(server, "Request", {request, Variant(u"form-7f3a")}));
  EXPECT_EQ(first, "20260315000001");
  EXPECT_EQ(Utf8(CallMethod(server, "Request", {request, Variant(u"form-7f3a")})), first);
  EXPECT_EQ(Utf8(CallMethod(server, "Request", {request})), "20260315000003") << "no key: a new job";
  const std::string direct =
      Utf8(CallMethod(server, "Request1", {request, Variant(u"PC1"), Variant(u"run-1")}));
  // Request1 takes the key as its third argument, after the text "PC1", and a retry with the same
  // key again answers the earlier number.
  EXPECT_EQ(Utf8(CallMethod(server, "Request1", {request, Variant(u"PC1"), Variant(u"run-1")})), direct);
  // Three jobs in all: the first keyed call, the keyless one and the first Request1; neither retry
  // adds a job.
  EXPECT_EQ(store->Jobs().size(), 3u);
  // A key that is an array rather than a text makes Request answer "ERROR".
  EXPECT_EQ(Utf8(CallMethod(server, "Request", {request, VarArrayOf({})})), "ERROR") << "a key is a text";
}

TEST_F(RequestKeyTest, ARequestBeyondTheCapIsRefusedWithTheReason) {
  TJobStoreSettings settings = TJobStoreSettings::FromEnvironment();
  settings.maxRequest = 200;
  auto store = std::make_shared<TJobStore>(dir_.File("jobs.db"), settings);
  Variant server(DispatchPtr(std::make_shared<TdmPrintTally>(store)));
  // With maxRequest at 200, this fake request is over the cap, so Request answers only "ERROR" and
  // the reason comes from ErrorDescript.
  EXPECT_EQ(Utf8(CallMethod(server, "Request", {FakeRequest(u"ok", 0, FixedNow())})), "ERROR");
  EXPECT_NE(Utf8(CallMethod(server, "ErrorDescript")).find("at most 200"), std::string::npos);
  EXPECT_TRUE(store->Jobs().empty());
}

}  // namespace
}  // namespace qz
