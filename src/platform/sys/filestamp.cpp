#include "platform/sys/filestamp.h"

#include <sys/stat.h>
#include <time.h>

#include <atomic>

namespace qz {

namespace {

// Some file systems keep times to the second or two; three seconds past
// the last change, any later change shows.
std::atomic<int64_t> g_settleNs{3'000'000'000};

int64_t Ns(const timespec& t) {
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

TFileStamp FileStampOf(const std::string& path) {
  TFileStamp stamp;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.regular = true;
  stamp.device = uint64_t(st.st_dev);
  stamp.inode = uint64_t(st.st_ino);
  stamp.size = int64_t(st.st_size);
  stamp.mtimeNs = Ns(st.st_mtim);
  stamp.ctimeNs = Ns(st.st_ctim);
  return stamp;
}

bool StampSettled(const TFileStamp& stamp) {
  if (!stamp.regular) return false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The status-change time moves with every change of the file (and with a
  // modification time set by hand); one in the future is never trusted.
  const int64_t last = stamp.ctimeNs > stamp.mtimeNs ? stamp.ctimeNs : stamp.mtimeNs;
  return Ns(now) - last >= g_settleNs.load();
}

int64_t SetStampSettleNs(int64_t ns) {
  return g_settleNs.exchange(ns);
}

}  // namespace qz
