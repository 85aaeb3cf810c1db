// Tells the service manager how a daemon stands (readiness, stopping, a
// status line), by the datagram protocol of NOTIFY_SOCKET: a daemon started
// under a unit of Type=notify says "READY=1" once it serves. Without
// NOTIFY_SOCKET (started by hand, in tests) nothing is sent.
#pragma once
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace qz {

// Sends state ("READY=1", "STOPPING=1", "STATUS=...", lines joined by
// '\n'); true when it was sent. The socket is a path or, starting with '@',
// an abstract name.
inline bool NotifyServiceManager(std::string_view state) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (!path || (path[0] != '/' && path[0] != '@')) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t length = std::strlen(path);
  if (length >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path, length);
  if (path[0] == '@') address.sun_path[0] = '\0';
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + length);
  const bool sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                           reinterpret_cast<sockaddr*>(&address), size) == ssize_t(state.size());
  close(fd);
  return sent;
}

}  // namespace qz
