#include "apiclient/tls_session_cache.h"

namespace apiclient {

std::shared_ptr<TLSSessionCache> TLSSessionCache::New(const CurlLibrary& api) {
  std::shared_ptr<TLSSessionCache> cache(new TLSSessionCache(api));
  cache->share_ = api.share_init();
  if (cache->share_ == nullptr) return nullptr;
  void* self = cache.get();
  if (api.share_setopt(cache->share_, CURLSHOPT_LOCKFUNC, &TLSSessionCache::Lock) != CURLSHE_OK ||
      api.share_setopt(cache->share_, CURLSHOPT_UNLOCKFUNC, &TLSSessionCache::Unlock) !=
          CURLSHE_OK ||
      api.share_setopt(cache->share_, CURLSHOPT_USERDATA, self) != CURLSHE_OK ||
      api.share_setopt(cache->share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    return nullptr;
  }
  return cache;
}

TLSSessionCache::~TLSSessionCache() {
  if (share_ != nullptr) api_.share_cleanup(share_);
}

std::mutex& TLSSessionCache::MutexFor(curl_lock_data data) {
  size_t i = static_cast<size_t>(data);
  return mutexes_[i < mutexes_.size() ? i : 0];
}

void TLSSessionCache::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<TLSSessionCache*>(self)->MutexFor(data).lock();
}

void TLSSessionCache::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<TLSSessionCache*>(self)->MutexFor(data).unlock();
}

}  // namespace apiclient
