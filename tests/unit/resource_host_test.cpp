// What is special to korvia2_host; the contract every kind keeps is in
// resource_kinds_test.cpp. Here: the exact create bodies, which attributes a
// refresh reads, the last exact record of a reply, and get errors passed on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvia2/resource/resources.h"
#include "unit/resource_test_support.h"

namespace {

using resourcetest::StringMap;
using resourcetest::Strings;
using ::testing::ElementsAre;
using tfplugin::Value;

// Fixture whose helpers give one host, web01, in three forms: the planned value, the stored value
// and the object on the server. A test sets one form up, runs Create or Read, and compares the
// result with another. The schema, the fake server and the request helpers are inherited, bound
// here to the host type.
class ResourceHost : public resourcetest::ResourceTest {
 protected:
  ResourceHost() : ResourceTest("korvia2_host") {}
  // The three required attributes of host web01, plus `extra`.
  Value Web01(Value::Entries extra = {}) const {
    // try_emplace leaves an entry that `extra` already holds, so a caller can override a required
    // attribute: an "address" passed in wins over 192.0.2.10.
    extra.try_emplace("hostname", Value::String("web01"));
    extra.try_emplace("address", Value::String("192.0.2.10"));
    extra.try_emplace("check_command", Value::String("hostalive"));
    return Object(std::move(extra));
  }
  // Host web01 as stored after a create with groups, templates and vars.
  Value StoredWeb01() const {
    // Groups and templates are set so that the read test can show that they survive a server that
    // lists others.
    return WithId(Web01({{"groups", Strings({"linux"})},
                         {"templates", Strings({"generic-host"})},
                         {"vars", StringMap({{"os", "linux"}})}}),
                  "web01");
  }
  // A static method can reach fake_ only because fake_ is static too, hence shared between tests
  // and cases; a loop over cases resets it before planting again.
  static void PlantWeb01() {
    fake_->plantObject("hosts", "web01",
                       R"({"address":"192.0.2.10","check_command":"hostalive","groups":["linux"],)"
                       R"("templates":["generic-host"],"vars":{"os":"linux"}})");
  }
};

// Bodies are compared as strings, so the order of keys counts. Vars given as os, env go out as
// env, os, and the set Up, Down goes out as Down, Up, while the list linux-b, linux-a keeps its
// order.
TEST_F(ResourceHost, CreateSendsTheAttributesAndSetsTheIdOnly) {
  struct Case {
    const char* name;
    Value::Entries optional;
    std::string body;
  } cases[] = {
      {"optional attributes unset: empty lists and map",
       {},
       R"({"name":"web01","type":"Host","attrs":{"action_url":"","address":"192.0.2.10",)"
       R"("address6":"","check_command":"hostalive","display_name":"","groups":[],"notes":"",)"
       R"("notes_url":"","templates":[],"vars":{}},"meta":{},"stuct":{}})"},
      // The templates at the top level too, where the server imports them.
      {"lists keep their order",
       {{"groups", Strings({"linux-b", "linux-a"})},
        {"templates", Strings({"tpl-b", "tpl-a"})},
        {"vars", StringMap({{"os", "linux"}, {"env", "prod"}})}},
       R"({"templates":["tpl-b","tpl-a"],)"
       R"("name":"web01","type":"Host","attrs":{"action_url":"","address":"192.0.2.10",)"
       R"("address6":"","check_command":"hostalive","display_name":"","groups":["linux-b",)"
       R"("linux-a"],"notes":"","notes_url":"","templates":["tpl-b","tpl-a"],)"
       R"("vars":{"env":"prod","os":"linux"}},"meta":{},"stuct":{}})"},
      // Attributes beyond the record join its own, which keep their values.
      {"a few added attributes",
       {{"display_name", Value::String("Web 01")},
        {"check_interval", Value::NumberValue(tfplugin::Number::Decimal("0.5"))},
        {"enable_flapping", Value::Bool(true)},
        {"flapping_ignore_states", Value::StringSet({"Up", "Down"})},
        {"zone", Value::String("dmz")}},
       R"({"attrs":{"action_url":"","address":"192.0.2.10","address6":"",)"
       R"("check_command":"hostalive","check_interval":0.5,"display_name":"Web 01",)"
       R"("enable_flapping":true,"flapping_ignore_states":["Down","Up"],"groups":[],"notes":"",)"
       R"("notes_url":"","templates":[],"vars":{},"zone":"dmz"},"meta":{},"name":"web01",)"
       R"("stuct":{},"type":"Host"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the web01 that the previous case created; the server refuses a create of a name it
    // already holds.
    fake_->reset();
    // The zone and templates that some cases refer to are there for each case. Clearing the
    // requests comes last, so that the log starts with Create's own.
    fake_->plantObject("zones", "dmz", R"({"parent":"vm"})");
    for (const char* t : {"tpl-a", "tpl-b"}) fake_->plantTemplate("hosts", t);
    fake_->clearRequests();
    // Kept apart from `d`, because the expected state is this plan plus the ID: what the follow-up
    // get returns must not fill in attributes the plan left unset.
    Value before = Web01(c.optional);
    tfplugin::ResourceData d(schema_, before);
    EXPECT_NO_ERROR(Create(d));
    auto log = fake_->requests();
    // Fatal, since the lines below index log[0] and log[1].
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(resourcetest::Line(log[0]), "PUT /v1/objects/hosts/web01");
    EXPECT_EQ(log[0].body, c.body);
    EXPECT_EQ(resourcetest::Line(log[1]), "GET /v1/objects/hosts/web01");
    EXPECT_DATA(d, WithId(before, "web01"));
  }
}

TEST_F(ResourceHost, ReadRefreshesHostnameAddressCheckCommandAndVarsOnly) {
  struct Case {
    const char* name;
    std::string patch;
    Value vars;  // what Read stores
  } cases[] = {
      {"vars changed", R"({"vars":{"os":"bsd","role":"db"}})",
       StringMap({{"os", "bsd"}, {"role", "db"}})},
      {"vars removed", R"({"vars":null})", Value::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    PlantWeb01();
    // Four attributes differ on the server, but `want` below takes over just the address and the
    // check command. The stored groups ["linux"] and templates ["generic-host"] must stay,
    // although the server now says "other" and "other-tpl".
    fake_->patchObject("hosts", "web01",
                       R"({"address":"192.0.2.99","check_command":"ping4","groups":["other"],)"
                       R"("templates":["other-tpl"]})");
    // A patch of its own, as vars is what differs between the cases. A null for vars must be
    // stored as null, neither as an empty map nor as the old {"os":"linux"}.
    fake_->patchObject("hosts", "web01", c.patch);
    tfplugin::ResourceData d(schema_, StoredWeb01());
    EXPECT_NO_ERROR(Read(d));
    EXPECT_THAT(Sent(), ElementsAre("GET /v1/objects/hosts/web01"));
    Value want = StoredWeb01();
    want.setAttr("address", Value::String("192.0.2.99"));
    want.setAttr("check_command", Value::String("ping4"));
    want.setAttr("vars", c.vars);
    EXPECT_DATA(d, want);
  }
}

// The first and third records match web01 byte for byte, and the later one wins, so the address
// becomes 192.0.2.3. WEB01 and the last record, whose name ends in a space, are passed over.
TEST_F(ResourceHost, ReadTakesTheLastByteExactRecord) {
  ReplyResults("/objects/hosts/web01",
               R"({"name":"web01","attrs":{"address":"192.0.2.1","check_command":"one"}},)"
               R"({"name":"WEB01","attrs":{"address":"192.0.2.2","check_command":"two"}},)"
               R"({"name":"web01","attrs":{"address":"192.0.2.3","check_command":"three",)"
               R"("vars":{"k":"v"}}},)"
               R"({"name":"web01 ","attrs":{"address":"192.0.2.4","check_command":"four"}})");
  tfplugin::ResourceData d(schema_, StoredWeb01());
  EXPECT_NO_ERROR(Read(d));
  Value want = StoredWeb01();
  want.setAttr("address", Value::String("192.0.2.3"));
  want.setAttr("check_command", Value::String("three"));
  // The map is replaced as a whole: the stored "os" key goes, it is not merged with "k".
  want.setAttr("vars", StringMap({{"k", "v"}}));
  EXPECT_DATA(d, want);
}

TEST_F(ResourceHost, GetErrorsPassThroughCreateAndReadUnchanged) {
  struct Case {
    const char* name;
    std::string reply;
    std::string message;
  } cases[] = {
      {"not JSON", "<html>busy</html>", resourcetest::kBusyPageError},
      {"results not a list", R"({"results":{"name":"web01"}})",
       "json: cannot unmarshal object into value of type []HostStruct"},
      {"address not a string", R"({"results":[{"name":"web01","attrs":{"address":5}}]})",
       "json: cannot unmarshal number 5 into field HostAttrs.attrs.address of type string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    // Status 200, so that the error comes from decoding the body and not from the status.
    Reply("GET", "/objects/hosts/web01", 200, c.reply);

    // The plan, which has no ID, serves the create, and the stored value serves the read.
    ExpectGetErrorPassedOn(c.message, Web01(), "web01", StoredWeb01());
  }
}

}  // namespace
