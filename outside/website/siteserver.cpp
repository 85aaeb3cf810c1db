/*
 * Serves HTTP/1.1 on one listening socket: a single poll loop reads request heads and bodies, and
 * a pool of worker threads builds and sends the answers. The loop alone touches connection state
 * (conns_, perPeer_, active_), so that state needs no lock. Once a request is complete, its
 * connection leaves the loop and passes to a worker as a Job through a mutex-guarded queue. After
 * sending, the worker closes the socket, adds the peer to done_ and writes the eventfd, which
 * wakes poll so the loop can release that peer's slot. Bind must succeed before Run, and Stop ends
 * Run from another thread through the same eventfd.
 */
#include "website/siteserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace qz {

namespace {

// Workers record requests and durations once per answer. Refusals and timeouts are kept as plain
// counts and copied into the metrics only when MetricsText runs.
constexpr const char* kRequests = "qz_reportsite_requests_total";
constexpr const char* kRequestSeconds = "qz_reportsite_request_duration_seconds";
constexpr const char* kRefused = "qz_reportsite_connections_refused_total";
constexpr const char* kTimedOut = "qz_reportsite_requests_timed_out_total";

// Monotonic milliseconds, so deadlines do not move when the wall clock is set.
long long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// The reason phrase for the status line; a status not listed here gets "Error".
const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 303:
      return "See Other";
    case 401:
      return "Unauthorized";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

// The text goes into the HTML as given, without escaping.
std::string Page(int status, const std::string& text) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::to_string(status) +
         "</title></head><body><h1>" + text + "</h1></body></html>\n";
}

// A header value never breaks its line.
bool FitsHeader(const std::string& v) {
  return v.find_first_of("\r\n") == std::string::npos && v.find('\0') == std::string::npos;
}

// Content-Disposition for a file name: a plain ASCII name as it is; any
// other (Chinese names of outputs) percent-encoded in UTF-8, with a plain
// stand-in for old clients.
std::string Disposition(const std::string& name, bool inlineFile) {
  std::string out = inlineFile ? "inline" : "attachment";
  bool plain = true;
  for (unsigned char c : name)
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\' || c == '%' || c == ';') plain = false;
  if (plain) return out + "; filename=\"" + name + "\"";
  // Example: "x;y.csv" is not plain because of the ';', so it gives: attachment;
  // filename="download.csv"; filename*=UTF-8''x%3By.csv.
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  // The extension is kept only when every character is a letter, digit or dot; otherwise the plain
  // name is just "download".
  for (unsigned char c : ext)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'))
      ext.clear();
  out += "; filename=\"download" + ext + "\"; filename*=UTF-8''";
  static const char hex[] = "0123456789ABCDEF";
  // Each byte other than letters, digits, '.', '-' and '_' becomes %XX in upper-case hex, so a
  // multibyte UTF-8 character is encoded byte by byte.
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '_') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// For HEAD the body is left off, while Content-Length still gives its size. An extra header is
// dropped silently when its name or value holds CR, LF or NUL, or its name holds a colon, so that
// no given header can start a further header line.
std::string Response(const TSiteAnswer& a, bool head) {
  std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + Reason(a.status) + "\r\n";
  out += "Content-Type: " + a.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
  if (!a.fileName.empty()) out += "Content-Disposition: " + Disposition(a.fileName, a.inline_) + "\r\n";
  for (const auto& [name, value] : a.headers)
    if (FitsHeader(name) && FitsHeader(value) && name.find(':') == std::string::npos)
      out += name + ": " + value + "\r\n";
  // Every answer closes the connection (the worker closes the socket after one response), so each
  // connection carries exactly one request.
  out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  if (!head) out += a.body;
  return out;
}

TSiteAnswer Plain(int status, const std::string& text) {
  TSiteAnswer a;
  a.status = status;
  a.body = Page(status, text);
  return a;
}

// Writes all within the deadline; false when the peer did not take it.
bool WriteAll(int fd, const std::string& bytes, long long deadline) {
  // The socket is non-blocking. On EAGAIN it polls for writability for whatever is left of the
  // deadline. A send that returns 0, or any other error, gives false.
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const long long left = deadline - NowMs();
      pollfd p{fd, POLLOUT, 0};
      if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

int Hex(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

// Decodes form encoding: '+' becomes a space and %XX becomes one byte. A '%' without two hex
// digits after it fails the whole decode.
bool Decode(const std::string& in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '+') {
      out += ' ';
    } else if (in[i] == '%') {
      // Example: for "%4", i=0 and size 2, so 2 >= 2 fails the decode. For "%41", 2 >= 3 is false
      // and the escape is read.
      if (i + 2 >= in.size()) return false;
      const int hi = Hex(in[i + 1]), lo = Hex(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += char(hi * 16 + lo);
      i += 2;
    } else {
      out += in[i];
    }
  }
  return true;
}

// The numeric address text returned here is the key for the per-peer connection limit.
std::string PeerOf(const sockaddr_storage& ss) {
  char host[NI_MAXHOST] = "?";
  getnameinfo(reinterpret_cast<const sockaddr*>(&ss), sizeof ss, host, sizeof host, nullptr, 0,
              NI_NUMERICHOST);
  return host;
}

}  // namespace

// Splits on ';', skips leading spaces and matches the name exactly. The first match wins, and
// trailing spaces are trimmed from its value. Example: with "a=1; sid=xy ", Cookie("sid") gives
// "xy" and Cookie("si") gives "".
std::string TSiteRequest::Cookie(const std::string& name) const {
  for (size_t at = 0; at < cookies.size();) {
    size_t end = cookies.find(';', at);
    if (end == std::string::npos) end = cookies.size();
    size_t b = at;
    while (b < end && cookies[b] == ' ') ++b;
    const size_t eq = cookies.find('=', b);
    if (eq != std::string::npos && eq < end && cookies.compare(b, eq - b, name) == 0 &&
        eq - b == name.size()) {
      std::string v = cookies.substr(eq + 1, end - eq - 1);
      while (!v.empty() && v.back() == ' ') v.pop_back();
      return v;
    }
    at = end + 1;
  }
  return {};
}

// The form is searched before the query, and the first match in each is used. An absent field and
// an empty one both give "".
std::string TSiteRequest::Field(const std::string& name) const {
  for (const TSiteQuery* q : {&form, &query})
    for (const auto& [k, v] : *q)
      if (k == name) return v;
  return {};
}

// Example: "a=1&&b" gives (a,"1") and (b,""). The empty piece between the two '&' is skipped, and
// a key without '=' gets an empty value. A single bad escape fails the whole parse.
bool ParseSiteQuery(const std::string& text, TSiteQuery& out) {
  out.clear();
  size_t at = 0;
  // Empty text yields no pairs. After the last piece, at becomes size+1 and the loop ends.
  while (at <= text.size() && !text.empty()) {
    size_t amp = text.find('&', at);
    if (amp == std::string::npos) amp = text.size();
    const std::string pair = text.substr(at, amp - at);
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      std::string key, value;
      if (!Decode(pair.substr(0, eq), key)) return false;
      if (eq != std::string::npos && !Decode(pair.substr(eq + 1), value)) return false;
      out.emplace_back(std::move(key), std::move(value));
    }
    at = amp + 1;
  }
  return true;
}

// Lives for one Run call; the constructor starts the workers, at least one even when
// options_.threads is below 1.
class TSiteServer::Loop {
 public:
  Loop(TSiteServer& s) : s_(s) {
    for (int i = 0; i < std::max(1, s_.options_.threads); ++i) workers_.emplace_back([this] { Work(); });
  }
  // Setting stopping_ makes waiting workers return without taking any queued job. The joins wait
  // for workers still answering. Sockets left in conns_ or queue_ are then closed with no answer.
  ~Loop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
    for (auto& [fd, c] : conns_) ::close(fd);
    for (auto& job : queue_) ::close(job.fd);
  }

  void Run() {
    std::vector<pollfd> fds;
    while (!s_.stop_) {
      // Slot 0 is the listening socket and slot 1 the eventfd; connections start at slot 2, which
      // the Read loop below relies on.
      fds.assign({{s_.listenFd_, POLLIN, 0}, {s_.wakeFd_, POLLIN, 0}});
      long long next = -1;
      for (auto& [fd, c] : conns_) {
        fds.push_back({fd, POLLIN, 0});
        if (next < 0 || c.deadline < next) next = c.deadline;
      }
      const long long now = NowMs();
      // Sleeps until the earliest connection deadline, or indefinitely when none is pending; the
      // clamp keeps the timeout non-negative and within int.
      const int wait = next < 0 ? -1 : int(std::clamp<long long>(next - now, 0, 1 << 30));
      if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) break;
      if (fds[1].revents) {
        uint64_t n;
        // The eventfd is non-blocking, so this drains it until EAGAIN.
        while (::read(s_.wakeFd_, &n, sizeof n) > 0) {
        }
        Finished();
      }
      if (fds[0].revents) Accept();
      for (size_t i = 2; i < fds.size(); ++i)
        if (fds[i].revents) Read(fds[i].fd);
      Expire(NowMs());
    }
  }

 private:
  enum class Stage { Head, Body };
  // in collects head bytes until the blank line. deadline is absolute in NowMs terms. bodyLeft
  // counts body bytes still expected.
  struct Conn {
    std::string peer, in;
    Stage stage = Stage::Head;
    long long deadline = 0;
    size_t bodyLeft = 0;
    std::string method, target, cookies, contentType, body;
  };
  struct Job {
    int fd;
    std::string peer, method, target, cookies, contentType, body;
  };

  // Accepts until accept4 fails, normally with EAGAIN on the non-blocking listening socket.
  void Accept() {
    for (;;) {
      sockaddr_storage ss{};
      socklen_t len = sizeof ss;
      const int fd =
          ::accept4(s_.listenFd_, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      const std::string peer = PeerOf(ss);
      if (active_ >= s_.options_.maxConnections || perPeer_[peer] >= s_.options_.maxPerPeer) {
        if (perPeer_[peer] == 0) perPeer_.erase(peer);
        ++s_.refused_;
        Reject(fd, 503, "Too many connections from " + peer);
        continue;
      }
      ++active_;
      ++perPeer_[peer];
      Conn& c = conns_[fd];
      c.peer = peer;
      // The head deadline runs from accept.
      c.deadline = NowMs() + s_.options_.headMs;
    }
  }

  // A short answer written at once (best effort) before the socket closes.
  static void Reject(int fd, int status, const std::string& text) {
    const std::string bytes = Response(Plain(status, text), false);
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }

  // Requires fd to be in conns_.
  void Drop(int fd, int status, const std::string& text) {
    auto it = conns_.find(fd);
    Release(it->second.peer);
    conns_.erase(it);
    Reject(fd, status, text);
  }

  // Runs only on the loop thread. Each counted connection is released once: through Drop, through
  // end of stream in Read, or through Finished after a worker answered it.
  void Release(const std::string& peer) {
    --active_;
    if (--perPeer_[peer] <= 0) perPeer_.erase(peer);
  }

  // Reads until EAGAIN. End of stream or an error closes the connection with no answer.
  void Read(int fd) {
    Conn& c = conns_[fd];
    char buf[16384];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        Release(c.peer);
        conns_.erase(fd);
        ::close(fd);
        return;
      }
      if (c.stage == Stage::Body) {
        // Bytes beyond the expected body length are dropped, and non-POST bodies are counted but
        // not kept.
        const size_t used = std::min(c.bodyLeft, size_t(n));
        if (c.method == "POST") c.body.append(buf, used);
        c.bodyLeft -= used;
      } else {
        c.in.append(buf, size_t(n));
      }
      // When Head returns false, the connection is gone and c must not be touched again.
      if (c.stage == Stage::Head && !Head(fd, c)) return;
      if (c.stage == Stage::Body && c.bodyLeft == 0) return Dispatch(fd);
    }
  }

  // Reads the head once it is complete. False when the connection was
  // answered and closed (or handed on).
  bool Head(int fd, Conn& c) {
    // The size limit is checked both while the head is incomplete and once its end is found.
    const size_t end = c.in.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (c.in.size() > s_.options_.maxHead) return Drop(fd, 431, "The request head is too large"), false;
      return true;
    }
    if (end > s_.options_.maxHead) return Drop(fd, 431, "The request head is too large"), false;
    const std::string head = c.in.substr(0, end);
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const size_t sp1 = line.find(' '), sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
    // The request line needs the form "method SP target SP HTTP/...".
    if (sp2 == std::string::npos || line.compare(sp2 + 1, 5, "HTTP/") != 0)
      return Drop(fd, 400, "Bad request line"), false;
    const std::string method = line.substr(0, sp1);
    c.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    if (method != "GET" && method != "HEAD" && method != "POST")
      return Drop(fd, 405, "Only GET and POST are served"), false;
    c.method = method;
    size_t body = 0;
    // Each header field runs from two bytes past the previous CRLF to the next one; a head with no
    // CRLF has no fields.
    for (size_t at = lineEnd; at != std::string::npos && at < head.size();) {
      const size_t next = head.find("\r\n", at + 2);
      const std::string field =
          head.substr(at + 2, (next == std::string::npos ? head.size() : next) - at - 2);
      const size_t colon = field.find(':');
      if (colon != std::string::npos) {
        const std::string name = field.substr(0, colon);
        const std::string value =
            field.substr(colon + 1 + (field.size() > colon + 1 && field[colon + 1] == ' '));
        // Any Transfer-Encoding header is refused, whatever its value.
        if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0)
          return Drop(fd, 501, "Chunked bodies are not taken"), false;
        if (strcasecmp(name.c_str(), "Content-Length") == 0) {
          // At most 12 digits keeps stoull in range. A repeated Content-Length overrides the
          // earlier one.
          if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
              value.size() > 12)
            return Drop(fd, 400, "Bad Content-Length"), false;
          body = size_t(std::stoull(value));
        }
        // Several Cookie headers are joined with "; ", so Cookie() sees them all.
        if (strcasecmp(name.c_str(), "Cookie") == 0) c.cookies += (c.cookies.empty() ? "" : "; ") + value;
        if (strcasecmp(name.c_str(), "Content-Type") == 0) c.contentType = value;
      }
      at = next;
    }
    if (body > s_.options_.maxBody) return Drop(fd, 413, "The request body is too large"), false;
    // Example: if in holds 120 bytes and end is 100, already is 16. With Content-Length 40, the
    // body takes those 16 bytes and bodyLeft is 24. Bytes past Content-Length are discarded by the
    // clear.
    const size_t already = c.in.size() - end - 4;
    if (c.method == "POST") c.body = c.in.substr(end + 4, std::min(body, already));
    c.in.clear();
    c.bodyLeft = body > already ? body - already : 0;
    c.stage = Stage::Body;
    // The body gets a fresh deadline of its own.
    c.deadline = NowMs() + s_.options_.bodyMs;
    return true;
  }

  // Removing the connection from conns_ stops the loop from polling or expiring it. Its slot in
  // active_ and perPeer_ stays counted until Finished.
  void Dispatch(int fd) {
    auto it = conns_.find(fd);
    Conn& c = it->second;
    Job job{
        fd, c.peer, c.method, c.target, std::move(c.cookies), std::move(c.contentType), std::move(c.body)};
    conns_.erase(it);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

  // Late connections are collected first because Drop erases from conns_.
  void Expire(long long now) {
    std::vector<int> late;
    for (auto& [fd, c] : conns_)
      if (now >= c.deadline) late.push_back(fd);
    for (int fd : late) {
      ++s_.timedOut_;
      Drop(fd, 408, "The request did not arrive in time");
    }
  }

  // The names are swapped out under the lock and released outside it, since Release touches
  // loop-only state.
  void Finished() {
    std::vector<std::string> peers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      peers.swap(done_);
    }
    for (const std::string& p : peers) Release(p);
  }

  void Work() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // stopping_ is checked before the queue, so jobs still queued are left for the destructor
        // to close.
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      const long long began = NowMs();
      TSiteAnswer answer = Answer(job);
      (void)WriteAll(job.fd, Response(answer, job.method == "HEAD"), NowMs() + s_.options_.writeMs);
      s_.metrics_.Add(kRequests, TMetrics::Label("code", std::to_string(answer.status)));
      s_.metrics_.Observe(kRequestSeconds, "", double(NowMs() - began) / 1000);
      ::shutdown(job.fd, SHUT_WR);
      ::close(job.fd);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The peer goes onto done_ before the eventfd write, so the woken loop finds it there.
        done_.push_back(job.peer);
      }
      const uint64_t one = 1;
      (void)!::write(s_.wakeFd_, &one, sizeof one);
    }
  }

  TSiteAnswer Answer(Job& job) {
    TSiteRequest r;
    r.method = job.method;
    r.peer = job.peer;
    r.cookies = std::move(job.cookies);
    const size_t q = job.target.find('?');
    r.path = job.target.substr(0, q);
    if (!ParseSiteQuery(q == std::string::npos ? "" : job.target.substr(q + 1), r.query))
      return Plain(400, "Bad request: a malformed escape in the query");
    // Parameters after ';' in Content-Type are ignored. Only a urlencoded POST body is parsed into
    // form.
    const std::string type = job.contentType.substr(0, job.contentType.find(';'));
    if (r.method == "POST" && strcasecmp(type.c_str(), "application/x-www-form-urlencoded") == 0 &&
        !ParseSiteQuery(job.body, r.form))
      return Plain(400, "Bad request: a malformed escape in the form");
    // /health and /metrics are answered here for GET and HEAD. A POST to them goes to the handler.
    if (r.path == "/health" && r.method != "POST") {
      const auto [status, text] =
          s_.options_.health ? s_.options_.health() : std::pair<int, std::string>{200, "ready\n"};
      TSiteAnswer a;
      a.status = status;
      a.contentType = "text/plain; charset=utf-8";
      a.body = text;
      return a;
    }
    if (r.path == "/metrics" && r.method != "POST") {
      TSiteAnswer a;
      a.contentType = "text/plain; version=0.0.4; charset=utf-8";
      a.body = s_.MetricsText();
      return a;
    }
    // Any std::exception from the handler becomes a 500 page.
    try {
      return s_.handler_(r);
    } catch (const std::exception&) {
      return Plain(500, "Internal error");
    }
  }

  TSiteServer& s_;
  std::map<int, Conn> conns_;
  std::map<std::string, int> perPeer_;
  int active_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::vector<std::string> done_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

TSiteServer::TSiteServer(TSiteServerOptions options, TSiteHandler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
  // Non-blocking, so the loop's drain of it ends.
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  using K = TMetrics::TKind;
  metrics_.Describe(kRequests, K::Counter, "Requests answered, by status code");
  metrics_.Describe(kRequestSeconds, K::Histogram, "How long requests took to answer and send");
  metrics_.Describe(kRefused, K::Counter, "Connections refused beyond the limits");
  metrics_.Describe(kTimedOut, K::Counter, "Requests that did not arrive in time");
}

// The atomic counts are copied into the metrics only here, at scrape time.
std::string TSiteServer::MetricsText() {
  metrics_.Set(kRefused, "", double(refused_.load()));
  metrics_.Set(kTimedOut, "", double(timedOut_.load()));
  return metrics_.Text();
}

TSiteServer::~TSiteServer() {
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Returns "" on success, else why not. AI_NUMERICHOST accepts only a literal address. With port 0,
// getsockname then reports the port the kernel chose into port_.
std::string TSiteServer::Bind() {
  addrinfo hints{}, *res = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  const std::string port = std::to_string(options_.port);
  if (getaddrinfo(options_.bind.c_str(), port.c_str(), &hints, &res) != 0 || !res)
    return "not a numeric address: " + options_.bind;
  const int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const bool ok = fd >= 0 && ::bind(fd, res->ai_addr, res->ai_addrlen) == 0 && ::listen(fd, 256) == 0;
  // errno is saved before freeaddrinfo can change it.
  const int err = errno;
  freeaddrinfo(res);
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return std::strerror(err);
  }
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  port_ = ntohs(ss.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(ss).sin_port
                                        : reinterpret_cast<sockaddr_in6&>(ss).sin6_port);
  listenFd_ = fd;
  return {};
}

void TSiteServer::Run() {
  // When Run returns, the Loop destructor stops and joins the workers.
  Loop loop(*this);
  loop.Run();
}

// May be called from another thread; the eventfd write wakes poll so the loop sees stop_.
void TSiteServer::Stop() {
  stop_ = true;
  const uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

}  // namespace qz
