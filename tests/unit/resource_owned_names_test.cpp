// Dependencies and scheduled downtimes are named host!name or
// host!service!name: the ID is composed of the name parts on a create and
// split again from the server's record on an import, which holds each part
// on its own, so that a part holding "!" imports as the record says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvia2/resource/resources.h"
#include "unit/fake_server_fixture.h"
#include "unit/resource_test_support.h"

namespace {

using resourcetest::Line;
using ::testing::HasSubstr;
using testsupport::FakeServer;
using tfplugin::Value;

// A kind named by its owner, and what a create of it needs besides the name.
struct OwnedKind {
  std::string type;
  std::string collection;
  std::string hostAttr;     // the attribute and the record's key of the host
  std::string serviceAttr;  // ... and of the service
  Value::Entries required;
};

const std::vector<OwnedKind>& Kinds() {
  static const std::vector<OwnedKind> kinds = {
      {"korvia2_dependency",
       "dependencies",
       "child_host_name",
       "child_service_name",
       {{"parent_host_name", Value::String("router")}}},
      {"korvia2_scheduleddowntime",
       "scheduleddowntimes",
       "host_name",
       "service_name",
       {{"author", Value::String("ops")},
        {"comment", Value::String("backup")},
        {"ranges", resourcetest::StringMap({{"sunday", "02:00-03:00"}})}}},
  };
  return kinds;
}

class OwnedNames : public resourcetest::WithProvider<> {
 protected:
  static void Reset() {
    fake_->reset();
    for (const char* host : {"web01", "router"}) fake_->plantObject("hosts", host, "{}");
    fake_->plantObject("services", "web01!ping", R"({"check_command":"ping4"})");
    fake_->clearRequests();
  }
  const tfplugin::Schema& SchemaOf(const OwnedKind& k) {
    auto it = schemas_.find(k.type);
    if (it == schemas_.end()) {
      it = schemas_.emplace(k.type, tfplugin::AnnouncedResourceSchema(resources_.at(k.type))).first;
    }
    return it->second;
  }
  static Value Whole(const tfplugin::Schema& s, Value::Entries attrs) {
    for (const tfplugin::Attribute& a : s.attributes) attrs.try_emplace(a.name);
    return Value::Object(std::move(attrs));
  }
  // Imports `id` into `d`, which holds nothing else.
  common::MaybeError Import(const OwnedKind& k, const std::string& id, tfplugin::ResourceData& d) {
    d.SetId(id);
    return resources_.at(k.type).Import(d, meta_);
  }
  // Answers the get of `id` with one record of these attributes.
  static void Record(const OwnedKind& k, const std::string& id, const std::string& attrs) {
    std::string body = R"({"results":[{"name":)" +
                       apiclient::json::Write(apiclient::json::Value(id)) + R"(,"attrs":)" + attrs +
                       "}]}";
    fake_->addFault(R"({"action":"reply","method":"GET","path":"/v1/objects/)" + k.collection +
                    "/" + id + R"(","status":200,"body":)" +
                    apiclient::json::Write(apiclient::json::Value(body)) + "}");
  }

  std::map<std::string, tfplugin::Resource> resources_ = korvia2::ResourceRegistry();
  std::map<std::string, tfplugin::Schema> schemas_;
};

// Both forms, both ways: a create sends the composed name as the path, and
// an import of that ID gives back the parts.
TEST_F(OwnedNames, TheIdIsComposedOfThePartsAndSplitAgainOnImport) {
  struct Case {
    const char* name;
    std::string service;
    std::string id;
  } cases[] = {
      {"the host's own", "", "web01!nightly"},
      {"a service's", "ping", "web01!ping!nightly"},
  };
  for (const OwnedKind& k : Kinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(k.type + ": " + c.name);
      Reset();
      const tfplugin::Schema& schema = SchemaOf(k);
      Value::Entries planned = k.required;
      planned["name"] = Value::String("nightly");
      planned[k.hostAttr] = Value::String("web01");
      if (!c.service.empty()) planned[k.serviceAttr] = Value::String(c.service);
      tfplugin::ResourceData created(schema, Whole(schema, planned));
      EXPECT_NO_ERROR(resources_.at(k.type).Create(created, meta_));
      EXPECT_EQ(created.Id(), c.id);
      auto log = fake_->requests();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(Line(log[0]), "PUT /v1/objects/" + k.collection + "/" + c.id);

      tfplugin::ResourceData imported(schema, Whole(schema, {}));
      EXPECT_NO_ERROR(Import(k, c.id, imported));
      EXPECT_EQ(imported.Id(), c.id);
      EXPECT_EQ(imported.value().attr("name"), Value::String("nightly"));
      EXPECT_EQ(imported.value().attr(k.hostAttr), Value::String("web01"));
      EXPECT_EQ(imported.value().attr(k.serviceAttr),
                c.service.empty() ? Value::Null() : Value::String(c.service));
    }
  }
}

// The record's parts make up the ID: a record whose parts do not, or hold
// "!" (at which the server splits a name), is refused.
TEST_F(OwnedNames, AnImportTakesThePartsFromTheRecordAndRefusesOnesThatDoNotMakeUpTheId) {
  const std::string bang = "\": \"!\" separates the parts of an ID, so no part may hold one";
  struct Case {
    const char* name;
    std::string id;
    std::string host, service, shortName;  // the record's
    std::string refused;                   // the error's reason, when refused
  } cases[] = {
      {"a service", "web01!ping!nightly", "web01", "ping", "nightly", ""},
      {"a host name holding !", "db!1!nightly", "db!1", "", "nightly",
       "invalid host name \"db!1" + bang},
      {"a short name holding !", "web01!ping!nightly", "web01", "", "ping!nightly",
       "invalid <word> name \"ping!nightly" + bang},
      {"a service name holding !", "web01!p!q!nightly", "web01", "p!q", "nightly",
       "invalid service name \"p!q" + bang},
      {"another host", "web01!nightly", "web02", "", "nightly",
       "the server's record does not make up the <word>'s name"},
      {"a service the ID lacks", "web01!nightly", "web01", "ping", "nightly",
       "the server's record does not make up the <word>'s name"},
      {"no short name", "web01!nightly", "web01", "", "",
       "the server's record does not make up the <word>'s name"},
      {"no host", "web01!nightly", "", "", "nightly",
       "the server's record does not make up the <word>'s name"},
  };
  for (const OwnedKind& k : Kinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(k.type + ": " + c.name);
      Reset();
      apiclient::json::Value::Object attrs = {{"name", apiclient::json::Value(c.shortName)},
                                              {k.hostAttr, apiclient::json::Value(c.host)},
                                              {k.serviceAttr, apiclient::json::Value(c.service)}};
      Record(k, c.id, apiclient::json::Write(apiclient::json::Value(attrs)));
      tfplugin::ResourceData d(SchemaOf(k), Whole(SchemaOf(k), {}));
      common::MaybeError err = Import(k, c.id, d);
      if (!c.refused.empty()) {
        std::string word = k.type == "korvia2_dependency" ? "dependency" : "scheduled downtime";
        std::string reason = c.refused;
        if (size_t at = reason.find("<word>"); at != std::string::npos) reason.replace(at, 6, word);
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message(), "Cannot import " + k.type + " \"" + c.id + "\": " + reason);
        continue;
      }
      EXPECT_NO_ERROR(err);
      EXPECT_EQ(d.Id(), c.id);
      EXPECT_EQ(d.value().attr("name"), Value::String(c.shortName));
      EXPECT_EQ(d.value().attr(k.hostAttr), Value::String(c.host));
      EXPECT_EQ(d.value().attr(k.serviceAttr),
                c.service.empty() ? Value::Null() : Value::String(c.service));
    }
  }
}

// Each part is refused on its own before anything is sent.
TEST_F(OwnedNames, APartThatAddressesNoObjectSendsNothing) {
  struct Case {
    const char* part;
    const char* word;
  } cases[] = {{"host", "host name"}, {"service", "service name"}};
  for (const OwnedKind& k : Kinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(k.type + ": " + c.part);
      Reset();
      const tfplugin::Schema& schema = SchemaOf(k);
      Value::Entries planned = k.required;
      planned["name"] = Value::String("nightly");
      planned[k.hostAttr] = Value::String(std::string(c.part) == "host" ? ".." : "web01");
      planned[k.serviceAttr] = Value::String(std::string(c.part) == "service" ? "." : "ping");
      tfplugin::ResourceData d(schema, Whole(schema, planned));
      common::MaybeError err = resources_.at(k.type).Create(d, meta_);
      ASSERT_TRUE(err.has_value());
      EXPECT_THAT(err->message(), HasSubstr(c.word));
      EXPECT_TRUE(fake_->requests().empty());
    }
  }
}

}  // namespace
