#include "jobserver/jobdbplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "jobserver/jobstoreerror.h"

namespace qz {

namespace {

std::string FolderOf(const std::string& file) {
  const size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// mkdir -p with owner-only folders.
void MakeFolders(const std::string& folder) {
  struct stat st;
  if (folder.empty() || ::stat(folder.c_str(), &st) == 0) return;
  MakeFolders(FolderOf(folder));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw EJobStoreError("cannot make the folder " + folder + ": " + std::strerror(errno));
}

}  // namespace

std::string StateFolderDatabase() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  // As the XDG folder convention says: a relative path is ignored.
  if (state && state[0] == '/') {
    base = state;
  } else {
    // Without a home of the user's own there is no default place: the
    // caller says so rather than writing at the root.
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    base = std::string(home) + "/.local/state";
  }
  if (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/qz_jobserver/jobs.db";
}

void PrepareDatabaseFile(const std::string& fileName) {
  const std::string folder = FolderOf(fileName);
  MakeFolders(folder);
  const uid_t me = ::geteuid();
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0)
    throw EJobStoreError("cannot reach the folder " + folder + ": " + std::strerror(errno));
  if (st.st_uid != me && st.st_uid != 0)
    throw EJobStoreError("the folder " + folder + " belongs to another user (uid " +
                         std::to_string(st.st_uid) + "); refusing to keep the job database there");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
    throw EJobStoreError("the folder " + folder +
                         " is writable by others; refusing to keep the job database there (chmod go-w)");
  // A new file is the owner's only from its first byte; an existing one is
  // judged as it is. O_NOFOLLOW: a planted link must not redirect the file.
  int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ELOOP)
      throw EJobStoreError("the job database " + fileName + " is a symbolic link; refusing to open it");
    throw EJobStoreError("cannot open the job database " + fileName + ": " + std::strerror(errno));
  }
  const int rc = ::fstat(fd, &st);
  ::close(fd);
  if (rc != 0) throw EJobStoreError("cannot read the job database " + fileName + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw EJobStoreError("the job database " + fileName + " is not a file");
  if (st.st_uid != me)
    throw EJobStoreError("the job database " + fileName + " belongs to another user (uid " +
                         std::to_string(st.st_uid) + "); refusing to open it");
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    throw EJobStoreError("the job database " + fileName +
                         " is writable by others; refusing to open it (chmod 600)");
}

}  // namespace qz
