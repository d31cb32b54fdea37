// Objects recorded although their create's outcome was unknown: the mark in
// their private data, and what a refresh does with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tfplugin/dynamic_value.h"
#include "tfplugin/plan.h"
#include "tfplugin/provider_service.h"
#include "tfplugin/resource_data.h"

namespace {

using tfplugin::Value;

// What the fake resource's callbacks do.
struct Server {
  // The Read and Delete callbacks look at this through a pointer on each call, so a test can flip
  // it after the service is built. While false, both answer with an error marked absent.
  bool exists = false;
};

// Builds the provider afresh on each call. The callbacks keep the server pointer, so the Server
// must outlive any service made from the result; the fixture also calls this just to obtain a
// schema.
tfplugin::ProviderDefinition Definition(Server* server) {
  tfplugin::ProviderDefinition p;
  p.configure = [](tfplugin::ResourceData&) -> common::Result<tfplugin::Meta> {
    return tfplugin::Meta(0);
  };
  tfplugin::Resource r;
  tfplugin::Attribute name;
  name.name = "name";
  name.kind = tfplugin::AttrKind::String;
  name.required = true;
  name.planModifiers.push_back(tfplugin::RequiresReplace());
  r.schema.attributes = {name};
  // The reply is lost and nothing tells whether the object was made.
  r.Create = [](tfplugin::ResourceData& d, const tfplugin::Meta&) -> common::MaybeError {
    // The ID and the mark both go into the data before the error is returned, so the failed create
    // still leaves something to record.
    d.SetId(d.GetString("name"));
    d.MarkUnconfirmed();
    return common::Error("no reply", "The outcome is unknown.");
  };
  r.Read = [server](tfplugin::ResourceData&, const tfplugin::Meta&) -> common::MaybeError {
    if (server->exists) return std::nullopt;
    // Absent() is what tells a missing object from other failures; the refresh of a marked object
    // relies on it to drop the state.
    return common::Error("gone", "No such object.").Absent();
  };
  r.Delete = r.Read;
  p.resources.emplace("example_thing", std::move(r));
  return p;
}

class Unconfirmed : public ::testing::Test {
 protected:
  // Configures a new service for each test with an empty provider block. A failed ASSERT here
  // keeps the test body from running.
  void SetUp() override {
    svc_ = std::make_unique<tfplugin::ProviderService>(Definition(&server_));
    tfplugin5::Configure::Request req;
    req.mutable_config()->set_msgpack(
        tfplugin::EncodeMsgpack(Value::Object({}), Definition(&server_).schema.ObjectType()));
    tfplugin5::Configure::Response resp;
    svc_->Configure(nullptr, &req, &resp);
    ASSERT_EQ(resp.diagnostics_size(), 0);
  }

  // What the state holds after a create: the id equals the name because the Create callback sets
  // it so.
  Value Thing() const {
    return Value::Object({{"name", Value::String("a")}, {"id", Value::String("a")}});
  }

  // Applies a create of Thing() and returns the whole response, since the tests need both its
  // diagnostics and its private data.
  tfplugin5::ApplyResourceChange::Response Create(const std::string& plannedPrivate) {
    tfplugin5::ApplyResourceChange::Request req;
    req.set_type_name("example_thing");
    req.set_planned_private(plannedPrivate);
    Value planned = Thing();
    // The id is known only once the create has run, so the plan carries it as unknown.
    planned.setAttr("id", Value::Unknown());
    // The null prior state is what makes this apply a create.
    req.mutable_prior_state()->set_msgpack(tfplugin::EncodeMsgpack(Value::Null(), type_));
    req.mutable_planned_state()->set_msgpack(tfplugin::EncodeMsgpack(planned, type_));
    req.mutable_config()->set_msgpack(tfplugin::EncodeMsgpack(planned, type_));
    tfplugin5::ApplyResourceChange::Response resp;
    svc_->ApplyResourceChange(nullptr, &req, &resp);
    return resp;
  }

  // Refreshes Thing() with the given private data; whether the object is found depends on
  // server_.exists at that moment.
  tfplugin5::ReadResource::Response Read(const std::string& priv) {
    tfplugin5::ReadResource::Request req;
    req.set_type_name("example_thing");
    req.set_private_(priv);
    req.mutable_current_state()->set_msgpack(tfplugin::EncodeMsgpack(Thing(), type_));
    tfplugin5::ReadResource::Response resp;
    svc_->ReadResource(nullptr, &req, &resp);
    return resp;
  }

  // A state that fails to decode comes back as unknown, which is neither null nor equal to
  // Thing(), so the caller's check fails.
  Value State(const tfplugin5::ReadResource::Response& r) const {
    auto v = tfplugin::DecodeMsgpack(r.new_state().msgpack(), type_);
    return v ? *v : Value::Unknown();
  }

  // Declared before svc_ so that it is destroyed after the service whose callbacks point to it.
  Server server_;
  std::unique_ptr<tfplugin::ProviderService> svc_;
  // The announced schema has the id that Thing() carries; the resource's own schema lists only the
  // name.
  tfplugin::Type type_ =
      tfplugin::AnnouncedResourceSchema(Definition(&server_).resources.at("example_thing"))
          .ObjectType();
};

TEST_F(Unconfirmed, TheCreateRecordsTheMarkBesideOtherPrivateData) {
  auto resp = Create("kept");
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
  EXPECT_TRUE(tfplugin::IsUnconfirmed(resp.private_()));
  EXPECT_EQ(tfplugin::WithoutUnconfirmed(resp.private_()), "kept");
  // The replacement mark stays in front, where the plan looks for it.
  std::string both = tfplugin::PlannedPrivate(
      "kept", tfplugin::PlannedChange{tfplugin::PlannedChange::Action::Replace, {"name"}});
  std::string marked = tfplugin::MarkedUnconfirmed(both);
  // Planning with no change takes off the replacement mark alone: "kept" with both marks becomes
  // "kept" with the unconfirmed mark.
  EXPECT_EQ(tfplugin::PlannedPrivate(marked, std::nullopt), tfplugin::MarkedUnconfirmed("kept"));
  // Marking twice equals marking once, so one removal is enough to get "kept" back.
  EXPECT_EQ(tfplugin::MarkedUnconfirmed(marked), marked);
}

TEST_F(Unconfirmed, ARefreshSettlesTheMarkOrFailsAsBeforeWithoutIt) {
  std::string marked = tfplugin::MarkedUnconfirmed("kept");
  // Absent and marked: dropped from the state, with a warning.
  auto dropped = Read(marked);
  ASSERT_EQ(dropped.diagnostics_size(), 1) << dropped.diagnostics(0).summary();
  EXPECT_EQ(dropped.diagnostics(0).severity(), tfplugin5::Diagnostic::WARNING);
  EXPECT_NE(dropped.diagnostics(0).detail().find("no longer tracked"), std::string::npos);
  EXPECT_TRUE(State(dropped).isNull());

  // Absent without the mark: an error, and the state stays.
  auto failed = Read("kept");
  ASSERT_EQ(failed.diagnostics_size(), 1);
  EXPECT_EQ(failed.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
  EXPECT_EQ(State(failed), Thing());
  EXPECT_EQ(failed.private_(), "kept");

  // Found: the mark is dropped and the object kept.
  server_.exists = true;
  // The same marked private data as in the first read; only the server's answer differs, and now
  // the object stays.
  auto found = Read(marked);
  EXPECT_EQ(found.diagnostics_size(), 0);
  EXPECT_EQ(State(found), Thing());
  EXPECT_EQ(found.private_(), "kept");
}

}  // namespace
