// The job server's socket end under bad input: malformed, truncated and
// oversized frames and random bytes, several connections at a time. After
// every round a well-formed session on a fresh connection must still be
// answered. Seeded, a fixed number of rounds, no waiting on the clock: each
// raw connection is half-closed and read to its end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "jobserver/dmprinttally.h"
#include "jobserver/jobserverdaemon.h"
#include "jobserver_testutil.h"
#include "platform/net/socketconnection.h"
#include "platform/net/wire.h"
#include "rawframes.h"

namespace qz {
namespace {

using namespace test;  // the raw frames

// ErrorDescript with one integer and one wide text by value.
Bytes CallPayload() {
  Bytes p;
  PutText(p, u"ErrorDescript");
  PutU32(p, 2);
  p.push_back(0);
  PutU16(p, 3);
  PutU32(p, 42);
  p.push_back(1);
  PutU16(p, 8);
  PutText(p, u"text");
  return p;
}

class Fuzzer {
 public:
  explicit Fuzzer(uint32_t seed) : rng_(seed) {}

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  Bytes Random(size_t n) {
    Bytes b(n);
    for (uint8_t& x : b) x = uint8_t(Below(256));
    return b;
  }
  Bytes Mutated(Bytes b) {
    if (b.empty()) return b;
    for (int i = 0, n = 1 + Below(4); i < n; ++i) b[size_t(Below(int(b.size())))] = uint8_t(Below(256));
    return b;
  }

  // One connection's worth of bad input.
  Bytes Case(int kind) {
    const Bytes connect = Frame(FrameKind::Connect, ConnectPayload());
    const Bytes call = CallPayload();
    Bytes out;
    auto then = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    switch (kind) {
      case 0:  // noise
        return Random(size_t(Below(400)));
      case 1:  // a header cut short
        return Bytes(connect.begin(), connect.begin() + 1 + Below(11));
      case 2:  // bad magic, version, kind or reserved field
        switch (Below(4)) {
          case 0:
            return Frame(1, ConnectPayload(), uint32_t(ConnectPayload().size()), kFrameMagic ^ 0x01000000u);
          case 1:
            return Frame(1, ConnectPayload(), uint32_t(ConnectPayload().size()), kFrameMagic,
                         uint8_t(2 + Below(250)));
          case 2:
            return Frame(uint8_t(Below(2) ? 0 : 8 + Below(200)), ConnectPayload(),
                         uint32_t(ConnectPayload().size()));
          default:
            return Frame(1, ConnectPayload(), uint32_t(ConnectPayload().size()), kFrameMagic, 1,
                         uint16_t(1 + Below(9)));
        }
      case 3:  // a length beyond the limit, or a payload that never comes
        return Frame(1, Random(size_t(Below(64))),
                     Below(2) ? 0xFFFFFFFFu : (64u << 20) + 1u + uint32_t(Below(100)));
      case 4: {  // a truncated payload
        const Bytes whole = ConnectPayload();
        return Frame(1, Bytes(whole.begin(), whole.begin() + Below(int(whole.size()))),
                     uint32_t(whole.size()));
      }
      case 5:  // connected, then a mutated call
        then(connect);
        then(Frame(FrameKind::Call, Mutated(call)));
        return out;
      case 6:  // connected, then noise whose length may not match
        then(connect);
        then(Frame(uint8_t(2 + Below(3)), Random(size_t(Below(300))), uint32_t(Below(300))));
        return out;
      case 7:  // a call before connect, or a second connect
        if (Below(2)) return Frame(FrameKind::Call, call);
        then(connect);
        then(connect);
        return out;
      case 8: {  // connected, then an array claiming a million elements
        then(connect);
        Bytes p;
        PutText(p, u"Request");
        PutU32(p, 1);
        p.push_back(0);
        PutU16(p, 8192);
        p.push_back(uint8_t(1 + Below(2)));
        PutU32(p, uint32_t(Below(3)));
        PutU32(p, 0xFFFFFFu + uint32_t(Below(1000)));
        PutU32(p, 0);
        PutU32(p, 0x7FFFFFFFu);
        then(Frame(FrameKind::Call, p));
        return out;
      }
      case 9: {  // connected, then a text that claims to be huge
        then(connect);
        Bytes p;
        PutU32(p, 0x7FFFFFF0u);
        then(Frame(FrameKind::Call, p));
        return out;
      }
      default:  // a large payload of noise within the limit
        return Frame(2, Random(200000 + size_t(Below(100000))), 200000 + uint32_t(Below(400000)));
    }
  }

 private:
  std::mt19937 rng_;
};

class JobServerFuzzTest : public test::TFixedEnvironment {};

TEST_F(JobServerFuzzTest, BadInputNeverStopsTheServer) {
  auto store = std::make_shared<TJobStore>(dir_.File("fuzz.db"));
  TDispatchServer server(MakeJobServerFactory(store));
  server.SetAddress("127.0.0.1");
  server.SetPort(0);
  server.Start();

  Fuzzer fuzz(20260315);
  constexpr int kRounds = 200;
  constexpr int kConnections = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[kConnections];
    for (int i = 0; i < kConnections; ++i) {
      fds[i] = RawConnect(server.Port());
      ASSERT_GE(fds[i], 0);
    }
    for (int i = 0; i < kConnections; ++i) SendAll(fds[i], fuzz.Case((round * kConnections + i) % 11));
    for (int i = 0; i < kConnections; ++i) {
      EXPECT_TRUE(ReadsToTheEnd(fds[i])) << "connection " << i;
      close(fds[i]);
    }

    TSocketConnection conn;
    conn.SetAddress("127.0.0.1");
    conn.SetPort(server.Port());
    conn.SetServerName("PrintTallyS.dmPrintTally");
    conn.SetReplyTimeout(20000);
    ASSERT_NO_THROW(conn.Open());
    Variant answer;
    ASSERT_NO_THROW(answer = CallMethod(conn.AppServer(), "SQLType"));
    EXPECT_EQ(answer.AsInt(), kSqlTypeSqlite);
    conn.Close();
  }
  EXPECT_GT(server.ProtocolErrorCount(), uint64_t(kRounds));
  EXPECT_TRUE(server.Active());
  server.Stop();
}

}  // namespace
}  // namespace qz
