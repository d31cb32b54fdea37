// Stop reaches the configure step while it runs, and one that comes first.
// Run under ThreadSanitizer by the test command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tfplugin/provider_service.h"
#include "tfplugin/resource_data.h"

namespace tfplugin {
namespace {

using namespace std::chrono_literals;

// A configure step that waits until its stop handler runs (or 10 s pass).
struct WaitingConfigure {
  // Guards both flags. The one condition variable serves both directions: the step announces that
  // it started, and the handler announces the stop.
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  bool stopped = false;

  // The callbacks capture this, so the object must outlive the service made from the definition.
  // The tests declare it first for that reason.
  ProviderDefinition Definition() {
    ProviderDefinition def;
    def.configure = [this](ResourceData& d) -> common::Result<Meta> {
      // Registered before mu is taken, because the handler locks mu itself and would deadlock if
      // it ran on this thread with the lock held.
      d.OnStop([this] {
        std::lock_guard<std::mutex> lock(mu);
        stopped = true;
        cv.notify_all();
      });
      std::unique_lock<std::mutex> lock(mu);
      started = true;
      cv.notify_all();
      // The predicate is tested before waiting, so a stop that has already come is not missed.
      // After 10 s without one the step succeeds, which fails the test instead of hanging it.
      if (!cv.wait_for(lock, 10s, [&] { return stopped; })) return Meta(1);
      return common::Error("request cancelled");
    };
    return def;
  }
};

std::string Configure(ProviderService& svc) {
  tfplugin5::Configure::Request req;
  tfplugin5::Configure::Response resp;
  svc.Configure(nullptr, &req, &resp);
  return resp.diagnostics_size() ? resp.diagnostics(0).summary() : "";
}

TEST(StopTest, EndsAConfigureStepInFlight) {
  // Both values of the flag must end the step. Each round needs its own step and service, as the
  // flags are not reset.
  for (bool hostGone : {false, true}) {
    WaitingConfigure step;
    ProviderService svc(step.Definition());
    auto start = std::chrono::steady_clock::now();
    std::thread stopper([&] {
      std::unique_lock<std::mutex> lock(step.mu);
      // Waiting for started makes sure that the stop lands while the step runs. The lock is
      // released before StopWork, because the stop handler needs it.
      step.cv.wait(lock, [&] { return step.started; });
      lock.unlock();
      svc.StopWork(hostGone);
    });
    EXPECT_EQ(Configure(svc), "request cancelled");
    stopper.join();
    // The limit lies well below the step's own 10 s, so running into the timeout cannot pass for a
    // stop.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
}

TEST(StopTest, AStopBeforeTheConfigureStepEndsItAtOnce) {
  WaitingConfigure step;
  ProviderService svc(step.Definition());
  // No second thread is needed: the service must remember the stop and deliver it to a handler
  // registered later.
  svc.StopWork();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Configure(svc), "request cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace tfplugin
