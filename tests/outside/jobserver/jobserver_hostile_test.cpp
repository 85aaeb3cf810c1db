// The job server against a hostile client: array bounds at the ends of the
// int range, a frame built to multiply the server's memory, and run times no
// calendar holds. The daemon answers each with an error and goes on serving;
// nothing of the bad input is stored.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "jobserver/dmprinttally.h"
#include "jobserver/jobserverdaemon.h"
#include "jobserver_testutil.h"
#include "platform/net/socketconnection.h"
#include "rawframes.h"
#include "support/heap_in_use.h"

namespace qz {
namespace {

using namespace test;  // the raw frames

// A call of ErrorDescript (which takes nothing) with one array by value:
// dims, then (low bound, count) per dimension, then `elements` Empty values.
Bytes ArrayCall(const std::vector<std::pair<int32_t, uint32_t>>& bounds, uint32_t elements) {
  Bytes p;
  PutText(p, u"ErrorDescript");
  PutU32(p, 1);
  p.push_back(0);
  PutU16(p, uint16_t(VarKind::Array));
  p.push_back(uint8_t(bounds.size()));
  for (const auto& [low, count] : bounds) {
    PutU32(p, uint32_t(low));
    PutU32(p, count);
  }
  for (uint32_t i = 0; i < elements; ++i) PutU16(p, uint16_t(VarKind::Empty));
  return Frame(FrameKind::Call, p);
}

// The server's answer to a connect and one call on a fresh connection:
// (kind, text of an error) of the call's answer; the server must then close.
std::pair<FrameKind, std::string> Answer(int port, const Bytes& call) {
  const int fd = RawConnect(port);
  EXPECT_GE(fd, 0);
  Bytes both = Frame(FrameKind::Connect, ConnectPayload());
  both.insert(both.end(), call.begin(), call.end());
  SendAll(fd, both);
  auto hello = ReadFrame(fd);
  EXPECT_TRUE(hello && hello->first == FrameKind::Reply);
  auto answer = ReadFrame(fd);
  std::pair<FrameKind, std::string> out{FrameKind::Close, "no answer"};
  if (answer) {
    out.first = answer->first;
    out.second =
        answer->first == FrameKind::Error ? WideToUtf8(DecodeText(answer->second, WireLimits{})) : "";
  }
  EXPECT_TRUE(ReadsToTheEnd(fd));
  close(fd);
  return out;
}

class JobServerHostileTest : public TFixedEnvironment {
 protected:
  void SetUp() override {
    TFixedEnvironment::SetUp();
    store_ = std::make_shared<TJobStore>(dir_.File("hostile.db"));
    server_ = std::make_unique<TDispatchServer>(MakeJobServerFactory(store_));
    server_->SetAddress("127.0.0.1");
    server_->SetPort(0);
    server_->Start();
  }
  void TearDown() override {
    server_->Stop();
    TFixedEnvironment::TearDown();
  }
  // A well-formed session on a fresh connection is still answered.
  void StillServes() {
    TSocketConnection conn;
    conn.SetAddress("127.0.0.1");
    conn.SetPort(server_->Port());
    conn.SetServerName("PrintTallyS.dmPrintTally");
    ASSERT_NO_THROW(conn.Open());
    Variant answer;
    ASSERT_NO_THROW(answer = CallMethod(conn.AppServer(), "SQLType"));
    EXPECT_EQ(answer.AsInt(), kSqlTypeSqlite);
    conn.Close();
  }

  std::shared_ptr<TJobStore> store_;
  std::unique_ptr<TDispatchServer> server_;
};

// One 60-byte call whose array starts at INT_MIN used to end the daemon
// (the array's "low - 1" overflowed and its error was no protocol error).
TEST_F(JobServerHostileTest, ArrayBoundsAtTheEndsOfTheIntRangeAnswerAnError) {
  EXPECT_EQ(ArrayCall({{INT_MIN, 1}}, 1).size(), 60u);
  const struct {
    const char* what;
    Bytes call;
  } cases[] = {
      {"low bound INT_MIN", ArrayCall({{INT_MIN, 1}}, 1)},
      {"high bound INT_MAX", ArrayCall({{INT_MAX, 1}}, 1)},
      {"two dimensions, the second at INT_MIN", ArrayCall({{0, 1}, {INT_MIN, 1}}, 1)},
      {"two dimensions, the first up to INT_MAX", ArrayCall({{INT_MAX - 1, 2}, {0, 1}}, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [kind, text] = Answer(server_->Port(), c.call);
    EXPECT_EQ(kind, FrameKind::Error);
    EXPECT_NE(text.find("array bounds"), std::string::npos) << text;
    StillServes();
  }
  // Just inside the range is an ordinary argument.
  auto [kind, text] = Answer(server_->Port(), ArrayCall({{INT_MIN + 1, 1}, {INT_MAX - 1, 1}}, 1));
  EXPECT_EQ(kind, FrameKind::Reply) << text;
}

// The attack at a tenth of its size: 100,000 one-element arrays in a 1.3 MB
// call held about 15 MB once decoded. Refused within its budget, and what it
// took is back with the allocator once the connection has ended.
TEST_F(JobServerHostileTest, AFrameOfTinyArraysIsRefusedAndItsMemoryReturns) {
  StillServes();  // the server's own first-use allocations are made
  Bytes p;
  PutText(p, u"ErrorDescript");
  PutU32(p, 1);
  p.push_back(0);
  PutU16(p, uint16_t(VarKind::Array));
  p.push_back(1);
  PutU32(p, 0);
  PutU32(p, 100000);
  for (int i = 0; i < 100000; ++i) {
    PutU16(p, uint16_t(VarKind::Array));
    p.push_back(1);
    PutU32(p, 0);
    PutU32(p, 1);
    PutU16(p, uint16_t(VarKind::Empty));
  }
  const Bytes call = Frame(FrameKind::Call, p);
  ASSERT_GT(call.size(), 1300000u);
  const size_t before = HeapInUse();
  auto [kind, text] = Answer(server_->Port(), call);
  EXPECT_EQ(kind, FrameKind::Error);
  EXPECT_NE(text.find("budget"), std::string::npos) << text;
  StillServes();
  // Less than a tenth of the frame stays (the connection's bookkeeping).
  const size_t after = HeapInUse();
  EXPECT_LT(after, before + call.size() / 10) << "before " << before << ", after " << after;
}

// Run times outside 0001-01-01..9999-12-31 are refused with the reason, and
// no job is stored (they used to be stored as "0000-00-00 -596:-31:-23").
TEST_F(JobServerHostileTest, RunTimesOutsideTheCalendarAreRefused) {
  Variant server(DispatchPtr(std::make_shared<TdmPrintTally>(store_)));
  auto request = [](TDateTime runTime) {
    VarArray captions(1, 1), values(1, 1);
    captions[1] = VarArrayOf({u"制表日期", u"edPrintDate"});
    values[1] = u"20260315";
    return MakeRequest(u"KXVR24", 2, runTime, 7, std::move(captions), std::move(values));
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (double runTime : {1e300, -1e300, nan, inf, -inf, kMaxDateDay + 1, kMinDateDay - 1}) {
    SCOPED_TRACE(runTime);
    EXPECT_EQ(Utf8(CallMethod(server, "Request", {request(runTime)})), "ERROR");
    const std::string reason = Utf8(CallMethod(server, "ErrorDescript"));
    EXPECT_NE(reason.find("outside 0001-01-01..9999-12-31"), std::string::npos) << reason;
  }
  // A date among the option values, and a run time as a plain number.
  Variant inValues = request(FixedNow());
  inValues[2][1] = Variant::FromDate(nan);
  EXPECT_EQ(Utf8(CallMethod(server, "Request", {inValues})), "ERROR");
  Variant asDouble = request(FixedNow());
  asDouble[0][11] = Variant(1e300);
  EXPECT_EQ(Utf8(CallMethod(server, "Request", {asDouble})), "ERROR");
  EXPECT_TRUE(store_->Jobs().empty());

  // The finishing time of a job likewise.
  const std::string no = Utf8(CallMethod(server, "Request", {request(kMaxDateDay + 0.5)}));
  ASSERT_NE(no, "ERROR") << Utf8(CallMethod(server, "ErrorDescript"));
  EXPECT_EQ(store_->FindJob(no)->runTime, "9999-12-31 12:00:00");
  EXPECT_THROW(
      CallMethod(server, "UpdateStatus1", {Variant(Utf8ToWide(no)), Variant(u""), Variant::FromDate(inf)}),
      EOleError);
  EXPECT_NE(store_->FindJob(no)->status, "FINISHED");
}

}  // namespace
}  // namespace qz
