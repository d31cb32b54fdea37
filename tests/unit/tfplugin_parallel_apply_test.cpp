// A parallel apply through the provider service itself, many calls at once
// on one configured provider, as the hosts issue them (10 or more at a time).
// Run under ThreadSanitizer by the test command.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvia2/provider/provider.h"
#include "support/fake_server.h"
#include "tfplugin/dynamic_value.h"
#include "tfplugin/provider_service.h"
#include "unit/fake_server_fixture.h"

namespace {

using tfplugin::Value;

// Built once per resource type and then passed by const reference, so all threads read the same
// copy and none changes it.
struct Typed {
  tfplugin::Schema schema;
  tfplugin::Type type;
};

// Takes the schema as the provider announces it, not the raw resource schema, because the encoded
// states must match what the service expects. The lookup with at() throws for a name the provider
// does not have.
Typed ResourceType(const std::string& name) {
  tfplugin::ProviderDefinition def = korvia2::Provider();
  tfplugin::Schema s = tfplugin::AnnouncedResourceSchema(def.resources.at(name));
  // The type has to be derived before the return statement moves the schema away.
  tfplugin::Type t = s.ObjectType();
  return {std::move(s), std::move(t)};
}

std::string Encode(const Value& v, const tfplugin::Type& t) {
  return tfplugin::EncodeMsgpack(v, t);
}

// Plans and applies one create; returns the new state or an error summary.
std::string Create(tfplugin::ProviderService& svc, const std::string& typeName, const Typed& rt,
                   const Value& config, Value* state) {
  // The null prior state is what makes this a create. Proposed state and configuration are the
  // same value here, as there is no earlier state to merge in.
  tfplugin5::PlanResourceChange::Request plan;
  plan.set_type_name(typeName);
  plan.mutable_prior_state()->set_msgpack(Encode(Value::Null(), rt.type));
  plan.mutable_proposed_new_state()->set_msgpack(Encode(config, rt.type));
  plan.mutable_config()->set_msgpack(Encode(config, rt.type));
  tfplugin5::PlanResourceChange::Response planned;
  svc.PlanResourceChange(nullptr, &plan, &planned);
  // A diagnostic of any severity ends the create, so a warning would count as a failure too. Only
  // the first summary is returned.
  if (planned.diagnostics_size() > 0) return planned.diagnostics(0).summary();

  tfplugin5::ApplyResourceChange::Request apply;
  // The planned state goes into this request exactly as the plan returned it, without decoding, so
  // values the plan left unknown reach the apply as unknown.
  apply.set_type_name(typeName);
  apply.mutable_prior_state()->set_msgpack(Encode(Value::Null(), rt.type));
  *apply.mutable_planned_state() = planned.planned_state();
  apply.mutable_config()->set_msgpack(Encode(config, rt.type));
  tfplugin5::ApplyResourceChange::Response applied;
  svc.ApplyResourceChange(nullptr, &apply, &applied);
  if (applied.diagnostics_size() > 0) return applied.diagnostics(0).summary();
  // The caller's state is written only after a successful decode; on every error path above it
  // keeps its old value.
  auto decoded = tfplugin::DecodeMsgpack(applied.new_state().msgpack(), rt.type);
  if (!decoded) return decoded.error().message();
  *state = *decoded;
  return "";
}

// Reports only whether the read raised a diagnostic; the state in the reply is not compared with
// the one sent.
std::string Refresh(tfplugin::ProviderService& svc, const std::string& typeName, const Typed& rt,
                    const Value& state) {
  tfplugin5::ReadResource::Request req;
  req.set_type_name(typeName);
  req.mutable_current_state()->set_msgpack(Encode(state, rt.type));
  tfplugin5::ReadResource::Response resp;
  svc.ReadResource(nullptr, &req, &resp);
  return resp.diagnostics_size() > 0 ? resp.diagnostics(0).summary() : "";
}

// Prior state present and planned state null is the form of a destroy. It goes straight to the
// apply with no plan call before it.
std::string Destroy(tfplugin::ProviderService& svc, const std::string& typeName, const Typed& rt,
                    const Value& state) {
  tfplugin5::ApplyResourceChange::Request req;
  req.set_type_name(typeName);
  req.mutable_prior_state()->set_msgpack(Encode(state, rt.type));
  req.mutable_planned_state()->set_msgpack(Encode(Value::Null(), rt.type));
  tfplugin5::ApplyResourceChange::Response resp;
  svc.ApplyResourceChange(nullptr, &req, &resp);
  return resp.diagnostics_size() > 0 ? resp.diagnostics(0).summary() : "";
}

// Starts from an object with every attribute of the type set to null, so callers name only what
// they configure and the value still fits the type when encoded.
Value Object(const Typed& rt, Value::Entries set) {
  Value v = tfplugin::NullObject(rt.type);
  for (auto& [k, x] : set) v.setAttr(k, x);
  return v;
}

class ParallelApply : public fixture::WithFakeServer<> {};

TEST_F(ParallelApply, ManyHostsAndServicesAtOnceOnOneProvider) {
  tfplugin::ProviderService svc(korvia2::Provider());

  tfplugin::Type providerType = korvia2::Provider().schema.ObjectType();
  Value block = tfplugin::NullObject(providerType);
  block.setAttr("api_url", Value::String(fake_->baseURL()));
  block.setAttr("api_user", Value::String("root"));
  block.setAttr("api_password", Value::String("secret"));
  block.setAttr("insecure_skip_tls_verify", Value::Bool(true));
  // Configuring happens once and before any thread starts. From then on the threads share this one
  // service by reference.
  tfplugin5::Configure::Request configure;
  configure.mutable_config()->set_msgpack(Encode(block, providerType));
  tfplugin5::Configure::Response configured;
  svc.Configure(nullptr, &configure, &configured);
  ASSERT_EQ(configured.diagnostics_size(), 0) << configured.diagnostics(0).summary();

  const Typed host = ResourceType("korvia2_host");
  const Typed service = ResourceType("korvia2_service");
  // 16 threads with 6 rounds each make 96 hosts and 96 services, created and destroyed while the
  // other threads do the same.
  constexpr int kThreads = 16;
  constexpr int kPerThread = 6;
  std::atomic<int> failures{0};
  // Sized in advance so that each thread writes only its own slot and needs no lock. The failure
  // counter is shared by all threads and is atomic for that reason.
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while threads run.
    // Everything else is captured by reference, which holds because the threads are joined before
    // these locals go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Thread 3 in round 2 uses "host-3-2", so no two rounds touch the same host. The services
        // are all called "ping" and differ only by their host.
        std::string name = "host-" + std::to_string(t) + "-" + std::to_string(i);
        Value hostState, serviceState;
        std::string err = Create(svc, "korvia2_host", host,
                                 Object(host, {{"hostname", Value::String(name)},
                                               {"address", Value::String("192.0.2.1")},
                                               {"check_command", Value::String("hostalive")}}),
                                 &hostState);
        // The steps form a chain: each runs only while no error has occurred. The service is
        // created after the host it belongs to and destroyed before it.
        if (err.empty()) {
          err = Create(svc, "korvia2_service", service,
                       Object(service, {{"name", Value::String("ping")},
                                        {"hostname", Value::String(name)},
                                        {"check_command", Value::String("ping")}}),
                       &serviceState);
        }
        if (err.empty()) err = Refresh(svc, "korvia2_service", service, serviceState);
        if (err.empty()) err = Refresh(svc, "korvia2_host", host, hostState);
        if (err.empty()) err = Destroy(svc, "korvia2_service", service, serviceState);
        if (err.empty()) err = Destroy(svc, "korvia2_host", host, hostState);
        if (!err.empty()) {
          ++failures;
          // A later failure in the same thread replaces the earlier text, while the counter still
          // counts both.
          errors[t] = name + ": " + err;
        }
      }
    });
  }
  // All threads must have ended before the error strings are read, since those are not guarded.
  for (auto& th : threads) th.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(failures.load(), 0);
  // Asks the fake server itself, so the destroys are checked by their effect and not only by their
  // replies. A round that stopped halfway can leave its objects here as well.
  auto objects = nlohmann::json::parse(fake_->objectsJson());
  EXPECT_TRUE(objects["hosts"].empty());
  EXPECT_TRUE(objects["services"].empty());
}

}  // namespace
