// The connection to an application server: over TCP to a dispatch server,
// whose object is then reached through a proxy whose late-bound calls travel
// as frames, or to a local object that the caller created and set as the
// application server (the in-process case).
#pragma once
#include <functional>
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

  // Login: a server that checks users is sent this user id and password
  // before the server name. Without one set here, the process's login
  // provider is asked at each Open (the host shell sets it for its user);
  // without either, no login is sent.
  void SetLogin(const std::string& user, const std::string& password);
  using LoginProvider = std::function<bool(std::string& user, std::string& password)>;
  static void SetLoginProvider(LoginProvider provider);

  // TLS: the server's certificate is checked against the trusted
  // certificates in TlsCaFile (PEM), or the system's when it is empty, and
  // must name the host or address connected to. New connections start with
  // the process's defaults.
  bool UseTls() const { return useTls_; }
  void SetUseTls(bool value);
  const std::string& TlsCaFile() const { return tlsCaFile_; }
  void SetTlsCaFile(const std::string& file);
  static void SetDefaultTls(bool useTls, const std::string& caFile);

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
  void LogIn(TNetSession& session);
  void CloseIfConnected();

  std::string address_, host_, serverName_;
  int port_ = kDefaultPort;
  TSimpleObjectBroker* broker_ = nullptr;
  int connectTimeoutMs_ = 10000;
  int replyTimeoutMs_ = 120000;
  WireLimits limits_;
  std::string loginUser_, loginPassword_;
  bool useTls_ = false;
  std::string tlsCaFile_;
  std::shared_ptr<TNetSession> session_;
  Variant appServer_;
};

}  // namespace qz
