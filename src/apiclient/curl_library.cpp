/*
 * Loads libcurl at run time and hands out a table of its functions. The first call of Curl runs
 * Load, which opens the library, binds the functions by name and then initialises it. The outcome,
 * table or error text, stays in a static, so later calls get the same answer and a failed load is
 * not tried again.
 */
#include "apiclient/curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace apiclient {

namespace {

// The runtime name of the library whose headers we build against.
constexpr char kLibrary[] = "libcurl.so.4";
constexpr char kPackages[] =
    "libcurl4 on Debian 12 and Ubuntu 22.04, libcurl4t64 on Debian 13 and Ubuntu 24.04";

// An empty `error` means that `api` is complete; otherwise some of its pointers may still be null.
struct Loaded {
  CurlLibrary api{};
  std::string error;
};

// Fn is deduced from `out`, so the symbol is cast to the type of the pointer it fills.
template <class Fn>
bool Bind(void* handle, const char* name, Fn* out, std::string* error) {
  void* sym = dlsym(handle, name);
  if (sym == nullptr) {
    *error = std::string("libcurl lacks ") + name;
    return false;
  }
  *out = reinterpret_cast<Fn>(sym);
  return true;
}

Loaded Load() {
  Loaded l;
  // RTLD_NOW resolves the library's undefined functions here, so a broken installation fails with
  // a message instead of during a later request.
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    l.error = std::string("cannot load ") + kLibrary + ": " + (why ? why : "unknown error") +
              "; it is in the package " + kPackages;
    return l;
  }
  CurlLibrary& a = l.api;
  CURLcode (*globalInit)(long) = nullptr;
  // The chain stops at the first missing symbol, which is the one that `error` names.
  if (!Bind(handle, "curl_global_init", &globalInit, &l.error) ||
      !Bind(handle, "curl_easy_init", &a.easy_init, &l.error) ||
      !Bind(handle, "curl_easy_setopt", &a.easy_setopt, &l.error) ||
      !Bind(handle, "curl_easy_perform", &a.easy_perform, &l.error) ||
      !Bind(handle, "curl_easy_getinfo", &a.easy_getinfo, &l.error) ||
      !Bind(handle, "curl_easy_cleanup", &a.easy_cleanup, &l.error) ||
      !Bind(handle, "curl_easy_reset", &a.easy_reset, &l.error) ||
      !Bind(handle, "curl_easy_strerror", &a.easy_strerror, &l.error) ||
      !Bind(handle, "curl_slist_append", &a.slist_append, &l.error) ||
      !Bind(handle, "curl_slist_free_all", &a.slist_free_all, &l.error) ||
      !Bind(handle, "curl_share_init", &a.share_init, &l.error) ||
      !Bind(handle, "curl_share_setopt", &a.share_setopt, &l.error) ||
      !Bind(handle, "curl_share_cleanup", &a.share_cleanup, &l.error)) {
    return l;
  }
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) l.error = "libcurl failed to initialise";
  // The library stays loaded for the life of the process.
  return l;
}

}  // namespace

common::Result<const CurlLibrary*> Curl() {
  static const Loaded loaded = Load();  // thread-safe, once
  if (!loaded.error.empty()) return common::Error(loaded.error);
  return &loaded.api;
}

}  // namespace apiclient
