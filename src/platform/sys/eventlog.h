// A daemon's log: one line per event, its level, program and event name
// first, then the event's fields, each "key=value":
//   level=info program=jobserverd event=job-ended job=20260315000001 user=ZHANGWEI status=FINISHED
//   duration=2s
// A value with a space, a quote, '=' or a control character is quoted, with
// '"', '\' and line breaks escaped, so an event is always one line. Lines
// go to standard error (the service manager's journal keeps them) and, when
// asked, appended to a file as well. Callers never hand it a secret.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qz {

class TEventLog {
 public:
  using Fields = std::vector<std::pair<std::string, std::string>>;

  // The process's log.
  static TEventLog& Process() {
    static TEventLog log;
    return log;
  }

  void SetProgram(const std::string& program) {
    std::lock_guard<std::mutex> lock(mutex_);
    program_ = program;
  }
  // Also appends to path (made owner and group only). Answers an error
  // text, empty when the file is open.
  std::string SetFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd < 0) return "cannot write the log file " + path + ": " + std::strerror(errno);
    std::lock_guard<std::mutex> lock(mutex_);
    if (fileFd_ >= 0) close(fileFd_);
    fileFd_ = fd;
    return {};
  }

  static std::string Line(const std::string& level, const std::string& program, const std::string& event,
                          const Fields& fields) {
    std::string line = "level=" + Value(level) + " program=" + Value(program) + " event=" + Value(event);
    for (const auto& [key, value] : fields) line += " " + key + "=" + Value(value);
    return line + "\n";
  }

  void Write(const std::string& level, const std::string& event, const Fields& fields = {}) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string line = Line(level, program_, event, fields);
    WriteAll(STDERR_FILENO, line);
    if (fileFd_ >= 0) WriteAll(fileFd_, line);
  }
  void Info(const std::string& event, const Fields& fields = {}) { Write("info", event, fields); }
  void Warning(const std::string& event, const Fields& fields = {}) { Write("warning", event, fields); }
  void Error(const std::string& event, const Fields& fields = {}) { Write("error", event, fields); }

 private:
  static std::string Value(const std::string& v) {
    bool plain = !v.empty();
    for (unsigned char c : v)
      if (c <= ' ' || c == '"' || c == '=' || c == '\\' || c == 0x7f) plain = false;
    if (plain) return v;
    std::string out = "\"";
    for (unsigned char c : v) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += char(c);
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c < ' ' || c == 0x7f) {
        static const char hex[] = "0123456789abcdef";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
      } else {
        out += char(c);
      }
    }
    return out + "\"";
  }
  static void WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += size_t(n);
    }
  }

  std::mutex mutex_;
  std::string program_ = "qz";
  int fileFd_ = -1;
};

}  // namespace qz
