#include "platform/net/dispatchserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/net/channel.h"
#include "platform/net/tlsstream.h"
#include "platform/sys/codepage.h"

namespace qz {

namespace {

// A fixed set of threads running posted tasks in order of rank, then of
// posting. Stop ends the threads after the tasks they are running; tasks
// not yet begun are dropped. A pool with a niceness runs below the others'
// threads (Linux gives each thread its own).
class TWorkerPool {
 public:
  explicit TWorkerPool(int n, int niceness = 0) {
    for (int i = 0; i < std::max(1, n); ++i)
      threads_.emplace_back([this, niceness] {
        if (niceness) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness);
        Work();
      });
  }
  ~TWorkerPool() { Stop(); }

  void Post(std::function<void()> task, int rank = 0) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto at = queue_.end();
      if (rank != 0 || (!queue_.empty() && queue_.back().first > rank))
        at = std::upper_bound(queue_.begin(), queue_.end(), rank,
                              [](int r, const auto& queued) { return r < queued.first; });
      queue_.emplace(at, rank, std::move(task));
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
    std::deque<std::pair<int, std::function<void()>>> dropped;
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
        task = std::move(queue_.front().second);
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
  std::deque<std::pair<int, std::function<void()>>> queue_;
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
constexpr int kDrainMs = 1000;              // time for the peer to take the last frame
constexpr size_t kDrainBytes = 256u << 10;  // what it may still send meanwhile
constexpr size_t kReadChunk = 64u << 10;
constexpr size_t kKeptBuffer = 64u << 10;  // a connection's output buffer kept between answers
constexpr int kQuickTurn = 32;             // calls answered at once for one connection in a row
constexpr int kLoginNiceness = 10;         // password checks yield to the calls
constexpr const char* kLoginLimitedText =
    "Login failed: too many failed attempts for this user; try again later";

bool IsCallFrame(FrameKind kind) {
  return kind == FrameKind::Call || kind == FrameKind::Get || kind == FrameKind::Put;
}

// Seconds on the monotonic clock, for how long a call took.
double MonotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

InvokeKind InvokeKindOf(FrameKind kind) {
  return kind == FrameKind::Call  ? InvokeKind::Method
         : kind == FrameKind::Get ? InvokeKind::PropertyGet
                                  : InvokeKind::PropertyPut;
}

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
      : s_(server),
        listenFd_(listenFd),
        tls_(std::move(tls)),
        readBuf_(new char[kReadChunk]),
        limiter_(server.loginLimits_),
        loginPool_(server.loginThreads_, kLoginNiceness),
        pool_(server.workerThreads_) {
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
      int n = epoll_wait(epfd_, events, 64, resume_.empty() ? NextTimeout(MonotonicMs()) : 0);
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
      Resume();
      CheckDeadlines(MonotonicMs());
    }
    // The calls that are running end first; then every connection goes.
    pool_.Stop();
    loginPool_.Stop();
    poolStopped_ = true;
    std::vector<uint64_t> ids;
    for (auto& [id, c] : conns_) ids.push_back(id);
    for (uint64_t id : ids) Close(*conns_[id]);
  }

 private:
  // Held: a login waiting out earlier failures (its deadline is when it may go on).
  enum class State { Reading, Busy, Writing, Draining, Held };
  // How a read ended: the socket had no more for now, the input buffer is
  // at its cap (more may wait), or the connection is gone.
  enum class ReadEnd { Drained, Capped, Closed };

  struct Conn {
    uint64_t id = 0;
    int fd = -1;
    ssl_st* ssl = nullptr;
    State state = State::Reading;
    bool counted = false;   // held against the connection limits
    bool admitted = false;  // logged in (connected, without logins): off the budget of newcomers
    bool userCounted = false;
    bool loginPending = false;  // a password check is under way
    std::string loginUser;
    bool watched = false;   // registered with epoll
    uint32_t events = 0;    // what it is registered for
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
    IQuickCalls* quick = nullptr;    // the object's, when it answers some calls at once
    IReplyWriter* writer = nullptr;  // the object's, when it writes some replies itself

    // A call decoded on the event thread that a worker is to make: its
    // by-reference arguments point at slots.
    std::optional<CallMessage> call;
    std::vector<Variant> slots;
    std::vector<DispArg> args;

    // The frame a worker handles, and its answer.
    FrameKind kind = FrameKind::Close;
    std::string payload;
    FrameKind replyKind = FrameKind::Reply;
    std::string reply;
    bool replyFramed = false;  // reply is the whole frame, header included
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
    if (c.watched && c.events == events) return;
    Control(c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, events, c.id);
    c.watched = true;
    c.events = events;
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
      // Over a budget, the oldest newcomer makes room: sockets held open
      // before login cannot keep out one that logs in at once.
      std::string busy;
      if ((active_ >= size_t(std::max(0, s_.maxConnections_)) && !Evict("")) ||
          (pending_ >= size_t(std::max(0, s_.maxPending_)) && !Evict("")))
        busy = "Server busy";
      else if (auto peer = perPeer_.find(c->session.peer);
               (peer == perPeer_.end() ? 0 : peer->second) >= std::max(0, s_.maxPerPeer_) &&
               !Evict(c->session.peer))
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
      ++pending_;
      s_.open_ = active_;
      ++perPeer_[ref.session.peer];
      pendingOrder_.push_back(ref.id);
      if (pendingOrder_.size() > 2 * pending_ + 1024)
        std::erase_if(pendingOrder_, [this](uint64_t id) {
          auto it = conns_.find(id);
          return it == conns_.end() || it->second->admitted || !it->second->counted;
        });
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
        if (Flush(c)) OnReadable(c);
        break;
      case State::Draining:
        Drain(c);
        break;
      case State::Busy:
      case State::Held:
        break;
    }
  }

  // Reads what has come and handles the complete frames in it, until the
  // connection waits for more, is busy with a call, or is gone.
  void OnReadable(Conn& c) {
    for (;;) {
      const ReadEnd end = ReadSome(c);
      if (end == ReadEnd::Closed || !Process(c) || end == ReadEnd::Drained) return;
    }
  }

  ReadEnd ReadSome(Conn& c) {
    // A complete frame is never larger than this; stop there until it is handled.
    const size_t cap = kFrameHeaderSize + size_t(FrameCap(c));
    while (!c.peerDone && c.in.size() < cap) {
      size_t got = 0;
      short want = POLLIN;
      std::string error;
      size_t room = std::min(kReadChunk, cap - c.in.size());
      // What all connections hold in begun frames has a cap of its own.
      room = std::min(room, s_.maxBuffered_ > buffered_ ? s_.maxBuffered_ - buffered_ : 0);
      if (room == 0) {
        ++s_.refused_;
        Answer(c, FrameKind::Error, EncodeText(AnsiToWide("Server busy: too much data in flight; try again")),
               true);
        return ReadEnd::Closed;
      }
      IoStatus st = StreamRecv(c.fd, c.ssl, readBuf_.get(), room, got, want, error);
      if (st == IoStatus::Done) {
        c.in.append(readBuf_.get(), got);
        buffered_ += got;
        // A plain socket that gave less than asked has nothing more now; the
        // level-triggered wait reports anything that comes later. (TLS may
        // hold decrypted bytes the wait cannot see: read on until it blocks.)
        if (!c.ssl && got < room) return ReadEnd::Drained;
        continue;
      }
      if (st == IoStatus::WouldBlock) {
        if (!want) continue;
        c.readWant = want;
        return ReadEnd::Drained;
      }
      if (st == IoStatus::Failed) {
        if (!c.in.empty()) ++s_.protocolErrors_;
        Close(c);
        return ReadEnd::Closed;
      }
      c.peerDone = true;  // what came before the end is still answered
    }
    return c.peerDone ? ReadEnd::Drained : ReadEnd::Capped;
  }

  // Handles the complete frames in the input. True when the connection
  // waits for the rest of a frame; false when it is busy with a call,
  // writing, or closed.
  bool Process(Conn& c) {
    for (int quick = 0;; ++quick) {
      FrameHeader header;
      bool complete = false;
      if (c.in.size() >= kFrameHeaderSize) {
        try {
          header = DecodeFrameHeader(reinterpret_cast<const uint8_t*>(c.in.data()), s_.limits_);
        } catch (const std::exception& e) {
          Refuse(c, e.what());
          return false;
        }
        if (header.length > FrameCap(c)) {
          Refuse(c, "a frame before login may hold " + std::to_string(FrameCap(c)) + " bytes, this one has " +
                        std::to_string(header.length));
          return false;
        }
        complete = c.in.size() - kFrameHeaderSize >= header.length;
      }
      if (!complete) {
        if (c.peerDone) {
          if (!c.in.empty()) ++s_.protocolErrors_;  // a frame cut short
          Close(c);
          return false;
        }
        // A frame has begun: the rest must follow in time. Before the first
        // frame the deadline set at accept stands.
        if (!c.in.empty() && c.deadline < 0) c.deadline = MonotonicMs() + s_.frameTimeoutMs_;
        Watch(c, c.readWant);
        return true;
      }
      const size_t frameEnd = kFrameHeaderSize + header.length;
      c.kind = header.kind;
      // A client with many calls queued takes turns with the others.
      if (quick == kQuickTurn) {
        resume_.push_back(c.id);
        return false;
      }
      if (s_.authenticator_ && !c.loggedIn && IsCallFrame(header.kind)) {
        const std::string payload(c.in, kFrameHeaderSize, header.length);
        Consume(c, frameEnd);
        StartLogin(c, payload);
        return false;
      }
      if (IsCallFrame(header.kind) &&
          QuickCall(c, std::string_view(c.in).substr(kFrameHeaderSize, header.length))) {
        Consume(c, frameEnd);
        if (!AnswerReply(c, std::move(c.reply))) return false;
        continue;
      }
      if (!c.call) c.payload.assign(c.in, kFrameHeaderSize, header.length);  // else decoded already
      Consume(c, frameEnd);
      switch (header.kind) {
        case FrameKind::Close:
          Close(c);
          return false;
        case FrameKind::Connect:
          if (c.object) {
            Refuse(c, "already connected");
            return false;
          }
          if (s_.authenticator_ && !c.loggedIn) {
            Answer(c, FrameKind::Error,
                   EncodeText(u"Login required: this server needs a user id and password"), true);
            return false;
          }
          Post(c, [this, &c] { MakeObject(c); });
          return false;
        case FrameKind::Call:
        case FrameKind::Get:
        case FrameKind::Put:
          Post(c, [this, &c] { RunCall(c); });
          return false;
        default:
          Refuse(c, "unexpected frame kind");
          return false;
      }
    }
  }

  // Goes on with the connections whose turn ended with frames left.
  void Resume() {
    std::vector<uint64_t> ids;
    ids.swap(resume_);
    for (uint64_t id : ids) {
      auto it = conns_.find(id);
      if (it != conns_.end() && it->second->state == State::Reading) OnReadable(*it->second);
    }
  }

  // The largest frame the connection may send now.
  uint32_t FrameCap(const Conn& c) const {
    return c.admitted ? s_.limits_.maxFrame : std::min(s_.limits_.maxFrame, s_.maxPendingFrame_);
  }

  // Drops a handled frame from the input.
  void Consume(Conn& c, size_t frameEnd) {
    buffered_ -= std::min(buffered_, frameEnd);
    c.in.erase(0, frameEnd);
    if (c.in.empty() && c.in.capacity() > kKeptBuffer) std::string().swap(c.in);
    c.deadline = c.in.empty() ? -1 : MonotonicMs() + s_.frameTimeoutMs_;
  }

  // Makes the call here when the object answers it at once; the answer is
  // then in replyKind, reply and replyCloses. Otherwise the decoded call is
  // kept for the worker (a payload that does not decode goes there too, to
  // be refused the usual way).
  bool QuickCall(Conn& c, std::string_view payload) {
    if (!c.quick || !c.object || s_.serializeCalls_) return false;
    try {
      c.call = DecodeCall(payload, s_.limits_);
    } catch (...) {
      c.call.reset();
      return false;
    }
    BindArgs(c);
    Variant result;
    bool answered = false;
    const std::string name = MemberNameFromWide(c.call->name);
    const double began = MonotonicSeconds();
    try {
      answered = c.quick->TryQuickCall(name, InvokeKindOf(c.kind), c.args, result);
    } catch (...) {
      answered = false;  // the worker makes the call again and answers what it raises
    }
    if (!answered) return false;
    ++s_.calls_;
    if (s_.callObserver_) s_.callObserver_(name, MonotonicSeconds() - began, false);
    try {
      SetResultReply(c, result);
    } catch (const std::exception& e) {
      SetError(c, e.what(), false);
    }
    ClearCall(c);
    return true;
  }

  // Moves the decoded arguments into place for Invoke.
  void BindArgs(Conn& c) {
    auto& decoded = c.call->args;
    c.slots.assign(decoded.size(), Variant());
    c.args.assign(decoded.size(), DispArg());
    for (size_t i = 0; i < decoded.size(); ++i) {
      if (decoded[i].first) {
        c.slots[i] = std::move(decoded[i].second);
        c.args[i].ref = &c.slots[i];
      } else {
        c.args[i].value = std::move(decoded[i].second);
      }
    }
  }

  void ClearCall(Conn& c) {
    c.call.reset();
    c.args.clear();
    c.slots.clear();
  }

  void Refuse(Conn& c, const std::string& why) {
    ++s_.protocolErrors_;
    Answer(c, FrameKind::Error, EncodeText(AnsiToWide("Protocol error: " + why)), true);
  }

  // Queues a frame (in one buffer: one write) and starts writing it. True
  // when it is all sent and the connection reads again.
  bool Answer(Conn& c, FrameKind kind, const std::string& payload, bool closeAfter) {
    c.out.clear();
    c.out.reserve(kFrameHeaderSize + payload.size());
    c.out += EncodeFrameHeader(kind, payload.size());
    c.out += payload;
    return StartWriting(c, closeAfter);
  }

  // Sends the answer a call left (replyKind, replyFramed, replyCloses with
  // the reply taken out of the connection): a whole frame goes as it is.
  bool AnswerReply(Conn& c, std::string reply) {
    if (!c.replyFramed) return Answer(c, c.replyKind, reply, c.replyCloses);
    c.replyFramed = false;
    c.out = std::move(reply);
    return StartWriting(c, c.replyCloses);
  }

  bool StartWriting(Conn& c, bool closeAfter) {
    c.outAt = 0;
    c.closeAfterWrite = closeAfter;
    c.state = State::Writing;
    c.deadline = -1;
    return Flush(c);
  }

  // Writes what is queued. True when all is sent and the connection reads
  // again (a frame may be waiting already, in our buffer or the library's).
  bool Flush(Conn& c) {
    while (c.outAt < c.out.size()) {
      short want = POLLOUT;
      std::string error;
      IoStatus st =
          StreamSend(c.fd, c.ssl, c.out.data() + c.outAt, c.out.size() - c.outAt, c.outAt, want, error);
      if (st == IoStatus::Done) continue;
      if (st == IoStatus::WouldBlock) {
        if (!want) continue;
        if (c.deadline < 0) c.deadline = MonotonicMs() + s_.sendTimeoutMs_;
        Watch(c, want);
        return false;
      }
      Close(c);
      return false;
    }
    if (c.out.capacity() > kKeptBuffer)
      std::string().swap(c.out);
    else
      c.out.clear();
    c.outAt = 0;
    c.deadline = -1;
    if (c.closeAfterWrite) {
      StartDrain(c);
      return false;
    }
    c.state = State::Reading;
    return true;
  }

  // Ends sending and discards what the peer still sends (bounded), so the
  // last frame is not lost to a reset.
  void StartDrain(Conn& c) {
    Uncount(c);      // on its way out: it holds no place in the limits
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
    Uncount(c);
    s_.open_ = active_;
    buffered_ -= std::min(buffered_, c.in.size());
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
      if (c.state == State::Held) {
        c.deadline = -1;
        PostLogin(c);
        continue;
      }
      if (c.state == State::Reading) ++s_.timeouts_;
      Close(c);
    }
  }

  // ----- the budget of connections not logged in -----

  // Gives back what the connection holds against the limits.
  void Uncount(Conn& c) {
    if (!c.counted) return;
    c.counted = false;
    --active_;
    if (!c.admitted) {
      --pending_;
      if (--perPeer_[c.session.peer] <= 0) perPeer_.erase(c.session.peer);
    } else if (c.userCounted) {
      if (--perUser_[c.session.user] <= 0) perUser_.erase(c.session.user);
    }
  }

  // Closes the oldest connection not logged in (of that peer, unless
  // empty) that no worker holds. False when there is none.
  bool Evict(const std::string& peer) {
    for (size_t i = 0; i < pendingOrder_.size();) {
      auto it = conns_.find(pendingOrder_[i]);
      if (it == conns_.end() || it->second->admitted || !it->second->counted) {
        pendingOrder_.erase(pendingOrder_.begin() + long(i));
        continue;
      }
      Conn& old = *it->second;
      if ((old.state != State::Reading && old.state != State::Held) ||
          (!peer.empty() && old.session.peer != peer)) {
        ++i;
        continue;
      }
      pendingOrder_.erase(pendingOrder_.begin() + long(i));
      ++s_.evicted_;
      Uncount(old);
      if (old.ssl || tls_) {
        Close(old);
      } else {
        Answer(old, FrameKind::Error,
               EncodeText(AnsiToWide("Server busy: room was made for a newer connection")), true);
      }
      return true;
    }
    return false;
  }

  // A connection that logged in (or connected, on a server without logins)
  // leaves the newcomers' budget for its user's. False when it was turned
  // away for that.
  bool Admit(Conn& c) {
    if (c.admitted) return true;
    const bool wasCounted = c.counted;
    Uncount(c);
    c.admitted = true;
    if (!wasCounted) return true;
    c.counted = true;
    ++active_;
    if (s_.authenticator_) {
      int& mine = perUser_[c.session.user];
      if (mine >= std::max(0, s_.maxPerUser_)) {
        ++s_.refused_;
        Answer(c, FrameKind::Error,
               EncodeText(AnsiToWide("Server busy: too many connections of user " + c.session.user)), true);
        return false;
      }
      ++mine;
      c.userCounted = true;
    }
    return true;
  }

  // ----- logins -----

  // A login frame, read on the loop (it is small): its user's and
  // address's earlier failures decide when its password is checked.
  void StartLogin(Conn& c, const std::string& payload) {
    try {
      c.call = DecodeCall(payload, s_.limits_);
    } catch (const std::exception& e) {
      c.call.reset();
      return Refuse(c, e.what());
    } catch (...) {
      c.call.reset();
      return Refuse(c, "the call cannot be read");
    }
    if (c.kind != FrameKind::Call || WideToAnsi(c.call->name) != kLoginCall) {
      ClearCall(c);
      return Refuse(c, "call before connect");
    }
    try {
      if (c.call->args.size() != 2) throw EOleError("");
      c.loginUser = WideToUtf8(c.call->args[0].second.AsWide());
      (void)c.call->args[1].second.AsWide();
    } catch (const std::exception&) {
      for (auto& arg : c.call->args) arg.second.Clear();
      ClearCall(c);
      Answer(c, FrameKind::Error, EncodeText(AnsiToWide("Login takes a user id and a password")), true);
      return;
    }
    const long long now = MonotonicMs();
    const long long at = limiter_.TakeTurn(c.loginUser, c.session.peer, now);
    if (at > now) {
      ++s_.loginsHeld_;
      c.state = State::Held;
      c.deadline = at;
      Unwatch(c);
      return;
    }
    PostLogin(c);
  }

  void PostLogin(Conn& c) {
    // The user's own limit refuses at once rather than queueing: the
    // guessers' attempts pile up on nobody else's turn.
    if (!limiter_.Admit(c.loginUser, c.session.peer, MonotonicMs())) {
      for (auto& arg : c.call->args) arg.second.Clear();
      ClearCall(c);
      std::string().swap(c.loginUser);
      Answer(c, FrameKind::Error, EncodeText(AnsiToWide(kLoginLimitedText)), true);
      return;
    }
    c.loginPending = true;
    const int rank = limiter_.Rank(c.loginUser, c.session.peer, MonotonicMs());
    Post(
        c,
        [this, &c] {
          ++s_.loginChecks_;
          CallMessage call = std::move(*c.call);
          c.call.reset();
          LogIn(c, call);
        },
        &loginPool_, rank);
  }

  std::unique_lock<std::mutex> CallLock() {
    return s_.serializeCalls_ ? std::unique_lock<std::mutex>(callMutex_) : std::unique_lock<std::mutex>();
  }

  // Hands the frame to a worker; the loop leaves the connection alone
  // until the worker has put its answer in place.
  template <class Task>
  void Post(Conn& c, Task task, TWorkerPool* pool = nullptr, int rank = 0) {
    c.state = State::Busy;
    Unwatch(c);
    const uint64_t id = c.id;
    Conn* conn = &c;
    (pool ? *pool : pool_)
        .Post(
            [this, task, id, conn]() mutable {
              try {
                task();
              } catch (...) {
                // Even building the answer failed (out of memory): a bare error, then close.
                ClearCall(*conn);
                conn->replyKind = FrameKind::Error;
                conn->reply.clear();
                conn->replyFramed = false;
                conn->replyCloses = true;
              }
              {
                std::lock_guard<std::mutex> lock(doneMutex_);
                done_.push_back(id);
              }
              Wake();
            },
            rank);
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
      if (c.loginPending) {
        c.loginPending = false;
        limiter_.Record(c.loginUser, c.session.peer, c.loggedIn, MonotonicMs());
        std::string().swap(c.loginUser);
      }
      std::string reply = std::move(c.reply);
      c.reply.clear();
      if (!c.admitted && (c.loggedIn || (c.object && !s_.authenticator_)) && !Admit(c)) continue;
      if (AnswerReply(c, std::move(reply))) OnReadable(c);
    }
  }

  // ----- worker side: fills replyKind, reply and replyCloses -----

  void SetReply(Conn& c, FrameKind kind, std::string payload, bool closes) {
    c.replyKind = kind;
    c.reply = std::move(payload);
    c.replyFramed = false;
    c.replyCloses = closes;
  }
  // A call's result, encoded with its frame header in one buffer (a
  // provider's packet is not copied again to be sent).
  void SetResultReply(Conn& c, const Variant& result) {
    c.replyKind = FrameKind::Reply;
    c.reply = EncodeReplyFrame(result, c.args, s_.limits_);
    c.replyFramed = true;
    c.replyCloses = false;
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
      c.quick = dynamic_cast<IQuickCalls*>(c.object.get());
      c.writer = dynamic_cast<IReplyWriter*>(c.object.get());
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
    if (!c.call) {
      try {
        c.call = DecodeCall(c.payload, s_.limits_);
      } catch (const std::exception& e) {
        c.call.reset();
        return SetProtocolError(c, e.what());
      } catch (...) {
        c.call.reset();
        return SetProtocolError(c, "the call cannot be read");
      }
      std::string().swap(c.payload);
      if (!c.object) {
        CallMessage call = std::move(*c.call);
        c.call.reset();
        if (c.kind == FrameKind::Call && WideToAnsi(call.name) == kLoginCall) return LogIn(c, call);
        return SetProtocolError(c, "call before connect");
      }
      // By-reference arguments point at slots; their values go back in the reply.
      BindArgs(c);
    }
    const std::string name = MemberNameFromWide(c.call->name);
    ++s_.calls_;
    // Whatever the call raises goes back to this client as an error; the
    // connection and the server go on.
    std::string failure;
    const double began = MonotonicSeconds();
    auto observe = [&](bool failed) {
      if (s_.callObserver_) s_.callObserver_(name, MonotonicSeconds() - began, failed);
    };
    try {
      Variant result;
      std::optional<TReplyFrameWriter> written;
      {
        auto lock = CallLock();
        if (c.writer) {
          written.emplace(s_.limits_);
          if (!c.writer->TryWriteResult(name, InvokeKindOf(c.kind), c.args, *written)) written.reset();
        }
        if (!written) result = c.object->Invoke(name, InvokeKindOf(c.kind), c.args);
      }
      observe(false);
      if (written) {
        c.replyKind = FrameKind::Reply;
        c.reply = written->Finish(c.args);
        c.replyFramed = true;
        c.replyCloses = false;
      } else {
        SetResultReply(c, result);
      }
      ClearCall(c);
      return;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
    }
    observe(true);
    ClearCall(c);
    if (failure.empty()) failure = "Error in the application server";
    SetError(c, failure, false);
  }

  TDispatchServer& s_;
  int listenFd_ = -1, epfd_ = -1, wakeFd_ = -1;
  std::shared_ptr<TTlsContext> tls_;
  std::atomic<bool> stop_{false};
  std::unordered_map<uint64_t, std::unique_ptr<Conn>> conns_;
  std::unordered_map<std::string, int> perPeer_;  // connections not logged in, per address
  std::unordered_map<std::string, int> perUser_;  // logged-in connections, per user
  std::deque<uint64_t> pendingOrder_;             // connections not logged in, oldest first
  size_t active_ = 0, pending_ = 0;
  size_t buffered_ = 0;  // bytes in every connection's input
  uint64_t nextId_ = 2;
  long long listenPausedUntil_ = -1;
  std::mutex callMutex_;
  std::mutex doneMutex_;
  std::vector<uint64_t> done_;
  std::vector<uint64_t> resume_;  // connections to go on with after this round
  bool poolStopped_ = false;
  std::unique_ptr<char[]> readBuf_;  // the loop's one read buffer
  TLoginLimiter limiter_;
  TWorkerPool loginPool_;  // password checks
  TWorkerPool pool_;       // last: its threads end before the members they use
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
    throw ESocketError("Refusing to listen on " +
                       (address_.empty() ? std::string("every address") : address_) +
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
