#include "apiclient/connection_pool.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "apiclient/http_client.h"

namespace apiclient {

std::shared_ptr<HTTPClient> ConnectionPool::Take(Clock::time_point now) {
  std::vector<Kept> expired;
  std::shared_ptr<HTTPClient> client;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto stale = std::stable_partition(idle_.begin(), idle_.end(),
                                       [&](const Kept& k) { return now - k.since > idleLimit_; });
    std::move(idle_.begin(), stale, std::back_inserter(expired));
    idle_.erase(idle_.begin(), stale);
    if (!idle_.empty()) {
      client = std::move(idle_.back().client);
      idle_.pop_back();
    }
  }
  // The expired clients and their connections are closed here, outside the lock.
  return client;
}

void ConnectionPool::Give(std::shared_ptr<HTTPClient> client, Clock::time_point now) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (idle_.size() < size_) {
    idle_.push_back(Kept{std::move(client), now});
    return;
  }
  lock.unlock();
  // `client` and its connection are closed here, outside the lock.
}

void ConnectionPool::Clear() {
  std::vector<Kept> closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing.swap(idle_);
  }
}

size_t ConnectionPool::Idle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_.size();
}

}  // namespace apiclient
