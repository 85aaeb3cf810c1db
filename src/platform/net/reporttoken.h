// The token that opens one report on the web report site to its user: the
// job server signs the user, the job and an expiry time with a key that
// only it and the site can read, and the site shows a report only to an
// address that carries a token for that user and job, before it expires.
//
// Token text: "<expiry, Unix seconds>.<key id>.<HMAC-SHA256 in hex>" over
// "user\njob\nexpiry". Keys live in a file of lines "<id> <secret, 64 hex
// digits>", owner-only: the first line signs, every line is accepted, so a
// new key goes first and the old one stays until its tokens have expired.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qz {

struct TReportKey {
  std::string id;
  std::string secret;  // raw bytes
};

// QZ_REPORT_KEY_FILE, else "qz_jobserver/report.key" in the user's state folder.
std::string ReportKeyFile();
// How long a token is good for: QZ_REPORT_TOKEN_SECONDS (default 3600).
int64_t ReportTokenSeconds();

// The keys of the file; when it is missing and `create`, it is made with one
// random key (0600; two processes making it at once end with the same file).
// Empty, with why, when the file cannot be read or made, is open to other
// users, or holds no valid line.
std::vector<TReportKey> LoadReportKeys(const std::string& file, bool create, std::string& why);

std::string MakeReportToken(const TReportKey& key, const std::string& user, const std::string& job,
                            int64_t expiry);

// "" when the token is signed by one of the keys for this user and job and
// has not expired at `now`; else why not.
std::string CheckReportToken(const std::vector<TReportKey>& keys, const std::string& token,
                             const std::string& user, const std::string& job, int64_t now);

// The keys of one file, read again whenever the file changes (a rotation
// needs no restart).
class TReportKeyring {
 public:
  explicit TReportKeyring(std::string file, bool create) : file_(std::move(file)), create_(create) {}
  // As CheckReportToken, with the file's current keys.
  std::string Check(const std::string& token, const std::string& user, const std::string& job, int64_t now);
  // A token of the signing key; "" with why when there is no key.
  std::string Make(const std::string& user, const std::string& job, int64_t expiry, std::string& why);

 private:
  bool Refresh(std::string& why);
  std::mutex mutex_;
  std::string file_;
  bool create_;
  std::vector<TReportKey> keys_;
  std::string stamp_;  // what the keys were read from: device, inode, size, change time
};

}  // namespace qz
