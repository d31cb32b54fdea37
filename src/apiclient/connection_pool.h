// Kept-alive connections that the requests of one API connection share: each
// idle client holds its open connection until a request takes it. Requests
// never wait for one: with none idle a request makes a new client, and a
// client returned to a full pool is closed. Safe for many threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace apiclient {

class HTTPClient;

class ConnectionPool {
 public:
  // Terraform's default parallelism: as many requests run at once.
  static constexpr size_t kDefaultSize = 10;

  explicit ConnectionPool(size_t size) : size_(size) {}

  // An idle client, most recently used first, or null when none is idle.
  std::shared_ptr<HTTPClient> Take();
  // Keeps `client` for a later request while fewer than `size` are idle.
  void Give(std::shared_ptr<HTTPClient> client);
  // Closes every idle connection.
  void Clear();

  size_t Idle() const;

 private:
  const size_t size_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<HTTPClient>> idle_;
};

}  // namespace apiclient
