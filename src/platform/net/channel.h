// A TCP stream that carries protocol frames, with deadlines on every wait so
// a dead peer never blocks forever, and an optional stop descriptor that
// wakes any wait (the server's shutdown pipe).
#pragma once
#include <string>
#include <string_view>

#include "platform/com/dispatch.h"
#include "platform/net/wire.h"

struct ssl_st;

namespace qz {

class TTlsContext;

// Connection failures: refused, unreachable, timed out, dropped, or a reply
// that broke the protocol. An EOleError so guarded server calls catch it.
class ESocketError : public EOleError {
 public:
  using EOleError::EOleError;
};

class TFrameChannel {
 public:
  enum class ReadStatus { Ok, Closed, Timeout, Stopped, Failed, Malformed };

  TFrameChannel() = default;
  explicit TFrameChannel(int fd);  // takes ownership of a connected socket
  TFrameChannel(TFrameChannel&& other) noexcept;
  TFrameChannel& operator=(TFrameChannel&& other) noexcept;
  TFrameChannel(const TFrameChannel&) = delete;
  TFrameChannel& operator=(const TFrameChannel&) = delete;
  ~TFrameChannel();

  // Resolves host (a name or a numeric address) and connects within the
  // timeout; raises ESocketError.
  static TFrameChannel Connect(const std::string& host, int port, int timeoutMs);

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Close();
  // Encrypts the stream from here on: the TLS handshake as a client, within
  // the timeout, checking that the server's certificate names host. Raises
  // ESocketError (and closes) when it fails.
  void StartTls(const TTlsContext& context, const std::string& host, int timeoutMs);
  bool IsTls() const { return ssl_ != nullptr; }
  // Wakes a thread blocked on this channel without closing the descriptor.
  void Shutdown();
  // Ends sending, discards what the peer still sends (bounded in bytes and
  // time) and closes, so the last frame sent is not lost to a reset.
  void CloseGracefully(int timeoutMs, int stopFd = -1);

  // Sends one frame; false (with Error()) on failure, timeout or stop.
  bool Send(FrameKind kind, std::string_view payload, int timeoutMs, int stopFd = -1);
  // Reads one frame. Waits up to firstByteMs (negative: no limit) for it to
  // begin, then up to restMs for the rest. Closed: the peer ended the stream
  // between frames. Malformed: the header broke the protocol (Error() says how).
  ReadStatus Read(FrameHeader& header, std::string& payload, const WireLimits& limits, int firstByteMs,
                  int restMs, int stopFd = -1);
  const std::string& Error() const { return error_; }

 private:
  enum class Wait { Ready, Timeout, Stopped, Failed };
  Wait WaitFor(short events, long long deadlineMs, int stopFd);
  // Receives until at least n bytes are buffered.
  ReadStatus Fill(size_t n, long long deadlineMs, int stopFd, bool first);

  int fd_ = -1;
  ssl_st* ssl_ = nullptr;
  std::string error_;
  // Received and not yet read: a frame and its header come in one receive
  // (or a few for large frames), and what follows a frame waits here.
  std::string in_;
  size_t inAt_ = 0;
};

// A listening socket on address:port (port 0: any free port); raises
// ESocketError. BoundPort tells which port it got.
int ListenOn(const std::string& address, int port, int backlog = 16);
int BoundPort(int fd);

// Milliseconds of the monotonic clock (deadlines of every wait).
long long MonotonicMs();

}  // namespace qz
