// The dispatch server under hostile input: malformed, truncated, oversized
// and random frames are refused (an error frame where possible, then the
// connection closes), and the server goes on serving well-formed clients.
#include "platform/net/dispatchserver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <random>

#include "platform/net/channel.h"
#include "platform/net/socketconnection.h"
#include "test_server.h"

namespace qz {
namespace {

using nettest::kServerName;

class DispatchServerTest : public nettest::ServerFixture {
 protected:
  // Sends raw bytes, ends the sending side, and reads frames until the
  // server closes. Returns the kinds of the frames that came back.
  std::vector<FrameKind> Exchange(const std::string& bytes) {
    TFrameChannel ch = TFrameChannel::Connect("127.0.0.1", Port(), 5000);
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(ch.Fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;  // the server may refuse and close before reading it all
      sent += size_t(n);
    }
    ::shutdown(ch.Fd(), SHUT_WR);
    std::vector<FrameKind> kinds;
    FrameHeader h;
    std::string payload;
    while (ch.Read(h, payload, WireLimits{}, 5000, 5000) == TFrameChannel::ReadStatus::Ok) {
      kinds.push_back(h.kind);
      if (h.kind == FrameKind::Error) lastError_ = WideToUtf8(DecodeText(payload, WireLimits{}));
    }
    return kinds;
  }
  void ExpectStillServes() {
    TSocketConnection conn;
    conn.SetAddress("127.0.0.1");
    conn.SetPort(Port());
    conn.SetServerName(kServerName);
    conn.Open();
    Variant job(u"7");
    CallMethod(conn.AppServer(), "UpdateStatus1", {ByRef(job), ByVal(Variant(u"ok"))});
    EXPECT_TRUE(job == Variant(u"7-ok"));
  }

  std::string lastError_;
};

std::string Frame(FrameKind kind, const std::string& payload) {
  return EncodeFrameHeader(kind, payload.size()) + payload;
}

std::string Hello() {
  return Frame(FrameKind::Connect, EncodeText(AnsiToWide(kServerName)));
}

std::string Call(const char16_t* name, std::vector<DispArg> args) {
  return Frame(FrameKind::Call, EncodeCall(name, args, WireLimits{}));
}

TEST_F(DispatchServerTest, BadFramesGetAnErrorAndTheConnectionCloses) {
  std::string bigHeader = EncodeFrameHeader(FrameKind::Call, (64u << 20) + 1);
  std::string arrayBomb = std::string("\x00\x20\x01", 3) + std::string("\0\0\0\0\xff\xff\x0f\x00", 8);
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"not the protocol", "GET / HTTP/1.0\r\n\r\n", "Not a frame"},
      {"oversized frame", bigHeader, "larger than the limit"},
      {"call before connect", Call(u"Request", {}), "call before connect"},
      {"a reply from the client", Hello() + Frame(FrameKind::Reply, ""), "unexpected frame"},
      {"second connect", Hello() + Hello(), "already connected"},
      {"call payload truncated",
       Hello() + Frame(FrameKind::Call, EncodeCall(u"Request", {}, {}).substr(0, 5)), "Truncated"},
      {"array claiming a million elements",
       Hello() +
           Frame(FrameKind::Call, EncodeText(u"Echo") + std::string("\x01\x00\x00\x00\x00", 5) + arrayBomb),
       "Truncated"},
  };
  for (const Case& c : cases) {
    lastError_.clear();
    std::vector<FrameKind> kinds = Exchange(c.bytes);
    ASSERT_FALSE(kinds.empty()) << c.what;
    EXPECT_EQ(kinds.back(), FrameKind::Error) << c.what;
    EXPECT_NE(lastError_.find(c.error), std::string::npos) << c.what << ": " << lastError_;
  }
  EXPECT_GE(server_->ProtocolErrorCount(), std::size(cases));
  ExpectStillServes();
}

TEST_F(DispatchServerTest, UnknownServerNameIsRefusedWithItsText) {
  std::vector<FrameKind> kinds = Exchange(Frame(FrameKind::Connect, EncodeText(u"No.Such")));
  ASSERT_EQ(kinds.size(), 1u);
  EXPECT_EQ(lastError_, "Invalid class string");
}

TEST_F(DispatchServerTest, FrameCutShortOrStalledEndsOnlyThatConnection) {
  // A header promising more than arrives, then the client hangs up.
  std::string cut = Hello() + EncodeFrameHeader(FrameKind::Call, 60u << 20) + "abc";
  std::vector<FrameKind> kinds = Exchange(cut);
  ASSERT_EQ(kinds.size(), 1u);  // the hello's reply only
  EXPECT_EQ(kinds[0], FrameKind::Reply);

  // A client stuck mid-frame does not hold up another client.
  TFrameChannel stuck = TFrameChannel::Connect("127.0.0.1", Port(), 5000);
  std::string half = Hello().substr(0, 7);
  ASSERT_EQ(::send(stuck.Fd(), half.data(), half.size(), MSG_NOSIGNAL), ssize_t(half.size()));
  ExpectStillServes();
}

TEST_F(DispatchServerTest, ConnectionsBeyondTheLimitAreTurnedAway) {
  server_->SetMaxConnections(1);
  TSocketConnection first, second;
  for (TSocketConnection* c : {&first, &second}) {
    c->SetAddress("127.0.0.1");
    c->SetPort(Port());
    c->SetServerName(kServerName);
  }
  first.Open();
  try {
    second.Open();
    ADD_FAILURE() << "a second connection was accepted";
  } catch (const ESocketError& e) {
    EXPECT_STREQ(e.what(), "Server busy");
  }
  EXPECT_TRUE(first.Connected());
}

TEST_F(DispatchServerTest, RandomAndMutatedFramesNeverStopTheServer) {
  std::mt19937 rng(20240611);
  auto byte = [&] { return char(rng() & 0xff); };
  Variant job(u"1");
  std::vector<DispArg> args{
      ByRef(job), ByVal(nettest::SchemePacket().rows[0][0]),
      ByVal(VarArrayOf({Variant(1.5), Variant::Null(), VarArrayOf({Variant("制表")})}))};
  const std::string valid = Hello() + Call(u"UpdateStatus1", args);

  for (int i = 0; i < 300; ++i) {
    std::string bytes;
    switch (i % 4) {
      case 0: {  // random noise
        bytes.resize(rng() % 64);
        for (char& b : bytes) b = byte();
        break;
      }
      case 1: {  // a valid header with a random payload
        std::string payload(rng() % 48, '\0');
        for (char& b : payload) b = byte();
        bytes = Hello() + Frame(FrameKind(1 + rng() % 7), payload);
        break;
      }
      case 2:  // a valid exchange cut anywhere
        bytes = valid.substr(0, rng() % valid.size());
        break;
      default: {  // a valid exchange with a few bytes changed
        bytes = valid;
        for (int k = 1 + int(rng() % 3); k > 0; --k) bytes[rng() % bytes.size()] = byte();
        break;
      }
    }
    Exchange(bytes);
  }
  EXPECT_GT(server_->ProtocolErrorCount(), 0u);
  ExpectStillServes();
}

}  // namespace
}  // namespace qz
