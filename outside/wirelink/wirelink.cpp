// Wirelink.so: the web-service library. WirelinkFx posts the request text to
// the web service at the address (HTTP or HTTPS only) and writes the answer
// into the reply file the caller created. The method travels in the header
// "X-Wirelink-Method"; the request as "text/xml; charset=utf-8". The reply
// is written as it came; the charset its HTTP answer named (if any) is kept
// for WirelinkReplyCharset, so the caller can read the bytes rightly.
//
// Bounded: the whole call takes at most WIRELINK_TIMEOUT seconds (default
// 10), connecting at most 5; answers beyond 16 MB are refused; redirects are
// not followed. Nothing is run: no shell, no other program.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

thread_local std::string lastError;
thread_local std::string lastCharset;
constexpr size_t kMaxReply = size_t(16) << 20;

// The charset parameter of a Content-Type value, unquoted; empty when none.
std::string CharsetOf(const char* contentType) {
  if (!contentType) return {};
  std::string t(contentType);
  for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
  size_t at = t.find("charset=");
  if (at == std::string::npos) return {};
  std::string v(contentType + at + 8);
  if (!v.empty() && v[0] == '"') {
    const size_t close = v.find('"', 1);
    return v.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return v.substr(0, v.find_first_of("; \t"));
}

int Fail(int code, const std::string& why) {
  lastError = why;
  return code;
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t n = size * count;
  if (body->size() + n > kMaxReply) return 0;  // ends the transfer with an error
  body->append(data, n);
  return n;
}

long TimeoutSeconds() {
  const char* t = std::getenv("WIRELINK_TIMEOUT");
  if (!t || !*t) return 10;
  char* end = nullptr;
  const long v = std::strtol(t, &end, 10);
  return (*end == '\0' && v > 0 && v <= 600) ? v : 10;
}

bool WriteAll(const char* path, const std::string& body, std::string& why) {
  // The caller made the file; a link put in its place is not followed.
  const int fd = ::open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("The reply file cannot be opened: ") + path + ": " + strerror(errno);
    return false;
  }
  size_t at = 0;
  while (at < body.size()) {
    const ssize_t n = ::write(fd, body.data() + at, body.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = std::string("The reply file cannot be written: ") + strerror(errno);
      ::close(fd);
      return false;
    }
    at += size_t(n);
  }
  return ::close(fd) == 0 || (why = "The reply file cannot be closed.", false);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* WirelinkErrorText() {
  return lastError.c_str();
}

// The charset the last reply's HTTP answer named (empty: none).
extern "C" __attribute__((visibility("default"))) const char* WirelinkReplyCharset() {
  return lastCharset.c_str();
}

extern "C" __attribute__((visibility("default"))) int WirelinkFx(const char* address, const char* method,
                                                                 const char* request, const char* replyFile) {
  lastError.clear();
  lastCharset.clear();
  if (!address || !*address || !method || !request || !replyFile || !*replyFile)
    return Fail(1, "The web-service address, method, request and reply file are all needed.");
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return Fail(2, "The HTTP client cannot be started.");
  std::string body;
  char error[CURL_ERROR_SIZE] = "";
  const std::string methodHeader = std::string("X-Wirelink-Method: ") + method;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
  headers = curl_slist_append(headers, methodHeader.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, address);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, TimeoutSeconds());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(std::strlen(request)));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  const char* contentType = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
  lastCharset = CharsetOf(contentType);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return Fail(3, std::string(address) + ": " + (*error ? error : curl_easy_strerror(rc)));
  if (status < 200 || status > 299)
    return Fail(4, std::string(address) + " answered HTTP " + std::to_string(status) + ".");
  std::string why;
  if (!WriteAll(replyFile, body, why)) return Fail(5, why);
  return 0;
}
