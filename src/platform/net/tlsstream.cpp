#include "platform/net/tlsstream.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/net/channel.h"

namespace qz {

namespace {

std::string LibraryError(const std::string& what) {
  std::string text = what;
  unsigned long e = ERR_get_error();
  if (e != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  return text;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the
// peer has gone; a library must not end its host process for that. The
// signal is blocked for this thread around the call, and one that the call
// itself raised is taken back.
class TSigPipeGuard {
 public:
  TSigPipeGuard() {
    sigset_t pending;
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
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

IoStatus TlsStatus(ssl_st* ssl, int r, short& want, std::string& error, const char* what) {
  switch (SSL_get_error(ssl, r)) {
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
      if (errno == EINTR) {
        want = 0;
        return IoStatus::WouldBlock;
      }
      error = errno ? std::strerror(errno) : "Connection closed by the peer";
      ERR_clear_error();
      return errno ? IoStatus::Failed : IoStatus::Closed;
    default: {
      long verify = SSL_get_verify_result(ssl);
      if (verify != X509_V_OK) {
        error = std::string("TLS ") + what + " failed: certificate " + X509_verify_cert_error_string(verify);
        ERR_clear_error();
      } else {
        error = LibraryError(std::string("TLS ") + what + " failed");
      }
      return IoStatus::Failed;
    }
  }
}

ssl_ctx_st* NewContext(bool server) {
  ssl_ctx_st* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  if (!ctx) throw ESocketError(LibraryError("Unable to set up TLS"));
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // Writes resume from wherever a partial one stopped, with buffers that move.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // A peer that hangs up without a close notice ends the stream like a plain
  // socket; the frame layer notices a frame cut short.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  return ctx;
}

}  // namespace

std::shared_ptr<TTlsContext> TTlsContext::Server(const std::string& certFile, const std::string& keyFile) {
  ssl_ctx_st* ctx = NewContext(true);
  std::shared_ptr<TTlsContext> owner(new TTlsContext(ctx));
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1)
    throw ESocketError(LibraryError("Unable to use the TLS certificate " + certFile));
  if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    throw ESocketError(LibraryError("Unable to use the TLS key " + keyFile));
  if (SSL_CTX_check_private_key(ctx) != 1)
    throw ESocketError(
        LibraryError("The TLS key " + keyFile + " does not belong to the certificate " + certFile));
  return owner;
}

std::shared_ptr<TTlsContext> TTlsContext::Client(const std::string& caFile) {
  ssl_ctx_st* ctx = NewContext(false);
  std::shared_ptr<TTlsContext> owner(new TTlsContext(ctx));
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  int ok = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx)
                          : SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
  if (ok != 1)
    throw ESocketError(LibraryError("Unable to read the trusted certificates " +
                                    (caFile.empty() ? std::string("of the system") : caFile)));
  return owner;
}

TTlsContext::~TTlsContext() {
  SSL_CTX_free(ctx_);
}

ssl_st* TTlsContext::NewServerSession(int fd) const {
  ssl_st* ssl = SSL_new(ctx_);
  if (!ssl || SSL_set_fd(ssl, fd) != 1) {
    if (ssl) SSL_free(ssl);
    throw ESocketError(LibraryError("Unable to start a TLS session"));
  }
  SSL_set_accept_state(ssl);
  return ssl;
}

ssl_st* TTlsContext::NewClientSession(int fd, const std::string& host) const {
  ssl_st* ssl = SSL_new(ctx_);
  if (!ssl || SSL_set_fd(ssl, fd) != 1) {
    if (ssl) SSL_free(ssl);
    throw ESocketError(LibraryError("Unable to start a TLS session"));
  }
  SSL_set_connect_state(ssl);
  // The certificate must name the host the user asked for: its address, or
  // its name (which also travels as the server name indication).
  unsigned char addr[16];
  bool numeric = inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
  int ok = numeric ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str())
                   : SSL_set1_host(ssl, host.c_str()) && SSL_set_tlsext_host_name(ssl, host.c_str());
  if (ok != 1) {
    SSL_free(ssl);
    throw ESocketError(LibraryError("Unable to check the TLS certificate of " + host));
  }
  return ssl;
}

void FreeTls(ssl_st* ssl) {
  if (!ssl) return;
  {
    TSigPipeGuard guard;
    if (SSL_is_init_finished(ssl)) SSL_shutdown(ssl);
  }
  ERR_clear_error();
  SSL_free(ssl);
}

IoStatus StreamRecv(int fd, ssl_st* ssl, char* buf, size_t n, size_t& got, short& want, std::string& error) {
  want = POLLIN;
  if (ssl) {
    TSigPipeGuard guard;
    ERR_clear_error();
    int r = SSL_read(ssl, buf, int(std::min<size_t>(n, INT_MAX)));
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

IoStatus StreamSend(int fd, ssl_st* ssl, const char* buf, size_t n, size_t& sent, short& want,
                    std::string& error) {
  want = POLLOUT;
  if (ssl) {
    TSigPipeGuard guard;
    ERR_clear_error();
    int r = SSL_write(ssl, buf, int(std::min<size_t>(n, INT_MAX)));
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
  ERR_clear_error();
  int r = SSL_do_handshake(ssl);
  if (r == 1) return IoStatus::Done;
  IoStatus st = TlsStatus(ssl, r, want, error, "handshake");
  if (st == IoStatus::Closed) {
    error = "TLS handshake failed: the peer closed the connection";
    return IoStatus::Failed;
  }
  return st;
}

}  // namespace qz
