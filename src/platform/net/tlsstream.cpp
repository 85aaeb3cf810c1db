/*
 * Sets up OpenSSL contexts and sessions for the socket protocol, and runs one non-blocking step of
 * a read, write or handshake on either a TLS session or a plain socket. NewContext applies the
 * settings both sides share. Server adds a certificate and key, and Client adds peer checking and
 * trusted roots. Each step clears the library's error queue first, so any reason read afterwards
 * belongs to that step. TlsStatus then turns OpenSSL's result into an IoStatus and the poll event
 * to wait for. Every library call that may write to the socket runs under TSigPipeGuard.
 */
#include "platform/net/tlsstream.h"

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/net/channel.h"
#include "platform/net/opensslapi.h"

namespace qz {

namespace {

// Appends the reason for the oldest queued library error, if there is one. It then empties the
// queue so a later failure never reports a stale reason.
std::string LibraryError(const std::string& what) {
  std::string text = what;
  unsigned long e = Crypto().errGetError();
  if (e != 0) {
    char buf[256];
    Crypto().errErrorStringN(e, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  Crypto().errClearError();
  return text;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the
// peer has gone; a library must not end its host process for that. The
// signal is blocked for this thread around the call, and one that the call
// itself raised is taken back.
class TSigPipeGuard {
 public:
  // Records whether SIGPIPE was already pending before blocking it. A signal pending from before
  // the call belongs to the thread and must survive the guard.
  TSigPipeGuard() {
    sigset_t pending;
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  // Consumes a SIGPIPE only if it became pending during the guarded call. The zero timeout means
  // the wait never blocks, and errno is restored so the guard leaves it as the guarded call set
  // it. The thread's previous mask is put back last.
  ~TSigPipeGuard() {
    if (!wasPending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        timespec zero{};
        int saved = errno;
        while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
        }
        errno = saved;
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_, old_;
  bool wasPending_ = false;
};

// WANT_READ or WANT_WRITE gives WouldBlock with the event to poll for: a read may wait for POLLOUT
// during renegotiation. A close notice from the peer gives Closed.
IoStatus TlsStatus(ssl_st* ssl, int r, short& want, std::string& error, const char* what) {
  switch (Ssl().getError(ssl, r)) {
    case SSL_ERROR_WANT_READ:
      want = POLLIN;
      return IoStatus::WouldBlock;
    case SSL_ERROR_WANT_WRITE:
      want = POLLOUT;
      return IoStatus::WouldBlock;
    case SSL_ERROR_ZERO_RETURN:
      error = "Connection closed by the peer";
      return IoStatus::Closed;
    case SSL_ERROR_SYSCALL:
      // An interrupted call is WouldBlock with want 0, meaning no event to wait for. A SYSCALL
      // error with errno 0 means the peer vanished without an error, so it reads as Closed.
      if (errno == EINTR) {
        want = 0;
        return IoStatus::WouldBlock;
      }
      error = errno ? std::strerror(errno) : "Connection closed by the peer";
      Crypto().errClearError();
      return errno ? IoStatus::Failed : IoStatus::Closed;
    default: {
      // A rejected peer certificate is reported with the verifier's own reason, which is clearer
      // than the queued error. Any other failure takes the queued library reason.
      long verify = Ssl().getVerifyResult(ssl);
      if (verify != X509_V_OK) {
        error =
            std::string("TLS ") + what + " failed: certificate " + Crypto().x509VerifyCertErrorString(verify);
        Crypto().errClearError();
      } else {
        error = LibraryError(std::string("TLS ") + what + " failed");
      }
      return IoStatus::Failed;
    }
  }
}

ssl_ctx_st* NewContext(bool server) {
  const TSslApi* api = nullptr;
  // Both libraries are loaded here, even though only Ssl is used below. A missing one then
  // surfaces as ESocketError, like every other setup failure.
  try {
    api = &Ssl();
    Crypto();
  } catch (const std::runtime_error& e) {
    throw ESocketError(std::string("Unable to set up TLS: ") + e.what());
  }
  const TSslApi& ssl = *api;
  ssl_ctx_st* ctx = ssl.ctxNew(server ? ssl.tlsServerMethod() : ssl.tlsClientMethod());
  if (!ctx) throw ESocketError(LibraryError("Unable to set up TLS"));
  // Neither side ever negotiates below TLS 1.2.
  ssl.ctxCtrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  // Writes resume from wherever a partial one stopped, with buffers that move.
  ssl.ctxCtrl(ctx, SSL_CTRL_MODE, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER,
              nullptr);
  // A peer that hangs up without a close notice ends the stream like a plain
  // socket; the frame layer notices a frame cut short.
  ssl.ctxSetOptions(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  return ctx;
}

}  // namespace

std::shared_ptr<TTlsContext> TTlsContext::Server(const std::string& certFile, const std::string& keyFile) {
  ssl_ctx_st* ctx = NewContext(true);
  // The context is owned before the files are tried, so each throw below frees it through the
  // destructor.
  std::shared_ptr<TTlsContext> owner(new TTlsContext(ctx));
  if (Ssl().ctxUseCertificateChainFile(ctx, certFile.c_str()) != 1)
    throw ESocketError(LibraryError("Unable to use the TLS certificate " + certFile));
  if (Ssl().ctxUsePrivateKeyFile(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    throw ESocketError(LibraryError("Unable to use the TLS key " + keyFile));
  if (Ssl().ctxCheckPrivateKey(ctx) != 1)
    throw ESocketError(
        LibraryError("The TLS key " + keyFile + " does not belong to the certificate " + certFile));
  return owner;
}

std::shared_ptr<TTlsContext> TTlsContext::Client(const std::string& caFile) {
  ssl_ctx_st* ctx = NewContext(false);
  std::shared_ptr<TTlsContext> owner(new TTlsContext(ctx));
  // The handshake fails unless the server's certificate verifies. An empty caFile uses the
  // system's default trust paths.
  Ssl().ctxSetVerify(ctx, SSL_VERIFY_PEER, nullptr);
  int ok = caFile.empty() ? Ssl().ctxSetDefaultVerifyPaths(ctx)
                          : Ssl().ctxLoadVerifyLocations(ctx, caFile.c_str(), nullptr);
  if (ok != 1)
    throw ESocketError(LibraryError("Unable to read the trusted certificates " +
                                    (caFile.empty() ? std::string("of the system") : caFile)));
  return owner;
}

TTlsContext::~TTlsContext() {
  Ssl().ctxFree(ctx_);
}

ssl_st* TTlsContext::NewServerSession(int fd) const {
  ssl_st* ssl = Ssl().sslNew(ctx_);
  if (!ssl || Ssl().setFd(ssl, fd) != 1) {
    if (ssl) Ssl().sslFree(ssl);
    throw ESocketError(LibraryError("Unable to start a TLS session"));
  }
  // The fd is not owned. Accept state makes the first handshake step act as the server.
  Ssl().setAcceptState(ssl);
  return ssl;
}

ssl_st* TTlsContext::NewClientSession(int fd, const std::string& host) const {
  ssl_st* ssl = Ssl().sslNew(ctx_);
  if (!ssl || Ssl().setFd(ssl, fd) != 1) {
    if (ssl) Ssl().sslFree(ssl);
    throw ESocketError(LibraryError("Unable to start a TLS session"));
  }
  Ssl().setConnectState(ssl);
  // The certificate must name the host the user asked for: its address, or
  // its name (which also travels as the server name indication).
  unsigned char addr[16];
  // addr only receives the parsed form. An IPv4 or IPv6 literal is checked as an IP address and no
  // server name is sent. A name is both the expected host and the SNI value, and the && yields 1
  // only when both calls succeed.
  bool numeric = inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
  int ok = numeric ? Crypto().x509VerifyParamSet1IpAsc(Ssl().get0Param(ssl), host.c_str())
                   : Ssl().set1Host(ssl, host.c_str()) &&
                         Ssl().ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                                    const_cast<char*>(host.c_str()));
  if (ok != 1) {
    Ssl().sslFree(ssl);
    throw ESocketError(LibraryError("Unable to check the TLS certificate of " + host));
  }
  return ssl;
}

void FreeTls(ssl_st* ssl) {
  // Null is accepted. A close notice is sent only after a finished handshake, and its result is
  // ignored. Its queued errors are cleared so they cannot surface in the next LibraryError on this
  // thread.
  if (!ssl) return;
  {
    TSigPipeGuard guard;
    if (Ssl().isInitFinished(ssl)) Ssl().shutdown(ssl);
  }
  Crypto().errClearError();
  Ssl().sslFree(ssl);
}

// The TLS read is capped at INT_MAX because the library takes an int: a 3 GB buffer reads at most
// INT_MAX bytes. On a plain socket, 0 bytes means Closed and EINTR retries, so n must be above
// zero.
IoStatus StreamRecv(int fd, ssl_st* ssl, char* buf, size_t n, size_t& got, short& want, std::string& error) {
  want = POLLIN;
  if (ssl) {
    TSigPipeGuard guard;
    Crypto().errClearError();
    int r = Ssl().read(ssl, buf, int(std::min<size_t>(n, INT_MAX)));
    if (r > 0) {
      got += size_t(r);
      return IoStatus::Done;
    }
    return TlsStatus(ssl, r, want, error, "read");
  }
  for (;;) {
    ssize_t r = ::recv(fd, buf, n, 0);
    if (r > 0) {
      got += size_t(r);
      return IoStatus::Done;
    }
    if (r == 0) {
      error = "Connection closed by the peer";
      return IoStatus::Closed;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IoStatus::WouldBlock;
    error = std::strerror(errno);
    return IoStatus::Failed;
  }
}

// The plain send uses MSG_NOSIGNAL, so it needs no guard. A return of 0 counts as Failed, not
// Closed.
IoStatus StreamSend(int fd, ssl_st* ssl, const char* buf, size_t n, size_t& sent, short& want,
                    std::string& error) {
  want = POLLOUT;
  if (ssl) {
    TSigPipeGuard guard;
    Crypto().errClearError();
    int r = Ssl().write(ssl, buf, int(std::min<size_t>(n, INT_MAX)));
    if (r > 0) {
      sent += size_t(r);
      return IoStatus::Done;
    }
    return TlsStatus(ssl, r, want, error, "write");
  }
  for (;;) {
    ssize_t r = ::send(fd, buf, n, MSG_NOSIGNAL);
    if (r > 0) {
      sent += size_t(r);
      return IoStatus::Done;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return IoStatus::WouldBlock;
    error = r < 0 ? std::strerror(errno) : "Connection closed";
    return IoStatus::Failed;
  }
}

IoStatus StreamHandshake(ssl_st* ssl, short& want, std::string& error) {
  TSigPipeGuard guard;
  Crypto().errClearError();
  int r = Ssl().doHandshake(ssl);
  if (r == 1) return IoStatus::Done;
  IoStatus st = TlsStatus(ssl, r, want, error, "handshake");
  // A close before the handshake finishes is Failed, since no session was ever established.
  if (st == IoStatus::Closed) {
    error = "TLS handshake failed: the peer closed the connection";
    return IoStatus::Failed;
  }
  return st;
}

}  // namespace qz
