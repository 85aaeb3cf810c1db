#include "downloadlib/downloadlib.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace qz::downloadlib {

namespace fs = std::filesystem;

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool AllDigits(const std::string& s, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i)
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  return true;
}

int Num(const std::string& s, size_t from, size_t count) {
  return std::stoi(s.substr(from, count));
}

std::string BaseName(const std::string& path) {
  const size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ErrnoText(int e) {
  return std::strerror(e);
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Writes one entry beside its final name, then renames it over that name.
bool WriteEntry(zip_t* za, zip_uint64_t index, zip_uint64_t size, const fs::path& dest, std::string& reason) {
  const std::string tmp = dest.string() + ".qzpart";
  ::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    reason = "cannot write " + tmp + ": " + ErrnoText(errno);
    return false;
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> zf(zip_fopen_index(za, index, 0));
  bool ok = zf != nullptr;
  if (!ok) reason = std::string("cannot read entry: ") + zip_strerror(za);
  zip_uint64_t total = 0;
  std::vector<char> buf(1 << 16);
  while (ok) {
    const zip_int64_t n = zip_fread(zf.get(), buf.data(), buf.size());
    if (n < 0) {
      reason = std::string("broken entry ") + dest.filename().string() + ": " + zip_file_strerror(zf.get());
      ok = false;
      break;
    }
    if (n == 0) break;
    total += zip_uint64_t(n);
    for (zip_int64_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, buf.data() + done, size_t(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        reason = "cannot write " + tmp + ": " + ErrnoText(errno);
        ok = false;
        break;
      }
      done += w;
    }
  }
  if (ok && total != size) {
    reason = "broken entry " + dest.filename().string() + ": size differs from the archive's directory";
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    reason = "cannot write " + tmp + ": " + ErrnoText(errno);
    ok = false;
  }
  if (ok && ::rename(tmp.c_str(), dest.c_str()) != 0) {
    reason = "cannot replace " + dest.string() + ": " + ErrnoText(errno);
    ok = false;
  }
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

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
  std::ifstream sums(sumsFile, std::ios::binary);
  if (!sums) {
    reason = "no checksum published beside the archive: " + sumsFile;
    return false;
  }
  std::string sumsText(64 * 1024, '\0');
  sums.read(sumsText.data(), std::streamsize(sumsText.size()));
  sumsText.resize(size_t(sums.gcount()));
  const auto expected = FindPublishedSha256(sumsText, BaseName(*source));
  if (!expected) {
    reason = "no checksum for " + BaseName(*source) + " in " + sumsFile;
    return false;
  }

  // Copy first, then check the copy: what is checked is what is kept.
  const std::string tmp = local + ".qzpart";
  ::unlink(tmp.c_str());
  {
    std::ifstream in(*source, std::ios::binary);
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!in || !out) {
      reason = "cannot copy " + *source + " to " + tmp + ": " + ErrnoText(errno);
      ::unlink(tmp.c_str());
      return false;
    }
    out << in.rdbuf();
    out.close();
    if (!out || in.bad()) {
      reason = "cannot copy " + *source + " to " + tmp;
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
  if (::rename(tmp.c_str(), local.c_str()) != 0) {
    reason = "cannot write " + local + ": " + ErrnoText(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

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

bool UnzipArchive(const std::string& archive, const std::string& folder, int& count, std::string& reason) {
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
  const zip_int64_t entries = zip_get_num_entries(za.get(), 0);

  // Check every name first: a bad archive writes nothing.
  struct Entry {
    zip_uint64_t index;
    std::string name;
    zip_uint64_t size;
  };
  std::vector<Entry> list;
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      reason = std::string("cannot read the archive's directory: ") + zip_strerror(za.get());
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
    for (char& c : name)
      if (c == '\\') c = '/';
    list.push_back({zip_uint64_t(i), name, (st.valid & ZIP_STAT_SIZE) ? st.size : 0});
  }

  std::error_code ec;
  const fs::path root(folder);
  fs::create_directories(root, ec);
  if (!fs::is_directory(root, ec)) {
    reason = "target folder cannot be made: " + folder;
    return false;
  }
  for (const Entry& e : list) {
    const fs::path dest = root / e.name;
    if (e.name.back() == '/') {
      fs::create_directories(dest, ec);
      if (ec) {
        reason = "cannot make folder " + dest.string() + ": " + ec.message();
        return false;
      }
      continue;
    }
    fs::create_directories(dest.parent_path(), ec);
    if (ec) {
      reason = "cannot make folder " + dest.parent_path().string() + ": " + ec.message();
      return false;
    }
    if (!WriteEntry(za.get(), e.index, e.size, dest, reason)) return false;
    ++count;
  }
  return true;
}

}  // namespace qz::downloadlib
