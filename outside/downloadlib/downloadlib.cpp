#include "downloadlib/downloadlib.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace qz::downloadlib {

namespace fs = std::filesystem;

namespace {

// Every byte at or below a space, control bytes included, is stripped from both ends. An all-blank
// string gives "".
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Folds only ASCII A-Z, so GB bytes (0x80 and above) are left as they are, and case-insensitive
// matching never touches them.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Reports false for a range that runs past the end instead of reading beyond it. ParseStamp checks
// each field with this before calling Num.
bool AllDigits(const std::string& s, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i)
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Callers pass only ranges that AllDigits has accepted, at most four digits long, so stoi neither
// throws nor overflows here.
int Num(const std::string& s, size_t from, size_t count) {
  return std::stoi(s.substr(from, count));
}

// Either separator counts: "dir\\sub/pkg.zip" gives "pkg.zip", and a name with no separator comes
// back whole.
std::string BaseName(const std::string& path) {
  const size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ErrnoText(int e) {
  return std::strerror(e);
}

// zip_discard closes the handle without writing anything back to the archive.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// A descriptor closed when it goes out of scope.
class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Reset(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  TFd(TFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  // Closes its own descriptor before taking the other one. The self check keeps it from closing
  // the descriptor it would then hold.
  TFd& operator=(TFd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int Get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// With O_NOFOLLOW, a symbolic link as the last component fails with ELOOP instead of being opened;
// with O_DIRECTORY, a file there fails with ENOTDIR. OpenFolders tells these two errors apart.
TFd OpenDirAt(int dirFd, const std::string& name) {
  return TFd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// ENOSPC and EDQUOT are reported as a full disk, so callers can report a full disk instead of a
// generic write error.
std::string WriteErrorText(int e, const std::string& what) {
  if (e == ENOSPC || e == EDQUOT) return "disk full: cannot write " + what + ": " + ErrnoText(e);
  return "cannot write " + what + ": " + ErrnoText(e);
}

// The whole value must be a decimal number above zero. "500" gives 500, while "", "0", "12x" or an
// out-of-range value give def.
uint64_t EnvNumber(const char* name, uint64_t def) {
  const char* v = std::getenv(name);
  if (!v || !*v) return def;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(v, &end, 10);
  return errno == 0 && *end == '\0' && n > 0 ? uint64_t(n) : def;
}

// Splits on either separator. The trailing "/" added to the name flushes the last part, and empty
// or "." parts are dropped. "a\\./b//c" gives {a, b, c}; "./" gives nothing, which UnzipArchive
// skips.
std::vector<std::string> SplitPath(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : name + "/") {
    if (c != '/' && c != '\\') {
      part += c;
      continue;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  return parts;
}

// One entry's way into the target: the folders to walk or make, and the
// file's name (empty for a folder entry), each in the letter case it will
// have on disk.
struct Placement {
  // The entry's index in the archive, as zip_fopen_index takes it.
  zip_uint64_t index = 0;
  std::string name;  // as the archive names it, for messages
  // The uncompressed size from the archive's directory; StageEntry requires the data to match it
  // exactly.
  zip_uint64_t size = 0;
  // The folder names from the root down, each in its on-disk or planned letter case.
  std::vector<std::string> folders;
  std::string file;
  // Either the default for new files or the existing file's permission bits.
  mode_t mode = 0644;
  bool replaces = false;  // an existing file, whose permissions the new one keeps
};

// Decides where every entry goes without writing anything. Existing paths
// are looked at through descriptors opened without following links; names
// are matched without regard to case when no exact name exists.
class TargetPlanner {
 public:
  explicit TargetPlanner(int rootFd) : rootFd_(rootFd) {}

  // Walks the parts from a copy of the root descriptor. While the path exists on disk, each part
  // is first resolved to an existing name. Once a folder is planned but absent, the rest is
  // matched only against earlier entries. For example, with "data/" on disk, "Data/x.txt" is
  // placed in "data", and a later "DATA/y.txt" lands there too.
  bool Place(Placement& p, const std::vector<std::string>& parts, bool isFolder, std::string& reason) {
    // A duplicate, so closing this TFd never closes the root that UnzipArchive still uses.
    TFd dir(::dup(rootFd_));
    std::string rel;  // "" or "a/b/", the resolved path so far
    bool onDisk = dir.Get() >= 0;
    // For a file entry the last part is the file name; every part before it is a folder.
    const size_t folderCount = isFolder ? parts.size() : parts.size() - 1;
    for (size_t i = 0; i < parts.size(); ++i) {
      const bool wantFolder = i < folderCount;
      std::string name = parts[i];
      struct stat st {};
      bool exists = false;
      if (onDisk) {
        if (!Resolve(dir.Get(), rel, name, reason)) return false;
        // Looks at the path again after Resolve, which may have changed name to the letter case
        // found on disk.
        if (::fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          exists = true;
        } else if (errno != ENOENT) {
          reason = "cannot look at " + rel + name + ": " + ErrnoText(errno);
          return false;
        }
      }
      // An absent name takes the case an earlier entry planned for it, so entries that differ only
      // in case share one path.
      if (!exists) name = Planned(rel, name);
      const std::string path = rel + name;
      if (exists && S_ISLNK(st.st_mode)) {
        reason = "refused entry " + p.name + ": " + path + " in the target folder is a symbolic link";
        return false;
      }
      // An absent path nothing planned before is taken to be the kind the entry asks for.
      const bool isDir = exists ? S_ISDIR(st.st_mode) : PlannedFolder(path, wantFolder);
      if (wantFolder && !isDir) {
        reason = "refused entry " + p.name + ": " + path + " is a file where a folder must be";
        return false;
      }
      if (!wantFolder && isDir) {
        reason = "refused entry " + p.name + ": " + path + " is a folder where a file must be";
        return false;
      }
      if (exists && !wantFolder && !S_ISREG(st.st_mode)) {
        reason = "refused entry " + p.name + ": " + path + " is not a plain file";
        return false;
      }
      // emplace keeps the first entry's case and kind. A file "a" followed by "a/b" is therefore
      // refused, because "a" is planned as a file where a folder must be.
      planned_.emplace(Lower(path), std::make_pair(path, wantFolder));
      if (wantFolder) {
        p.folders.push_back(name);
        if (exists) {
          // The existing folder is opened without following links, so a link put in its place
          // fails here.
          dir = OpenDirAt(dir.Get(), name);
          if (dir.Get() < 0) {
            reason = "cannot open folder " + path + ": " + ErrnoText(errno);
            return false;
          }
        } else {
          // Nothing can exist below a folder not yet made, so the later parts skip the disk.
          onDisk = false;
        }
        rel = path + "/";
      } else {
        p.file = name;
        if (exists) {
          // Keeps every permission bit of the old file, the special bits included.
          p.mode = st.st_mode & 07777;
          p.replaces = true;
        }
      }
    }
    return true;
  }

 private:
  // The existing name that `name` stands for in the folder: itself when it
  // exists, else the one name that differs only in letter case.
  bool Resolve(int dirFd, const std::string& rel, std::string& name, std::string& reason) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    auto it = listings_.find(rel);
    if (it == listings_.end()) {
      std::multimap<std::string, std::string> names;
      // The stream takes its own descriptor and closes it.
      const int copy = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
      if (!d) {
        const int e = errno;
        if (copy >= 0) ::close(copy);
        reason = "cannot read folder " + (rel.empty() ? std::string(".") : rel) + ": " + ErrnoText(e);
        return false;
      }
      while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.emplace(Lower(n), n);
      }
      ::closedir(d);
      it = listings_.emplace(rel, std::move(names)).first;
    }
    const auto [first, last] = it->second.equal_range(Lower(name));
    if (first == last) return true;
    if (std::next(first) != last) {
      reason = "several names in " + (rel.empty() ? std::string("the target folder") : rel) + " match " +
               name + " without regard to case";
      return false;
    }
    name = first->second;
    return true;
  }
  // A name not on disk takes the case an earlier entry gave it.
  std::string Planned(const std::string& rel, const std::string& name) const {
    auto it = planned_.find(Lower(rel + name));
    if (it == planned_.end()) return name;
    return it->second.first.substr(rel.size());
  }
  bool PlannedFolder(const std::string& path, bool wantFolder) const {
    auto it = planned_.find(Lower(path));
    return it == planned_.end() ? wantFolder : it->second.second;
  }

  int rootFd_;
  // For each resolved folder path, its entries keyed by lowercase name.
  std::map<std::string, std::multimap<std::string, std::string>> listings_;  // by resolved folder
  // Each planned path under its lowercase form, with its first case and whether it is a folder.
  std::map<std::string, std::pair<std::string, bool>> planned_;              // lower path: (path, folder)
};

// Writes one entry into the staging folder under `stagedName`.
bool StageEntry(zip_t* za, const Placement& p, int stageFd, const std::string& stagedName,
                std::string& reason) {
  // O_EXCL with O_NOFOLLOW means only a newly made file is written, never an existing file or link
  // under that name.
  const TFd fd(
      ::openat(stageFd, stagedName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, p.mode));
  if (fd.Get() < 0) {
    reason = WriteErrorText(errno, "the staging copy of " + p.name);
    return false;
  }
  if (p.replaces) ::fchmod(fd.Get(), p.mode);  // the umask may have taken bits the old file had
  std::unique_ptr<zip_file_t, ZipFileCloser> zf(zip_fopen_index(za, p.index, 0));
  if (!zf) {
    reason = "cannot read entry " + p.name + ": " + zip_strerror(za);
    return false;
  }
  zip_uint64_t total = 0;
  std::vector<char> buf(1 << 16);
  for (;;) {
    // Reads at most 64 KiB per call; a return of 0 ends the entry.
    const zip_int64_t n = zip_fread(zf.get(), buf.data(), buf.size());
    if (n < 0) {
      reason = "broken entry " + p.name + ": " + zip_file_strerror(zf.get());
      return false;
    }
    if (n == 0) break;
    total += zip_uint64_t(n);
    // The directory's size was held to the limits: an entry may not outgrow it.
    if (total > p.size) {
      reason = "broken entry " + p.name + ": size differs from the archive's directory";
      return false;
    }
    if (!WriteAll(fd.Get(), buf.data(), size_t(n), "the staging copy of " + p.name, reason)) return false;
  }
  // A short entry is refused as well as a long one.
  if (total != p.size) {
    reason = "broken entry " + p.name + ": size differs from the archive's directory";
    return false;
  }
  return true;
}

// Opens (making when missing) the folders of a placement below the root.
TFd OpenFolders(int rootFd, const Placement& p, std::string& reason) {
  // Walks the planned folders from a copy of the root and returns a descriptor to the last one, or
  // to the root itself when there are none.
  TFd dir(::dup(rootFd));
  std::string rel;
  for (const std::string& name : p.folders) {
    rel += name + "/";
    // EEXIST is accepted, because the folder may exist from before or from an earlier entry.
    if (::mkdirat(dir.Get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
      reason = "cannot make folder " + rel + ": " + ErrnoText(errno);
      return TFd();
    }
    // Reopened without following links: if the folder became a link or a file after planning,
    // ELOOP or ENOTDIR refuses the entry.
    TFd next = OpenDirAt(dir.Get(), name);
    if (next.Get() < 0) {
      reason = errno == ELOOP || errno == ENOTDIR
                   ? "refused entry " + p.name + ": " + rel + " is no longer a plain folder"
                   : "cannot open folder " + rel + ": " + ErrnoText(errno);
      return TFd();
    }
    dir = std::move(next);
  }
  return dir;
}

}  // namespace

// Accepts "YYYYMMDDhhmmss" or "YYYY-MM-DD hh:mm:ss" after trimming, and reads it as UTC through
// timegm. Years before 1970, a day past the month's end, hour 24, or minute or second 60 give
// nullopt.
std::optional<std::time_t> ParseStamp(const std::string& text) {
  const std::string s = Trim(text);
  int y, mo, d, h, mi, se;
  if (s.size() == 14 && AllDigits(s, 0, 14)) {
    y = Num(s, 0, 4), mo = Num(s, 4, 2), d = Num(s, 6, 2);
    h = Num(s, 8, 2), mi = Num(s, 10, 2), se = Num(s, 12, 2);
  } else if (s.size() == 19 && AllDigits(s, 0, 4) && s[4] == '-' && AllDigits(s, 5, 2) && s[7] == '-' &&
             AllDigits(s, 8, 2) && s[10] == ' ' && AllDigits(s, 11, 2) && s[13] == ':' &&
             AllDigits(s, 14, 2) && s[16] == ':' && AllDigits(s, 17, 2)) {
    y = Num(s, 0, 4), mo = Num(s, 5, 2), d = Num(s, 8, 2);
    h = Num(s, 11, 2), mi = Num(s, 14, 2), se = Num(s, 17, 2);
  } else {
    return std::nullopt;
  }
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A year divisible by 100 but not by 400 is not a leap year, so February 29 of such a year is
  // refused.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] + (mo == 2 && leap) || h > 23 || mi > 59 ||
      se > 59)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  return timegm(&tm);
}

// A file that is missing (ENOENT or ENOTDIR) is stale. Any other stat failure, or a stamp that
// cannot be parsed, counts as not stale. Otherwise the file is stale only if its time is strictly
// older than the server's.
bool LocalFileIsStale(const std::string& stamp, const std::string& localFile) {
  struct stat st {};
  if (::stat(localFile.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  const auto server = ParseStamp(stamp);
  return server && st.st_mtime < *server;
}

std::optional<std::string> RemoteToPath(const std::string& remote, std::string& reason) {
  const size_t scheme = remote.find("://");
  if (scheme == std::string::npos) {
    if (remote.empty()) {
      reason = "no remote archive named";
      return std::nullopt;
    }
    return remote;
  }
  if (Lower(remote.substr(0, scheme)) != "file") {
    reason = "unsupported address (only folder paths and file:// addresses): " + remote;
    return std::nullopt;
  }
  std::string rest = remote.substr(scheme + 3);
  const size_t slash = rest.find('/');
  const std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
  if (!host.empty() && Lower(host) != "localhost") {
    reason = "only file:// addresses of this machine are supported: " + remote;
    return std::nullopt;
  }
  rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    // A "%" without two hex digits after it is kept literally; "%00" refuses the address.
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      const char c = char(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
      if (c == '\0') {
        reason = "bad address: " + remote;
        return std::nullopt;
      }
      path += c;
      i += 2;
    } else {
      path += rest[i];
    }
  }
  if (path.empty()) {
    reason = "no file in address: " + remote;
    return std::nullopt;
  }
  return path;
}

// Returns 64 lowercase hex digits, the same form FindPublishedSha256 lowers its hash to before
// comparing.
std::optional<std::string> FileSha256(const std::string& path, std::string& reason) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = "cannot read " + path + ": " + ErrnoText(errno);
    return std::nullopt;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    reason = "SHA-256 is not available";
    return std::nullopt;
  }
  std::vector<char> buf(1 << 16);
  // The last short read still counts through gcount. The loop ends at end of file or on an error,
  // and bad() separates the two below.
  while (in) {
    in.read(buf.data(), std::streamsize(buf.size()));
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf.data(), size_t(in.gcount()));
  }
  if (in.bad()) {
    reason = "cannot read " + path;
    return std::nullopt;
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  return hex;
}

// Reads lines of the sha256sum form: a hash, a space, and a name with an optional '*' or second
// space. A bare 64-digit line matches any archive. Otherwise the name's base name must equal
// archiveName exactly. Blank, short and '#' lines are skipped, and the first match wins.
std::optional<std::string> FindPublishedSha256(const std::string& sumsText, const std::string& archiveName) {
  std::istringstream lines(sumsText);
  std::string line;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.size() < 64 || line[0] == '#') continue;
    std::string hash = Lower(line.substr(0, 64));
    bool hex = true;
    for (char c : hash) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    if (!hex) continue;
    if (line.size() == 64) return hash;
    if (line[64] != ' ') continue;
    std::string name = line.substr(65);
    if (!name.empty() && (name[0] == '*' || name[0] == ' ')) name.erase(0, 1);
    if (BaseName(name) == archiveName) return hash;
  }
  return std::nullopt;
}

// Resolves the address, finds the published hash beside the source, copies to local + ".qzpart",
// syncs, hashes the copy, and renames it over local. size stays 0 unless every step succeeds.
bool FetchArchive(const std::string& remote, const std::string& local, int64_t& size, std::string& reason) {
  size = 0;
  const auto source = RemoteToPath(remote, reason);
  if (!source) return false;
  if (local.empty()) {
    reason = "no local archive named";
    return false;
  }
  struct stat st {};
  if (::stat(source->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = "archive not found: " + *source;
    return false;
  }

  const std::string sumsFile = *source + ".sha256";
  // A plain file only: a pipe in its place would hold the caller for ever.
  const TFd sums(::open(sumsFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (sums.Get() < 0 || ::fstat(sums.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = "no checksum published beside the archive: " + sumsFile;
    return false;
  }
  // One read of at most 64 KiB, so lines past that are not searched.
  std::string sumsText(64 * 1024, '\0');
  const ssize_t got = ::read(sums.Get(), sumsText.data(), sumsText.size());
  sumsText.resize(got > 0 ? size_t(got) : 0);
  const auto expected = FindPublishedSha256(sumsText, BaseName(*source));
  if (!expected) {
    reason = "no checksum for " + BaseName(*source) + " in " + sumsFile;
    return false;
  }

  // Copy first, then check the copy: what is checked is what is kept. A
  // write that fails (a full disk) is reported as such, not as a mismatch.
  const std::string tmp = local + ".qzpart";
  ::unlink(tmp.c_str());
  {
    const TFd in(::open(source->c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) {
      reason = "cannot read " + *source + ": " + ErrnoText(errno);
      return false;
    }
    // The part file was unlinked just before; O_EXCL with O_NOFOLLOW refuses anything that appears
    // there in the meantime.
    const TFd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.Get() < 0) {
      reason = WriteErrorText(errno, tmp);
      return false;
    }
    std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(in.Get(), buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        reason = "cannot read " + *source + ": " + ErrnoText(errno);
        ok = false;
      }
      if (n <= 0) break;
      if (!WriteAll(out.Get(), buf.data(), size_t(n), tmp, reason)) {
        ok = false;
        break;
      }
    }
    // EINVAL means the file does not support syncing, and is not counted as a failure.
    if (ok && ::fsync(out.Get()) != 0 && errno != EINVAL) {
      reason = WriteErrorText(errno, tmp);
      ok = false;
    }
    if (!ok) {
      ::unlink(tmp.c_str());
      return false;
    }
  }
  const auto actual = FileSha256(tmp, reason);
  if (!actual || *actual != *expected) {
    if (actual)
      reason =
          "checksum mismatch for " + BaseName(*source) + ": published " + *expected + ", archive " + *actual;
    ::unlink(tmp.c_str());
    return false;
  }
  if (::stat(tmp.c_str(), &st) == 0) size = st.st_size;
  // The part file lies beside local, so the rename replaces local in one step.
  if (::rename(tmp.c_str(), local.c_str()) != 0) {
    reason = "cannot write " + local + ": " + ErrnoText(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// Backslashes count as slashes. Refused are the empty name, an absolute path, a drive prefix such
// as "C:" and any ".." part. "a/../b" is refused, while "a/..b" passes.
bool IsSafeEntryName(const std::string& name) {
  if (name.empty()) return false;
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  if (n[0] == '/') return false;
  if (n.size() >= 2 && n[1] == ':' && std::isalpha(static_cast<unsigned char>(n[0]))) return false;
  std::istringstream parts(n);
  std::string part;
  while (std::getline(parts, part, '/'))
    if (part == "..") return false;
  return true;
}

// Retries on EINTR and after short writes. A write that returns 0 is reported as a full disk.
bool WriteAll(int fd, const char* data, size_t size, const std::string& what, std::string& reason) {
  for (size_t done = 0; done < size;) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      reason = WriteErrorText(w < 0 ? errno : ENOSPC, what);
      return false;
    }
    done += size_t(w);
  }
  return true;
}

// Each limit can be raised or lowered through its environment variable. A variable that is unset,
// zero or not a number keeps the default.
UnzipLimits DefaultUnzipLimits() {
  UnzipLimits limits;
  limits.maxBytes = EnvNumber("QZ_UNZIP_MAX_BYTES", limits.maxBytes);
  limits.maxRatio = EnvNumber("QZ_UNZIP_MAX_RATIO", limits.maxRatio);
  limits.maxEntries = EnvNumber("QZ_UNZIP_MAX_ENTRIES", limits.maxEntries);
  return limits;
}

namespace {

struct ZipEntry {
  zip_uint64_t index;
  std::string name;
  zip_uint64_t size;
};

// Every name and size of the archive, checked before anything is written: a
// name outside the target, an encrypted entry, one without a size, or
// entries that expand beyond the limits (each or together) refuse it.
bool CheckEntries(zip_t* za, const std::string& archive, const UnzipLimits& limits,
                  std::vector<ZipEntry>& list, std::string& reason) {
  // A negative count, meaning the directory could not be read, is refused with the limit message.
  const zip_int64_t entries = zip_get_num_entries(za, 0);
  if (entries < 0 || uint64_t(entries) > limits.maxEntries) {
    reason = "refused archive " + BaseName(archive) + ": it holds " + std::to_string(entries) +
             " entries, more than the " + std::to_string(limits.maxEntries) + " the unpacking limits allow";
    return false;
  }
  uint64_t total = 0, packed = 0;
  // An entry is too large above maxBytes. Above ratioFloorBytes, it is also too large when the
  // integer ratio exceeds maxRatio, with a compressed size of 0 treated as 1. For example, 10 MB
  // from 10 KB gives 1000.
  auto tooLarge = [&](uint64_t size, uint64_t compressed) {
    return size > limits.maxBytes ||
           (size > limits.ratioFloorBytes && size / std::max<uint64_t>(compressed, 1) > limits.maxRatio);
  };
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      reason = std::string("cannot read the archive's directory: ") + zip_strerror(za);
      return false;
    }
    std::string name = st.name;
    if (!IsSafeEntryName(name)) {
      reason = "refused entry outside the target folder: " + name;
      return false;
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      reason = "refused encrypted entry: " + name;
      return false;
    }
    // A name ending in a separator is a folder; it counts as 0 bytes and needs no size.
    const bool isFolder = name.back() == '/' || name.back() == '\\';
    if (!isFolder && !((st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_COMP_SIZE))) {
      reason = "refused entry without a size: " + name;
      return false;
    }
    const zip_uint64_t size = isFolder ? 0 : st.size;
    if (tooLarge(size, isFolder ? 0 : st.comp_size)) {
      reason = "refused entry " + name + ": it expands to " + std::to_string(size) + " bytes from " +
               std::to_string(st.comp_size) + ", beyond the unpacking limits";
      return false;
    }
    total += size;
    packed += isFolder ? 0 : st.comp_size;
    // The running totals catch many entries that each pass on their own but exceed the limits
    // together.
    if (tooLarge(total, packed)) {
      reason = "refused archive " + BaseName(archive) + ": its entries expand to at least " +
               std::to_string(total) + " bytes from " + std::to_string(packed) +
               ", beyond the unpacking limits";
      return false;
    }
    list.push_back({zip_uint64_t(i), name, size});
  }
  return true;
}

// A new staging folder inside the target (same file system, so moving into
// place is a rename); empty, with the reason, when none can be made.
std::string MakeStagingFolder(int root, const std::string& folder, std::string& reason) {
  // Each candidate name is built from the pid, the attempt number and the low 24 bits of the
  // steady clock. Only EEXIST leads to another attempt, up to 100.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate =
        ".qzstage-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFF);
    if (::mkdirat(root, candidate.c_str(), 0700) == 0) return candidate;
    if (errno != EEXIST) {
      reason = WriteErrorText(errno, "a staging folder in " + folder);
      return "";
    }
  }
  reason = "cannot make a staging folder in " + folder;
  return "";
}

}  // namespace

// Checks the directory, plans every placement, stages and syncs every file, then moves them in
// archive order. count is the number of files moved.
bool UnzipArchive(const std::string& archive, const std::string& folder, int& count, std::string& reason,
                  const UnzipLimits& limits) {
  count = 0;
  if (folder.empty()) {
    reason = "no target folder named";
    return false;
  }
  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(archive.c_str(), ZIP_RDONLY, &err));
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    reason = "cannot open archive " + archive + ": " + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return false;
  }
  std::vector<ZipEntry> list;
  if (!CheckEntries(za.get(), archive, limits, list, reason)) return false;

  std::error_code ec;
  // The error code is not checked; a folder that could not be made makes the open below fail.
  fs::create_directories(fs::path(folder), ec);
  const TFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.Get() < 0) {
    reason = "target folder cannot be made: " + folder;
    return false;
  }

  // Where each entry goes, decided before anything is written.
  TargetPlanner planner(root.Get());
  std::vector<Placement> placements;
  for (const ZipEntry& e : list) {
    Placement p;
    p.index = e.index;
    p.name = e.name;
    p.size = e.size;
    const bool isFolder = e.name.back() == '/' || e.name.back() == '\\';
    const std::vector<std::string> parts = SplitPath(e.name);
    if (parts.empty()) continue;  // "./": the target itself
    if (!planner.Place(p, parts, isFolder, reason)) return false;
    placements.push_back(std::move(p));
  }

  // Every file into the staging folder; it goes in every case.
  const std::string stageName = MakeStagingFolder(root.Get(), folder, reason);
  if (stageName.empty()) return false;
  const TFd stage = OpenDirAt(root.Get(), stageName);
  // Staged names are the placement index in decimal, "0", "1" and so on. A name is cleared once
  // moved, so cleanUp removes only copies still waiting.
  std::vector<std::string> staged(placements.size());
  // Removes the staging folder after its remaining files. A failure leaves the files moved before
  // it in place.
  auto cleanUp = [&] {
    for (const std::string& n : staged)
      if (!n.empty() && stage.Get() >= 0) ::unlinkat(stage.Get(), n.c_str(), 0);
    ::unlinkat(root.Get(), stageName.c_str(), AT_REMOVEDIR);
  };
  if (stage.Get() < 0) {
    reason = "cannot open the staging folder in " + folder + ": " + ErrnoText(errno);
    cleanUp();
    return false;
  }
  for (size_t i = 0; i < placements.size(); ++i) {
    // Folder entries have nothing to stage.
    if (placements[i].file.empty()) continue;
    staged[i] = std::to_string(i);
    if (!StageEntry(za.get(), placements[i], stage.Get(), staged[i], reason)) {
      cleanUp();
      return false;
    }
  }
  // The staged copies reach the disk before any takes an old file's place:
  // one sync of their file system, not one per entry (a wait of its own
  // each), so unpacking stays linear in the archive's size.
  if (::syncfs(stage.Get()) != 0) {
    reason = WriteErrorText(errno, "the staging folder in " + folder);
    cleanUp();
    return false;
  }

  // Into place.
  for (size_t i = 0; i < placements.size(); ++i) {
    const Placement& p = placements[i];
    // Folder entries pass through here too, so empty folders in the archive are made.
    const TFd dir = OpenFolders(root.Get(), p, reason);
    if (dir.Get() < 0) {
      cleanUp();
      return false;
    }
    if (p.file.empty()) continue;
    // renameat within one file system replaces an existing file in one step.
    if (::renameat(stage.Get(), staged[i].c_str(), dir.Get(), p.file.c_str()) != 0) {
      reason = "cannot replace " + p.name + " in " + folder + ": " + ErrnoText(errno);
      cleanUp();
      return false;
    }
    staged[i].clear();
    ++count;
  }
  cleanUp();
  return true;
}

}  // namespace qz::downloadlib
