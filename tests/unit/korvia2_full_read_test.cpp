// Import and the data sources against the fake server: the one GET each
// sends, the whole state it gives, and its errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "apiclient/redact.h"
#include "korvia2/provider/provider.h"
#include "korvia2/resource/data_sources.h"
#include "korvia2/resource/resources.h"
#include "tfplugin/dynamic_value.h"
#include "tfplugin/provider_service.h"
#include "unit/checkable_samples.h"
#include "unit/fake_server_fixture.h"
#include "unit/resource_test_support.h"

namespace {

using resourcetest::Line;
using resourcetest::Show;
using resourcetest::StringMap;
using resourcetest::Strings;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::FakeServer;
using tfplugin::Value;

// Fixture for the tests below. A test looks up a type in one of the two registries, builds a state
// or configuration with Whole, calls Read, Import or Create with `meta_`, and compares the stored
// result and, where it matters, the requests from Sent. `fake_` is used from a static function and
// from the nested Setup, so it has to be reachable without a fixture object.
class FullRead : public resourcetest::WithProvider<> {
 protected:
  // How a case puts its object on the server: planted through the control
  // port, or as a raw reply to the one GET of `path`.
  struct Setup {
    // The cases fill this struct by position, so the order of the five members matters. An empty
    // `kind` means nothing is planted; cases that only reply therefore start with three empty
    // strings. `attrs` is the JSON text of the object's attributes.
    std::string kind = {}, name = {}, attrs = {};  // planted
    // `entries` is the inside of the "results" array without its brackets. Two records joined by a
    // comma make a reply with two results, which a planted object cannot give.
    std::string path = {}, entries = {};           // replied (below /v1)
    // The two halves are independent, and a default Setup does neither, which is how a case gets a
    // server without the object. Call it after `fake_->reset()`, since it adds to what the server
    // already holds.
    void Apply() const {
      if (!kind.empty()) fake_->plantObject(kind, name, attrs);
      if (!path.empty()) {
        // The fault's body is a JSON string, not a nested object, so the results document is
        // written as a string value to get its quotes escaped. `path` is pasted in as it stands
        // and must therefore need no escaping. The record texts in `entries` reach the client
        // exactly as written, so a case can send 900.0 or a null that planting might reshape.
        fake_->addFault(
            R"({"action":"reply","method":"GET","path":"/v1)" + path + R"(","status":200,"body":)" +
            apiclient::json::Write(apiclient::json::Value(R"({"results":[)" + entries + "]}")) +
            "}");
      }
    }
  };

  // Every attribute of `schema`: the given ones, the rest null.
  static Value Whole(const tfplugin::Schema& schema, Value::Entries attrs) {
    // try_emplace leaves a given attribute alone and adds a null only where the name is absent.
    // This is what makes the comparisons strict: an attribute that a case does not list is
    // expected to be null, so a value that turns up unasked fails the test. A key that the schema
    // lacks is not dropped here.
    for (const tfplugin::Attribute& a : schema.attributes) attrs.try_emplace(a.name);
    return Value::Object(std::move(attrs));
  }

  // The recorded requests in order, as lines such as "GET /v1/objects/hosts/web01". What came
  // before the call under test has to be removed with clearRequests first, or it is listed too.
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& r : fake_->requests()) out.push_back(Line(r));
    return out;
  }

  // Keyed by type name, such as "korvia2_host". The cases look types up with at(), so a misspelt
  // type throws instead of adding an empty entry. GoogleTest makes a new fixture object for each
  // test, so the registries are built anew as well.
  std::map<std::string, tfplugin::Resource> resources_ = korvia2::ResourceRegistry();
  std::map<std::string, tfplugin::DataSource> dataSources_ = korvia2::DataSourceRegistry();
};

// Import starts from a state with nothing but the ID, so whatever else is in the result was
// derived from the ID and the reply. The table covers the shapes that need a decision: templates
// that include the own name, vars that split into strings and typed values, and notification names
// with two or three parts.
TEST_F(FullRead, ImportFillsEveryAttributeFromOneGet) {
  struct Case {
    const char* name;
    std::string type, id;
    // Either a planted object or a raw reply. The raw form is used where the exact record matters,
    // for example to leave "service_name" out altogether or to write the interval as 900.0.
    Setup setup;
    // Without the "/v1" in front, and in its encoded form: the ID "web/01" is requested as
    // "/objects/hosts/web%2F01", while the "!" between the parts of an ID stays as it is.
    std::string path;  // the GET sent
    // The attributes expected to be set, without "id", which the loop adds. Those left out must be
    // null: the first host case lists no "groups", so the empty list on the server has to come
    // back as null and not as an empty list.
    Value::Entries want;
  } cases[] = {
      {"host: own name dropped from templates; empty groups and null vars are null",
       "korvia2_host",
       "web01",
       {"hosts", "web01",
        R"({"address":"192.0.2.10","check_command":"hostalive","templates":["generic-host"],)"
        R"("groups":[]})"},
       "/objects/hosts/web01",
       {{"hostname", Value::String("web01")},
        {"address", Value::String("192.0.2.10")},
        {"check_command", Value::String("hostalive")},
        // The node's zone, which the server gives an object, is no value of its own.
        {"templates", Strings({"generic-host"})}}},
      {"host named with a slash; vars that are no strings are read as values, not text",
       "korvia2_host",
       "web/01",
       {"hosts", "web/01",
        R"({"address":"a","check_command":"c","groups":["linux"],"vars":{"os":"linux",)"
        R"("disks":{"/":{"disk_wfree":"10%"}},"ports":[22,80],"n":5,"r":1.5,"b":true}})"},
       "/objects/hosts/web%2F01",
       {{"hostname", Value::String("web/01")},
        {"address", Value::String("a")},
        {"check_command", Value::String("c")},
        {"groups", Strings({"linux"})},
        {"vars", StringMap({{"os", "linux"}})},
        {"typed_vars",
         Value::Object({{"disks", Value::Object({{"/", Value::Object({{"disk_wfree",
                                                                       Value::String("10%")}})}})},
                        {"ports", Value::Tuple({Value::Int(22), Value::Int(80)})},
                        {"n", Value::Int(5)},
                        {"r", Value::NumberValue(tfplugin::Number::Decimal("1.5"))},
                        {"b", Value::Bool(true)}})}}},
      {"host group",
       "korvia2_hostgroup",
       "linux",
       {"hostgroups", "linux", R"({"display_name":"Linux servers"})"},
       "/objects/hostgroups/linux",
       {{"name", Value::String("linux")}, {"display_name", Value::String("Linux servers")}}},
      {"service: host and name from the record",
       "korvia2_service",
       "a.b!ping",
       {"", "", "", "/objects/services/a.b!ping",
        R"({"name":"a.b!ping","attrs":{"host_name":"a.b","name":"ping","check_command":"ping4",)"
        R"("templates":["ping","generic-service"],"vars":{}}})"},
       "/objects/services/a.b!ping",
       {{"name", Value::String("ping")},
        {"hostname", Value::String("a.b")},
        {"check_command", Value::String("ping4")},
        {"templates", Strings({"generic-service"})}}},
      // The server lists the kind's built-in template after the own name.
      {"check command: the whole command list beside its first element; object arguments as "
       "values; the templates besides the name",
       "korvia2_checkcommand",
       "my-ping",
       {"checkcommands", "my-ping",
        R"({"command":["/bin/ping -c 1","extra"],"arguments":{"-w":"5",)"
        R"("-H":{"value":"$address$","required":true,"order":-1}}})"},
       "/objects/checkcommands/my-ping",
       {{"name", Value::String("my-ping")},
        {"command", Value::String("/bin/ping -c 1")},
        {"command_line", Strings({"/bin/ping -c 1", "extra"})},
        {"templates", Strings({"plugin-check-command"})},
        {"arguments", StringMap({{"-w", "5"}})},
        {"typed_arguments",
         Value::Object({{"-H", Value::Object({{"value", Value::String("$address$")},
                                              {"required", Value::Bool(true)},
                                              {"order", Value::Int(-1)}})}})}}},
      {"check command: no templates besides the own name is an empty list",
       "korvia2_checkcommand",
       "bare",
       {"", "", "", "/objects/checkcommands/bare",
        R"({"name":"bare","attrs":{"__name":"bare","name":"bare","command":["/bin/true"],)"
        R"("templates":["bare"]}})"},
       "/objects/checkcommands/bare",
       {{"name", Value::String("bare")},
        {"command", Value::String("/bin/true")},
        {"templates", Strings({})}}},
      {"host notification: empty service_name and users, null vars are null",
       "korvia2_notification",
       "web01!web01",
       {"notifications", "web01!web01", R"({"command":"mail-host","users":[]})"},
       "/objects/notifications/web01!web01",
       {{"hostname", Value::String("web01")},
        {"command", Value::String("mail-host")},
        {"interval", Value::Int(1800)}}},
      {"service notification",
       "korvia2_notification",
       "web01!ping!web01-ping",
       {"notifications", "web01!ping!web01-ping",
        R"({"command":"mail","users":["ops"],"interval":600,"templates":["tpl"],"vars":{"k":"v"}})"},
       "/objects/notifications/web01!ping!web01-ping",
       {{"hostname", Value::String("web01")},
        {"servicename", Value::String("ping")},
        {"command", Value::String("mail")},
        {"users", Strings({"ops"})},
        {"vars", StringMap({{"k", "v"}})},
        {"templates", Strings({"tpl"})},
        {"interval", Value::Int(600)}}},
      {"notification without service_name or vars, interval written as a float",
       "korvia2_notification",
       "db1!db1",
       {"", "", "", "/objects/notifications/db1!db1",
        R"({"name":"db1!db1","attrs":{"host_name":"db1","name":"db1","command":"m",)"
        R"("interval":900.0}})"},
       "/objects/notifications/db1!db1",
       {{"hostname", Value::String("db1")},
        {"command", Value::String("m")},
        {"interval", Value::Int(900)}}},
      {"service notification with its own name",
       "korvia2_notification",
       "web01!ping!pager",
       {"notifications", "web01!ping!pager",
        R"({"command":"sms","users":["ops"],"times":{"begin":"5m","end":"1h"},)"
        R"("states":["Critical"],"user_groups":["oncall"]})"},
       "/objects/notifications/web01!ping!pager",
       {{"hostname", Value::String("web01")},
        {"servicename", Value::String("ping")},
        {"name", Value::String("pager")},
        {"command", Value::String("sms")},
        {"users", Strings({"ops"})},
        {"interval", Value::Int(1800)},
        {"times", Value::Object({{"begin", Value::String("5m")}, {"end", Value::String("1h")}})},
        {"states", Value::StringSet({"Critical"})},
        {"user_groups", Strings({"oncall"})}}},
      {"host notification with its own name",
       "korvia2_notification",
       "web01!mail",
       {"notifications", "web01!mail", R"({"command":"mail-host","users":["ops"]})"},
       "/objects/notifications/web01!mail",
       {{"hostname", Value::String("web01")},
        {"name", Value::String("mail")},
        {"command", Value::String("mail-host")},
        {"users", Strings({"ops"})},
        {"interval", Value::Int(1800)}}},
      // As Terraform writes it into generated configuration; a refresh reads
      // "" for it, the same.
      {"user: no email is null",
       "korvia2_user",
       "nobody",
       {"users", "nobody", "{}"},
       "/objects/users/nobody",
       {{"name", Value::String("nobody")}, {"email", Value::Null()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one server, and several use the same host name. Without the reset, an object
    // or a reply of an earlier case could answer the GET of this one.
    fake_->reset();
    c.setup.Apply();
    const tfplugin::Resource& resource = resources_.at(c.type);
    tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(resource);
    // The state an import begins with: the ID alone, the rest null. The schema is the announced
    // one, and the result is compared against the same schema below.
    tfplugin::ResourceData d(schema, Whole(schema, {{"id", Value::String(c.id)}}));
    // Cleared after the setup and just before the call, so that Sent holds only what Import itself
    // sends.
    fake_->clearRequests();
    EXPECT_NO_ERROR(resource.Import(d, meta_));
    // The object's GET, then at most the look-up of the zone it is in.
    std::vector<std::string> sent = Sent();
    // This has to be an ASSERT, because front() on an empty vector is undefined. It leaves the
    // whole test, so the cases after a failing one do not run.
    ASSERT_FALSE(sent.empty());
    // The object's own GET must come first and carry the encoded name; a look-up before it would
    // fail here.
    EXPECT_EQ(sent.front(), "GET /v1" + c.path);
    EXPECT_LE(sent.size(), 2u);
    // Starts at 1 because the first request was checked above. With at most two requests this runs
    // once or not at all, and accepts nothing but a read of a zone.
    for (size_t i = 1; i < sent.size(); ++i) {
      EXPECT_THAT(sent[i], ::testing::StartsWith("GET /v1/objects/zones/"));
    }
    // A copy, since the case is const and the ID still has to go in. Whole then fills in the
    // nulls, so the comparison covers the complete state.
    Value::Entries want = c.want;
    want["id"] = Value::String(c.id);
    EXPECT_DATA(d, Whole(schema, want));
  }
}

// A create sends its templates in "attrs" too, which the server reads back as
// sent: a refresh keeps them, also a first one named as the object. An import
// cannot tell such a first one from the own name that the server lists first
// otherwise, and leaves it out.
TEST_F(FullRead, TemplatesAsACreateLeavesThem) {
  // `planned` is what the create is given, and a refresh must return its templates unchanged.
  // `imported` holds what an import makes of the same object. They differ for the user group
  // "ops": planned are "ops" and "more", imported is only "more", because the first equals the
  // object's name.
  struct Case {
    const char* name;
    std::string type, collection, id;
    Value::Entries planned;
    Value imported;  // the templates
  } cases[] = {
      {"a host",
       "korvia2_host",
       "hosts",
       "web01",
       {{"hostname", Value::String("web01")},
        {"address", Value::String("192.0.2.10")},
        {"check_command", Value::String("hostalive")},
        {"templates", Strings({"generic-host"})}},
       Strings({"generic-host"})},
      {"a user group named as its template",
       "korvia2_usergroup",
       "usergroups",
       "ops",
       {{"name", Value::String("ops")}, {"templates", Strings({"ops", "more"})}},
       Strings({"more"})},
      {"a time period, without the built-in template",
       "korvia2_timeperiod",
       "timeperiods",
       "work",
       {{"name", Value::String("work")}, {"templates", Strings({"work-hours"})}},
       Strings({"work-hours"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    // The four names cover the templates of the three cases, so one list does for them all. They
    // are planted under the collection of the case, before the create that refers to them.
    for (const char* t : {"generic-host", "ops", "more", "work-hours"}) {
      fake_->plantTemplate(c.collection, t);
    }
    const tfplugin::Resource& resource = resources_.at(c.type);
    tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(resource);
    // The plan has no ID; Whole leaves it null, as it is before an object exists.
    tfplugin::ResourceData created(schema, Whole(schema, c.planned));
    EXPECT_NO_ERROR(resource.Create(created, meta_));
    // The refresh goes on from the state that Create left, with its ID and templates, and not from
    // the plan. An import has no such state to go by, which is why the two can end up with
    // different templates.
    tfplugin::ResourceData refreshed(schema, created.value());
    EXPECT_NO_ERROR(resource.Read(refreshed, meta_));
    // Compared with the planned list, own name included: for "ops" that is still "ops" followed by
    // "more". Dropping the first one here would show up as a change to the configuration after
    // each refresh.
    EXPECT_EQ(refreshed.Get("templates"), c.planned.at("templates"));
    // The object from the create is still on the server, so the same record is read a second time,
    // now with the ID as the only thing known about it.
    tfplugin::ResourceData imported(schema, Whole(schema, {{"id", Value::String(c.id)}}));
    EXPECT_NO_ERROR(resource.Import(imported, meta_));
    EXPECT_EQ(imported.Get("templates"), c.imported) << Show(imported.Get("templates"));
  }
}

// An import must fail when the object could not be managed under its ID afterwards. The record
// decides, not the ID alone: "web01!ping!custom" looks like a service notification, but its record
// names the service "load", whose notifications begin with "web01!load!", so it is refused.
TEST_F(FullRead, ImportRefusesWhatItCannotManage) {
  struct Case {
    const char* name;
    std::string type, id;
    // An empty Setup leaves the server without the object. The others reply with a raw record,
    // since they need one that contradicts its own name, has a different letter case or has a
    // wrong type.
    Setup setup;
    // The message is compared in full, the detail only by a part. An empty detail checks nothing,
    // as every string contains the empty one.
    std::string message, detail;  // detail: a part of it
  } cases[] = {
      {"no object of that ID",
       "korvia2_host",
       "web99",
       {},
       R"(Cannot import korvia2_host "web99": the server has no host named exactly "web99")",
       "letter case"},
      {"only a letter-case variant",
       "korvia2_user",
       "ops",
       {"", "", "", "/objects/users/ops", R"({"name":"OPS","attrs":{}})"},
       R"(Cannot import korvia2_user "ops": the server has no user named exactly "ops")",
       ""},
      {"a notification whose name holds another service than its record",
       "korvia2_notification",
       "web01!ping!custom",
       {"", "", "", "/objects/notifications/web01!ping!custom",
        R"({"name":"web01!ping!custom","attrs":{"host_name":"web01","service_name":"load",)"
        R"("command":"mail"}})"},
       "Cannot import korvia2_notification \"web01!ping!custom\": the name does not follow the "
       "form that korvia2_notification manages",
       R"(<host>!<service>!<host>-<service> for a service, or <host>!<host> for a host. This )"
       R"(notification of host "web01" and service "load" would be named "web01!load!web01-load" )"
       R"(or "web01!load!<name>")"},
      {"a host notification whose own name would hold \"!\"",
       "korvia2_notification",
       "web01!a!b",
       {"", "", "", "/objects/notifications/web01!a!b",
        R"({"name":"web01!a!b","attrs":{"host_name":"web01","service_name":"","command":"m"}})"},
       "Cannot import korvia2_notification \"web01!a!b\": the name does not follow the form "
       "that korvia2_notification manages",
       R"(would be named "web01!web01" or "web01!<name>")"},
      {"a host notification of another host",
       "korvia2_notification",
       "web01!alert",
       {"", "", "", "/objects/notifications/web01!alert",
        R"({"name":"web01!alert","attrs":{"host_name":"db1","service_name":"","command":"m"}})"},
       "Cannot import korvia2_notification \"web01!alert\": the name does not follow the form "
       "that korvia2_notification manages",
       R"(with its own `name` N is named <host>!<service>!N for a service, or <host>!N for a host)"},
      {"a record of the wrong shape",
       "korvia2_host",
       "web01",
       {"", "", "", "/objects/hosts/web01", R"({"name":"web01","attrs":{"address":5}})"},
       R"(Cannot import korvia2_host "web01": the server's "address" is not a string)",
       ""},
      // The server splits a name at each "!": no part can hold one.
      {"a service whose host holds \"!\"",
       "korvia2_service",
       "a!b!ping",
       {"", "", "", "/objects/services/a!b!ping",
        R"({"name":"a!b!ping","attrs":{"host_name":"a!b","name":"ping","check_command":"ping4"}})"},
       "Cannot import korvia2_service \"a!b!ping\": invalid host name \"a!b\": \"!\" separates "
       "the parts of an ID, so no part may hold one",
       "the server splits a name at each"},
      {"a service notification whose service holds \"!\"",
       "korvia2_notification",
       "web01!a!b!web01-a!b",
       {"", "", "", "/objects/notifications/web01!a!b!web01-a!b",
        R"({"name":"web01!a!b!web01-a!b","attrs":{"host_name":"web01","service_name":"a!b",)"
        R"("command":"m"}})"},
       "Cannot import korvia2_notification \"web01!a!b!web01-a!b\": invalid service name "
       "\"a!b\": \"!\" separates the parts of an ID, so no part may hold one",
       ""},
      {"a service record that does not name its host",
       "korvia2_service",
       "web01!ping",
       {"", "", "", "/objects/services/web01!ping",
        R"({"name":"web01!ping","attrs":{"name":"ping"}})"},
       R"(Cannot import korvia2_service "web01!ping": the server's record does not name its )"
       R"(host and service)",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    c.setup.Apply();
    const tfplugin::Resource& resource = resources_.at(c.type);
    tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(resource);
    tfplugin::ResourceData d(schema, Whole(schema, {{"id", Value::String(c.id)}}));
    common::MaybeError err = resource.Import(d, meta_);
    // The error is dereferenced below, so a case that wrongly succeeds has to stop here.
    ASSERT_TRUE(err.has_value());
    // The full text is fixed, including the type and the ID in quotes, since these tell the user
    // which of several imports failed.
    EXPECT_EQ(err->message(), c.message);
    EXPECT_THAT(err->detail(), HasSubstr(c.detail));
  }
}

// Refresh, import and the data source read one reply the same way: the same
// state, or the same refusal.
TEST_F(FullRead, RefreshImportAndDataSourceAgree) {
  // The attributes that only the data source reports as "" when the server's record lacks them. A
  // refresh and an import must leave them null, so they are kept apart from `want`.
  const Value::Entries kUserFilled = {{"display_name", Value::String("")},
                                      {"pager", Value::String("")},
                                      {"period", Value::String("")},
                                      {"zone", Value::String("")}};
  // One reply and up to three expected states. `want` is the base; `imported` replaces entries of
  // it and `filled` adds to it. A case with a message expects all three calls to fail and has no
  // state to compare.
  struct Case {
    const char* name;
    std::string type, id, entries;  // the reply's result entries
    Value::Entries want;            // "" message: the state all three store
    std::string message;            // a part of each error
    // What the data source reads beside: the server's fill-ins of added
    // attributes, which a refresh and an import leave out.
    Value::Entries filled = {};
    // What an import stores instead: an empty value as null, as Terraform
    // writes it into generated configuration.
    Value::Entries imported = {};
  } cases[] = {
      {"a host group twice",
       "korvia2_hostgroup",
       "linux",
       R"({"name":"linux","attrs":{"display_name":"A"}},{"name":"linux","attrs":{}})",
       {},
       "found more than one matching hostgroup"},
      {"a host group without a display name",
       "korvia2_hostgroup",
       "linux",
       R"({"name":"linux","attrs":{}})",
       {{"name", Value::String("linux")}, {"display_name", Value::String("")}},
       "",
       {{"action_url", Value::String("")},
        {"notes", Value::String("")},
        {"notes_url", Value::String("")},
        {"zone", Value::String("")}}},
      {"a user without an email",
       "korvia2_user",
       "ops",
       R"({"name":"ops","attrs":{}})",
       {{"name", Value::String("ops")}, {"email", Value::String("")}},
       "",
       kUserFilled,
       {{"email", Value::Null()}}},
      {"a user twice: the last of the exact name",
       "korvia2_user",
       "ops",
       R"({"name":"ops","attrs":{"email":"a@x"}},{"name":"OPS","attrs":{"email":"b@x"}},)"
       R"({"name":"ops","attrs":{"email":"c@x"}})",
       {{"name", Value::String("ops")}, {"email", Value::String("c@x")}},
       "",
       kUserFilled},
      {"a user's email that is no string",
       "korvia2_user",
       "ops",
       R"({"name":"ops","attrs":{"email":7}})",
       {},
       "email"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Knows the two types in the table only; any type other than the user falls to "hostgroups",
    // so a case of a third type needs its collection added here.
    std::string collection = c.type == "korvia2_user" ? "users" : "hostgroups";
    Setup reply{"", "", "", "/objects/" + collection + "/" + c.id, c.entries};
    const tfplugin::Resource& resource = resources_.at(c.type);
    const tfplugin::DataSource& ds = dataSources_.at(c.type);
    tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(resource);
    tfplugin::Schema dsSchema = tfplugin::AnnouncedDataSourceSchema(ds);
    // The data source is given the name alone and has to work out the ID itself, while the refresh
    // starts with both and the import with just the ID.
    Value::Entries named = {{"name", Value::String(c.id)}};
    Value::Entries stored = {{"id", Value::String(c.id)}, {"name", Value::String(c.id)}};
    tfplugin::ResourceData refreshed(schema, Whole(schema, stored));
    tfplugin::ResourceData imported(schema, Whole(schema, {{"id", Value::String(c.id)}}));
    tfplugin::ResourceData looked(dsSchema, Whole(dsSchema, named));
    // One slot per caller, in the order refresh, import, data source, so that the checks below can
    // treat them alike.
    common::MaybeError errs[3];
    fake_->reset();
    // Applied once for all three calls, which rely on the reply staying in place after it has been
    // used.
    reply.Apply();
    errs[0] = resource.Read(refreshed, meta_);
    errs[1] = resource.Import(imported, meta_);
    errs[2] = ds.Read(looked, meta_);
    // The two texts are joined, so the expected part may be in the message or in the detail. The
    // ASSERT guards the dereference.
    for (const common::MaybeError& err : errs) {
      if (c.message.empty()) {
        EXPECT_NO_ERROR(err);
      } else {
        ASSERT_TRUE(err.has_value());
        EXPECT_THAT(err->message() + " " + err->detail(), HasSubstr(c.message));
      }
    }
    // After a refusal there is no state to compare.
    if (!c.message.empty()) continue;
    Value::Entries want = c.want;
    want["id"] = Value::String(c.id);
    // Checked before the fill-ins are added to `want` further down. A refresh that stored them
    // would fail here, since Whole expects null for them.
    EXPECT_DATA(refreshed, Whole(schema, want));
    Value::Entries wantImported = want;
    // Assignment, because these replace what a refresh stores: the missing email is "" there and
    // null after an import. The copy is taken before the fill-ins go into `want`, which keeps them
    // out of the import's state.
    for (const auto& [k, v] : c.imported) wantImported[k] = v;
    EXPECT_DATA(imported, Whole(schema, wantImported));
    // insert adds only names that are absent, so an entry in `want` wins over a fill-in of the
    // same name.
    want.insert(c.filled.begin(), c.filled.end());
    EXPECT_DATA(looked, Whole(dsSchema, want));
  }
}

// A null element in a server's list of strings reads as "": the server takes
// such a command line and answers with it.
TEST_F(FullRead, ANullInAListOfStringsReadsAsEmpty) {
  // `stored` is the state before the refresh and differs on purpose from `want`: the user starts
  // with the group "admins" and must end with "" and "admins". The null keeps its place in a list,
  // so its position tells the elements apart; in the set of states it becomes one more member.
  struct Case {
    const char* name;
    std::string type, id, collection, attrs;
    Value::Entries stored;  // what a refresh starts from, beside the ID
    Value::Entries want;    // beside the ID, in both
  } cases[] = {
      {"a check command's line",
       "korvia2_checkcommand",
       "true",
       "checkcommands",
       R"({"command":["/bin/true",null],"templates":["true"]})",
       {{"name", Value::String("true")}, {"templates", Strings({})}},
       {{"name", Value::String("true")},
        {"command", Value::String("/bin/true")},
        {"command_line", Strings({"/bin/true", ""})},
        {"templates", Strings({})}}},
      {"a user's groups and states",
       "korvia2_user",
       "ops",
       "users",
       R"({"email":"ops@example.com","groups":[null,"admins"],"states":["OK",null]})",
       {{"name", Value::String("ops")},
        {"groups", Strings({"admins"})},
        {"states", Value::StringSet({"OK"})}},
       {{"name", Value::String("ops")},
        {"email", Value::String("ops@example.com")},
        {"groups", Strings({"", "admins"})},
        {"states", Value::StringSet({"", "OK"})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replied raw and not planted, so that the null is sure to be in the answer. For the user the
    // record begins with "name":"ops", followed by the case's attributes.
    Setup reply{"", "", "", "/objects/" + c.collection + "/" + c.id,
                R"({"name":")" + c.id + R"(","attrs":)" + c.attrs + "}"};
    const tfplugin::Resource& resource = resources_.at(c.type);
    tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(resource);
    // Both are copies that get the ID. A refresh needs it to find the object, and the result must
    // still hold it.
    Value::Entries stored = c.stored, want = c.want;
    stored["id"] = want["id"] = Value::String(c.id);
    tfplugin::ResourceData refreshed(schema, Whole(schema, stored));
    tfplugin::ResourceData imported(schema, Whole(schema, {{"id", Value::String(c.id)}}));
    fake_->reset();
    reply.Apply();
    EXPECT_NO_ERROR(resource.Read(refreshed, meta_));
    EXPECT_DATA(refreshed, Whole(schema, want));
    // The import gets a server set up from the start, so it depends on nothing the refresh did.
    // Both must arrive at the same state, although the refresh had older values to start from and
    // the import had none.
    fake_->reset();
    reply.Apply();
    EXPECT_NO_ERROR(resource.Import(imported, meta_));
    EXPECT_DATA(imported, Whole(schema, want));
  }
}

// A state that holds a number the server cannot hold (stored before such
// numbers were refused) takes the server's on a refresh; a value that means
// the same keeps the state's own form.
TEST_F(FullRead, ARefreshStoresTheNumbersTheServerHolds) {
  // One type serves both cases, so the resource and its schema are looked up once, outside the
  // loop.
  const tfplugin::Resource& resource = resources_.at("korvia2_host");
  tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(resource);
  // The first case has 2^53 + 1 in the state, 9007199254740993, which a double cannot hold; the
  // server has 9007199254740992, a different number, so the state must change. In the second the
  // server's 1.0 equals the stored 1, so the state keeps its list of the integer 1. An array read
  // without such a state becomes a tuple, as the import of "ports" above shows.
  struct Case {
    const char* name;
    Value stored;      // the state's typed_vars
    std::string vars;  // the server's
    Value want;
  } cases[] = {
      {"beyond 2^53", Value::Object({{"big", Value::Int(9007199254740993)}}),
       R"({"big":9007199254740992})", Value::Object({{"big", Value::Int(9007199254740992)}})},
      {"a list the server answers as an array",
       Value::Object({{"l", Value::List({Value::Int(1)})}}), R"({"l":[1.0]})",
       Value::Object({{"l", Value::List({Value::Int(1)})}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A raw reply, because the spelling of the numbers is the point: 1.0 has to arrive as 1.0.
    Setup reply{
        "", "", "", "/objects/hosts/web01",
        R"({"name":"web01","attrs":{"address":"a","check_command":"c","vars":)" + c.vars + "}}"};
    // Agrees with the reply in all but `typed_vars`, so that is the only attribute the refresh has
    // to decide on.
    Value::Entries stored = {{"id", Value::String("web01")},
                             {"hostname", Value::String("web01")},
                             {"address", Value::String("a")},
                             {"check_command", Value::String("c")},
                             {"typed_vars", c.stored}};
    tfplugin::ResourceData d(schema, Whole(schema, stored));
    fake_->reset();
    reply.Apply();
    EXPECT_NO_ERROR(resource.Read(d, meta_));
    // Only this attribute is compared. The values are shown on failure, since two forms of the
    // same number are hard to tell apart otherwise.
    EXPECT_EQ(d.Get("typed_vars"), c.want) << Show(d.Get("typed_vars"));
  }
}

TEST_F(FullRead, DataSourcesReadObjectsByTheirNamingAttributes) {
  fake_->plantObject("hosts", "db1", R"({"address":"192.0.2.5","check_command":"hostalive"})");
  // The service sets every attribute it shares with hosts; a data source reads them all.
  std::string shared;
  // Filled next to the JSON text from the same samples, so what the server is given and what the
  // test expects cannot drift apart when a sample is added.
  Value::Entries sharedValues;
  for (const checkables::Sample& c : checkables::SamplesOf("korvia2_service")) {
    // The leading comma lets the text follow the fixed attributes of the service directly. It
    // would not do as the start of an object.
    shared += ",\"" + c.attr + "\":" + c.json;
    sharedValues[c.attr] = c.value;
  }
  fake_->plantObject("services", "db1!disk",
                     R"({"check_command":"disk","vars":{"w":"80%"})" + shared + "}");
  // Three notifications on one host, to show that the keys pick the right one: the host alone
  // gives "db1!db1", host and service with the name "pager" give "db1!disk!pager". The middle one,
  // "db1!disk!db1-disk", has the name built from host and service, and can still be asked for by
  // giving "db1-disk" as its own name.
  fake_->plantObject("notifications", "db1!db1", R"({"command":"mail","users":["ops"]})");
  fake_->plantObject("notifications", "db1!disk!db1-disk", R"({"command":"mail","users":["ops"]})");
  fake_->plantObject("notifications", "db1!disk!pager",
                     R"({"command":"sms","user_groups":["oncall"],"zone":"dmz"})");
  // `config` holds the look-up keys and `want` what is read besides them. With a message, the read
  // must fail with exactly that text and `want` stays empty.
  struct Case {
    const char* name;
    std::string type;
    Value::Entries config, want;
    std::string message;  // "" = read
  } cases[] = {
      {"service by host and name",
       "korvia2_service",
       {{"hostname", Value::String("db1")}, {"name", Value::String("disk")}},
       {{"id", Value::String("db1!disk")},
        {"check_command", Value::String("disk")},
        {"vars", StringMap({{"w", "80%"}})}},
       ""},
      {"host notification by host alone",
       "korvia2_notification",
       {{"hostname", Value::String("db1")}},
       {{"id", Value::String("db1!db1")},
        {"command", Value::String("mail")},
        {"users", Strings({"ops"})},
        {"interval", Value::Int(1800)},
        // What the server fills in, read as it is.
        {"command_endpoint", Value::String("")},
        {"period", Value::String("")},
        {"states", Value::StringSet({})},
        {"types", Value::StringSet({})},
        {"user_groups", Strings({})},
        {"zone", Value::String("vm")}},
       ""},
      {"service notification by host, service and its own name",
       "korvia2_notification",
       {{"hostname", Value::String("db1")},
        {"servicename", Value::String("disk")},
        {"name", Value::String("pager")}},
       {{"id", Value::String("db1!disk!pager")},
        {"command", Value::String("sms")},
        {"interval", Value::Int(1800)},
        {"command_endpoint", Value::String("")},
        {"period", Value::String("")},
        {"states", Value::StringSet({})},
        {"types", Value::StringSet({})},
        {"user_groups", Strings({"oncall"})},
        {"zone", Value::String("dmz")}},
       ""},
      {"service notification by the own name its built name has",
       "korvia2_notification",
       {{"hostname", Value::String("db1")},
        {"servicename", Value::String("disk")},
        {"name", Value::String("db1-disk")}},
       {{"id", Value::String("db1!disk!db1-disk")},
        {"command", Value::String("mail")},
        {"users", Strings({"ops"})},
        {"interval", Value::Int(1800)},
        {"command_endpoint", Value::String("")},
        {"period", Value::String("")},
        {"states", Value::StringSet({})},
        {"types", Value::StringSet({})},
        {"user_groups", Strings({})},
        {"zone", Value::String("vm")}},
       ""},
      {"an own name of no notification",
       "korvia2_notification",
       {{"hostname", Value::String("db1")}, {"name", Value::String("mail")}},
       {},
       R"(Cannot read korvia2_notification "db1!mail": the server has no notification named )"
       R"(exactly "db1!mail")"},
      {"an unknown name",
       "korvia2_service",
       {{"hostname", Value::String("db1")}, {"name", Value::String("load")}},
       {},
       R"(Cannot read korvia2_service "db1!load": the server has no service named exactly )"
       R"("db1!load")"},
  };
  // There is no reset in this loop, because the cases read the objects planted above and change
  // nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tfplugin::DataSource& ds = dataSources_.at(c.type);
    tfplugin::Schema schema = tfplugin::AnnouncedDataSourceSchema(ds);
    tfplugin::ResourceData d(schema, Whole(schema, c.config));
    common::MaybeError err = ds.Read(d, meta_);
    if (!c.message.empty()) {
      ASSERT_TRUE(err.has_value());
      // The message contains the ID built from the keys, so it also shows how they were joined:
      // host "db1" and name "mail" without a service make "db1!mail".
      EXPECT_EQ(err->message(), c.message);
      continue;
    }
    EXPECT_NO_ERROR(err);
    // Starts from the keys, since they stay in the result as configured. insert does not replace
    // them, so a read that altered a key would fail the comparison.
    Value::Entries want = c.config;
    want.insert(c.want.begin(), c.want.end());
    // Only the service was planted with the shared attributes. The service case that expects an
    // error never gets this far.
    if (c.type == "korvia2_service") want.insert(sharedValues.begin(), sharedValues.end());
    EXPECT_DATA(d, Whole(schema, want));
  }
}

// The registry drives the check and the table holds the exceptions: a type without a row is taken
// for a listing whose only key is "filter". A new data source for a single object therefore needs
// a row here, and a new plain listing does not. The templates listing has a row because it takes
// "kind" and "match" instead.
TEST_F(FullRead, DataSourceSchemasComputeAllButTheNamingAttributes) {
  // The look-up keys of each data source; the listings' is the filter.
  const std::map<std::string, std::set<std::string>> keys = {
      {"korvia2_host", {"hostname"}},
      {"korvia2_hostgroup", {"name"}},
      {"korvia2_service", {"hostname", "name"}},
      {"korvia2_checkcommand", {"name"}},
      {"korvia2_notification", {"hostname", "servicename", "name"}},
      {"korvia2_user", {"name"}},
      {"korvia2_downtime", {"name"}},
      {"korvia2_apiuser", {"name"}},
      {"korvia2_servicegroup", {"name"}},
      {"korvia2_usergroup", {"name"}},
      {"korvia2_timeperiod", {"name"}},
      {"korvia2_notificationcommand", {"name"}},
      {"korvia2_eventcommand", {"name"}},
      {"korvia2_zone", {"name"}},
      {"korvia2_dependency", {"child_host_name", "child_service_name", "name"}},
      {"korvia2_scheduleddowntime", {"host_name", "name", "service_name"}},
      {"korvia2_endpoint", {"name"}},
      {"korvia2_template", {"kind", "name"}},
      {"korvia2_templates", {"kind", "match"}},
  };
  for (const auto& [type, ds] : dataSources_) {
    SCOPED_TRACE(type);
    auto it = keys.find(type);
    std::set<std::string> want = it == keys.end() ? std::set<std::string>{"filter"} : it->second;
    std::set<std::string> got;
    for (const tfplugin::Attribute& a : ds.schema.attributes) {
      // What is not computed can be set by the user, which makes it a key. The set is compared as
      // a whole, so an extra key fails as well as a missing one.
      if (!a.computed) got.insert(a.name);
      // Exactly one side must hold: an attribute is either computed or set by the user. Both at
      // once, or neither, fails.
      EXPECT_NE(a.computed, a.required || a.optional) << a.name;
      EXPECT_FALSE(a.defaultValue.has_value()) << a.name;
    }
    EXPECT_EQ(got, want);
  }
  // The sets above do not tell required keys from optional ones. This one has to be optional,
  // because a host notification is looked up without a service.
  EXPECT_TRUE(dataSources_.at("korvia2_notification").schema.Find("servicename")->optional);
}

// A data source's look-up keys name the object in the request path: like
// the resources' naming attributes, they refuse what names none, each
// problem on its own key.
TEST_F(FullRead, DataSourceKeysRefuseNamesOfNoObject) {
  // Goes through the service's validation call and not through Read, since bad keys are to be
  // refused before a request is made. Nothing is planted on the fake server for it.
  tfplugin::ProviderService svc(korvia2::Provider());
  // Validates one configuration and returns a line per diagnostic, made of the attribute and the
  // end of the detail. A hostname of "." gives `hostname=got ".".`, so a single comparison covers
  // which key was blamed and which value was quoted.
  auto validate = [&](const std::string& type, const Value::Entries& keys) {
    tfplugin::Schema schema = tfplugin::AnnouncedDataSourceSchema(dataSources_.at(type));
    tfplugin5::ValidateDataSourceConfig::Request req;
    req.set_type_name(type);
    // Encoded as the protocol carries it, by the schema's object type. That type has all the
    // attributes, so the ones not given must be there as nulls, which Whole sees to.
    req.mutable_config()->set_msgpack(
        tfplugin::EncodeMsgpack(Whole(schema, keys), schema.ObjectType()));
    tfplugin5::ValidateDataSourceConfig::Response resp;
    svc.ValidateDataSourceConfig(nullptr, &req, &resp);
    std::vector<std::string> out;
    for (const auto& d : resp.diagnostics()) {
      // The summary must name the same attribute as the path of the diagnostic, so the text and
      // the position cannot point at different keys.
      EXPECT_EQ(d.summary(),
                "Invalid value for \"" + d.attribute().steps(0).attribute_name() + "\"");
      EXPECT_THAT(d.detail(), HasSubstr("names an object in the request path"));
      // Takes the detail from "got " to its end. If the wording loses that word, find returns npos
      // and substr throws, which fails the test.
      out.push_back(d.attribute().steps(0).attribute_name() + "=" +
                    d.detail().substr(d.detail().find("got ")));
    }
    return out;
  };
  // The keys that refuse the empty string as well as the dots. `servicename` of a notification is
  // left out, because an empty one is accepted; it has its own checks at the end.
  const std::map<std::string, std::vector<std::string>> keys = {
      {"korvia2_host", {"hostname"}},
      {"korvia2_hostgroup", {"name"}},
      {"korvia2_service", {"hostname", "name"}},
      {"korvia2_checkcommand", {"name"}},
      {"korvia2_notification", {"hostname"}},
      {"korvia2_user", {"name"}},
      {"korvia2_downtime", {"name"}},
      {"korvia2_servicegroup", {"name"}},
      {"korvia2_usergroup", {"name"}},
      {"korvia2_timeperiod", {"name"}},
      {"korvia2_notificationcommand", {"name"}},
      {"korvia2_eventcommand", {"name"}},
      {"korvia2_zone", {"name"}},
      {"korvia2_dependency", {"child_host_name", "name"}},
      {"korvia2_scheduleddowntime", {"host_name", "name"}},
      {"korvia2_endpoint", {"name"}},
  };
  for (const auto& [type, names] : keys) {
    // A configuration in which the keys are valid. It must pass by itself first, so that a
    // diagnostic in the loop below can only come from the one key that was changed.
    Value::Entries fine;
    for (const std::string& k : names) fine[k] = Value::String("web01");
    SCOPED_TRACE(type);
    EXPECT_THAT(validate(type, fine), ::testing::IsEmpty());
    for (const std::string& k : names) {
      // An empty name leaves no segment in the path, and "." and ".." are dot segments, which URL
      // handling may resolve away. In either case the request would go to something other than the
      // object.
      for (const char* bad : {"", ".", ".."}) {
        SCOPED_TRACE(k + "=" + bad);
        Value::Entries config = fine;
        config[k] = Value::String(bad);
        // Exactly one diagnostic, on the changed key: the valid ones beside it must not be
        // reported along with it.
        EXPECT_THAT(validate(type, config), ElementsAre(k + "=got " + apiclient::Quote(bad) + "."));
      }
    }
  }
  // Every bad key is reported, in the schema's order; a notification's
  // service may be left empty.
  EXPECT_THAT(validate("korvia2_service",
                       {{"hostname", Value::String(".")}, {"name", Value::String("..")}}),
              ElementsAre("name=got \"..\".", "hostname=got \".\"."));
  // An empty service stands for a host notification, so it is no error.
  EXPECT_THAT(validate("korvia2_notification",
                       {{"hostname", Value::String("h")}, {"servicename", Value::String("")}}),
              ::testing::IsEmpty());
  // Being optional does not exempt the key: a dot would still end up in the path.
  EXPECT_THAT(validate("korvia2_notification",
                       {{"hostname", Value::String("h")}, {"servicename", Value::String(".")}}),
              ElementsAre("servicename=got \".\"."));
}

// A listing sends one GET that asks for the names only and passes the filter on for the server to
// apply. The result has the filter as given, the names and an ID made from both the collection and
// the filter.
TEST_F(FullRead, ListingsPassTheFilterAndGiveTheNames) {
  fake_->plantObject("hosts", "web01", R"({"address":"a"})");
  fake_->plantObject("hosts", "web02", R"({"address":"b"})");
  fake_->plantObject("hosts", "db1", R"({"address":"c"})");
  // `id` has the filter in plain text, `path` has it percent-encoded: `match("web*", host.name)`
  // is sent with %2A for the star and %20 for the space. `names` is in alphabetical order, though
  // "db1" was planted last.
  struct Case {
    const char* name;
    Value filter;
    std::vector<std::string> names;
    std::string id, path;
  } cases[] = {
      {"no filter: all",
       Value::Null(),
       {"db1", "web01", "web02"},
       "hosts",
       "/objects/hosts?attrs=__name"},
      {"a filter",
       Value::String(R"(match("web*", host.name))"),
       {"web01", "web02"},
       R"(hosts?filter=match("web*", host.name))",
       "/objects/hosts?attrs=__name&filter=match%28%22web%2A%22%2C%20host.name%29"},
      {"a filter that matches nothing: no names",
       Value::String(R"(host.name=="nobody")"),
       {},
       R"(hosts?filter=host.name=="nobody")",
       "/objects/hosts?attrs=__name&filter=host.name%3D%3D%22nobody%22"},
  };
  const tfplugin::DataSource& ds = dataSources_.at("korvia2_hosts");
  tfplugin::Schema schema = tfplugin::AnnouncedDataSourceSchema(ds);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the record of requests is cleared. A full reset would also remove the three hosts that
    // the cases list.
    fake_->clearRequests();
    tfplugin::ResourceData d(schema, Whole(schema, {{"filter", c.filter}}));
    EXPECT_NO_ERROR(ds.Read(d, meta_));
    // ElementsAre with one element also rules out a second request, such as a read of each host
    // found.
    EXPECT_THAT(Sent(), ElementsAre("GET /v1" + c.path));
    // Without a match, `names` must be an empty list and not null; only that tells "nothing found"
    // from a value that was never read.
    EXPECT_DATA(
        d, Whole(schema,
                 {{"filter", c.filter}, {"names", Strings(c.names)}, {"id", Value::String(c.id)}}));
  }

  // A filter the server cannot use (404) is an error naming it, never an empty list.
  {
    // Its own block, so that `d` and `err` can be declared again for the users below.
    tfplugin::ResourceData d(schema, Whole(schema, {{"filter", Value::String("host.name ===")}}));
    common::MaybeError err = ds.Read(d, meta_);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(),
              "Cannot list hosts: the server could not use the filter \"host.name ===\" of the "
              "listing of hosts");
  }

  // Matches by prefix, since the listing's request goes on with a query after the collection. The
  // body is a JSON document inside a JSON string, hence the escaped quotes.
  fake_->addFault(R"({"action":"reply","method":"GET","path_prefix":"/v1/objects/users",)"
                  R"("status":500,"body":"{\"error\":500,\"status\":\"Internal error\"}"})");
  const tfplugin::DataSource& users = dataSources_.at("korvia2_users");
  tfplugin::Schema userSchema = tfplugin::AnnouncedDataSourceSchema(users);
  // No filter is given, so it is null and the whole collection is asked for.
  tfplugin::ResourceData d(userSchema, Whole(userSchema, {}));
  common::MaybeError err = users.Read(d, meta_);
  ASSERT_TRUE(err.has_value());
  // The text after the colon is the "status" field of the error body, so the server's own words
  // reach the user. No filter is mentioned, since none was set.
  EXPECT_EQ(err->message(), "Cannot list users: Internal error");
}

}  // namespace
