// The socket connection against a dispatch server on loopback: calls,
// by-reference arguments, error texts, provider reads, failures to connect,
// and the in-process case where the application server is a local object.
#include "platform/net/socketconnection.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/net/channel.h"
#include "platform/net/objectbroker.h"
#include "test_server.h"

namespace qz {
namespace {

using nettest::kServerName;

// Turns text in code page 936 into UTF-8. It is used only to print a failure message readably;
// comparisons still use the raw bytes.
std::string Utf8(const std::string& gb) {
  return CodePageToUtf8(gb, 936);
}

// Gets a port with nothing listening on it. It binds to port 0 so the system picks a free port,
// reads that port back, then closes the socket, so a later connect there is refused.
int ClosedPort() {
  int fd = ListenOn("127.0.0.1", 0);
  int port = BoundPort(fd);
  ::close(fd);
  return port;
}

// The fixture's own server is the target here. Configure points a connection at it. ErrorOf
// returns the text of an EOleError thrown by f, or "(no error)" when f returns; any other
// exception passes through.
class SocketConnectionTest : public nettest::ServerFixture {
 protected:
  void Configure(TSocketConnection& c) {
    c.SetAddress("127.0.0.1");
    c.SetPort(Port());
    c.SetServerName(kServerName);
  }
  std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const EOleError& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_F(SocketConnectionTest, CallsGoToTheRemoteObjectAndByRefArgumentsComeBack) {
  TSocketConnection conn;
  // Before Configure the port still holds its default, 211.
  EXPECT_EQ(conn.Port(), 211);
  Configure(conn);
  // SetConnected(true) opens the session, just as Open would.
  conn.SetConnected(true);
  ASSERT_TRUE(conn.Connected());
  Variant server = conn.AppServer();
  EXPECT_EQ(server.AsDispatch()->ClassName(), "dmPrintTally");

  // The array argument travels by value; the remote Request answers the fixed job number.
  EXPECT_TRUE(CallMethod(server, "Request", {VarArrayOf({Variant("KXVR24")})}) == Variant(u"000123"));

  Variant job(u"000001");
  // The by-reference job comes back changed, joined to the second argument with a dash.
  CallMethod(server, "UpdateStatus1", {ByRef(job), ByVal(Variant("done"))});
  EXPECT_TRUE(job == Variant(u"000001-done")) << WideToUtf8(job.AsWide());

  SetProperty(server, "Status", Variant(u"busy"));
  EXPECT_TRUE(GetProperty(server, "Status") == Variant(u"busy"));

  // Nested arrays with odd bounds survive the trip both ways.
  VarArray grid(1, 2, -1, 0);
  // The grid's bounds do not start at zero, so the round trip must keep the bounds as well as the
  // values.
  grid.At(2, 0) = Variant::FromDate(45000.5);
  Variant params =
      VarArrayOf({Variant(u"方案"), Variant::FromArray(grid), Variant::Null(), Variant(int64_t(1) << 40)});
  EXPECT_TRUE(CallMethod(server, "Echo", {params}) == params);
  // The SetConnected(true) above made the server's single connection.
  EXPECT_EQ(server_->ConnectionCount(), 1u);
}

TEST_F(SocketConnectionTest, LargeAnswersArriveWholeAndTheStreamStaysInStep) {
  TSocketConnection conn;
  Configure(conn);
  conn.Open();
  Variant server = conn.AppServer();
  // Answers from a few bytes past the size a frame is moved out at up to
  // several hundred kilobytes (received in many pieces), each followed by a
  // small call on the same stream.
  for (int rows : {1200, 4000}) {
    // At 1200 and 4000 rows of four mixed fields, the reply is split across many reads.
    std::vector<Variant> packet;
    for (int r = 0; r < rows; ++r)
      packet.push_back(VarArrayOf({Variant(u"方案" + Utf8ToWide(std::to_string(r))), Variant(u"ZHANGWEI"),
                                   Variant(u"sp_Range\x03甲\x03乙\r\n"), Variant(r)}));
    const Variant sent = VarArrayOf(std::move(packet));
    EXPECT_TRUE(CallMethod(server, "Echo", {sent}) == sent) << rows;
    // If any byte of the large reply were left unread, this small call would read it as its own
    // answer and fail.
    EXPECT_TRUE(CallMethod(server, "Request") == Variant(u"000123")) << rows;
  }
}

TEST_F(SocketConnectionTest, ErrorsArriveAsEOleErrorWithTheirTextAndTheSessionGoesOn) {
  TSocketConnection conn;
  Configure(conn);
  conn.Open();
  Variant server = conn.AppServer();

  // A local job server gives the expected text for an unknown method, so the remote error must
  // match it exactly.
  Variant local(nettest::MakeJobServer());
  std::string localUnknown = ErrorOf([&] { CallMethod(local, "NoSuchMethod"); });
  EXPECT_EQ(ErrorOf([&] { CallMethod(server, "NoSuchMethod"); }), localUnknown);
  std::string failText = ErrorOf([&] { CallMethod(server, "Fail"); });
  // On a mismatch the text is also printed after conversion from code page 936.
  EXPECT_EQ(failText, "产生报表失败! 原因: disk full") << Utf8(failText);
  EXPECT_THROW(CallMethod(server, "NoSuchMethod"), EOleError);

  // A local object cannot travel; nothing is sent, so the session is intact.
  EXPECT_NE(ErrorOf([&] { CallMethod(server, "Echo", {local}); }).find("dispatch object"), std::string::npos);

  EXPECT_TRUE(conn.Connected());
  EXPECT_TRUE(CallMethod(server, "Request") == Variant(u"000123"));
}

TEST_F(SocketConnectionTest, ProviderReadOverTcpMatchesTheInProcessServer) {
  TSocketConnection remote;
  Configure(remote);
  // The connection is not open yet; ReadProvider connects on demand.
  TDataPacket overTcp = remote.ReadProvider("pvdConSave");  // connects on demand
  EXPECT_TRUE(remote.Connected());

  TSocketConnection inProcess;
  // SetAppServer alone makes the connection count as connected, without any socket.
  inProcess.SetAppServer(Variant(nettest::MakeJobServer()));
  EXPECT_TRUE(inProcess.Connected());
  TDataPacket local = inProcess.ReadProvider("pvdConSave");

  TDataPacket expected = nettest::SchemePacket();
  // Both reads, over TCP and in process, must equal SchemePacket field by field and cell by cell.
  for (const TDataPacket* p : {&overTcp, &local}) {
    EXPECT_EQ(p->fieldNames, expected.fieldNames);
    ASSERT_EQ(p->rows.size(), expected.rows.size());
    for (size_t r = 0; r < expected.rows.size(); ++r)
      for (size_t f = 0; f < expected.fieldNames.size(); ++f)
        EXPECT_TRUE(p->rows[r][f] == expected.rows[r][f]) << r << "," << f;
  }
  EXPECT_EQ(ErrorOf([&] { remote.ReadProvider("pvdOther"); }), "Provider not found");
}

// Each case breaks the expected shape of two arrays (names, then rows): plain text, a single
// element, a non-array rows part, a non-text name, and a row two wide against one field.
TEST(DataPacketTest, MisshapenPacketsAreRefused) {
  const Variant cases[] = {
      Variant(u"text"),
      VarArrayOf({Variant(1)}),
      VarArrayOf({VarArrayOf({Variant(u"A")}), Variant(2)}),
      VarArrayOf({VarArrayOf({Variant(1)}), VarArrayOf({})}),  // name not text
      VarArrayOf({VarArrayOf({Variant(u"A")}), VarArrayOf({VarArrayOf({Variant(1), Variant(2)})})}),  // width
  };
  for (const Variant& v : cases) EXPECT_THROW(ParseDataPacket(v), EOleError);
  // MakeDataPacket checks row width too: a row with no cells against one field name is refused.
  TDataPacket wrongWidth;
  wrongWidth.fieldNames = {"A"};
  wrongWidth.rows = {{}};
  EXPECT_THROW(MakeDataPacket(wrongWidth), EOleError);
  // An empty packet survives the round trip as no names and no rows.
  TDataPacket empty = ParseDataPacket(MakeDataPacket(TDataPacket{}));
  EXPECT_TRUE(empty.fieldNames.empty() && empty.rows.empty());
}

TEST(DataPacketTest, ParsingLeavesTheCallersPacketAndTakesAnyLowerBound) {
  TDataPacket rows;
  rows.fieldNames = {"A", "B"};
  rows.rows = {{Variant(u"x"), Variant(1)}, {Variant(u"y"), Variant(2)}};
  const Variant made = MakeDataPacket(rows);
  // Building the packet leaves the caller's rows in place.
  ASSERT_EQ(rows.rows.size(), 2u);  // made from a copy
  EXPECT_TRUE(rows.rows[1][0] == Variant(u"y"));
  // A first parse of the same variant must not use it up; the second parse below still finds both
  // rows.
  ParseDataPacket(made);
  const TDataPacket again = ParseDataPacket(made);  // parsed from a copy
  ASSERT_EQ(again.rows.size(), 2u);
  EXPECT_TRUE(again.rows[1][0] == Variant(u"y") && again.rows[1][1] == Variant(2));

  // Every array starts at a bound other than zero, so the parser must read each array's own lower
  // bound.
  VarArray names(1, 1), list(5, 5), row(3, 3), top(1, 2);
  names[1] = Variant(u"A");
  row[3] = Variant(u"v");
  list[5] = Variant::FromArray(std::move(row));
  top[1] = Variant::FromArray(std::move(names));
  top[2] = Variant::FromArray(std::move(list));
  const TDataPacket odd = ParseDataPacket(Variant::FromArray(std::move(top)));
  EXPECT_EQ(odd.fieldNames, std::vector<std::string>{"A"});
  ASSERT_EQ(odd.rows.size(), 1u);
  EXPECT_TRUE(odd.rows[0][0] == Variant(u"v"));
}

// A peer that takes the connection and hangs up at once.
void AcceptAndHangUp(int listenFd) {
  // Waits up to 10 s for one connection. If none comes, the thread still ends, so the join below
  // cannot hang.
  pollfd p{listenFd, POLLIN, 0};
  if (::poll(&p, 1, 10000) == 1) {
    int fd = ::accept(listenFd, nullptr, nullptr);
    if (fd >= 0) ::close(fd);
  }
}

TEST_F(SocketConnectionTest, FailuresToConnectAreCleanErrors) {
  struct Case {
    const char* what;
    std::function<void(TSocketConnection&)> arrange;
    const char* text;  // part of the error
  };
  // The kernel completes the connect against this backlog, but nothing accepts or reads, so only
  // the reply timeout can end the open.
  int silent = ListenOn("127.0.0.1", 0);  // never accepts, never answers
  int hangUp = ListenOn("127.0.0.1", 0);
  // The peer thread accepts one connection on hangUp and closes it at once.
  std::thread peer(AcceptAndHangUp, hangUp);
  Case cases[] = {
      {"closed port", [](TSocketConnection& c) { c.SetPort(ClosedPort()); }, "Unable to connect"},
      {"unknown server name", [](TSocketConnection& c) { c.SetServerName("No.Such"); },
       "Invalid class string"},
      {"no server name", [](TSocketConnection& c) { c.SetServerName(""); }, "server name"},
      {"no address", [](TSocketConnection& c) { c.SetAddress(""); }, "address"},
      {"silent server",
       [&](TSocketConnection& c) {
         c.SetPort(BoundPort(silent));
         // The shortest reply timeout, so the silent case fails quickly.
         c.SetReplyTimeout(1);
       },
       "did not reply"},
      {"server hangs up", [&](TSocketConnection& c) { c.SetPort(BoundPort(hangUp)); }, "lost"},
  };
  // Each case gets a fresh connection, configured as usual and then changed by its arrange step.
  for (Case& c : cases) {
    TSocketConnection conn;
    Configure(conn);
    c.arrange(conn);
    std::string error = "(no error)";
    try {
      conn.Open();
    } catch (const ESocketError& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(c.text), std::string::npos) << c.what << ": " << error;
    // A failed open must leave no session and no application server behind.
    EXPECT_FALSE(conn.Connected()) << c.what;
    EXPECT_TRUE(conn.AppServer().IsEmpty()) << c.what;
  }
  // The hang-up case has already been served, so the thread has returned.
  peer.join();
  ::close(silent);
  ::close(hangUp);
}

TEST_F(SocketConnectionTest, AProxyOutlivingItsSessionFailsCleanly) {
  TSocketConnection conn;
  Configure(conn);
  conn.Open();
  Variant kept = conn.AppServer();
  // Setting the same name still counts as a change and ends the session.
  conn.SetServerName(kServerName);  // a change of setting closes the session
  EXPECT_FALSE(conn.Connected());
  EXPECT_TRUE(conn.AppServer().IsEmpty());
  // A proxy kept from the ended session raises ESocketError, not EOleError.
  EXPECT_THROW(CallMethod(kept, "Request"), ESocketError);

  conn.Open();
  kept = conn.AppServer();
  // With the server stopped, the next call fails and the connection itself notices that it is
  // down.
  server_->Stop();  // the server goes away under a live session
  EXPECT_THROW(CallMethod(kept, "Request"), ESocketError);
  EXPECT_FALSE(conn.Connected());
}

TEST_F(SocketConnectionTest, LocalApplicationServerCountsAsConnected) {
  TSocketConnection conn;
  conn.SetAddress("127.0.0.1");
  conn.SetServerName(kServerName);
  conn.SetAppServer(Variant(nettest::MakeJobServer()));
  EXPECT_TRUE(conn.Connected());
  // Open does nothing here; the zero count below shows no socket reached the server.
  conn.Open();  // nothing to do: it already has its server
  EXPECT_EQ(server_->ConnectionCount(), 0u);
  EXPECT_TRUE(CallMethod(conn.GetServer(), "Request") == Variant(u"000123"));
  // Disconnecting also drops the local application server.
  conn.SetConnected(false);
  EXPECT_FALSE(conn.Connected());
  EXPECT_TRUE(conn.AppServer().IsEmpty());
}

TEST_F(SocketConnectionTest, BrokerSkipsDisabledAndFailedServers) {
  TSimpleObjectBroker broker;
  // Disabled, this server is skipped, so its HasFailed flag stays false, even though connecting to
  // that address would not succeed.
  broker.AddServer("10.255.255.1", Port(), false);  // would fail if it were tried
  // Its closed port fails and marks this server before the third one is tried.
  broker.AddServer("localhost", ClosedPort());
  broker.AddServer("127.0.0.1", Port());
  TSocketConnection conn;
  conn.SetServerName(kServerName);
  // Bounds each connect attempt while the broker's servers are tried.
  conn.SetConnectTimeout(2000);
  conn.SetObjectBroker(&broker);
  conn.Open();
  EXPECT_TRUE(conn.Connected());
  EXPECT_FALSE(broker.Servers()[0].HasFailed);
  EXPECT_TRUE(broker.Servers()[1].HasFailed);
  EXPECT_FALSE(broker.Servers()[2].HasFailed);

  // With every server failed, the last failure is what the caller hears.
  conn.Close();
  // Only the closed-port server is left enabled. After ResetFailures it is tried again and fails.
  broker.Servers()[2].Enabled = false;
  broker.ResetFailures();
  EXPECT_NE(ErrorOf([&] { conn.Open(); }).find("Unable to connect"), std::string::npos);
  // When no enabled server is left, the broker throws instead of naming a computer.
  EXPECT_THROW(broker.GetComputerForGUID(kServerName), ESocketError);
}

// Without load balancing the first server is named every time. Once balancing is on, the servers
// are named in turn, b then a.
TEST(ObjectBrokerTest, LoadBalancingTakesServersInTurn) {
  TSimpleObjectBroker broker;
  broker.AddServer("a");
  broker.AddServer("b", 212);
  EXPECT_EQ(broker.GetComputerForGUID("X"), "a");
  EXPECT_EQ(broker.GetComputerForGUID("X"), "a");
  broker.SetLoadBalanced(true);
  EXPECT_EQ(broker.GetComputerForGUID("X"), "b");
  EXPECT_EQ(broker.GetComputerForGUID("X"), "a");
  // Each computer keeps the port it was added with.
  EXPECT_EQ(broker.GetPortForComputer("b"), 212);
}

}  // namespace
}  // namespace qz
