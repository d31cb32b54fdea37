// The TLS sessions that the requests of one API connection share, so that a
// request's new connection resumes an earlier session instead of making a
// full handshake. Connections are never shared: each request still opens its
// own. Safe for requests on many threads at once.
#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

#include "apiclient/curl_library.h"

namespace apiclient {

class TLSSessionCache {
 public:
  // A cache, or null when libcurl cannot make one (requests then make full
  // handshakes, as without a cache).
  static std::shared_ptr<TLSSessionCache> New(const CurlLibrary& api);
  ~TLSSessionCache();
  TLSSessionCache(const TLSSessionCache&) = delete;
  TLSSessionCache& operator=(const TLSSessionCache&) = delete;

  // For CURLOPT_SHARE on a request's easy handle, which must be cleaned up
  // before the cache is.
  CURLSH* Share() const { return share_; }

 private:
  explicit TLSSessionCache(const CurlLibrary& api) : api_(api) {}
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void Unlock(CURL*, curl_lock_data data, void* self);
  std::mutex& MutexFor(curl_lock_data data);

  const CurlLibrary& api_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

}  // namespace apiclient
