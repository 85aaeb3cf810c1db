// The readers of settings files read from a path: each input is written to
// one private file of the process, removed at exit. The file stays open and
// is rewritten in place: truncating and closing it every run makes some
// file systems flush it to disk each time.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace qz::fuzz {

class InputFile {
 public:
  explicit InputFile(const char* suffix) {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/qzfuzz_" + std::to_string(getpid()) + suffix;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
  }
  ~InputFile() {
    ::close(fd);
    ::unlink(path.c_str());
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::string path;
  int fd = -1;
};

inline const std::string& WriteInput(const uint8_t* data, size_t size, const char* suffix) {
  static const InputFile file(suffix);
  if (size && ::pwrite(file.fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  if (::ftruncate(file.fd, static_cast<off_t>(size)) != 0) std::abort();
  return file.path;
}

}  // namespace qz::fuzz
