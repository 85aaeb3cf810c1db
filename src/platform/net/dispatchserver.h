// The server end of socket connections: listens on address:port, and for
// each connection creates the object its client names (through the factory)
// and answers its call frames until the client closes.
//
// One thread waits on every socket at once (epoll, non-blocking sockets), so
// idle or stalled clients cost a descriptor each and hold up nobody; the
// calls themselves, the factory and logins run on a small pool of worker
// threads, so a long call does not stall the other connections' traffic.
// Calls into the objects are made one at a time under a server-wide lock
// unless SetSerializeCalls(false), because the objects behind one server
// usually share state. Without that lock, the calls an object answers at
// once (IQuickCalls) run on the event thread itself.
//
// With an authenticator, a connection logs in (a "Login" call with the user
// id and password, before its Connect frame) and its object is made for that
// user. Listening anywhere but on a loopback address needs TLS.
//
// Connections that have not logged in (on a server without logins: not yet
// connected to their object) live on a budget of their own: a count in all
// and per address, small frames, and the frame timeout to log in. When the
// budget is spent, the oldest of them makes room for the newcomer, so
// sockets held open before login cannot lock anybody out; logged-in
// connections count per user instead. Passwords are checked on a pool of
// their own (a check may take much memory and time), in the order of the
// users' failures, and failures make the next try of that user or address
// wait (TLoginLimiter); the calls of logged-in clients never wait for them.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/net/loginlimiter.h"
#include "platform/net/wire.h"

namespace qz {

// Who is on the other end of a connection.
struct TSessionInfo {
  std::string user;  // the logged-in user id (UTF-8); empty without a login
  std::string peer;  // the peer's address
  bool tls = false;
};

// The call a client makes before Connect to log in: [user id, password].
inline constexpr const char* kLoginCall = "Login";

// An object that can answer some of its calls at once, without waiting on a
// lock, a database or the network (a cached answer, a field). The server
// runs such calls on its event loop: for a call of a few microseconds the
// hand-off to a worker and back costs more than the call. Only servers
// whose calls are not serialised ask.
class IQuickCalls {
 public:
  virtual ~IQuickCalls() = default;
  // Answers the call into result and returns true, or returns false having
  // changed nothing, and the call runs on a worker as any other.
  virtual bool TryQuickCall(const std::string& name, InvokeKind kind, std::vector<DispArg>& args,
                            Variant& result) = 0;
};

// An object that writes the answer to some of its calls straight into the
// reply frame (a provider's rows as its statement reads them, with no
// packet of variants made to be encoded and let go). The bytes are those
// the call's result would be encoded to.
class IReplyWriter {
 public:
  virtual ~IReplyWriter() = default;
  // Writes the call's result into `out` and returns true, or returns false
  // having written nothing, and the call is invoked as any other. Raises
  // what the call raises.
  virtual bool TryWriteResult(const std::string& name, InvokeKind kind, std::vector<DispArg>& args,
                              TReplyFrameWriter& out) = 0;
};

class TDispatchServer {
 public:
  // Returns the object for a server name (ProgID), or raises (its text goes
  // back to the client); a null result is refused as an unknown name.
  using Factory = std::function<DispatchPtr(const std::string& serverName)>;
  using SessionFactory =
      std::function<DispatchPtr(const std::string& serverName, const TSessionInfo& session)>;
  // True when the password is the user's (both UTF-8). Runs on a worker
  // thread; it may be slow (a password hash) and may raise (refused).
  using Authenticator = std::function<bool(const std::string& user, const std::string& password)>;

  explicit TDispatchServer(Factory factory);
  explicit TDispatchServer(SessionFactory factory);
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
  // Connections at once in all; more are told "Server busy" and closed
  // unless one that has not logged in can make room.
  void SetMaxConnections(int n) { maxConnections_ = n; }
  // Connections not logged in at once, in all and from one peer address:
  // beyond that the oldest of them (of that address) is told "Server busy"
  // and closed to make room.
  void SetMaxPending(int n) { maxPending_ = n; }
  void SetMaxConnectionsPerPeer(int n) { maxPerPeer_ = n; }
  // Logged-in connections of one user; more are told "Server busy".
  void SetMaxConnectionsPerUser(int n) { maxPerUser_ = n; }
  // The largest frame a connection may send before it has logged in.
  void SetMaxPendingFrame(uint32_t bytes) { maxPendingFrame_ = bytes; }
  // Bytes of begun frames held for all connections together; a connection
  // whose frame would go beyond is told "Server busy" and closed.
  void SetMaxBufferedBytes(size_t bytes) { maxBuffered_ = bytes; }
  // Threads that check passwords (each check may hold the hash's memory).
  void SetLoginThreads(int n) { loginThreads_ = n; }
  void SetLoginLimits(const TLoginLimits& limits) { loginLimits_ = limits; }
  // A new connection must deliver its first complete frame, and a frame
  // that has begun the rest of it, within this many ms, or it is closed.
  // Between frames a connection may stay quiet as long as it likes.
  void SetFrameTimeout(int ms) { frameTimeoutMs_ = ms; }
  // How long a reply may wait for a client that does not read it.
  void SetSendTimeout(int ms) { sendTimeoutMs_ = ms; }
  void SetWorkerThreads(int n) { workerThreads_ = n; }
  void SetSerializeCalls(bool value) { serializeCalls_ = value; }
  // With one, a client must log in before it connects to an object.
  void SetAuthenticator(Authenticator authenticator) { authenticator_ = std::move(authenticator); }
  // PEM certificate (chain) and key: every connection then speaks TLS.
  void SetTls(const std::string& certFile, const std::string& keyFile);
  bool TlsConfigured() const { return !tlsCert_.empty(); }

  // Binds, listens and starts serving on threads of its own; raises
  // ESocketError when the address cannot be bound, is not a loopback
  // address while TLS is not configured, or the certificate cannot be used.
  void Start();
  // Closes every connection and joins every thread (after the calls that
  // are running end).
  void Stop();
  bool Active() const { return running_; }

  uint64_t ConnectionCount() const { return connections_; }
  uint64_t CallCount() const { return calls_; }
  uint64_t ProtocolErrorCount() const { return protocolErrors_; }
  // Connections closed for not completing a frame in time.
  uint64_t TimeoutCount() const { return timeouts_; }
  // Connections turned away (over a limit).
  uint64_t RefusedCount() const { return refused_; }
  // Connections not logged in that were closed to make room for a newer one.
  uint64_t EvictedCount() const { return evicted_; }
  // Password checks made, and attempts that waited for earlier failures.
  uint64_t LoginCheckCount() const { return loginChecks_; }
  uint64_t LoginHeldCount() const { return loginsHeld_; }
  // Connections open now.
  uint64_t OpenConnectionCount() const { return open_; }
  // Told of each call to an object (not of logins) once it has run: its
  // member name, how long it took and whether it raised. Runs on the
  // thread of the call; set before Start.
  using CallObserver = std::function<void(const std::string& name, double seconds, bool failed)>;
  void SetCallObserver(CallObserver observer) { callObserver_ = std::move(observer); }

 private:
  class Loop;

  SessionFactory factory_;
  Authenticator authenticator_;
  std::string address_ = "127.0.0.1";
  int port_ = 211;
  WireLimits limits_;
  int maxConnections_ = 4096;
  int maxPending_ = 1024;
  int maxPerPeer_ = 256;
  int maxPerUser_ = 256;
  uint32_t maxPendingFrame_ = 16u << 10;
  size_t maxBuffered_ = size_t(256) << 20;
  int loginThreads_ = 2;
  TLoginLimits loginLimits_;
  int frameTimeoutMs_ = 5000;
  int sendTimeoutMs_ = 30000;
  int workerThreads_ = 4;
  bool serializeCalls_ = true;
  std::string tlsCert_, tlsKey_;

  bool running_ = false;
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
  std::atomic<uint64_t> connections_{0}, calls_{0}, protocolErrors_{0}, timeouts_{0}, refused_{0},
      evicted_{0};
  std::atomic<uint64_t> loginChecks_{0}, loginsHeld_{0};
  std::atomic<uint64_t> open_{0};
  CallObserver callObserver_;
};

// True when every address the socket is bound to is a loopback address.
bool IsLoopbackSocket(int fd);

}  // namespace qz
