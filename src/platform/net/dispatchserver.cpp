#include "platform/net/dispatchserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <unordered_map>
#include <vector>

#include "platform/net/channel.h"
#include "platform/net/tlsstream.h"
#include "platform/sys/codepage.h"

namespace qz {

namespace {

// A fixed set of threads running posted tasks in order of posting. Stop
// ends the threads after the tasks they are running; tasks not yet begun
// are dropped.
class TWorkerPool {
 public:
  explicit TWorkerPool(int n) {
    for (int i = 0; i < std::max(1, n); ++i) threads_.emplace_back([this] { Work(); });
  }
  ~TWorkerPool() { Stop(); }

  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
    std::deque<std::function<void()>> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(queue_);
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        task();
      } catch (...) {
        // Tasks answer their own failures; nothing may end a worker.
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

std::string PeerText(const sockaddr_storage& ss) {
  char buf[INET6_ADDRSTRLEN] = "?";
  if (ss.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, buf, sizeof buf);
  } else if (ss.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a))
      inet_ntop(AF_INET, a.s6_addr + 12, buf, sizeof buf);
    else
      inet_ntop(AF_INET6, &a, buf, sizeof buf);
  }
  return buf;
}

bool IsLoopback(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in&>(ss).sin_addr.s_addr) >> 24) == 127;
  if (ss.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
  }
  return false;
}

constexpr uint64_t kListenerId = 0;
constexpr uint64_t kWakeId = 1;
constexpr int kDrainMs = 1000;                // time for the peer to take the last frame
constexpr size_t kDrainBytes = 256u << 10;  // what it may still send meanwhile

}  // namespace

bool IsLoopbackSocket(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0 && IsLoopback(ss);
}

// The event loop and the state of its connections. Only the loop thread
// reads and writes sockets; a worker touches a connection only while it is
// Busy, and the loop leaves a Busy connection alone until the worker
// reports back, so a connection needs no lock of its own.
class TDispatchServer::Loop {
 public:
  Loop(TDispatchServer& server, int listenFd, std::shared_ptr<TTlsContext> tls)
      : s_(server), listenFd_(listenFd), tls_(std::move(tls)), pool_(server.workerThreads_) {
    epfd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epfd_ < 0 || wakeFd_ < 0) {
      Cleanup();
      throw ESocketError("Unable to set up the event loop");
    }
    Control(EPOLL_CTL_ADD, listenFd_, EPOLLIN, kListenerId);
    Control(EPOLL_CTL_ADD, wakeFd_, EPOLLIN, kWakeId);
  }
  ~Loop() { Cleanup(); }

  void RequestStop() {
    stop_ = true;
    Wake();
  }

  void Run() {
    while (!stop_) {
      epoll_event events[64];
      int n = epoll_wait(epfd_, events, 64, NextTimeout(MonotonicMs()));
      if (n < 0 && errno != EINTR) break;
      for (int i = 0; i < n; ++i) {
        uint64_t id = events[i].data.u64;
        if (id == kListenerId) {
          Accept();
        } else if (id == kWakeId) {
          uint64_t count;
          while (::read(wakeFd_, &count, sizeof count) > 0) {
          }
          Completions();
        } else if (auto it = conns_.find(id); it != conns_.end()) {
          OnEvent(*it->second);
        }
      }
      CheckDeadlines(MonotonicMs());
    }
    // The calls that are running end first; then every connection goes.
    pool_.Stop();
    poolStopped_ = true;
    std::vector<uint64_t> ids;
    for (auto& [id, c] : conns_) ids.push_back(id);
    for (uint64_t id : ids) Close(*conns_[id]);
  }

 private:
  enum class State { Reading, Busy, Writing, Draining };

  struct Conn {
    uint64_t id = 0;
    int fd = -1;
    ssl_st* ssl = nullptr;
    State state = State::Reading;
    bool counted = false;   // held against the connection limits
    bool watched = false;   // registered with epoll
    bool peerDone = false;  // the peer will send nothing more
    bool closeAfterWrite = false;
    short readWant = POLLIN, writeWant = POLLOUT;
    long long deadline = -1;
    std::string in;  // received, not yet handled
    std::string out;
    size_t outAt = 0, drained = 0;

    TSessionInfo session;
    bool loggedIn = false;
    DispatchPtr object;

    // The frame a worker handles, and its answer.
    FrameKind kind = FrameKind::Close;
    std::string payload;
    FrameKind replyKind = FrameKind::Reply;
    std::string reply;
    bool replyCloses = false;
  };

  void Cleanup() {
    if (epfd_ >= 0) ::close(epfd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (listenFd_ >= 0) ::close(listenFd_);
    epfd_ = wakeFd_ = listenFd_ = -1;
  }

  void Wake() {
    uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  void Control(int op, int fd, uint32_t events, uint64_t id) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    epoll_ctl(epfd_, op, fd, &ev);
  }

  void Watch(Conn& c, short want) {
    uint32_t events = (want & POLLOUT ? uint32_t(EPOLLOUT) : 0u) | (want & POLLIN ? uint32_t(EPOLLIN) : 0u);
    if (!events) events = EPOLLIN;
    Control(c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, events, c.id);
    c.watched = true;
  }

  void Unwatch(Conn& c) {
    if (c.watched) epoll_ctl(epfd_, EPOLL_CTL_DEL, c.fd, nullptr);
    c.watched = false;
  }

  int NextTimeout(long long now) const {
    long long next = listenPausedUntil_;
    for (const auto& [id, c] : conns_)
      if (c->state != State::Busy && c->deadline >= 0 && (next < 0 || c->deadline < next)) next = c->deadline;
    if (next < 0) return -1;
    return int(std::clamp<long long>(next - now, 0, 1 << 30));
  }

  void Accept() {
    for (;;) {
      sockaddr_storage ss{};
      socklen_t len = sizeof ss;
      int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        // Out of descriptors: stop listening for a moment instead of
        // spinning on a listener that stays readable.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          epoll_ctl(epfd_, EPOLL_CTL_DEL, listenFd_, nullptr);
          listenPausedUntil_ = MonotonicMs() + 100;
        }
        return;
      }
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto c = std::make_unique<Conn>();
      c->id = nextId_++;
      c->fd = fd;
      c->session.peer = PeerText(ss);
      c->session.tls = tls_ != nullptr;
      std::string busy;
      if (active_ >= size_t(std::max(0, s_.maxConnections_)))
        busy = "Server busy";
      else if (auto peer = perPeer_.find(c->session.peer);
               (peer == perPeer_.end() ? 0 : peer->second) >= std::max(0, s_.maxPerPeer_))
        busy = "Server busy: too many connections from " + c->session.peer;
      Conn& ref = *c;
      conns_.emplace(c->id, std::move(c));
      if (!busy.empty()) {
        ++s_.refused_;
        if (tls_) {
          Close(ref);  // no words before a handshake
        } else {
          Answer(ref, FrameKind::Error, EncodeText(AnsiToWide(busy)), true);
        }
        continue;
      }
      ref.counted = true;
      ++active_;
      ++perPeer_[ref.session.peer];
      ++s_.connections_;
      if (tls_) {
        try {
          ref.ssl = tls_->NewServerSession(fd);
        } catch (const std::exception&) {
          Close(ref);
          continue;
        }
      }
      ref.deadline = MonotonicMs() + s_.frameTimeoutMs_;
      Watch(ref, POLLIN);
    }
  }

  void OnEvent(Conn& c) {
    switch (c.state) {
      case State::Reading:
        OnReadable(c);
        break;
      case State::Writing:
        OnWritable(c);
        break;
      case State::Draining:
        Drain(c);
        break;
      case State::Busy:
        break;
    }
  }

  void OnReadable(Conn& c) {
    // A complete frame is never larger than this; stop there until it is handled.
    const size_t cap = kFrameHeaderSize + size_t(s_.limits_.maxFrame);
    char buf[65536];
    while (!c.peerDone && c.in.size() < cap) {
      size_t got = 0;
      short want = POLLIN;
      std::string error;
      IoStatus st = StreamRecv(c.fd, c.ssl, buf, std::min(sizeof buf, cap - c.in.size()), got, want, error);
      if (st == IoStatus::Done) {
        c.in.append(buf, got);
        continue;
      }
      if (st == IoStatus::WouldBlock) {
        if (!want) continue;
        c.readWant = want;
        break;
      }
      if (st == IoStatus::Failed) {
        if (!c.in.empty()) ++s_.protocolErrors_;
        Close(c);
        return;
      }
      c.peerDone = true;  // what came before the end is still answered
    }
    Process(c);
  }

  // Handles the next complete frame in the input, or waits for more.
  void Process(Conn& c) {
    FrameHeader header;
    bool complete = false;
    if (c.in.size() >= kFrameHeaderSize) {
      try {
        header = DecodeFrameHeader(reinterpret_cast<const uint8_t*>(c.in.data()), s_.limits_);
      } catch (const std::exception& e) {
        Refuse(c, e.what());
        return;
      }
      complete = c.in.size() - kFrameHeaderSize >= header.length;
    }
    if (!complete) {
      if (c.peerDone) {
        if (!c.in.empty()) ++s_.protocolErrors_;  // a frame cut short
        Close(c);
        return;
      }
      // A frame has begun: the rest must follow in time. Before the first
      // frame the deadline set at accept stands.
      if (!c.in.empty() && c.deadline < 0) c.deadline = MonotonicMs() + s_.frameTimeoutMs_;
      Watch(c, c.readWant);
      return;
    }
    c.payload = c.in.substr(kFrameHeaderSize, header.length);
    c.in.erase(0, kFrameHeaderSize + header.length);
    c.deadline = c.in.empty() ? -1 : MonotonicMs() + s_.frameTimeoutMs_;
    c.kind = header.kind;
    switch (header.kind) {
      case FrameKind::Close:
        Close(c);
        return;
      case FrameKind::Connect:
        if (c.object) return Refuse(c, "already connected");
        if (s_.authenticator_ && !c.loggedIn) {
          Answer(c, FrameKind::Error, EncodeText(u"Login required: this server needs a user id and password"),
                 true);
          return;
        }
        return Post(c, [this, &c] { MakeObject(c); });
      case FrameKind::Call:
      case FrameKind::Get:
      case FrameKind::Put:
        return Post(c, [this, &c] { RunCall(c); });
      default:
        return Refuse(c, "unexpected frame kind");
    }
  }

  void Refuse(Conn& c, const std::string& why) {
    ++s_.protocolErrors_;
    Answer(c, FrameKind::Error, EncodeText(AnsiToWide("Protocol error: " + why)), true);
  }

  // Queues a frame and starts writing it.
  void Answer(Conn& c, FrameKind kind, const std::string& payload, bool closeAfter) {
    c.out = EncodeFrameHeader(kind, payload.size());
    c.out += payload;
    c.outAt = 0;
    c.closeAfterWrite = closeAfter;
    c.state = State::Writing;
    c.deadline = -1;
    OnWritable(c);
  }

  void OnWritable(Conn& c) {
    while (c.outAt < c.out.size()) {
      short want = POLLOUT;
      std::string error;
      IoStatus st = StreamSend(c.fd, c.ssl, c.out.data() + c.outAt, c.out.size() - c.outAt, c.outAt, want, error);
      if (st == IoStatus::Done) continue;
      if (st == IoStatus::WouldBlock) {
        if (!want) continue;
        if (c.deadline < 0) c.deadline = MonotonicMs() + s_.sendTimeoutMs_;
        Watch(c, want);
        return;
      }
      Close(c);
      return;
    }
    std::string().swap(c.out);
    c.outAt = 0;
    c.deadline = -1;
    if (c.closeAfterWrite) {
      StartDrain(c);
      return;
    }
    c.state = State::Reading;
    OnReadable(c);  // a frame may be waiting already, in our buffer or the library's
  }

  // Ends sending and discards what the peer still sends (bounded), so the
  // last frame is not lost to a reset.
  void StartDrain(Conn& c) {
    FreeTls(c.ssl);  // its close notice goes first
    c.ssl = nullptr;
    ::shutdown(c.fd, SHUT_WR);
    if (c.peerDone) {
      Close(c);
      return;
    }
    c.state = State::Draining;
    c.deadline = MonotonicMs() + kDrainMs;
    Watch(c, POLLIN);
    Drain(c);
  }

  void Drain(Conn& c) {
    char sink[4096];
    for (;;) {
      ssize_t r = ::recv(c.fd, sink, sizeof sink, 0);
      if (r > 0 && (c.drained += size_t(r)) < kDrainBytes) continue;
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      Close(c);
      return;
    }
  }

  void Close(Conn& c) {
    Unwatch(c);
    FreeTls(c.ssl);
    c.ssl = nullptr;
    if (c.fd >= 0) ::close(c.fd);
    if (c.counted) {
      --active_;
      if (--perPeer_[c.session.peer] <= 0) perPeer_.erase(c.session.peer);
    }
    // The object may share state with others: it goes under the call lock,
    // on a worker, so the loop never waits for a running call.
    if (c.object) {
      if (poolStopped_) {
        auto lock = CallLock();
        c.object.reset();
      } else {
        pool_.Post([this, object = std::move(c.object)]() mutable {
          auto lock = CallLock();
          object.reset();
        });
      }
    }
    conns_.erase(c.id);
  }

  void CheckDeadlines(long long now) {
    if (listenPausedUntil_ >= 0 && now >= listenPausedUntil_) {
      listenPausedUntil_ = -1;
      Control(EPOLL_CTL_ADD, listenFd_, EPOLLIN, kListenerId);
    }
    std::vector<uint64_t> late;
    for (const auto& [id, c] : conns_)
      if (c->state != State::Busy && c->deadline >= 0 && now >= c->deadline) late.push_back(id);
    for (uint64_t id : late) {
      Conn& c = *conns_[id];
      if (c.state == State::Reading) ++s_.timeouts_;
      Close(c);
    }
  }

  std::unique_lock<std::mutex> CallLock() {
    return s_.serializeCalls_ ? std::unique_lock<std::mutex>(callMutex_) : std::unique_lock<std::mutex>();
  }

  // Hands the frame to a worker; the loop leaves the connection alone
  // until the worker has put its answer in place.
  template <class Task>
  void Post(Conn& c, Task task) {
    c.state = State::Busy;
    Unwatch(c);
    const uint64_t id = c.id;
    Conn* conn = &c;
    pool_.Post([this, task, id, conn]() mutable {
      try {
        task();
      } catch (...) {
        // Even building the answer failed (out of memory): a bare error, then close.
        conn->replyKind = FrameKind::Error;
        conn->reply.clear();
        conn->replyCloses = true;
      }
      {
        std::lock_guard<std::mutex> lock(doneMutex_);
        done_.push_back(id);
      }
      Wake();
    });
  }

  void Completions() {
    std::vector<uint64_t> done;
    {
      std::lock_guard<std::mutex> lock(doneMutex_);
      done.swap(done_);
    }
    for (uint64_t id : done) {
      auto it = conns_.find(id);
      if (it == conns_.end()) continue;
      Conn& c = *it->second;
      std::string reply = std::move(c.reply);
      c.reply.clear();
      Answer(c, c.replyKind, reply, c.replyCloses);
    }
  }

  // ----- worker side: fills replyKind, reply and replyCloses -----

  void SetReply(Conn& c, FrameKind kind, std::string payload, bool closes) {
    c.replyKind = kind;
    c.reply = std::move(payload);
    c.replyCloses = closes;
  }
  void SetError(Conn& c, const std::string& text, bool closes) {
    SetReply(c, FrameKind::Error, EncodeText(AnsiToWide(text)), closes);
  }
  void SetProtocolError(Conn& c, const std::string& why) {
    ++s_.protocolErrors_;
    SetError(c, "Protocol error: " + why, true);
  }

  void MakeObject(Conn& c) {
    std::string name;
    try {
      name = WideToAnsi(DecodeText(c.payload, s_.limits_));
    } catch (const std::exception& e) {
      return SetProtocolError(c, e.what());
    }
    std::string().swap(c.payload);
    std::string failure;
    try {
      auto lock = CallLock();
      c.object = s_.factory_(name, c.session);
      if (!c.object) failure = "Invalid class string";
    } catch (const std::exception& e) {
      failure = *e.what() ? e.what() : "Unable to create " + name;
    } catch (...) {
      failure = "Unable to create " + name;
    }
    if (!failure.empty()) return SetError(c, failure, true);
    try {
      std::vector<DispArg> none;
      SetReply(c, FrameKind::Reply, EncodeReply(Variant(AnsiToWide(c.object->ClassName())), none, s_.limits_),
               false);
    } catch (const std::exception& e) {
      SetError(c, e.what(), true);
    }
  }

  void LogIn(Conn& c, CallMessage& call) {
    if (!s_.authenticator_) return SetError(c, "This server takes no logins", true);
    if (c.loggedIn) return SetProtocolError(c, "already logged in");
    std::string user, password;
    try {
      if (call.args.size() != 2) throw EOleError("");
      user = WideToUtf8(call.args[0].second.AsWide());
      password = WideToUtf8(call.args[1].second.AsWide());
    } catch (const std::exception&) {
      return SetError(c, "Login takes a user id and a password", true);
    }
    bool ok = false;
    if (!user.empty()) {
      try {
        ok = s_.authenticator_(user, password);
      } catch (...) {
        ok = false;
      }
    }
    std::fill(password.begin(), password.end(), '\0');
    for (auto& arg : call.args) arg.second.Clear();
    // The same answer for an unknown user and a wrong password.
    if (!ok) return SetError(c, "Login failed: unknown user or wrong password", true);
    c.loggedIn = true;
    c.session.user = user;
    std::vector<DispArg> none;
    SetReply(c, FrameKind::Reply, EncodeReply(Variant(Utf8ToWide(user)), none, s_.limits_), false);
  }

  void RunCall(Conn& c) {
    CallMessage call;
    try {
      call = DecodeCall(c.payload, s_.limits_);
    } catch (const std::exception& e) {
      return SetProtocolError(c, e.what());
    } catch (...) {
      return SetProtocolError(c, "the call cannot be read");
    }
    std::string().swap(c.payload);
    if (!c.object) {
      if (c.kind == FrameKind::Call && WideToAnsi(call.name) == kLoginCall) return LogIn(c, call);
      return SetProtocolError(c, "call before connect");
    }
    // By-reference arguments point at slots here; their values go back in the reply.
    std::vector<Variant> slots(call.args.size());
    std::vector<DispArg> args(call.args.size());
    for (size_t i = 0; i < call.args.size(); ++i) {
      if (call.args[i].first) {
        slots[i] = std::move(call.args[i].second);
        args[i].ref = &slots[i];
      } else {
        args[i].value = std::move(call.args[i].second);
      }
    }
    InvokeKind kind = c.kind == FrameKind::Call  ? InvokeKind::Method
                      : c.kind == FrameKind::Get ? InvokeKind::PropertyGet
                                                 : InvokeKind::PropertyPut;
    ++s_.calls_;
    // Whatever the call raises goes back to this client as an error; the
    // connection and the server go on.
    std::string failure;
    try {
      Variant result;
      {
        auto lock = CallLock();
        result = c.object->Invoke(WideToAnsi(call.name), kind, args);
      }
      SetReply(c, FrameKind::Reply, EncodeReply(result, args, s_.limits_), false);
      return;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
    }
    if (failure.empty()) failure = "Error in the application server";
    SetError(c, failure, false);
  }

  TDispatchServer& s_;
  int listenFd_ = -1, epfd_ = -1, wakeFd_ = -1;
  std::shared_ptr<TTlsContext> tls_;
  std::atomic<bool> stop_{false};
  std::unordered_map<uint64_t, std::unique_ptr<Conn>> conns_;
  std::unordered_map<std::string, int> perPeer_;
  size_t active_ = 0;
  uint64_t nextId_ = 2;
  long long listenPausedUntil_ = -1;
  std::mutex callMutex_;
  std::mutex doneMutex_;
  std::vector<uint64_t> done_;
  bool poolStopped_ = false;
  TWorkerPool pool_;  // last: its threads end before the members they use
};

TDispatchServer::TDispatchServer(Factory factory)
    : factory_([f = std::move(factory)](const std::string& name, const TSessionInfo&) { return f(name); }) {}

TDispatchServer::TDispatchServer(SessionFactory factory) : factory_(std::move(factory)) {}

TDispatchServer::~TDispatchServer() {
  Stop();
}

void TDispatchServer::SetTls(const std::string& certFile, const std::string& keyFile) {
  tlsCert_ = certFile;
  tlsKey_ = keyFile;
}

void TDispatchServer::Start() {
  if (running_) return;
  std::shared_ptr<TTlsContext> tls;
  if (TlsConfigured()) tls = TTlsContext::Server(tlsCert_, tlsKey_);
  int fd = ListenOn(address_, port_, 512);
  if (!tls && !IsLoopbackSocket(fd)) {
    ::close(fd);
    throw ESocketError("Refusing to listen on " + (address_.empty() ? std::string("every address") : address_) +
                       " without TLS: an address other than loopback needs a certificate and key");
  }
  port_ = BoundPort(fd);
  loop_ = std::make_unique<Loop>(*this, fd, std::move(tls));
  thread_ = std::thread([this] { loop_->Run(); });
  running_ = true;
}

void TDispatchServer::Stop() {
  if (!running_) return;
  loop_->RequestStop();
  if (thread_.joinable()) thread_.join();
  loop_.reset();
  running_ = false;
}

}  // namespace qz
