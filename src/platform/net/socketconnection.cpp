/*
 * Connects a TSocketConnection to an application server over framed TCP, optionally under TLS, or
 * holds a local object set by the caller. Open asks the broker, when there is one, for computers
 * in turn. OpenTo connects, logs in, sends the server name and wraps the shared TNetSession in a
 * TRemoteServer proxy. Each proxy call sends one frame and waits for its reply under the session
 * mutex, so calls on one session never interleave. A reply that cannot be trusted closes the
 * channel. New connections copy the process-wide login and TLS defaults.
 */
#include "platform/net/socketconnection.h"

#include <mutex>

#include "platform/com/dispatch.h"
#include "platform/net/channel.h"
#include "platform/net/dispatchserver.h"
#include "platform/net/objectbroker.h"
#include "platform/net/tlsstream.h"
#include "platform/net/wirepacket.h"
#include "platform/sys/codepage.h"

namespace qz {

// The open TCP session, shared by the connection and its proxy so that a
// proxy kept in some variant after Close fails cleanly instead of dangling.
struct TNetSession {
  // Held across a whole request and reply, and by IsOpen and Close, so a Close from another thread
  // waits until an in-flight call finishes.
  std::mutex mutex;
  TFrameChannel channel;
  WireLimits limits;
  int replyTimeoutMs = 0;
  std::string className;

  bool IsOpen() {
    std::lock_guard<std::mutex> lock(mutex);
    return channel.IsOpen();
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!channel.IsOpen()) return;
    channel.Send(FrameKind::Close, {}, 1000);  // a courtesy; the server also copes with a plain hang-up
    channel.Close();
  }
};

namespace {

// A reply that cannot be trusted leaves the stream out of step: close it.
[[noreturn]] void Fail(TNetSession& s, const std::string& why) {
  // The channel is closed before the exception unwinds, so later calls through the proxy see a
  // closed session and raise "Not connected".
  s.channel.Close();
  throw ESocketError(why);
}

// Waits for the answer to a frame just sent and decodes its payload; an
// error frame raises its text.
template <typename Decoder>
auto AwaitReply(TNetSession& s, Decoder decode) {
  FrameHeader header;
  std::string payload;
  // Fail never returns, so the cases need no break.
  switch (s.channel.Read(header, payload, s.limits, s.replyTimeoutMs, s.replyTimeoutMs)) {
    case TFrameChannel::ReadStatus::Ok:
      break;
    case TFrameChannel::ReadStatus::Timeout:
      Fail(s, "The application server did not reply in time");
    case TFrameChannel::ReadStatus::Malformed:
      Fail(s, "Invalid reply from the application server: " + s.channel.Error());
    default:
      Fail(s, "Connection to the application server lost: " + s.channel.Error());
  }
  try {
    if (header.kind == FrameKind::Error) {
      // An error frame is raised as EOleError without closing, because it was read whole and the
      // stream is still in step; a text that fails to decode lands in the handler below and closes
      // the channel.
      std::u16string text = DecodeText(payload, s.limits);
      throw EOleError(WideToAnsi(text));
    }
    if (header.kind == FrameKind::Reply) return decode(payload);
  } catch (const EProtocolError& e) {
    Fail(s, std::string("Invalid reply from the application server: ") + e.what());
  }
  // Reached for any frame kind other than Reply or Error.
  Fail(s, "Invalid reply from the application server: unexpected frame kind");
}

ReplyMessage AwaitReply(TNetSession& s) {
  return AwaitReply(s, [&](std::string_view payload) { return DecodeReply(payload, s.limits); });
}

class TRemoteServer : public IDispatchObj, public IPacketSource {
 public:
  explicit TRemoteServer(std::shared_ptr<TNetSession> session) : session_(std::move(session)) {}

  std::string ClassName() const override { return session_->className; }

  Variant Invoke(const std::string& name, InvokeKind kind, std::vector<DispArg>& args) override {
    TNetSession& s = *session_;
    // The lock spans send and reply, so concurrent callers cannot take each other's replies.
    std::lock_guard<std::mutex> lock(s.mutex);
    Send(s, name, kind, args);
    ReplyMessage reply = AwaitReply(s);
    // By-reference values from the reply are written back into the caller's args before the result
    // is returned.
    SetRefs(s, args, reply.refs);
    return std::move(reply.result);
  }

  // A provider's rows: the late-bound call's packet, decoded into the rows
  // as it is read.
  bool TryReadPacket(const std::string& providerName, TDataPacket& packet) override {
    TNetSession& s = *session_;
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<DispArg> args = {ByVal(Variant(providerName))};
    Send(s, kGetRecordsMethod, InvokeKind::Method, args);
    std::vector<std::pair<uint32_t, Variant>> refs;
    // The decoder fills refs as it decodes the packet; they are written back afterwards, as in
    // Invoke.
    packet =
        AwaitReply(s, [&](std::string_view payload) { return DecodePacketReply(payload, s.limits, refs); });
    SetRefs(s, args, refs);
    // Always true: every failure leaves by exception.
    return true;
  }

 private:
  static void Send(TNetSession& s, const std::string& name, InvokeKind kind, std::vector<DispArg>& args) {
    if (!s.channel.IsOpen()) throw ESocketError("Not connected to the application server");
    std::string payload;
    try {
      payload = EncodeCall(MemberNameToWide(name), args, s.limits);
    } catch (const EProtocolError& e) {
      throw EOleError(e.what());  // nothing was sent; the session stays usable
    }
    // Method maps to Call, PropertyGet to Get, and every other kind to Put.
    FrameKind frame = kind == InvokeKind::Method        ? FrameKind::Call
                      : kind == InvokeKind::PropertyGet ? FrameKind::Get
                                                        : FrameKind::Put;
    if (!s.channel.Send(frame, payload, s.replyTimeoutMs))
      Fail(s, "Connection to the application server lost: " + s.channel.Error());
  }

  static void SetRefs(TNetSession& s, std::vector<DispArg>& args,
                      const std::vector<std::pair<uint32_t, Variant>>& refs) {
    for (const auto& [index, value] : refs) {
      // Every index is checked before any is applied, so a bad reply leaves args untouched.
      if (index >= args.size() || !args[index].IsByRef())
        Fail(s, "Invalid reply from the application server: bad by-reference index");
    }
    for (const auto& [index, value] : refs) args[index].Set(value);
  }

  std::shared_ptr<TNetSession> session_;
};

// What a new connection starts with, set once by the host.
struct TClientDefaults {
  std::mutex mutex;
  TSocketConnection::LoginProvider login;
  bool useTls = false;
  std::string caFile;
};

TClientDefaults& Defaults() {
  static TClientDefaults defaults;
  return defaults;
}

void Wipe(std::string& secret) {
  // The characters are overwritten before clear(), so the old text no longer remains in the
  // string's buffer.
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

}  // namespace

TSocketConnection::TSocketConnection() {
  TClientDefaults& d = Defaults();
  std::lock_guard<std::mutex> lock(d.mutex);
  // These are copies, so later default changes reach only connections made afterwards.
  useTls_ = d.useTls;
  tlsCaFile_ = d.caFile;
}

void TSocketConnection::SetLoginProvider(LoginProvider provider) {
  TClientDefaults& d = Defaults();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.login = std::move(provider);
}

void TSocketConnection::SetDefaultTls(bool useTls, const std::string& caFile) {
  TClientDefaults& d = Defaults();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.useTls = useTls;
  d.caFile = caFile;
}

void TSocketConnection::SetLogin(const std::string& user, const std::string& password) {
  // Each setter that changes where or how to connect closes an open connection first, so the next
  // Open uses the new value.
  CloseIfConnected();
  Wipe(loginPassword_);
  loginUser_ = user;
  loginPassword_ = password;
}

void TSocketConnection::SetUseTls(bool value) {
  CloseIfConnected();
  useTls_ = value;
}

void TSocketConnection::SetTlsCaFile(const std::string& file) {
  CloseIfConnected();
  tlsCaFile_ = file;
}

TSocketConnection::~TSocketConnection() {
  Close();
  Wipe(loginPassword_);
}

void TSocketConnection::CloseIfConnected() {
  if (Connected()) Close();
}

void TSocketConnection::SetAddress(const std::string& address) {
  CloseIfConnected();
  address_ = address;
  // host_ is cleared only for a non-empty address, so SetAddress("") leaves the host in place;
  // SetHost mirrors this.
  if (!address.empty()) host_.clear();
}

void TSocketConnection::SetHost(const std::string& host) {
  CloseIfConnected();
  host_ = host;
  if (!host.empty()) address_.clear();
}

void TSocketConnection::SetPort(int port) {
  CloseIfConnected();
  port_ = port;
}

void TSocketConnection::SetServerName(const std::string& name) {
  CloseIfConnected();
  serverName_ = name;
}

void TSocketConnection::SetObjectBroker(TSimpleObjectBroker* broker) {
  CloseIfConnected();
  broker_ = broker;
}

void TSocketConnection::SetReplyTimeout(int ms) {
  // Unlike the other setters, this one does not close; it updates a live session under its mutex,
  // so the next reply wait uses the new value.
  replyTimeoutMs_ = ms;
  if (session_) {
    std::lock_guard<std::mutex> lock(session_->mutex);
    session_->replyTimeoutMs = ms;
  }
}

bool TSocketConnection::Connected() const {
  // With a session, the channel decides, so a session that died by itself reads as disconnected
  // while appServer_ still holds its proxy.
  if (session_) return session_->IsOpen();
  return !appServer_.IsEmpty();
}

void TSocketConnection::SetConnected(bool value) {
  if (value)
    Open();
  else
    Close();
}

void TSocketConnection::Open() {
  if (Connected()) return;
  Close();  // drops a session that died by itself
  if (serverName_.empty()) throw ESocketError("Missing server name");
  if (!broker_) {
    // Without a broker, the address is preferred to the host.
    OpenTo(address_.empty() ? host_ : address_, port_);
    return;
  }
  // Try the broker's servers in its order until one answers; when all have
  // failed, the last failure is the one worth reporting.
  std::string lastError;
  for (;;) {
    std::string computer;
    try {
      // The broker throws once no usable server remains, which ends the loop: each failed computer
      // is marked in the broker before the next pick.
      computer = broker_->GetComputerForGUID(serverName_);
    } catch (const ESocketError&) {
      // If nothing was tried, the broker's own message passes through; otherwise the last connect
      // error replaces it.
      if (lastError.empty()) throw;
      throw ESocketError(lastError);
    }
    int port = broker_->GetPortForComputer(computer);
    try {
      // A broker port of 0, meaning unknown, falls back to this connection's port.
      OpenTo(computer, port > 0 ? port : port_);
      broker_->SetConnectStatus(computer, true);
      return;
    } catch (const ESocketError& e) {
      // Only ESocketError marks a computer failed; any other exception leaves Open without
      // updating the broker.
      broker_->SetConnectStatus(computer, false);
      lastError = e.what();
    }
  }
}

void TSocketConnection::OpenTo(const std::string& host, int port) {
  // The session is built locally and stored in session_ only after the hello succeeds, so a failed
  // attempt leaves the connection closed and the half-opened session is dropped.
  auto s = std::make_shared<TNetSession>();
  s->limits = limits_;
  s->replyTimeoutMs = replyTimeoutMs_;
  s->channel = TFrameChannel::Connect(host, port, connectTimeoutMs_);
  // TLS starts before the login, so the login frame is sent over TLS; the host is passed so the
  // certificate can be checked against it.
  if (useTls_) s->channel.StartTls(*TTlsContext::Client(tlsCaFile_), host, connectTimeoutMs_);
  LogIn(*s);
  // The order is fixed: login first, then the Connect frame with the server name, then its reply.
  if (!s->channel.Send(FrameKind::Connect, EncodeText(AnsiToWide(serverName_)), connectTimeoutMs_))
    Fail(*s, "Connection to the application server lost: " + s->channel.Error());
  ReplyMessage hello;
  try {
    hello = AwaitReply(*s);
  } catch (const ESocketError&) {
    // Socket errors have already closed the channel in Fail and pass through unchanged.
    throw;
  } catch (const EOleError& e) {
    s->channel.Close();  // the server refused the name and hangs up
    throw ESocketError(e.what());
  }
  // A text result names the class; any other result falls back to the server name.
  s->className = hello.result.IsText() ? hello.result.AsString() : serverName_;
  session_ = s;
  appServer_ = Variant(DispatchPtr(std::make_shared<TRemoteServer>(s)));
}

void TSocketConnection::LogIn(TNetSession& s) {
  // The members are copied so they stay untouched; the copies are wiped once the call is encoded.
  std::string user = loginUser_, password = loginPassword_;
  if (user.empty()) {
    LoginProvider provider;
    {
      TClientDefaults& d = Defaults();
      std::lock_guard<std::mutex> lock(d.mutex);
      provider = d.login;
    }
    // No provider, a provider that returns false, or an empty user means no login frame is sent.
    if (!provider || !provider(user, password) || user.empty()) {
      Wipe(password);
      return;  // a server that needs a login says so at Connect
    }
  }
  std::vector<DispArg> args{ByVal(Variant(Utf8ToWide(user))), ByVal(Variant(Utf8ToWide(password)))};
  Wipe(password);
  std::string payload;
  try {
    payload = EncodeCall(AnsiToWide(kLoginCall), args, s.limits);
  } catch (const EProtocolError& e) {
    Fail(s, e.what());
  }
  args.clear();
  bool sent = s.channel.Send(FrameKind::Call, payload, connectTimeoutMs_);
  // The encoded payload holds the password, so it is wiped whether or not the send worked.
  Wipe(payload);
  if (!sent) Fail(s, "Connection to the application server lost: " + s.channel.Error());
  try {
    // The reply value is discarded; only that a Reply came back rather than an Error matters.
    AwaitReply(s);
  } catch (const ESocketError&) {
    throw;
  } catch (const EOleError& e) {
    s.channel.Close();  // the server refused the login and hangs up
    throw ESocketError(e.what());
  }
}

void TSocketConnection::Close() {
  // Resetting session_ does not end a proxy's share, and the proxy keeps the now-closed session
  // alive.
  if (session_) session_->Close();
  session_.reset();
  appServer_.Clear();
}

Variant TSocketConnection::AppServer() const {
  // A dead session hides its stale proxy, while a local server with no session is returned as set.
  if (session_ && !session_->IsOpen()) return Variant();
  return appServer_;
}

void TSocketConnection::SetAppServer(const Variant& server) {
  // Closing first leaves session_ null, so Connected and AppServer then report the local object.
  Close();
  appServer_ = server;
}

Variant TSocketConnection::GetServer() {
  if (!Connected()) Open();
  return AppServer();
}

TDataPacket TSocketConnection::ReadProvider(const std::string& providerName) {
  // Qualified with qz:: to call the free function, not this member of the same name; GetServer
  // opens the connection on demand first.
  return qz::ReadProvider(GetServer(), providerName);
}

}  // namespace qz
