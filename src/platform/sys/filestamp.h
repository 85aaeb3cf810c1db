// Values made from small files (a parsed settings file), kept per process
// while the file stays the same.
//
// A file's stamp is what the file system says about its contents: a regular
// file's device, inode, size and modification and status-change times. Any
// write, truncation, replacement or renaming-over moves the status-change
// time or the inode. Only a change within the same tick of the file
// system's clock can keep every field, so a stamp is trusted only once that
// time is safely past (as build and version-control tools do): a file
// changed in the last few seconds is read afresh each time, and a kept value
// is handed out only while the file's stamp is unchanged.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace qz {

struct TFileStamp {
  bool regular = false;  // false: missing, unreadable or not a regular file
  uint64_t device = 0, inode = 0;
  int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
  bool operator==(const TFileStamp&) const = default;
};

TFileStamp FileStampOf(const std::string& path);
// A regular file whose last change is far enough in the past that any
// later change shows in its stamp.
bool StampSettled(const TFileStamp& stamp);

// How long after its last change a file's stamp is trusted; tests set 0 or
// less to have every stamp trusted at once. Returns the previous setting.
int64_t SetStampSettleNs(int64_t ns);

template <class T>
class TFileValueCache {
 public:
  using Maker = std::function<std::shared_ptr<const T>()>;

  // The value made from the file at path (`variant`: what else the value
  // depends on, such as the code page its text is read in): the kept one
  // while the file keeps a settled stamp, else make()'s, kept when the file
  // stood still while it was made.
  std::shared_ptr<const T> Get(const std::string& path, int variant, const Maker& make) {
    const TFileStamp before = FileStampOf(path);
    if (!before.regular) return make();
    const Key key{path, variant};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = kept_.find(key);
      if (it != kept_.end() && it->second.first == before) return it->second.second;
    }
    std::shared_ptr<const T> value = make();
    if (value && StampSettled(before) && FileStampOf(path) == before) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Files, not reads, fill it; a process that reads very many stops
      // keeping old ones rather than growing.
      if (kept_.size() >= kMaxFiles) kept_.clear();
      kept_[key] = {before, value};
    }
    return value;
  }

 private:
  static constexpr size_t kMaxFiles = 64;
  using Key = std::pair<std::string, int>;
  std::mutex mutex_;
  std::map<Key, std::pair<TFileStamp, std::shared_ptr<const T>>> kept_;
};

}  // namespace qz
