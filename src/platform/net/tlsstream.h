// TLS for the socket protocol (OpenSSL): a context holding a server's
// certificate and key or a client's trusted certificates, and the reads and
// writes of a non-blocking stream that may or may not be encrypted, so the
// blocking client channel and the server's event loop share one code path.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace qz {

class TTlsContext {
 public:
  // A server context from PEM files; raises ESocketError naming the file
  // and the library's reason when either cannot be used or they do not match.
  static std::shared_ptr<TTlsContext> Server(const std::string& certFile, const std::string& keyFile);
  // A client context that verifies the server's certificate against caFile
  // (PEM), or against the system's trusted certificates when caFile is empty.
  static std::shared_ptr<TTlsContext> Client(const std::string& caFile);

  ~TTlsContext();
  TTlsContext(const TTlsContext&) = delete;
  TTlsContext& operator=(const TTlsContext&) = delete;

  // A new session on a connected socket (not owned); the caller frees it
  // with FreeTls. A client session checks the certificate against host.
  ssl_st* NewServerSession(int fd) const;
  ssl_st* NewClientSession(int fd, const std::string& host) const;

 private:
  explicit TTlsContext(ssl_ctx_st* ctx) : ctx_(ctx) {}
  ssl_ctx_st* ctx_;
};

// Sends a TLS close notice (without waiting for the peer's) and frees.
void FreeTls(ssl_st* ssl);

// One step of a stream's input or output. WouldBlock sets `want` to the
// poll events to wait for (a TLS read may need to write and the other way
// round); Failed sets `error`.
enum class IoStatus { Done, WouldBlock, Closed, Failed };

// Reads what is there, at most n bytes, adding the count to `got`.
IoStatus StreamRecv(int fd, ssl_st* ssl, char* buf, size_t n, size_t& got, short& want, std::string& error);
// Writes as much of buf as the socket takes, adding the count to `sent`.
IoStatus StreamSend(int fd, ssl_st* ssl, const char* buf, size_t n, size_t& sent, short& want,
                    std::string& error);
// Drives a client handshake one step: Done when finished.
IoStatus StreamHandshake(ssl_st* ssl, short& want, std::string& error);

}  // namespace qz
