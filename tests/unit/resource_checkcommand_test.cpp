// The korvia2_checkcommand callbacks against the fake server: the command line
// sent as a one-element list, templates never sent, and Read taking the first
// command of the record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "korvia2/resources.h"
#include "unit/resource_test_support.h"

namespace {

using resourcetest::StringMap;
using resourcetest::Strings;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using tfplugin::Value;

const char kLine[] = "check_ping -H $address$ -w 100,20%";

class ResourceCheckcommand
    : public resourcetest::ResourceTest<korvia2::resourceKorvia2Checkcommand> {
 protected:
  Value Ping(Value::Entries extra = {}) const {
    extra.try_emplace("name", Value::String("ping"));
    extra.try_emplace("command", Value::String(kLine));
    extra.try_emplace("templates", Strings({"plugin-check-command"}));
    return Object(std::move(extra));
  }
  Value StoredPing() const {
    return WithId(Ping({{"arguments", StringMap({{"-H", "$address$"}})}}), "ping");
  }
  static void PlantPing() {
    fake_->plantObject(
        "checkcommands", "ping",
        std::string(R"({"command":[")") + kLine +
            R"("],"arguments":{"-H":"$address$"},"templates":["plugin-check-command"]})");
  }
};

TEST_F(ResourceCheckcommand, CreateSendsTheCommandLineAsOneElementAndNoTemplates) {
  struct Case {
    const char* name;
    Value::Entries optional;
    std::string body;
  } cases[] = {
      {"arguments unset: an empty map",
       {},
       std::string(R"({"name":"ping","type":"CheckCommand","attrs":{"arguments":{},"command":[")") +
           kLine + R"("],"templates":null},"joins":{},"meta":{}})"},
      {"arguments set",
       {{"arguments", StringMap({{"-w", "100,20%"}, {"-H", "$address$"}})}},
       std::string(R"({"name":"ping","type":"CheckCommand","attrs":{"arguments":{"-H":"$address$",)"
                   R"("-w":"100,20%"},"command":[")") +
           kLine + R"("],"templates":null},"joins":{},"meta":{}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    Value before = Ping(c.optional);
    tfplugin::ResourceData d(schema_, before);
    EXPECT_NO_ERROR(Create(d));
    auto log = fake_->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(resourcetest::Line(log[0]), "PUT /v1/objects/checkcommands/ping");
    EXPECT_EQ(log[0].body, c.body);
    EXPECT_EQ(resourcetest::Line(log[1]), "GET /v1/objects/checkcommands/ping");
    EXPECT_DATA(d, WithId(before, "ping"));
  }
}

TEST_F(ResourceCheckcommand, CreateSetsTheIdOnlyForAByteExactName) {
  struct Case {
    const char* name;
    std::string results;  // the follow-up get's result entries
    bool found;
  } cases[] = {
      {"only a letter-case variant", R"({"name":"PING"})", false},
      {"no records", "", false},
      {"the exact record after others", R"({"name":"Ping"},{"name":"ping"},{"name":"ping6"})",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    ReplyResults("/objects/checkcommands/ping", c.results);
    Value before = Ping();
    tfplugin::ResourceData d(schema_, before);
    common::MaybeError err = Create(d);
    if (c.found) {
      EXPECT_NO_ERROR(err);
      EXPECT_DATA(d, WithId(before, "ping"));
    } else {
      EXPECT_ERROR_PREFIX(err, "Failed to create Checkcommand ping : ");
      // Created on the server: kept, so that Terraform records it (tainted).
      EXPECT_DATA(d, WithId(before, "ping"));
    }
  }
}

TEST_F(ResourceCheckcommand, CreateRefusedByTheServerReturnsTheClientsError) {
  PlantPing();
  Value before = Ping();
  tfplugin::ResourceData d(schema_, before);
  common::MaybeError err = Create(d);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "500 Internal Server Error");
  EXPECT_THAT(err->detail(), HasSubstr("Object 'ping' already exists."));
  EXPECT_THAT(Sent(), ElementsAre("PUT /v1/objects/checkcommands/ping"));
  EXPECT_DATA(d, before);
}

TEST_F(ResourceCheckcommand, ReadRefreshesTheFirstCommandAndTheArguments) {
  struct Case {
    const char* name;
    std::string patch;
    std::string command;  // what Read stores
    Value arguments;
  } cases[] = {
      {"two commands: the first one",
       R"({"command":["/bin/new","--flag"],"arguments":{"-x":"1"},"templates":["other"]})",
       "/bin/new", StringMap({{"-x", "1"}})},
      {"an empty command list", R"({"command":[],"arguments":null})", "", Value::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    PlantPing();
    fake_->patchObject("checkcommands", "ping", c.patch);
    tfplugin::ResourceData d(schema_, StoredPing());
    EXPECT_NO_ERROR(Read(d));
    EXPECT_THAT(Sent(), ElementsAre("GET /v1/objects/checkcommands/ping"));
    Value want = StoredPing();
    want.setAttr("command", Value::String(c.command));
    want.setAttr("arguments", c.arguments);
    EXPECT_DATA(d, want);
  }
}

TEST_F(ResourceCheckcommand, ReadTakesTheLastByteExactRecord) {
  ReplyResults("/objects/checkcommands/ping",
               R"({"name":"ping","attrs":{"command":["/bin/one"],"arguments":{"-a":"1"}}},)"
               R"({"name":"PING","attrs":{"command":["/bin/two"]}},)"
               R"({"name":"ping","attrs":{"command":["/bin/three","x"],"arguments":{"-c":"3"}}},)"
               R"({"name":"ping ","attrs":{"command":["/bin/four"]}})");
  tfplugin::ResourceData d(schema_, StoredPing());
  EXPECT_NO_ERROR(Read(d));
  Value want = StoredPing();
  want.setAttr("command", Value::String("/bin/three"));
  want.setAttr("arguments", StringMap({{"-c", "3"}}));
  EXPECT_DATA(d, want);
}

TEST_F(ResourceCheckcommand, ReadWithoutAnExactRecordFailsAndKeepsTheState) {
  struct Case {
    const char* name;
    std::string reply;  // "" = the check command is simply not on the server
  } cases[] = {
      {"not on the server", ""},
      {"empty results", R"({"results":[]})"},
      {"only a letter-case variant", R"({"results":[{"name":"Ping","attrs":{"command":["x"]}}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    if (!c.reply.empty()) Reply("GET", "/objects/checkcommands/ping", 200, c.reply);
    tfplugin::ResourceData d(schema_, StoredPing());
    EXPECT_ERROR_PREFIX(Read(d), "Failed to Read Checkcommand ping : ");
    EXPECT_DATA(d, StoredPing());
  }
}

TEST_F(ResourceCheckcommand, GetErrorsPassThroughCreateAndReadUnchanged) {
  struct Case {
    const char* name;
    std::string reply;
  } cases[] = {
      {"not JSON", "<html>busy</html>"},
      {"command a string", R"({"results":[{"name":"ping","attrs":{"command":"/bin/ping"}}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    Reply("GET", "/objects/checkcommands/ping", 200, c.reply);
    auto direct = server_->GetCheckcommand("ping");
    ASSERT_FALSE(direct.ok());

    ExpectGetErrorPassedOn(direct.error(), Ping(), "ping", StoredPing());
  }
}

TEST_F(ResourceCheckcommand, DeleteCascadesAndWrapsErrors) {
  PlantPing();
  tfplugin::ResourceData d(schema_, StoredPing());
  EXPECT_NO_ERROR(Delete(d));
  EXPECT_THAT(Sent(), ElementsAre("DELETE /v1/objects/checkcommands/ping?cascade=1"));
  EXPECT_THAT(fake_->objectsJson(), Not(HasSubstr("\"ping\"")));
  EXPECT_DATA(d, StoredPing());

  fake_->reset();
  FailDeletes("/objects/checkcommands/ping?cascade=1");
  common::MaybeError err = Delete(d);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "Failed to Delete Checkcommand ping : 500 Internal Server Error");
  EXPECT_THAT(err->detail(), HasSubstr("boom"));
  EXPECT_DATA(d, StoredPing());
}

}  // namespace
