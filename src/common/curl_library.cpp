#include "curl_library.h"

#include "sync_http.h"

#include <dlfcn.h>

#include <string>

namespace {

#ifdef __APPLE__
constexpr const char *kLibraryName = "libcurl.4.dylib";
#else
constexpr const char *kLibraryName = "libcurl.so.4";
#endif

URLError unavailable(const std::string &why) {
  return URLError(URLError::Code::unknown, "libcurl could not be loaded: " + why);
}

template <typename Function> void resolve(void *library, const char *name, Function &function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (!function) throw unavailable(name);
}

CurlLibrary load() {
  // Kept loaded for the life of the program: handles and callbacks may outlive any one request.
  void *library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char *error = ::dlerror();
    throw unavailable(error ? error : kLibraryName);
  }
  CurlLibrary curl{};
  resolve(library, "curl_global_init", curl.globalInit);
  resolve(library, "curl_easy_init", curl.easyInit);
  resolve(library, "curl_easy_setopt", curl.easySetopt);
  resolve(library, "curl_easy_perform", curl.easyPerform);
  resolve(library, "curl_easy_getinfo", curl.easyGetinfo);
  resolve(library, "curl_easy_strerror", curl.easyStrerror);
  resolve(library, "curl_easy_cleanup", curl.easyCleanup);
  resolve(library, "curl_slist_append", curl.slistAppend);
  resolve(library, "curl_slist_free_all", curl.slistFreeAll);
  if (curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw URLError(URLError::Code::unknown, "libcurl init");
  return curl;
}

} // namespace

const CurlLibrary &CurlLibrary::get() {
  // A failed load throws out of the initialiser, so the next request tries again.
  static const CurlLibrary library = load();
  return library;
}
