// The server end of socket connections: listens on address:port, and for
// each connection creates the object its client names (through the factory)
// and answers its call frames until the client closes.
//
// Each connection has its own thread, so a slow or stalled client never
// holds up the others; calls into the objects (and the factory) are made
// one at a time under a server-wide lock unless SetSerializeCalls(false),
// because the objects behind one server usually share state.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/com/dispatch.h"
#include "platform/net/wire.h"

namespace qz {

class TDispatchServer {
 public:
  // Returns the object for a server name (ProgID), or raises (its text goes
  // back to the client); a null result is refused as an unknown name.
  using Factory = std::function<DispatchPtr(const std::string& serverName)>;

  explicit TDispatchServer(Factory factory);
  ~TDispatchServer();  // stops
  TDispatchServer(const TDispatchServer&) = delete;
  TDispatchServer& operator=(const TDispatchServer&) = delete;

  // Settings take effect at Start.
  const std::string& Address() const { return address_; }
  void SetAddress(const std::string& address) { address_ = address; }
  // The configured port before Start, the bound one after (port 0 picks a free one).
  int Port() const { return port_; }
  void SetPort(int port) { port_ = port; }
  WireLimits& Limits() { return limits_; }
  void SetMaxConnections(int n) { maxConnections_ = n; }
  // Once a frame has begun, the rest must arrive within this many ms.
  void SetFrameTimeout(int ms) { frameTimeoutMs_ = ms; }
  void SetSerializeCalls(bool value) { serializeCalls_ = value; }

  // Binds, listens and starts accepting on a thread of its own; raises
  // ESocketError when the address cannot be bound.
  void Start();
  // Wakes every wait, closes every connection and joins every thread.
  void Stop();
  bool Active() const { return listenFd_ >= 0; }

  uint64_t ConnectionCount() const { return connections_; }
  uint64_t CallCount() const { return calls_; }
  uint64_t ProtocolErrorCount() const { return protocolErrors_; }

 private:
  struct Connection;
  void AcceptLoop();
  void Serve(Connection& c);
  void Reap(bool all);

  Factory factory_;
  std::string address_ = "127.0.0.1";
  int port_ = 211;
  WireLimits limits_;
  int maxConnections_ = 32;
  int frameTimeoutMs_ = 30000;
  bool serializeCalls_ = true;

  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread acceptThread_;
  std::mutex connMutex_;
  std::list<std::unique_ptr<Connection>> conns_;
  std::mutex callMutex_;
  std::atomic<uint64_t> connections_{0}, calls_{0}, protocolErrors_{0};
};

}  // namespace qz
