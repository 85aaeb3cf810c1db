// The dispatch server under hostile input: malformed, truncated, oversized
// and random frames are refused (an error frame where possible, then the
// connection closes), and the server goes on serving well-formed clients.
#include "platform/net/dispatchserver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <random>
#include <thread>

#include "platform/net/channel.h"
#include "platform/net/socketconnection.h"
#include "test_server.h"

namespace qz {
namespace {

using nettest::kServerName;
using nettest::OpenError;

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

std::string Call(const char16_t* name, const std::vector<DispArg>& args) {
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

// Load: idle sockets hold up nobody, and many clients are served at once.
TEST_F(DispatchServerTest, TwoHundredClientsAreServedWhileIdleSocketsStayOpen) {
  std::vector<TFrameChannel> idle;
  for (int i = 0; i < 32; ++i) idle.push_back(TFrameChannel::Connect("127.0.0.1", Port(), 5000));
  std::vector<std::unique_ptr<TSocketConnection>> clients(200);
  for (auto& c : clients) {
    c = std::make_unique<TSocketConnection>();
    c->SetAddress("127.0.0.1");
    c->SetPort(Port());
    c->SetServerName(kServerName);
    ASSERT_NO_THROW(c->Open());
  }
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = t; i < clients.size(); i += 4) {
        try {
          if (CallMethod(clients[i]->AppServer(), "Echo", {Variant(int(i))}).AsInt() == int(i)) ++answered;
        } catch (const std::exception&) {
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered, 200);
  EXPECT_EQ(server_->RefusedCount(), 0u);
}

TSocketConnection* Configured(TSocketConnection& c, int port, const char* name = kServerName) {
  c.SetAddress("127.0.0.1");
  c.SetPort(port);
  c.SetServerName(name);
  return &c;
}

TEST(DispatchServerLimits, ASocketWithoutACompleteFrameIsClosedButAQuietSessionStays) {
  TDispatchServer server(nettest::Factory);
  server.SetPort(0);
  server.SetFrameTimeout(50);
  server.Start();
  TSocketConnection settled;
  Configured(settled, server.Port())->Open();

  TFrameChannel silent = TFrameChannel::Connect("127.0.0.1", server.Port(), 5000);
  TFrameChannel half = TFrameChannel::Connect("127.0.0.1", server.Port(), 5000);
  std::string begun = Hello().substr(0, 5);
  ASSERT_EQ(::send(half.Fd(), begun.data(), begun.size(), MSG_NOSIGNAL), ssize_t(begun.size()));
  for (TFrameChannel* ch : {&silent, &half}) {
    FrameHeader h;
    std::string payload;
    auto st = ch->Read(h, payload, WireLimits{}, 20000, 20000);
    EXPECT_TRUE(st == TFrameChannel::ReadStatus::Closed || st == TFrameChannel::ReadStatus::Failed);
  }
  EXPECT_EQ(server.TimeoutCount(), 2u);
  // The established session was quiet longer than that and still answers.
  EXPECT_EQ(CallMethod(settled.AppServer(), "Echo", {Variant(3)}).AsInt(), 3);
}

// The text of the error frame a raw socket gets, or "" when it is closed
// without one (or nothing came within the wait).
std::string ErrorOn(TFrameChannel& ch, int waitMs = 5000) {
  FrameHeader h;
  std::string payload;
  if (ch.Read(h, payload, WireLimits{}, waitMs, waitMs) != TFrameChannel::ReadStatus::Ok ||
      h.kind != FrameKind::Error)
    return {};
  return WideToUtf8(DecodeText(payload, WireLimits{}));
}

void SendRaw(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server refused and closed
    sent += size_t(n);
  }
}

// Sockets that never log in have a budget of their own: when it is spent,
// the oldest of them makes room, so a client that connects at once gets in
// and sessions that are established no longer count against the address.
TEST(DispatchServerLimits, SocketsThatNeverLogInCannotLockOthersOut) {
  TDispatchServer server(nettest::Factory);
  server.SetPort(0);
  server.SetMaxConnectionsPerPeer(4);
  server.SetMaxPending(6);
  server.Start();
  std::vector<TFrameChannel> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(TFrameChannel::Connect("127.0.0.1", server.Port(), 5000));
  std::vector<std::unique_ptr<TSocketConnection>> clients;
  for (int i = 0; i < 6; ++i) {
    clients.push_back(std::make_unique<TSocketConnection>());
    EXPECT_EQ(OpenError(*Configured(*clients.back(), server.Port())), "(opened)") << i;
  }
  // The first newcomer made room by closing the oldest idle socket; once
  // connected, it and the others held no place in the budget.
  EXPECT_EQ(ErrorOn(idle[0]), "Server busy: room was made for a newer connection");
  EXPECT_EQ(server.EvictedCount(), 1u);
  EXPECT_EQ(server.RefusedCount(), 0u);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(CallMethod(clients[size_t(i)]->AppServer(), "Echo", {Variant(i)}).AsInt(), i);
}

// Before login a frame is small; after it, frames may be large but what all
// connections hold of begun frames has a cap.
TEST(DispatchServerLimits, BeginnersSendSmallFramesAndBufferedBytesHaveACap) {
  TDispatchServer server(nettest::Factory);
  server.SetPort(0);
  server.SetMaxPendingFrame(4096);
  server.SetMaxBufferedBytes(1u << 20);
  server.Start();

  // Announcing a large frame before connecting is refused at its header.
  TFrameChannel early = TFrameChannel::Connect("127.0.0.1", server.Port(), 5000);
  SendRaw(early.Fd(), EncodeFrameHeader(FrameKind::Call, 64u << 20) + std::string(1000, 'x'));
  EXPECT_EQ(ErrorOn(early),
            "Protocol error: a frame before login may hold 4096 bytes, this one has 67108864");

  // A connected client may send a large frame, up to what is left of the cap.
  TFrameChannel big = TFrameChannel::Connect("127.0.0.1", server.Port(), 5000);
  SendRaw(big.Fd(), EncodeFrameHeader(FrameKind::Connect, EncodeText(u"PrintTallyS.dmPrintTally").size()) +
                        EncodeText(u"PrintTallyS.dmPrintTally"));
  FrameHeader h;
  std::string payload;
  ASSERT_EQ(big.Read(h, payload, WireLimits{}, 5000, 5000), TFrameChannel::ReadStatus::Ok);
  ASSERT_EQ(h.kind, FrameKind::Reply);
  SendRaw(big.Fd(), EncodeFrameHeader(FrameKind::Call, 4u << 20) + std::string(1536u << 10, 'x'));
  EXPECT_EQ(ErrorOn(big), "Server busy: too much data in flight; try again");

  TSocketConnection conn;
  Configured(conn, server.Port())->Open();
  EXPECT_EQ(CallMethod(conn.AppServer(), "Echo", {Variant(5)}).AsInt(), 5);
}

// Whatever a call or the factory raises goes back as an error text; the
// connection and the server go on.
TEST(DispatchServerFailures, AnythingRaisedIsAnsweredAsAnError) {
  TDispatchServer server([](const std::string& name) -> DispatchPtr {
    if (name == "Broken") throw 7;
    auto obj = std::make_shared<TAutoObject>("Thrower");
    obj->AddMethod("Int", [](std::vector<DispArg>&) -> Variant { throw 42; });
    obj->AddMethod("NoMemory", [](std::vector<DispArg>&) -> Variant { throw std::bad_alloc(); });
    obj->AddMethod("Empty", [](std::vector<DispArg>&) -> Variant { throw std::runtime_error(""); });
    obj->AddMethod("Echo", [](std::vector<DispArg>& a) { return a.at(0).Get(); });
    return obj;
  });
  server.SetPort(0);
  server.Start();
  TSocketConnection conn;
  Configured(conn, server.Port(), "Thrower")->Open();
  struct Case {
    const char* method;
    const char* text;
  } cases[] = {{"Int", "Error in the application server"},
               {"NoMemory", "std::bad_alloc"},
               {"Empty", "Error in the application server"}};
  for (const Case& c : cases) {
    try {
      CallMethod(conn.AppServer(), c.method);
      ADD_FAILURE() << c.method << " answered";
    } catch (const EOleError& e) {
      EXPECT_STREQ(e.what(), c.text) << c.method;
    }
    EXPECT_EQ(CallMethod(conn.AppServer(), "Echo", {Variant(1)}).AsInt(), 1) << "after " << c.method;
  }
  TSocketConnection broken;
  EXPECT_EQ(OpenError(*Configured(broken, server.Port(), "Broken")), "Unable to create Broken");
  EXPECT_EQ(CallMethod(conn.AppServer(), "Echo", {Variant(2)}).AsInt(), 2);
}

TEST(DispatchServerFailures, ALongCallHoldsUpNoOtherClient) {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  TDispatchServer server([&](const std::string&) -> DispatchPtr {
    auto obj = nettest::MakeJobServer();
    static_cast<TAutoObject&>(*obj).AddMethod("Block", [&, released](std::vector<DispArg>&) {
      entered.set_value();
      released.wait();
      return Variant(1);
    });
    return obj;
  });
  server.SetPort(0);
  server.SetSerializeCalls(false);
  server.Start();
  TSocketConnection slow, other, late;
  Configured(slow, server.Port())->Open();
  Configured(other, server.Port())->Open();
  std::thread caller([&] { CallMethod(slow.AppServer(), "Block"); });
  entered.get_future().wait();
  EXPECT_EQ(CallMethod(other.AppServer(), "Echo", {Variant(5)}).AsInt(), 5);
  Configured(late, server.Port())->Open();
  EXPECT_EQ(CallMethod(late.AppServer(), "Echo", {Variant(6)}).AsInt(), 6);
  release.set_value();
  caller.join();
}

TEST(DispatchServerAddress, AnAddressOtherThanLoopbackNeedsTls) {
  TDispatchServer open(nettest::Factory);
  open.SetAddress("0.0.0.0");
  open.SetPort(0);
  try {
    open.Start();
    ADD_FAILURE() << "listening on every address without TLS";
  } catch (const ESocketError& e) {
    EXPECT_NE(std::string(e.what()).find("needs a certificate and key"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(open.Active());
  for (const char* loopback : {"127.0.0.1", "localhost", "127.0.0.2"}) {
    TDispatchServer local(nettest::Factory);
    local.SetAddress(loopback);
    local.SetPort(0);
    EXPECT_NO_THROW(local.Start()) << loopback;
  }
}

// A server with users: the object is made for the logged-in user.
class DispatchServerLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ =
        std::make_unique<TDispatchServer>([](const std::string&, const TSessionInfo& session) -> DispatchPtr {
          auto obj = std::make_shared<TAutoObject>("Who");
          obj->AddMethod("Who",
                         [user = session.user](std::vector<DispArg>&) { return Variant(Utf8ToWide(user)); });
          return obj;
        });
    server_->SetAuthenticator([](const std::string& user, const std::string& password) {
      return user == "LIXIA" && password == "pass word";
    });
    server_->SetPort(0);
    server_->Start();
  }
  void TearDown() override { TSocketConnection::SetLoginProvider(nullptr); }
  std::unique_ptr<TDispatchServer> server_;
};

TEST_F(DispatchServerLoginTest, OnlyTheRightPasswordGetsASessionForItsUser) {
  struct Case {
    const char* user;
    const char* password;
    const char* error;  // empty: logged in
  } cases[] = {
      {"", "", "Login required: this server needs a user id and password"},
      {"LIXIA", "wrong", "Login failed: unknown user or wrong password"},
      {"NOBODY", "pass word", "Login failed: unknown user or wrong password"},
      {"LIXIA", "pass word", ""},
  };
  for (const Case& c : cases) {
    TSocketConnection conn;
    Configured(conn, server_->Port(), "Who");
    conn.SetLogin(c.user, c.password);
    if (*c.error) {
      EXPECT_EQ(OpenError(conn), c.error) << c.user << "/" << c.password;
      continue;
    }
    conn.Open();
    EXPECT_EQ(WideToUtf8(CallMethod(conn.AppServer(), "Who").AsWide()), "LIXIA");
  }
}

TEST_F(DispatchServerLoginTest, TheProcessLoginProviderIsAskedWhenTheConnectionHasNoLogin) {
  int asked = 0;
  TSocketConnection::SetLoginProvider([&](std::string& user, std::string& password) {
    ++asked;
    user = "LIXIA";
    password = "pass word";
    return true;
  });
  TSocketConnection conn;
  Configured(conn, server_->Port(), "Who")->Open();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(WideToUtf8(CallMethod(conn.AppServer(), "Who").AsWide()), "LIXIA");
}

// Password checks have threads of their own: while every one of them is
// stuck in a slow check, a logged-in client's calls are answered. A user's
// failures make its next attempt wait before its password is checked.
TEST(DispatchServerLogins, ChecksRunApartAndFailuresMakeTheNextTryWait) {
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  bool release = false;
  TDispatchServer server([](const std::string&, const TSessionInfo& session) -> DispatchPtr {
    auto obj = std::make_shared<TAutoObject>("Who");
    obj->AddMethod("Who", [user = session.user](std::vector<DispArg>&) { return Variant(Utf8ToWide(user)); });
    return obj;
  });
  server.SetAuthenticator([&](const std::string& user, const std::string& password) {
    if (user != "SLOW") return user == "LIXIA" && password == "pass word";
    std::unique_lock<std::mutex> lock(mutex);
    ++inside;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return false;
  });
  TLoginLimits limits;
  limits.pairFirstMs = 20;
  limits.pairCapMs = 80;
  limits.userFreeFailures = 100;  // the user's own limit is the limiter test's
  server.SetLoginLimits(limits);
  server.SetPort(0);
  server.Start();
  TSocketConnection settled;
  Configured(settled, server.Port(), "Who")->SetLogin("LIXIA", "pass word");
  settled.SetReplyTimeout(10000);
  settled.Open();

  constexpr int kGuessers = 8;
  std::vector<std::string> answers(kGuessers);
  std::vector<std::thread> guessers;
  for (int i = 0; i < kGuessers; ++i)
    guessers.emplace_back([&, i] {
      TSocketConnection c;
      Configured(c, server.Port(), "Who")->SetLogin("SLOW", "guess" + std::to_string(i));
      answers[size_t(i)] = OpenError(c);
    });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return inside == 2; });  // both checking threads are held
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(WideToUtf8(CallMethod(settled.AppServer(), "Who").AsWide()), "LIXIA");
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  for (auto& t : guessers) t.join();
  for (const std::string& a : answers) EXPECT_EQ(a, "Login failed: unknown user or wrong password");

  // Eight failures: the next two tries of SLOW wait, and are still answered.
  const uint64_t held = server.LoginHeldCount();
  for (int i = 0; i < 2; ++i) {
    TSocketConnection c;
    Configured(c, server.Port(), "Who")->SetLogin("SLOW", "again");
    EXPECT_EQ(OpenError(c), "Login failed: unknown user or wrong password");
  }
  EXPECT_EQ(server.LoginHeldCount(), held + 2);
  EXPECT_EQ(server.LoginCheckCount(), uint64_t(kGuessers + 3));
}

// The waits themselves, on a clock the test sets.
TEST(LoginLimiterTest, FailuresOfAPairAndOfAnAddressMakeLaterTriesWait) {
  TLoginLimits limits;  // a pair 250 ms doubling to 8 s; an address after 8 free failures, 100 ms to 2 s
  TLoginLimiter l(limits);
  long long now = 1000000;
  EXPECT_EQ(l.TakeTurn("WANG", "10.0.0.1", now), now);
  l.Record("WANG", "10.0.0.1", false, now);
  EXPECT_EQ(l.ReadyAt("WANG", "10.0.0.1", now), now + 250);
  EXPECT_EQ(l.ReadyAt("LI", "10.0.0.1", now), now);    // one failure: the address is free
  EXPECT_EQ(l.ReadyAt("WANG", "10.0.0.2", now), now);  // and so is the user from elsewhere
  // Tries of one pair take turns: the second waits behind the first.
  EXPECT_EQ(l.TakeTurn("WANG", "10.0.0.1", now), now + 250);
  EXPECT_EQ(l.TakeTurn("WANG", "10.0.0.1", now), now + 500);
  EXPECT_EQ(l.TakeTurn("WANG", "10.0.0.2", now), now);
  for (int i = 0; i < 10; ++i) l.Record("WANG", "10.0.0.1", false, now);
  EXPECT_EQ(l.ReadyAt("WANG", "10.0.0.1", now), now + 8000);  // capped
  // The address is past its free failures: everybody behind it waits, but at most 2 s.
  EXPECT_EQ(l.ReadyAt("LI", "10.0.0.1", now), now + 400);
  EXPECT_GT(l.Rank("WANG", "10.0.0.1", now), l.Rank("LI", "10.0.0.2", now));
  EXPECT_EQ(l.Rank("WANG", "10.0.0.2", now), 0);
  // The right password forgets the pair's failures, not the address's.
  l.Record("WANG", "10.0.0.1", true, now);
  EXPECT_EQ(l.ReadyAt("WANG", "10.0.0.1", now), now + 400);
  // A quiet spell forgets the rest.
  EXPECT_EQ(l.ReadyAt("LI", "10.0.0.1", now + limits.forgetMs + 1), now + limits.forgetMs + 1);
}

// Guesses at one user id from many addresses: past the user's free failures
// the guessers' addresses get one check per interval and are refused at
// once in between; an address that never failed for the user is let in.
TEST(LoginLimiterTest, AUsersLimitRefusesTheGuessersAtOnceButNotAFreshAddress) {
  TLoginLimits limits;  // 8 free failures, then 250 ms between checks doubling to 8 s
  TLoginLimiter l(limits);
  const long long now = 1000000;
  for (int i = 0; i < 8; ++i) {
    const std::string peer = "10.0.1." + std::to_string(i);
    ASSERT_EQ(l.TakeTurn("WANG", peer, now), now);
    ASSERT_TRUE(l.Admit("WANG", peer, now));
    l.Record("WANG", peer, false, now);
  }
  // Each guesser's next try: its pair waits its turn, then the user's limit decides.
  EXPECT_TRUE(l.Admit("WANG", "10.0.1.0", now + 250));
  EXPECT_FALSE(l.Admit("WANG", "10.0.1.1", now + 250));
  EXPECT_FALSE(l.Admit("WANG", "10.0.1.2", now + 499));
  EXPECT_TRUE(l.Admit("WANG", "10.0.1.2", now + 500));
  // The user from an address of its own: no wait, no limit, first in line.
  EXPECT_EQ(l.TakeTurn("WANG", "10.0.2.1", now + 260), now + 260);
  EXPECT_TRUE(l.Admit("WANG", "10.0.2.1", now + 260));
  EXPECT_EQ(l.Rank("WANG", "10.0.2.1", now + 260), 0);
  EXPECT_GT(l.Rank("WANG", "10.0.1.0", now + 260), 0);
  // Another user behind a guesser's address is not limited by WANG's count.
  EXPECT_TRUE(l.Admit("LI", "10.0.1.1", now + 260));
  // A crowd sending one user id from one address at once: each of its
  // checks under way puts the next behind them, not ahead of another pair.
  ASSERT_TRUE(l.Admit("ZHAO", "10.0.3.1", now));
  EXPECT_EQ(l.Rank("ZHAO", "10.0.3.1", now), 0);
  ASSERT_TRUE(l.Admit("ZHAO", "10.0.3.1", now));
  EXPECT_EQ(l.Rank("ZHAO", "10.0.3.1", now), 1);
  l.Record("ZHAO", "10.0.3.1", true, now);
  l.Record("ZHAO", "10.0.3.1", true, now);
  ASSERT_TRUE(l.Admit("ZHAO", "10.0.3.1", now));
  EXPECT_EQ(l.Rank("ZHAO", "10.0.3.1", now), 0);
}

// A flood of made-up names keeps the tables bounded.
TEST(LoginLimiterTest, MadeUpNamesDoNotGrowTheTablesWithoutEnd) {
  TLoginLimits limits;
  limits.maxEntries = 100;
  TLoginLimiter l(limits);
  auto peer = [](int i) { return "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250); };
  for (int i = 0; i < 1000; ++i) l.Record("U" + std::to_string(i), peer(i), false, 5000 + i);
  // The latest are remembered, the oldest made room.
  EXPECT_GT(l.ReadyAt("U999", peer(999), 6000), 6000);
  EXPECT_EQ(l.ReadyAt("U0", peer(0), 6000), 6000);
}

}  // namespace
}  // namespace qz
