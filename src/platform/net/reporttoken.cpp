/*
 * Makes and checks the HMAC-SHA256 tokens of the report site. Keys are read from an owner-only
 * file, which is created with one random key when asked. A token binds user, job and expiry under
 * one key's id. The keyring reloads the file whenever its identity, size or change time moves. All
 * crypto calls go through the lazily opened libcrypto table.
 */
#include "platform/net/reporttoken.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "platform/net/opensslapi.h"
#include "platform/sys/ownplace.h"

namespace qz {

namespace {

constexpr size_t kSecretBytes = 32;

// Lower-case, two digits per byte, high nibble first: the byte 0x3c gives "3c".
std::string Hex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// Either case is accepted; an odd length or any non-hex character rejects the whole string, and
// out may then hold the bytes decoded so far.
bool FromHex(const std::string& hex, std::string& out) {
  if (hex.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (size_t k = i; k < i + 2; ++k) {
      const char c = hex[k];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out += char(v);
  }
  return true;
}

std::string Signature(const std::string& secret, const std::string& user, const std::string& job,
                      int64_t expiry) {
  // Fields are joined by newlines with expiry in decimal: user "ann", job "42" and expiry 3600
  // sign the text "ann\n42\n3600".
  const std::string text = user + "\n" + job + "\n" + std::to_string(expiry);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // An HMAC failure gives an empty signature; CheckReportToken treats an empty expected value as a
  // mismatch.
  if (!Crypto().hmac(Crypto().evpSha256(), secret.data(), int(secret.size()),
                     reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &len))
    return {};
  return Hex(mac, len);
}

bool ValidId(const std::string& id) {
  // Ids are 1 to 32 letters, digits, '-' or '_', so an id can never hold the '.' that separates
  // token fields.
  if (id.empty() || id.size() > 32) return false;
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

std::string FolderOf(const std::string& file) {
  const size_t slash = file.find_last_of('/');
  // Parent folder of a path: "key" gives ".", "/key" gives "/", and "a/b/key" gives "a/b".
  return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

// Writes a new key file beside its place and links it in: the name either
// gets this whole file or keeps the one another process made first.
std::string CreateKeyFile(const std::string& file) {
  if (std::string why = PrepareOwnFolder(FolderOf(file)); !why.empty()) return why;
  unsigned char secret[kSecretBytes];
  if (Crypto().randBytes(secret, sizeof secret) != 1) return "no random bytes for a new key";
  const std::string text = "k1 " + Hex(secret, sizeof secret) + "\n";
  Crypto().cleanse(secret, sizeof secret);
  // The pid in the temporary name keeps concurrent creators on different files; O_EXCL with
  // O_NOFOLLOW refuses an existing file or a symlink at that name.
  const std::string part = file + ".part" + std::to_string(getpid());
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot make " + part + ": " + std::strerror(errno);
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // link() never replaces an existing name, so the first process to link wins; EEXIST means
  // another process's key is now in place and will be read. The part file is removed either way.
  const bool linked = written && (::link(part.c_str(), file.c_str()) == 0 || errno == EEXIST);
  ::unlink(part.c_str());
  return linked ? "" : "cannot make the key file " + file;
}

}  // namespace

std::string ReportKeyFile() {
  const char* env = std::getenv("QZ_REPORT_KEY_FILE");
  // An unset or empty variable falls back to the default path.
  return env && *env ? env : UserStatePath("qz_jobserver/report.key");
}

int64_t ReportTokenSeconds() {
  const char* env = std::getenv("QZ_REPORT_TOKEN_SECONDS");
  // A missing, non-numeric, zero or negative value gives 3600; atoll reads leading digits, so
  // "90s" gives 90.
  const long long n = env ? std::atoll(env) : 0;
  return n > 0 ? n : 3600;
}

std::vector<TReportKey> LoadReportKeys(const std::string& file, bool create, std::string& why) {
  std::vector<TReportKey> keys;
  // Every token made or checked starts from keys loaded here.
  try {
    // Called only to force libcrypto to load, so a missing library comes back through why instead
    // of escaping as an exception.
    Crypto();
  } catch (const std::runtime_error& e) {
    why = e.what();
    return keys;
  }
  int fd = OpenOwnFile(file, O_RDONLY, why);
  // Creation is tried only when the name does not exist; a file that exists but that OpenOwnFile
  // rejects keeps OpenOwnFile's reason.
  if (fd < 0 && create && ::access(file.c_str(), F_OK) != 0 && errno == ENOENT) {
    if (why = CreateKeyFile(file); !why.empty()) return keys;
    fd = OpenOwnFile(file, O_RDONLY, why);
  }
  if (fd < 0) {
    why = "the report key file: " + why;
    return keys;
  }
  std::string text;
  char buf[4096];
  // Appending stops once the text reaches 64 KiB, and the last chunk can carry it up to 4 KiB past
  // that.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 65536;) text.append(buf, size_t(n));
  ::close(fd);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    TReportKey key;
    std::string hex;
    // A line is skipped unless it has an id and a hex field of at least 32 digits, of even length,
    // with valid digits; anything after the second field is ignored. File order is kept, so the
    // first valid line becomes keys.front(), the signing key.
    if (!(fields >> key.id >> hex) || !ValidId(key.id) || hex.size() < 32 || !FromHex(hex, key.secret))
      continue;
    keys.push_back(std::move(key));
  }
  // The text held every secret in hex, so it is wiped before it is freed.
  Crypto().cleanse(text.data(), text.size());
  if (keys.empty()) why = "the report key file " + file + " holds no key (lines \"<id> <64 hex digits>\")";
  return keys;
}

std::string MakeReportToken(const TReportKey& key, const std::string& user, const std::string& job,
                            int64_t expiry) {
  return std::to_string(expiry) + "." + key.id + "." + Signature(key.secret, user, job, expiry);
}

std::string CheckReportToken(const std::vector<TReportKey>& keys, const std::string& token,
                             const std::string& user, const std::string& job, int64_t now) {
  // dot2 is looked for only when a first dot exists. The token "3600.k1.ab12" splits into expiry
  // "3600", id "k1" and mac "ab12"; everything after dot2 is the mac.
  const size_t dot1 = token.find('.'), dot2 = dot1 == std::string::npos ? dot1 : token.find('.', dot1 + 1);
  if (token.empty()) return "the address carries no token";
  // dot1 == 0 rejects an empty expiry, and dot1 > 18 caps it at 18 digits, which always fits in
  // int64_t for atoll.
  if (dot2 == std::string::npos || dot1 == 0 || dot1 > 18) return "the token is malformed";
  const std::string expiryText = token.substr(0, dot1), id = token.substr(dot1 + 1, dot2 - dot1 - 1);
  if (expiryText.find_first_not_of("0123456789") != std::string::npos) return "the token is malformed";
  const int64_t expiry = std::atoll(expiryText.c_str());
  const std::string mac = token.substr(dot2 + 1);
  for (const TReportKey& key : keys) {
    // Only the first key with the token's id is tried; if its signature fails, later keys with the
    // same id are not consulted.
    if (key.id != id) continue;
    const std::string want = Signature(key.secret, user, job, expiry);
    // CRYPTO_memcmp's time does not depend on where the bytes differ; the expected hex is lower
    // case, so an upper-case mac does not match.
    if (want.empty() || want.size() != mac.size() ||
        Crypto().memcmp(want.data(), mac.data(), mac.size()) != 0)
      return "the token is not for this user and report";
    // Expiry is judged only after the signature matches, and an expiry equal to now already counts
    // as expired.
    if (now >= expiry) return "the token has expired";
    return {};
  }
  return "the token's key is not known (any more)";
}

bool TReportKeyring::Refresh(std::string& why) {
  struct stat st {};
  std::string stamp;
  // If stat fails, the stamp stays empty and every call reloads.
  if (::stat(file_.c_str(), &st) == 0)
    stamp = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
            ":" + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  // Device and inode change when the file is replaced by rename, and size and change time change
  // on an edit in place.
  if (!stamp.empty() && stamp == stamp_ && !keys_.empty()) return true;
  keys_ = LoadReportKeys(file_, create_, why);
  // A failed load clears the stamp, so the next call retries instead of keeping the empty set.
  stamp_ = keys_.empty() ? "" : stamp;
  return !keys_.empty();
}

std::string TReportKeyring::Check(const std::string& token, const std::string& user, const std::string& job,
                                  int64_t now) {
  // The mutex keeps Refresh, which rewrites keys_ and stamp_, from running alongside the lookup
  // that reads them.
  std::lock_guard<std::mutex> lock(mutex_);
  std::string why;
  if (!Refresh(why)) return why;
  return CheckReportToken(keys_, token, user, job, now);
}

std::string TReportKeyring::Make(const std::string& user, const std::string& job, int64_t expiry,
                                 std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Refresh(why)) return {};
  // A true Refresh means keys_ is not empty, so front() is the file's first valid line.
  return MakeReportToken(keys_.front(), user, job, expiry);
}

}  // namespace qz
