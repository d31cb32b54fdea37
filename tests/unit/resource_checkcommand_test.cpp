// What is special to korvia2_checkcommand; the contract every kind keeps is in
// resource_kinds_test.cpp. Here: the command line sent as a one-element list
// and the templates at the body's top level only, a refresh taking the first
// command, get errors passed on, and what a refused delete names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "korvia2/resource/resources.h"
#include "unit/resource_test_support.h"

namespace {

using resourcetest::StringMap;
using resourcetest::Strings;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tfplugin::Value;

// Holds spaces, `$` and a comma on purpose: the whole text has to travel as a single list element,
// `["check_ping -H $address$ -w 100,20%"]`, so code that split it at a space or comma would change
// the bodies compared below.
const char kLine[] = "check_ping -H $address$ -w 100,20%";

class ResourceCheckcommand : public resourcetest::ResourceTest {
 protected:
  ResourceCheckcommand() : ResourceTest("korvia2_checkcommand") {}
  // Fills in only what `extra` leaves out, because `try_emplace` does not overwrite a key that is
  // present. A case can therefore replace a default, as the one with `{"templates", Strings({})}`
  // does: it keeps its empty list instead of getting `plugin-check-command`.
  Value Ping(Value::Entries extra = {}) const {
    extra.try_emplace("name", Value::String("ping"));
    extra.try_emplace("command", Value::String(kLine));
    extra.try_emplace("templates", Strings({"plugin-check-command"}));
    return Object(std::move(extra));
  }
  // The state that agrees with what `PlantPing` puts on the server, arguments included. Keep the
  // two in step: the refresh cases start from this value and override only the attributes they
  // expect to differ.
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

// The record's own "templates" stays null: the server imports the list from
// the top level, and none sends no such key.
TEST_F(ResourceCheckcommand, CreateSendsTheCommandLineAsOneElementAndTheTemplatesAtTheTopLevel) {
  // Bodies are compared as exact text, so key order counts. The second case gives `-w` before `-H`
  // and expects `-H` first. It also shows that an empty `templates` list leaves out the top-level
  // key, while the `templates` inside `attrs` is null in both cases.
  struct Case {
    const char* name;
    Value::Entries optional;
    std::string body;
  } cases[] = {
      {"arguments unset: an empty map",
       {},
       std::string(R"({"templates":["plugin-check-command"],)"
                   R"("name":"ping","type":"CheckCommand","attrs":{"arguments":{},"command":[")") +
           kLine + R"("],"templates":null},"joins":{},"meta":{}})"},
      {"arguments set, no templates",
       {{"arguments", StringMap({{"-w", "100,20%"}, {"-H", "$address$"}})},
        {"templates", Strings({})}},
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
    // A create is the PUT and then one GET of the same object. This is an assertion that stops the
    // test, since `log[0]` and `log[1]` are indexed below.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(resourcetest::Line(log[0]), "PUT /v1/objects/checkcommands/ping");
    EXPECT_EQ(log[0].body, c.body);
    EXPECT_EQ(resourcetest::Line(log[1]), "GET /v1/objects/checkcommands/ping");
    // The result has to be the plan plus its id, not an echo of the body: arguments that were left
    // out went to the server as `{}` but stay unset here, and `templates` keeps the planned list
    // although the record carried null.
    EXPECT_DATA(d, WithId(before, "ping"));
  }
}

TEST_F(ResourceCheckcommand, ReadRefreshesTheFirstCommandAndTheArguments) {
  struct Case {
    const char* name;
    std::string patch;
    std::string command;  // what Read stores
    Value arguments;
    // Expected only when the single `command` string cannot hold the server's whole list. Two
    // elements give `/bin/new` in `command` and both in `command_line`; a list of one, such as the
    // planted `kLine`, or of none leaves this null.
    Value commandLine = Value::Null();
    // Takes the arguments whose value is not a string. In the last case `-x` stays in the string
    // map, while the object under `-H` goes here with its boolean still a boolean, so neither
    // attribute alone shows what the server holds.
    Value typedArguments = Value::Null();
  } cases[] = {
      {"two commands: the first one, and the whole list beside it",
       R"({"command":["/bin/new","--flag"],"arguments":{"-x":"1"},"templates":["other"]})",
       "/bin/new", StringMap({{"-x", "1"}}), Strings({"/bin/new", "--flag"})},
      {"an empty command list", R"({"command":[],"arguments":null})", "", Value::Null()},
      {"an argument that is an object is a value beside the string map",
       R"({"arguments":{"-x":"1","-H":{"value":"$address$","skip_key":false}}})", kLine,
       StringMap({{"-x", "1"}}), Value::Null(),
       Value::Object({{"-H", Value::Object({{"value", Value::String("$address$")},
                                            {"skip_key", Value::Bool(false)}})}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    PlantPing();
    // The patch replaces the attributes it names and leaves the others as planted: the last case
    // names no `command` and still expects `kLine`.
    fake_->patchObject("checkcommands", "ping", c.patch);
    tfplugin::ResourceData d(schema_, StoredPing());
    EXPECT_NO_ERROR(Read(d));
    EXPECT_THAT(Sent(), ElementsAre("GET /v1/objects/checkcommands/ping"));
    // `templates` is not overridden below, although the first case changes the server's list to
    // `["other"]`. The comparison thus also checks that a refresh keeps the stored templates.
    Value want = StoredPing();
    want.setAttr("command", Value::String(c.command));
    want.setAttr("arguments", c.arguments);
    want.setAttr("command_line", c.commandLine);
    want.setAttr("typed_arguments", c.typedArguments);
    EXPECT_DATA(d, want);
  }
}

// Four records come back for one name. `PING` and `ping ` (with a trailing space) must not match,
// and of the two exact ones the third record wins. Nothing is merged between them: `-a` from the
// first does not reach the expected arguments.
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
  want.setAttr("command_line", Strings({"/bin/three", "x"}));
  want.setAttr("arguments", StringMap({{"-c", "3"}}));
  EXPECT_DATA(d, want);
}

// Both replies carry status 200, so the failure comes from decoding the body and not from the HTTP
// status. The first is no JSON at all, the second is valid JSON with a string where the list of
// commands belongs.
TEST_F(ResourceCheckcommand, GetErrorsPassThroughCreateAndReadUnchanged) {
  struct Case {
    const char* name;
    std::string reply;
    std::string message;
  } cases[] = {
      {"not JSON", "<html>busy</html>", resourcetest::kBusyPageError},
      {"command a string", R"({"results":[{"name":"ping","attrs":{"command":"/bin/ping"}}]})",
       "json: cannot unmarshal string into field CheckcommandAttrs.attrs.command of type "
       "[]string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    Reply("GET", "/objects/checkcommands/ping", 200, c.reply);

    ExpectGetErrorPassedOn(c.message, Ping(), "ping", StoredPing());
  }
}

// Refused while hosts or services use it: the error names them and says how
// to proceed; nothing is deleted.
TEST_F(ResourceCheckcommand, ARefusedDeleteNamesWhatUsesIt) {
  // Each host brings a service, so 6 hosts make 12 users. The detail names ten, hosts before
  // services: six hosts, four services, "and 2 more".
  struct Case {
    const char* name;
    int hosts;           // hosts h01.. using it, each with a service using it too
    bool lookupFails;    // the services listing answered 404
    std::string listed;  // in the detail
  } cases[] = {
      {"one host", 1, false, "2 objects use it: host h01, service h01!http."},
      {"more than ten", 6, false,
       "12 objects use it: host h01, host h02, host h03, host h04, host h05, host h06, "
       "service h01!http, service h02!http, service h03!http, service h04!http and 2 more."},
      {"the look-up is answered 404", 1, true,
       "Which hosts and services use it could not be looked up (the server could not use the "
       "filter \"service.check_command==\\\"ping\\\"\" of the listing of services)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    PlantPing();
    for (int i = 1; i <= c.hosts; ++i) {
      // Gives two-digit names for 1 to 9 only; a case with ten hosts would produce `h010`.
      std::string host = "h0" + std::to_string(i);
      fake_->plantObject("hosts", host, R"({"check_command":"ping"})");
      fake_->plantObject("services", host + "!http", R"({"check_command":"ping"})");
    }
    // The `?` in the prefix limits the fault to the filtered listing of services, so the listing
    // of hosts still answers. The expected detail names no host even so: one failed look-up
    // replaces the whole list with the reason.
    if (c.lookupFails) {
      fake_->addFault(R"({"path_prefix":"/v1/objects/services?","status":404,)"
                      R"("body":"{\"error\":404,\"status\":\"No objects found.\"}"})");
    }
    std::string before = fake_->objectsJson();
    tfplugin::ResourceData d(schema_, StoredPing());
    common::MaybeError err = Delete(d);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), "Failed to Delete Checkcommand ping : 500 Internal Server Error");
    // The closing newline pins the end of the sentence, so extra names after the expected ones
    // would fail the match.
    EXPECT_THAT(err->detail(),
                HasSubstr("The server refuses to delete check command ping while other objects "
                          "use it. " +
                          c.listed + "\n"));
    EXPECT_THAT(err->detail(), HasSubstr("`check_command = korvia2_checkcommand.<name>.name`"));
    EXPECT_THAT(err->detail(), HasSubstr("`lifecycle { create_before_destroy = true }`"));
    EXPECT_THAT(err->detail(), HasSubstr("stays in the state"));
    EXPECT_EQ(fake_->objectsJson(), before);
    // The order matters: the DELETE goes first and the two listings follow its refusal. Both are
    // sent in every case, including the one whose second listing fails. `%3D%3D` and `%22` are the
    // encoded `==` and quotes of the filter.
    EXPECT_THAT(
        Sent(),
        ElementsAre(
            "DELETE /v1/objects/checkcommands/ping",
            R"(GET /v1/objects/hosts?attrs=__name&attrs=package&filter=host.check_command%3D%3D%22ping%22)",
            R"(GET /v1/objects/services?attrs=__name&attrs=package&filter=service.check_command%3D%3D%22ping%22)"));
    EXPECT_DATA(d, StoredPing());
  }
}

}  // namespace
