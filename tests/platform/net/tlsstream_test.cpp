// TLS between a socket connection and a dispatch server, with a throw-away
// certificate made by the test: calls go through, and a client that does
// not speak TLS or does not trust the certificate gets nowhere.
#include "platform/net/tlsstream.h"

#include <gtest/gtest.h>

#include "platform/net/channel.h"
#include "platform/net/socketconnection.h"
#include "platform/sys/temp_dir.h"
#include "test_cert.h"
#include "test_server.h"

namespace qz {
namespace {

using nettest::OpenError;

class TlsTest : public ::testing::Test {
 protected:
  // Each test gets a new key and certificate in its own temporary directory and a TLS server on a
  // port the system picks. ASSERT_TRUE ends SetUp if the certificate cannot be made.
  void SetUp() override {
    SetProcessCodePage(936);
    cert_ = dir_.Path() + "/server.pem";
    key_ = dir_.Path() + "/server.key";
    ASSERT_TRUE(nettest::MakeTestCertificate(cert_, key_));
    server_ = std::make_unique<TDispatchServer>(nettest::Factory);
    server_->SetPort(0);
    server_->SetTls(cert_, key_);
    server_->Start();
  }
  // The port is read from the running server, because SetPort(0) left the choice to the system.
  void Configure(TSocketConnection& c, const std::string& host) {
    c.SetHost(host);
    c.SetPort(server_->Port());
    c.SetServerName(nettest::kServerName);
    c.SetConnectTimeout(5000);
  }

  test::TempDir dir_;
  std::string cert_, key_;
  std::unique_ptr<TDispatchServer> server_;
};

TEST_F(TlsTest, ACallTravelsEncryptedToTheTrustedServer) {
  // Both names are in the certificate's subjectAltName, so each one must pass the host check when
  // the certificate file itself is the CA.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    TSocketConnection conn;
    Configure(conn, host);
    conn.SetUseTls(true);
    conn.SetTlsCaFile(cert_);
    ASSERT_NO_THROW(conn.Open()) << host;
    Variant job(u"7");
    // UpdateStatus1 joins its two arguments with "-" into the by-reference one, so "7" must come
    // back as "7-ok".
    CallMethod(conn.AppServer(), "UpdateStatus1", {ByRef(job), ByVal(Variant(u"ok"))});
    EXPECT_TRUE(job == Variant(u"7-ok")) << host;
    // A large value crosses in many records.
    std::u16string big(300000, u'x');
    // 300000 UTF-16 units are far more than one TLS record carries, so the value is split and
    // reassembled.
    EXPECT_EQ(CallMethod(conn.AppServer(), "Echo", {Variant(big)}).AsWide().size(), big.size());
  }
}

TEST_F(TlsTest, TheProcessDefaultTurnsTlsOnForNewConnections) {
  // The default is reset right after conn is built, yet conn still uses TLS, so a connection takes
  // the default when it is constructed.
  TSocketConnection::SetDefaultTls(true, cert_);
  TSocketConnection conn;
  TSocketConnection::SetDefaultTls(false, "");
  Configure(conn, "127.0.0.1");
  EXPECT_TRUE(conn.UseTls());
  ASSERT_NO_THROW(conn.Open());
  EXPECT_EQ(CallMethod(conn.AppServer(), "Echo", {Variant(4)}).AsInt(), 4);
}

TEST_F(TlsTest, ClientsThatDoNotSpeakOrTrustItAreRefused) {
  TSocketConnection plain;
  Configure(plain, "127.0.0.1");
  // A TLS server does not answer plain framing, so the reply timeout bounds the wait; the test
  // asks only that Open fails.
  plain.SetReplyTimeout(5000);
  EXPECT_NE(OpenError(plain), "(opened)");

  TSocketConnection untrusting;  // the system's trusted certificates do not know it
  Configure(untrusting, "127.0.0.1");
  untrusting.SetUseTls(true);
  // Without a CA file, verification fails and the error text must name the certificate.
  EXPECT_NE(OpenError(untrusting).find("certificate"), std::string::npos);

  // The certificate names 127.0.0.1 and localhost, not 127.0.0.2.
  TDispatchServer other(nettest::Factory);
  // A second server with the same certificate on another loopback address; the client trusts the
  // certificate, but the name it dials is not in it.
  other.SetAddress("127.0.0.2");
  other.SetPort(0);
  other.SetTls(cert_, key_);
  other.Start();
  TSocketConnection wrongName;
  Configure(wrongName, "127.0.0.2");
  wrongName.SetPort(other.Port());
  wrongName.SetUseTls(true);
  wrongName.SetTlsCaFile(cert_);
  EXPECT_NE(OpenError(wrongName).find("certificate"), std::string::npos);

  // The server goes on serving.
  TSocketConnection good;
  // After the refused clients, a trusting client on the first server still opens.
  Configure(good, "127.0.0.1");
  good.SetUseTls(true);
  good.SetTlsCaFile(cert_);
  EXPECT_NO_THROW(good.Open());
}

TEST_F(TlsTest, WithTlsAServerMayListenBeyondLoopback) {
  TDispatchServer wide(nettest::Factory);
  // With TLS set, a server bound to every interface starts.
  wide.SetAddress("0.0.0.0");
  wide.SetPort(0);
  wide.SetTls(cert_, key_);
  EXPECT_NO_THROW(wide.Start());

  TDispatchServer broken(nettest::Factory);
  broken.SetPort(0);
  // The key path does not exist, so Start must throw an ESocketError whose text names the file.
  broken.SetTls(cert_, dir_.Path() + "/missing.key");
  try {
    broken.Start();
    ADD_FAILURE() << "started with a missing key";
  } catch (const ESocketError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.key"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qz
