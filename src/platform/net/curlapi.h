// libcurl, opened by the first web request or mail that needs it rather
// than with the runtime: the library and the twenty-odd it needs would cost
// every process's start, and most processes send nothing. Kept for the
// life of the process; its global set-up runs once, when it is opened.
#pragma once

#include <curl/curl.h>

namespace qz {

struct TCurlApi {
  decltype(&::curl_easy_init) easyInit;
  decltype(&::curl_easy_setopt) easySetopt;
  decltype(&::curl_easy_perform) easyPerform;
  decltype(&::curl_easy_getinfo) easyGetinfo;
  decltype(&::curl_easy_cleanup) easyCleanup;
  decltype(&::curl_easy_strerror) easyStrerror;
  decltype(&::curl_easy_escape) easyEscape;
  decltype(&::curl_free) free;
  decltype(&::curl_slist_append) slistAppend;
  decltype(&::curl_slist_free_all) slistFreeAll;
  decltype(&::curl_global_cleanup) globalCleanup;
};

// The library's calls; throws std::runtime_error naming the library and
// why when it cannot be opened (the next call tries again).
const TCurlApi& Curl();

}  // namespace qz
