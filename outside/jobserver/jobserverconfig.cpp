#include "jobserver/jobserverconfig.h"

#include <cctype>
#include <cstdlib>

#include "jobserver/pgconnection.h"

namespace qz {

const std::vector<TConfigKey>& JobServerConfigKeys() {
  static const std::vector<TConfigKey> keys = {
      {"listen"},
      {"port"},
      {"db"},
      {"store"},
      {"lease"},
      {"libdir"},
      {"data"},
      {"poll"},
      {"no-worker", true},
      {"timezone"},
      {"tls-cert"},
      {"tls-key"},
      {"max-per-peer"},
      {"frame-timeout"},
      {"store-password-file"},
      {"smtp-url"},
      {"smtp-from"},
      {"smtp-user"},
      {"smtp-password-file"},
      {"metrics-port"},
      {"log-file"},
      {"workers"},
      {"time-limit"},
      {"cpu-limit"},
      {"memory-limit"},
      {"program-limits"},
      {"programs"},
      {"admins"},
      {"keep-days"},
  };
  return keys;
}

namespace {

bool IsPg(const std::string& where) {
  return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

// user:password in the part of a URL before the host ("scheme://user:password@host").
bool UrlHoldsPassword(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  const size_t start = scheme + 3;
  const size_t at = url.find('@', start);
  const size_t slash = url.find('/', start);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return false;
  return url.find(':', start) < at;
}

std::string PercentEncoded(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string ApplyJobServerSecrets(const TJobServerOptions& options, bool apply) {
  const std::string& where = options.store.empty() ? options.db : options.store;
  if (IsPg(where) && TPgConnection::Redact(where) != where)
    return "the store's address holds a password; put the password in an owner-only file and name it with "
           "store-password-file";
  if (!options.storePasswordFile.empty()) {
    if (!IsPg(where)) return "store-password-file is for a postgresql:// store";
    std::string password;
    if (std::string error = ReadSecretFile(options.storePasswordFile, "the store's password file", password);
        !error.empty())
      return error;
    if (apply) setenv("PGPASSWORD", password.c_str(), 1);
  }
  if (!options.tlsKey.empty())
    if (std::string error = CheckSecretFile(options.tlsKey, "the TLS key"); !error.empty()) return error;

  if (options.smtpUrl.empty()) {
    if (!options.smtpFrom.empty() || !options.smtpUser.empty() || !options.smtpPasswordFile.empty())
      return "smtp-from, smtp-user and smtp-password-file need smtp-url";
    return {};
  }
  const std::string& url = options.smtpUrl;
  if (url.rfind("smtp://", 0) != 0 && url.rfind("smtps://", 0) != 0)
    return "smtp-url must begin with smtp:// or smtps://, not '" + url + "'";
  if (UrlHoldsPassword(url) || url.find('@', url.find("://") + 3) < url.find('/', url.find("://") + 3))
    return "smtp-url holds a login; give smtp-user and smtp-password-file instead";
  if (options.smtpUser.empty() != options.smtpPasswordFile.empty())
    return "smtp-user and smtp-password-file go together";
  std::string withLogin = url;
  if (!options.smtpUser.empty()) {
    std::string password;
    if (std::string error =
            ReadSecretFile(options.smtpPasswordFile, "the mail server's password file", password);
        !error.empty())
      return error;
    const size_t host = url.find("://") + 3;
    withLogin = url.substr(0, host) + PercentEncoded(options.smtpUser) + ":" + PercentEncoded(password) +
                "@" + url.substr(host);
  }
  if (apply) {
    setenv("QZ_SMTP_URL", withLogin.c_str(), 1);
    if (!options.smtpFrom.empty()) setenv("QZ_SMTP_FROM", options.smtpFrom.c_str(), 1);
  }
  return {};
}

}  // namespace qz
