#include "platform/net/curlapi.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace qz {

namespace {

constexpr char kLibCurl[] = "libcurl.so.4";

template <class F>
void Bind(void* lib, F& f, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) throw std::runtime_error(std::string(kLibCurl) + " has no " + name);
  f = reinterpret_cast<F>(p);
}

struct TCurlLibrary {
  TCurlApi api{};
  TCurlLibrary() {
    void* lib = dlopen(kLibCurl, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      throw std::runtime_error(std::string("cannot load ") + kLibCurl +
                               (why ? std::string(": ") + why : std::string()));
    }
    decltype(&::curl_global_init) globalInit = nullptr;
    Bind(lib, globalInit, "curl_global_init");
    Bind(lib, api.easyInit, "curl_easy_init");
    Bind(lib, api.easySetopt, "curl_easy_setopt");
    Bind(lib, api.easyPerform, "curl_easy_perform");
    Bind(lib, api.easyGetinfo, "curl_easy_getinfo");
    Bind(lib, api.easyCleanup, "curl_easy_cleanup");
    Bind(lib, api.easyStrerror, "curl_easy_strerror");
    Bind(lib, api.easyEscape, "curl_easy_escape");
    Bind(lib, api.free, "curl_free");
    Bind(lib, api.slistAppend, "curl_slist_append");
    Bind(lib, api.slistFreeAll, "curl_slist_free_all");
    Bind(lib, api.globalCleanup, "curl_global_cleanup");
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
