// Hand-made protocol frames and a raw loopback socket, for tests that speak
// to the job server's socket end below the socket connection.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/wire.h"

namespace qz::test {

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutText(Bytes& b, const std::u16string& s) {
  PutU32(b, uint32_t(s.size()));
  for (char16_t c : s) PutU16(b, uint16_t(c));
}
inline Bytes Frame(uint8_t kind, const Bytes& payload, uint32_t length, uint32_t magic = kFrameMagic,
                   uint8_t version = 1, uint16_t reserved = 0) {
  Bytes b;
  PutU32(b, magic);
  b.push_back(version);
  b.push_back(kind);
  PutU16(b, reserved);
  PutU32(b, length);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
inline Bytes Frame(FrameKind kind, const Bytes& payload) {
  return Frame(uint8_t(kind), payload, uint32_t(payload.size()));
}
inline Bytes ConnectPayload() {
  Bytes p;
  PutText(p, u"PrintTallyS.dmPrintTally");
  return p;
}

// from: a loopback address of the client's own (127.0.0.2 comes from
// another address than 127.0.0.1, as another machine's client would).
inline int RawConnect(int port, const char* from = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (from) {
    sockaddr_in self{};
    self.sin_family = AF_INET;
    if (inet_pton(AF_INET, from, &self.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
      close(fd);
      return -1;
    }
  }
  // A guard, not a wait: a server that never answers fails the test.
  timeval tv{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends what it can (the server may hang up early), then ends the sending
// side.
inline void SendAll(int fd, const Bytes& b) {
  for (size_t sent = 0; sent < b.size();) {
    ssize_t n = send(fd, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  shutdown(fd, SHUT_WR);
}

// True when the server closes the connection (it answers an error first, or
// sees the end of what was sent).
inline bool ReadsToTheEnd(int fd) {
  char buf[4096];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;  // a timeout is a hang
  }
}

// One whole frame from the server (kind and payload), or nothing at the end
// of the stream.
inline std::optional<std::pair<FrameKind, std::string>> ReadFrame(int fd) {
  auto exact = [fd](char* p, size_t n) {
    for (size_t got = 0; got < n;) {
      ssize_t r = recv(fd, p + got, n - got, 0);
      if (r <= 0) return false;
      got += size_t(r);
    }
    return true;
  };
  uint8_t header[kFrameHeaderSize];
  if (!exact(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  const FrameHeader h = DecodeFrameHeader(header, WireLimits{});
  std::string payload(h.length, '\0');
  if (!exact(payload.data(), payload.size())) return std::nullopt;
  return std::make_pair(h.kind, std::move(payload));
}

}  // namespace qz::test
