/*
 * Finds and prepares per-user places to write. UserStatePath picks the folder name from the
 * environment. PrepareOwnFolder walks that path from the root, creating each missing step and
 * running CheckStep on it before going deeper. OpenOwnFile opens one file there and checks the
 * opened descriptor itself. Each check answers an empty string on success and otherwise a sentence
 * naming the path and the reason.
 */
#include "platform/sys/ownplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qz {

namespace {

std::string Uid(uid_t uid) {
  return "uid " + std::to_string(uid);
}

// The checks of one folder on the way; `last` is the folder itself.
std::string CheckStep(const std::string& path, bool last) {
  const uid_t me = ::geteuid();
  struct stat st;
  // lstat comes first, so a link is judged by its own owner before stat follows it.
  if (::lstat(path.c_str(), &st) != 0) return "cannot reach " + path + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) {
    if (st.st_uid != me && st.st_uid != 0)
      return path + " is a link made by another user (" + Uid(st.st_uid) + ")";
    if (::stat(path.c_str(), &st) != 0) return "cannot reach " + path + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
  if (last) {
    if (st.st_uid != me) return path + " belongs to another user (" + Uid(st.st_uid) + ")";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return path + " is writable by others (chmod go-w)";
    return {};
  }
  if (st.st_uid != me && st.st_uid != 0) return path + " belongs to another user (" + Uid(st.st_uid) + ")";
  // A folder on the way may be writable by others only with the sticky bit, under which others
  // cannot remove or rename entries they do not own.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) return path + " is writable by others";
  return {};
}

}  // namespace

std::string UserStatePath(const std::string& name) {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (state && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/") + "/.local/state";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + name;
}

std::string PrepareOwnFolder(const std::string& folder) {
  if (folder.empty()) return "no folder named";
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // A relative name is made absolute against the current folder, so the walk below starts at the
  // root.
  if (path[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return "cannot tell the current folder";
    path = std::string(cwd) + "/" + path;
  }
  // Each step is made when missing (owner only) and judged before the next.
  for (size_t at = 1;; ++at) {
    // For "/a/b", the first pass finds the slash at 2 and judges "/a"; the next finds none, so
    // "/a/b" is the last step. In that npos case the loop returns before ++at runs.
    at = path.find('/', at);
    const std::string step = path.substr(0, at);
    const bool last = at == std::string::npos;
    // EEXIST is tolerated; whatever already stands there, folder or not, is then judged by
    // CheckStep.
    if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST)
      return "cannot make the folder " + step + ": " + std::strerror(errno);
    std::string why = CheckStep(step, last);
    if (!why.empty()) return why;
    if (last) return {};
  }
}

int OpenOwnFile(const std::string& fileName, int flags, std::string& why) {
  // O_NOFOLLOW makes a link as the final name fail with ELOOP; the 0600 mode applies only when
  // flags create the file.
  const int fd = ::open(fileName.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = errno == ELOOP ? fileName + " is a symbolic link"
                         : "cannot open " + fileName + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st;
  // The checks run on the opened descriptor, so they describe the very file that was opened, not
  // whatever the name points to later.
  if (::fstat(fd, &st) != 0)
    why = "cannot read " + fileName + ": " + std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    why = fileName + " is not a file";
  else if (st.st_uid != ::geteuid())
    why = fileName + " belongs to another user (" + Uid(st.st_uid) + ")";
  else if (st.st_mode & (S_IWGRP | S_IWOTH))
    why = fileName + " is writable by others (chmod 600)";
  else if ((st.st_mode & (S_IRWXG | S_IRWXO)) && ::fchmod(fd, st.st_mode & S_IRWXU) != 0)
    why = "cannot make " + fileName + " the owner's only: " + std::strerror(errno);
  else
    return fd;
  ::close(fd);
  return -1;
}

}  // namespace qz
