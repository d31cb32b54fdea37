// Kept-alive connections that the requests of one API connection share: each
// idle client holds its open connection until a request takes it. Requests
// never wait for one: with none idle a request makes a new client, and a
// client returned to a full pool is closed. A connection idle for longer than
// the idle limit is closed instead of reused. Safe for many threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace apiclient {

class HTTPClient;

class ConnectionPool {
 public:
  using Clock = std::chrono::steady_clock;

  // Terraform's default parallelism: as many requests run at once.
  static constexpr size_t kDefaultSize = 10;
  // The server closes a kept connection after 10 to 15 s without a request
  // (10 to 12 s under load), and a request sent on a connection it has
  // closed gets no reply. Half of the shortest of those leaves room for the
  // server's timer and for a request on its way.
  static constexpr std::chrono::milliseconds kIdleLimit{5000};

  explicit ConnectionPool(size_t size, std::chrono::milliseconds idleLimit)
      : size_(size), idleLimit_(idleLimit) {}

  // An idle client, most recently used first, or null when none is idle;
  // those idle for longer than the limit at `now` are closed.
  std::shared_ptr<HTTPClient> Take(Clock::time_point now = Clock::now());
  // Keeps `client`, idle from `now` on, for a later request while fewer than
  // `size` are idle.
  void Give(std::shared_ptr<HTTPClient> client, Clock::time_point now = Clock::now());
  // Closes every idle connection.
  void Clear();

  size_t Idle() const;

 private:
  struct Kept {
    std::shared_ptr<HTTPClient> client;
    Clock::time_point since;
  };

  const size_t size_;
  const std::chrono::milliseconds idleLimit_;
  mutable std::mutex mutex_;
  std::vector<Kept> idle_;  // in the order given back
};

}  // namespace apiclient
