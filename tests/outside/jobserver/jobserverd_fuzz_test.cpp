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

namespace qz {
namespace {

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutText(Bytes& b, const std::u16string& s) {
  PutU32(b, uint32_t(s.size()));
  for (char16_t c : s) PutU16(b, uint16_t(c));
}
Bytes Frame(uint8_t kind, const Bytes& payload, uint32_t length, uint32_t magic = kFrameMagic,
            uint8_t version = 1, uint16_t reserved = 0) {
  Bytes b;
  PutU32(b, magic);
  b.push_back(version);
  b.push_back(kind);
  PutU16(b, reserved);
  PutU32(b, length);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
Bytes Frame(FrameKind kind, const Bytes& payload) {
  return Frame(uint8_t(kind), payload, uint32_t(payload.size()));
}

Bytes ConnectPayload() {
  Bytes p;
  PutText(p, u"PrintTallyS.dmPrintTally");
  return p;
}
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
        return Frame(2, Random(size_t(200000 + Below(100000))), uint32_t(200000 + Below(400000)));
    }
  }

 private:
  std::mt19937 rng_;
};

int RawConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // A guard, not a wait: a server that never answers fails the test.
  timeval tv{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends what it can (the server may hang up early), then ends the sending
// side.
void SendAll(int fd, const Bytes& b) {
  for (size_t sent = 0; sent < b.size();) {
    ssize_t n = send(fd, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  shutdown(fd, SHUT_WR);
}
// True when the server closes the connection (it answers an error first, or
// sees the end of what was sent).
bool ReadsToTheEnd(int fd) {
  char buf[4096];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;  // a timeout is a hang
  }
}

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
