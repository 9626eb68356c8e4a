#pragma once

#include <curl/curl.h>

// libcurl, loaded the first time a request goes to the network instead of when the program starts:
// with the libraries it draws in, loading it costs more than the rest of a start together, and most
// commands (verifying, signing without a timestamp) never reach the network.
struct CurlLibrary {
  decltype(&curl_global_init) globalInit;
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_perform) easyPerform;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;

  // The library, loaded and initialised once; throws URLError when it cannot be.
  static const CurlLibrary &get();
};
