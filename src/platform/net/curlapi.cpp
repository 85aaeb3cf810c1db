#include "platform/net/curlapi.h"

#include <stdexcept>
#include <string>

#include "platform/net/systemlibrary.h"

namespace qz {

namespace {

constexpr char kLibCurl[] = "libcurl.so.4";

struct TCurlLibrary {
  TCurlApi api{};
  TCurlLibrary() {
    void* lib = OpenSystemLibrary(kLibCurl);
    auto bind = [lib](auto& f, const char* name) { BindSystemCall(lib, kLibCurl, f, name); };
    decltype(&::curl_global_init) globalInit = nullptr;
    bind(globalInit, "curl_global_init");
    bind(api.easyInit, "curl_easy_init");
    bind(api.easySetopt, "curl_easy_setopt");
    bind(api.easyPerform, "curl_easy_perform");
    bind(api.easyGetinfo, "curl_easy_getinfo");
    bind(api.easyCleanup, "curl_easy_cleanup");
    bind(api.easyStrerror, "curl_easy_strerror");
    bind(api.easyEscape, "curl_easy_escape");
    bind(api.free, "curl_free");
    bind(api.slistAppend, "curl_slist_append");
    bind(api.slistFreeAll, "curl_slist_free_all");
    bind(api.globalCleanup, "curl_global_cleanup");
    // Not thread-safe: done here, under the guard of the static below.
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error(std::string(kLibCurl) + " cannot be set up");
  }
  ~TCurlLibrary() { api.globalCleanup(); }
  TCurlLibrary(const TCurlLibrary&) = delete;
  TCurlLibrary& operator=(const TCurlLibrary&) = delete;
};

}  // namespace

const TCurlApi& Curl() {
  // A failed opening throws out of the initialiser, so the next call tries again.
  static const TCurlLibrary library;
  return library.api;
}

}  // namespace qz
