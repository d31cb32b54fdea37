// Carries a stop request to work that starts before it can be reached otherwise,
// such as the configure step's first request.
#pragma once

#include <functional>
#include <mutex>

namespace tfplugin {

class StopRelay {
 public:
  // The handler runs on Fire, or at once when Fire came first.
  void Set(std::function<void()> handler) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!fired_) {
      handler_ = std::move(handler);
      return;
    }
    lock.unlock();
    if (handler) handler();
  }

  void Fire() {
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> lock(mu_);
      fired_ = true;
      handler.swap(handler_);
    }
    if (handler) handler();
  }

 private:
  std::mutex mu_;
  bool fired_ = false;
  std::function<void()> handler_;
};

}  // namespace tfplugin
