/*
 * Runs protocol frames over a non-blocking TCP socket, optionally wrapped in TLS, with every wait
 * bounded by a deadline on the monotonic clock. Connect resolves a host and tries each address in
 * turn, StartTls then upgrades the open socket, and Send and Read move one frame at a time. Each
 * wait goes through WaitFor, which polls the socket together with an optional stop descriptor.
 * Read gathers bytes in in_ from inAt_ on through Fill, so bytes received past one frame serve the
 * next Read. ListenOn and BoundPort set up the listening side.
 */
#include "platform/net/channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/net/tlsstream.h"

namespace qz {

// <chrono> does not compile under the GB execution character set (its
// micro sign), so the monotonic clock is read directly.
long long MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole seconds become milliseconds and the nanosecond part is truncated to milliseconds: 5 s
  // and 2,500,000 ns give 5002.
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

namespace {

long long NowMs() {
  return MonotonicMs();
}

long long DeadlineAfter(int timeoutMs) {
  // A negative timeout gives -1, which WaitFor reads as no deadline at all.
  return timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
}

std::string ErrnoText(int err) {
  return std::strerror(err);
}

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  // A failed F_GETFL leaves the descriptor as it was rather than setting flags built from -1.
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

TFrameChannel::TFrameChannel(int fd) : fd_(fd) {
  if (fd_ >= 0) {
    // The waits below rely on non-blocking I/O: connect returns EINPROGRESS and reads return
    // EAGAIN instead of blocking past a deadline.
    SetNonBlocking(fd_);
    int one = 1;
    // Nagle's delay is turned off so a small frame goes out at once instead of waiting for the
    // peer's acknowledgement.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
}

TFrameChannel::TFrameChannel(TFrameChannel&& other) noexcept
    : fd_(other.fd_),
      ssl_(other.ssl_),
      error_(std::move(other.error_)),
      in_(std::move(other.in_)),
      inAt_(other.inAt_) {
  // The moved-from channel is left closed, so its destructor neither frees the session nor closes
  // the descriptor now owned here.
  other.fd_ = -1;
  other.ssl_ = nullptr;
  other.in_.clear();
  other.inAt_ = 0;
}

TFrameChannel& TFrameChannel::operator=(TFrameChannel&& other) noexcept {
  if (this != &other) {
    // This channel's own socket and session are released before the other's are taken over.
    Close();
    fd_ = other.fd_;
    ssl_ = other.ssl_;
    error_ = std::move(other.error_);
    in_ = std::move(other.in_);
    inAt_ = other.inAt_;
    other.fd_ = -1;
    other.ssl_ = nullptr;
    other.in_.clear();
    other.inAt_ = 0;
  }
  return *this;
}

TFrameChannel::~TFrameChannel() {
  Close();
}

void TFrameChannel::Close() {
  FreeTls(ssl_);
  ssl_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Buffered bytes belong to the closed stream and are dropped with it.
  in_.clear();
  inAt_ = 0;
}

void TFrameChannel::StartTls(const TTlsContext& context, const std::string& host, int timeoutMs) {
  if (fd_ < 0) throw ESocketError("Not connected");
  ssl_ = context.NewClientSession(fd_, host);
  long long deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    short want = 0;
    // WouldBlock with want set waits for that event, WouldBlock with no want retries at once, and
    // any other status falls through to raising.
    IoStatus st = StreamHandshake(ssl_, want, error_);
    if (st == IoStatus::Done) return;
    if (st == IoStatus::WouldBlock) {
      Wait w = want ? WaitFor(want, deadline, -1) : Wait::Ready;
      if (w == Wait::Ready) continue;
      if (w == Wait::Timeout) error_ = "TLS handshake timed out";
    }
    std::string why = error_;
    // The session is freed and the socket closed before raising, so a failed handshake leaves the
    // channel closed.
    Close();
    throw ESocketError("Unable to connect to " + host + " over TLS: " + why);
  }
}

void TFrameChannel::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void TFrameChannel::CloseGracefully(int timeoutMs, int stopFd) {
  if (fd_ < 0) return;
  FreeTls(ssl_);  // its close notice goes first
  ssl_ = nullptr;
  ::shutdown(fd_, SHUT_WR);
  long long deadline = DeadlineAfter(timeoutMs);
  char sink[4096];
  // Discards at most 256 KiB (256 << 10 bytes) sent after the half-close; the loop also ends at
  // end of stream, on an error, or when the wait times out or is stopped.
  for (size_t total = 0; total < (256u << 10);) {
    ssize_t r = ::recv(fd_, sink, sizeof sink, 0);
    if (r > 0) {
      total += size_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        WaitFor(POLLIN, deadline, stopFd) == Wait::Ready)
      continue;
    break;
  }
  Close();
}

TFrameChannel TFrameChannel::Connect(const std::string& host, int port, int timeoutMs) {
  std::string where = host + ":" + std::to_string(port);
  if (host.empty()) throw ESocketError("No server address or host given");
  if (port <= 0 || port > 65535) throw ESocketError("Invalid port " + std::to_string(port));
  addrinfo hints{};
  // AF_UNSPEC lets the lookup return both IPv4 and IPv6 addresses, tried in the order given.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc != 0) throw ESocketError("Unable to find host " + host + ": " + gai_strerror(rc));
  std::string lastError = "no address";
  // One deadline covers all addresses together, so a slow first address leaves less time for the
  // next.
  long long deadline = DeadlineAfter(timeoutMs);
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastError = ErrnoText(errno);
      continue;
    }
    // The channel owns fd from here: on each continue it goes out of scope and closes the socket,
    // and its constructor made the socket non-blocking, so connect returns EINPROGRESS instead of
    // blocking.
    TFrameChannel ch(fd);
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      freeaddrinfo(list);
      return ch;
    }
    if (errno != EINPROGRESS) {
      lastError = ErrnoText(errno);
      continue;
    }
    Wait w = ch.WaitFor(POLLOUT, deadline, -1);
    if (w == Wait::Timeout) {
      lastError = "Connection timed out";
      continue;
    }
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR gives the outcome of the non-blocking connect once the socket is writable; 0 means
    // connected.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0 && w == Wait::Ready) {
      freeaddrinfo(list);
      return ch;
    }
    // With no socket error the wait itself failed, and WaitFor left its reason in error_.
    lastError = err ? ErrnoText(err) : ch.error_;
  }
  freeaddrinfo(list);
  throw ESocketError("Unable to connect to " + where + ": " + lastError);
}

TFrameChannel::Wait TFrameChannel::WaitFor(short events, long long deadlineMs, int stopFd) {
  for (;;) {
    // With stopFd negative only the first entry is polled.
    pollfd fds[2] = {{fd_, events, 0}, {stopFd, POLLIN, 0}};
    int timeout = -1;
    // The remaining time is clamped to 0..2^30 ms to fit poll's int timeout; a deadline already
    // passed polls without waiting.
    if (deadlineMs >= 0) timeout = int(std::clamp<long long>(deadlineMs - NowMs(), 0, 1 << 30));
    int n = ::poll(fds, stopFd >= 0 ? 2 : 1, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = ErrnoText(errno);
      return Wait::Failed;
    }
    // The stop descriptor is checked before the socket, so a stop wins even when data is ready
    // too.
    if (stopFd >= 0 && fds[1].revents) return Wait::Stopped;
    if (n == 0) {
      // A poll that returns 0 before the clock reaches the deadline loops again instead of
      // reporting a timeout.
      if (deadlineMs >= 0 && NowMs() >= deadlineMs) {
        error_ = "Timed out waiting for the peer";
        return Wait::Timeout;
      }
      continue;
    }
    // Errors and hang-ups surface in the following read or write.
    return Wait::Ready;
  }
}

bool TFrameChannel::Send(FrameKind kind, std::string_view payload, int timeoutMs, int stopFd) {
  if (fd_ < 0) {
    error_ = "Not connected";
    return false;
  }
  // Header and payload go in one buffer, so a small frame can leave in a single write.
  std::string frame = EncodeFrameHeader(kind, payload.size());
  frame.append(payload);
  long long deadline = DeadlineAfter(timeoutMs);
  size_t sent = 0;
  while (sent < frame.size()) {
    short want = 0;
    IoStatus st = StreamSend(fd_, ssl_, frame.data() + sent, frame.size() - sent, sent, want, error_);
    if (st == IoStatus::Done) continue;
    if (st == IoStatus::WouldBlock) {
      // A want of 0 retries at once without waiting.
      if (want && WaitFor(want, deadline, stopFd) != Wait::Ready) {
        // WaitFor sets no message on a stop, so one is supplied here.
        if (error_.empty()) error_ = "Stopped";
        return false;
      }
      continue;
    }
    return false;
  }
  return true;
}

TFrameChannel::ReadStatus TFrameChannel::Fill(size_t n, long long deadlineMs, int stopFd, bool first) {
  constexpr size_t kChunk = 16u << 10;
  char buf[kChunk];
  // A plain socket is waited on before the first try: the answer to a frame
  // just sent is hardly ever there yet. TLS may hold decrypted bytes the
  // wait cannot see, so it tries first.
  bool tryFirst = ssl_ != nullptr;
  while (in_.size() - inAt_ < n) {
    if (!tryFirst) {
      switch (WaitFor(POLLIN, deadlineMs, stopFd)) {
        case Wait::Ready:
          break;
        case Wait::Timeout:
          return ReadStatus::Timeout;
        case Wait::Stopped:
          error_ = "Stopped";
          return ReadStatus::Stopped;
        case Wait::Failed:
          return ReadStatus::Failed;
      }
    }
    tryFirst = true;
    // Grow with what actually arrives, so a header that merely claims a
    // large frame costs nothing.
    size_t got = 0;
    short want = 0;
    IoStatus io = StreamRecv(fd_, ssl_, buf, kChunk, got, want, error_);
    if (io == IoStatus::Done) {
      // When every buffered byte has been read, the buffer restarts at 0 rather than growing
      // behind inAt_.
      if (inAt_ == in_.size()) {
        in_.clear();
        inAt_ = 0;
      }
      in_.append(buf, got);
      continue;
    }
    // Closed only when the peer ends the stream before any byte of a frame; an end inside a frame
    // is a failure.
    if (io == IoStatus::Closed) return first && in_.size() == inAt_ ? ReadStatus::Closed : ReadStatus::Failed;
    if (io == IoStatus::Failed) return ReadStatus::Failed;
    if (want == POLLOUT) {  // TLS wants to write first
      if (Wait w = WaitFor(POLLOUT, deadlineMs, stopFd); w != Wait::Ready)
        return w == Wait::Timeout   ? ReadStatus::Timeout
               : w == Wait::Stopped ? ReadStatus::Stopped
                                    : ReadStatus::Failed;
      continue;
    }
    // A TLS read wanting POLLIN waits on the next pass; one with no want retries at once.
    tryFirst = !want;
  }
  return ReadStatus::Ok;
}

TFrameChannel::ReadStatus TFrameChannel::Read(FrameHeader& header, std::string& payload,
                                              const WireLimits& limits, int firstByteMs, int restMs,
                                              int stopFd) {
  payload.clear();
  if (fd_ < 0) {
    error_ = "Not connected";
    return ReadStatus::Failed;
  }
  // The first byte may take up to firstByteMs; the rest of the frame gets its own deadline, which
  // starts only once that byte is here.
  ReadStatus st = Fill(1, DeadlineAfter(firstByteMs), stopFd, true);
  if (st != ReadStatus::Ok) return st;
  long long deadline = DeadlineAfter(restMs);
  st = Fill(kFrameHeaderSize, deadline, stopFd, false);
  if (st != ReadStatus::Ok) return st;
  try {
    // The header is decoded in place; inAt_ still points at it until the payload is taken.
    header = DecodeFrameHeader(reinterpret_cast<const uint8_t*>(in_.data() + inAt_), limits);
  } catch (const EProtocolError& e) {
    error_ = e.what();
    return ReadStatus::Malformed;
  }
  constexpr size_t kMoveOut = 64u << 10;
  // A 1 MiB payload with 16 KiB buffered takes this path; a 10 KiB payload, or a large one already
  // fully buffered, takes the other.
  if (header.length > kMoveOut && in_.size() - inAt_ < kFrameHeaderSize + header.length) {
    // A large frame still on its way: what is before its payload leaves the
    // buffer now, while the buffer holds a few kilobytes, so that the
    // payload moves out whole when it is complete instead of being copied
    // or shifted. (A read that fails from here leaves the stream out of
    // step, as any read cut off inside a frame does.)
    in_.erase(0, inAt_ + kFrameHeaderSize);
    inAt_ = 0;
    // Room for the payload up to a megabyte at once (more grows with what
    // comes): a reply of a few hundred kilobytes is not copied as it grows.
    in_.reserve(std::min<size_t>(header.length, 1u << 20));
    st = Fill(header.length, deadline, stopFd, false);
    if (st != ReadStatus::Ok) return st;
    // Exactly the payload buffered: it moves out whole; otherwise bytes of the next frame follow
    // it and stay from inAt_ on.
    if (in_.size() == header.length) {
      payload = std::move(in_);
      in_.clear();
      return ReadStatus::Ok;
    }
    payload.assign(in_, 0, header.length);
    inAt_ = header.length;
  } else {
    st = Fill(kFrameHeaderSize + header.length, deadline, stopFd, false);
    if (st != ReadStatus::Ok) return st;
    const size_t end = inAt_ + kFrameHeaderSize + header.length;
    // Only when this frame starts the buffer and nothing follows it can the whole string be taken.
    if (inAt_ == 0 && end == in_.size() && end > kMoveOut) {
      // A large frame alone in the buffer moves out instead of being copied.
      payload = std::move(in_);
      payload.erase(0, kFrameHeaderSize);
      in_.clear();
      inAt_ = 0;
      return ReadStatus::Ok;
    }
    payload.assign(in_, inAt_ + kFrameHeaderSize, header.length);
    inAt_ = end;
  }
  if (inAt_ == in_.size()) {
    // Keep a small buffer for the next frame; give a large one back.
    if (in_.capacity() > (1u << 20))
      std::string().swap(in_);
    else
      in_.clear();
    inAt_ = 0;
  }
  return ReadStatus::Ok;
}

int ListenOn(const std::string& address, int port, int backlog) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_PASSIVE with a null address binds every local address; AI_NUMERICSERV because the service
  // is always a port number.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string where = address + ":" + std::to_string(port);
  int rc =
      getaddrinfo(address.empty() ? nullptr : address.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc != 0) throw ESocketError("Unable to listen on " + where + ": " + gai_strerror(rc));
  std::string lastError = "no address";
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastError = ErrnoText(errno);
      continue;
    }
    int one = 1;
    // SO_REUSEADDR lets a restarted server bind the port while old connections linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, backlog) == 0) {
      freeaddrinfo(list);
      // A non-blocking listener makes accept fail with EAGAIN rather than block when no connection
      // waits.
      SetNonBlocking(fd);
      return fd;
    }
    // errno comes from whichever of bind or listen failed.
    lastError = ErrnoText(errno);
    ::close(fd);
  }
  freeaddrinfo(list);
  throw ESocketError("Unable to listen on " + where + ": " + lastError);
}

int BoundPort(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  // 0 means the name could not be read or the family is neither IPv4 nor IPv6.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return 0;
}

}  // namespace qz
