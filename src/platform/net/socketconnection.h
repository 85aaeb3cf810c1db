// The connection to an application server: over TCP to a dispatch server,
// whose object is then reached through a proxy whose late-bound calls travel
// as frames, or to a local object that the caller created and set as the
// application server (the in-process case).
#pragma once
#include <memory>
#include <string>

#include "platform/com/variant.h"
#include "platform/net/datapacket.h"
#include "platform/net/wire.h"

namespace qz {

class TSimpleObjectBroker;
struct TNetSession;

class TSocketConnection {
 public:
  static constexpr int kDefaultPort = 211;

  TSocketConnection();
  ~TSocketConnection();
  TSocketConnection(const TSocketConnection&) = delete;
  TSocketConnection& operator=(const TSocketConnection&) = delete;

  // Where to connect. Address is numeric, Host a name; setting one clears the
  // other. Changing any of these while connected closes the connection.
  const std::string& Address() const { return address_; }
  void SetAddress(const std::string& address);
  const std::string& Host() const { return host_; }
  void SetHost(const std::string& host);
  int Port() const { return port_; }
  void SetPort(int port);
  // The ProgID the server creates for this connection.
  const std::string& ServerName() const { return serverName_; }
  void SetServerName(const std::string& name);
  // Not owned. When set, the broker chooses the computer (and port, when it
  // knows one) instead of Address/Host/Port.
  TSimpleObjectBroker* ObjectBroker() const { return broker_; }
  void SetObjectBroker(TSimpleObjectBroker* broker);

  // Milliseconds; a negative reply timeout waits without limit.
  int ConnectTimeout() const { return connectTimeoutMs_; }
  void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
  int ReplyTimeout() const { return replyTimeoutMs_; }
  void SetReplyTimeout(int ms);
  WireLimits& Limits() { return limits_; }

  // Connected: a TCP session is open, or a local application server is set.
  bool Connected() const;
  void SetConnected(bool value);
  // Raises ESocketError when the server cannot be reached, refuses the
  // server name, or no server name is set.
  void Open();
  // Ends the session and clears the application server. Never raises.
  void Close();

  // The application server: the remote proxy while a TCP session is open, or
  // the local object set here. Empty when not connected.
  Variant AppServer() const;
  void SetAppServer(const Variant& server);
  // The application server, connecting first when there is none.
  Variant GetServer();

  // Reads a provider through the application server ("AS_GetRecords").
  TDataPacket ReadProvider(const std::string& providerName);

 private:
  void OpenTo(const std::string& host, int port);
  void CloseIfConnected();

  std::string address_, host_, serverName_;
  int port_ = kDefaultPort;
  TSimpleObjectBroker* broker_ = nullptr;
  int connectTimeoutMs_ = 10000;
  int replyTimeoutMs_ = 120000;
  WireLimits limits_;
  std::shared_ptr<TNetSession> session_;
  Variant appServer_;
};

}  // namespace qz
