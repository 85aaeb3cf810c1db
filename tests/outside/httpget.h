// A collector's side of the daemons' health and metrics pages: a plain
// HTTP GET on loopback and the value of one series of a scrape.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qz::test {

struct THttpAnswer {
  int status = 0;  // 0: no answer
  std::string body;
};

// GET path from 127.0.0.1:port, as a collector asks (HTTP/1.0, one request).
inline THttpAnswer Get(int port, const std::string& path) {
  THttpAnswer answer;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return answer;
  }
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (write(fd, request.data(), request.size()) != ssize_t(request.size())) {
    close(fd);
    return answer;
  }
  std::string text;
  char buf[8192];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(fd);
  const size_t head = text.find("\r\n\r\n");
  if (text.rfind("HTTP/1.", 0) != 0 || head == std::string::npos) return answer;
  answer.status = std::atoi(text.c_str() + 9);
  answer.body = text.substr(head + 4);
  return answer;
}

// The value of the series written exactly so (name and labels); -1 when absent.
inline double Figure(const std::string& text, const std::string& series) {
  const std::string start = series + " ";
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, start.size(), start) == 0) return std::atof(text.c_str() + at + start.size());
    at = end + 1;
  }
  return -1;
}

}  // namespace qz::test
