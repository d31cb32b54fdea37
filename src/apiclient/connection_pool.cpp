/*
 * Keeps idle clients on a mutex-guarded stack: Take pops the newest, Give pushes one back or lets
 * it go when the stack is full.
 */
#include "apiclient/connection_pool.h"

#include <utility>

#include "apiclient/http_client.h"

namespace apiclient {

std::shared_ptr<HTTPClient> ConnectionPool::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (idle_.empty()) return nullptr;
  std::shared_ptr<HTTPClient> client = std::move(idle_.back());
  idle_.pop_back();
  return client;
}

void ConnectionPool::Give(std::shared_ptr<HTTPClient> client) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (idle_.size() < size_) {
    idle_.push_back(std::move(client));
    return;
  }
  lock.unlock();
  // `client` and its connection are closed here, outside the lock.
}

void ConnectionPool::Clear() {
  // Declared before the lock's scope, so the swapped-out clients are released after the mutex and
  // closing them holds up no Take or Give.
  std::vector<std::shared_ptr<HTTPClient>> closing;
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
