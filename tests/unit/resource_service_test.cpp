// What is special to korvia2_service; the contract every kind keeps is in
// resource_kinds_test.cpp. Here: the exact create bodies, records named by one
// part of host!service or with one part's letter case changed, which
// attributes a refresh reads, the last exact record, and get errors passed on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "korvia2/resource/resources.h"
#include "unit/resource_test_support.h"

namespace {

using resourcetest::StringMap;
using resourcetest::Strings;
using ::testing::ElementsAre;
using tfplugin::Value;

// Starts each test with host web01 on the fake server. A test that calls fake_->reset() loses it
// and has to call PlantHost() again before a create.
class ResourceService : public resourcetest::ResourceTest {
 protected:
  ResourceService() : ResourceTest("korvia2_service") {}
  void SetUp() override {
    ResourceTest::SetUp();
    PlantHost();
  }
  static void PlantHost() { fake_->plantObject("hosts", "web01", R"({"address":"192.0.2.10"})"); }
  // The server's side of StoredPing(): the two agree, so a difference seen after a patch comes
  // from the refresh.
  static void PlantPing() {
    fake_->plantObject("services", "web01!ping",
                       R"({"check_command":"ping4","templates":["generic-service"],)"
                       R"("vars":{"os":"linux"}})");
  }
  // Values in extra win over the three defaults, since try_emplace does not replace an existing
  // key.
  Value Ping(Value::Entries extra = {}) const {
    extra.try_emplace("name", Value::String("ping"));
    extra.try_emplace("hostname", Value::String("web01"));
    extra.try_emplace("check_command", Value::String("ping4"));
    return Object(std::move(extra));
  }
  // The state as a create leaves it, with the composite ID host!service.
  Value StoredPing() const {
    return WithId(
        Ping({{"templates", Strings({"generic-service"})}, {"vars", StringMap({{"os", "linux"}})}}),
        "web01!ping");
  }
};

// Bodies are compared as text, so key order counts too. The vars given as os, env go out as env,
// os, sorted by the map, while the list of templates keeps its order tpl-b, tpl-a.
TEST_F(ResourceService, CreateSendsTheAttributesUnderTheCompositePath) {
  struct Case {
    const char* name;
    Value::Entries optional;
    std::string body;
  } cases[] = {
      {"optional attributes unset: empty list and map",
       {},
       R"({"attrs":{"check_command":"ping4","templates":[],"vars":{}},"joins":{},)"
       R"("name":"","type":""})"},
      // At the top level too, where the server imports them.
      {"templates keep their order",
       {{"templates", Strings({"tpl-b", "tpl-a"})},
        {"vars", StringMap({{"os", "linux"}, {"env", "prod"}})}},
       R"({"templates":["tpl-b","tpl-a"],"attrs":{"check_command":"ping4","templates":["tpl-b","tpl-a"],)"
       R"("vars":{"env":"prod","os":"linux"}},"joins":{},"name":"","type":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also drops the service the previous row created, which would otherwise make this create fail
    // as already existing.
    fake_->reset();
    PlantHost();
    for (const char* t : {"tpl-a", "tpl-b"}) fake_->plantTemplate("services", t);
    Value before = Ping(c.optional);
    tfplugin::ResourceData d(schema_, before);
    EXPECT_NO_ERROR(Create(d));
    auto log = fake_->requests();
    // One PUT and one read-back, with no lookup before them. The assertion stops the test here, as
    // the lines below index both entries.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(resourcetest::Line(log[0]), "PUT /v1/objects/services/web01!ping");
    EXPECT_EQ(log[0].body, c.body);
    EXPECT_EQ(resourcetest::Line(log[1]), "GET /v1/objects/services/web01!ping");
    // The state is the plan plus the ID. In the first row templates and vars stay null in it
    // although the body sent them as [] and {}.
    EXPECT_DATA(d, WithId(before, "web01!ping"));
  }
}

// Both branches expect the ID, because the PUT succeeded either way; found decides only whether an
// error comes with it. A record counts when its whole name equals web01!ping, letter case
// included.
TEST_F(ResourceService, CreateSetsTheIdOnlyForTheExactCompositeName) {
  struct Case {
    const char* name;
    std::string results;  // the follow-up get's result entries
    bool found;
  } cases[] = {
      {"letter-case variants", R"({"name":"WEB01!ping"},{"name":"web01!Ping"})", false},
      {"the service name alone", R"({"name":"ping"})", false},
      {"host and service swapped", R"({"name":"ping!web01"})", false},
      {"the exact record after others", R"({"name":"ping"},{"name":"web01!ping"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    PlantHost();
    ReplyResults("/objects/services/web01!ping", c.results);
    Value before = Ping();
    tfplugin::ResourceData d(schema_, before);
    common::MaybeError err = Create(d);
    if (c.found) {
      EXPECT_NO_ERROR(err);
      EXPECT_DATA(d, WithId(before, "web01!ping"));
    } else {
      EXPECT_ERROR_PREFIX(err, "Failed to Create Service web01!ping : ");
      // Created on the server: kept, so that Terraform records it (tainted).
      EXPECT_DATA(d, WithId(before, "web01!ping"));
    }
  }
}

// All three attributes change on the server, but the wanted state takes over two of them:
// templates stays at generic-service although the server now says other.
TEST_F(ResourceService, ReadRefreshesCheckCommandAndVarsOnly) {
  PlantPing();
  fake_->patchObject("services", "web01!ping",
                     R"({"check_command":"ping6","vars":{"os":"bsd"},"templates":["other"]})");
  tfplugin::ResourceData d(schema_, StoredPing());
  EXPECT_NO_ERROR(Read(d));
  EXPECT_THAT(Sent(), ElementsAre("GET /v1/objects/services/web01!ping"));
  Value want = StoredPing();
  want.setAttr("check_command", Value::String("ping6"));
  want.setAttr("vars", StringMap({{"os", "bsd"}}));
  EXPECT_DATA(d, want);
}

// The first and third records match exactly; the second differs in letter case and the fourth
// lacks the host. The third wins as a whole: its missing vars become null and are not filled from
// the first one's {"k":"1"}.
TEST_F(ResourceService, ReadTakesTheLastExactRecord) {
  ReplyResults("/objects/services/web01!ping",
               R"({"name":"web01!ping","attrs":{"check_command":"one","vars":{"k":"1"}}},)"
               R"({"name":"web01!PING","attrs":{"check_command":"two"}},)"
               R"({"name":"web01!ping","attrs":{"check_command":"three"}},)"
               R"({"name":"ping","attrs":{"check_command":"four"}})");
  tfplugin::ResourceData d(schema_, StoredPing());
  EXPECT_NO_ERROR(Read(d));
  Value want = StoredPing();
  want.setAttr("check_command", Value::String("three"));
  want.setAttr("vars", Value::Null());  // the last match has none
  EXPECT_DATA(d, want);
}

// A 200 whose only record has another name is treated as a failed read, not as an empty success,
// and the stored value remains as it was.
TEST_F(ResourceService, ARefreshFindingOnlyTheServiceNameFailsAndKeepsTheState) {
  Reply("GET", "/objects/services/web01!ping", 200, R"({"results":[{"name":"ping"}]})");
  tfplugin::ResourceData d(schema_, StoredPing());
  EXPECT_ERROR_PREFIX(Read(d), "Failed to Read Service web01!ping : ");
  EXPECT_DATA(d, StoredPing());
}

TEST_F(ResourceService, GetErrorsPassThroughCreateAndReadUnchanged) {
  struct Case {
    const char* name;
    // Sent with status 200, so the error arises from the body alone.
    std::string reply;
    std::string message;
  } cases[] = {
      {"not JSON", "<html>busy</html>", resourcetest::kBusyPageError},
      {"joins not an object", R"({"results":[{"name":"web01!ping","joins":"x"}]})",
       "json: cannot unmarshal string into field ServiceStruct.joins of type struct {}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    PlantHost();
    Reply("GET", "/objects/services/web01!ping", 200, c.reply);

    // Runs a create and then a read against the same canned reply. The message must match in full,
    // without the "Failed to ..." prefix that a missing record gets.
    ExpectGetErrorPassedOn(c.message, Ping(), "web01!ping", StoredPing());
  }
}

}  // namespace
