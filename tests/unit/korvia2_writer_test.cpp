// The one writer: create bodies from the fields, as a record lays them out
// where the kind has one, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "korvia2/kinds/kinds.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/writer.h"
#include "tfplugin/resource_data.h"

namespace {

using tfplugin::Value;

std::string Body(const korvia2::Kind& kind, Value::Entries attrs) {
  tfplugin::Schema schema = korvia2::KindSchema(kind);
  tfplugin::ResourceData d(schema, Value::Object(std::move(attrs)));
  auto body = korvia2::CreateBody(kind, d);
  EXPECT_TRUE(body) << body.error().message();
  return body ? *body : std::string();
}

TEST(Writer, CreateBodiesFollowTheRecordUntilAnAttributeBeyondItIsSet) {
  struct Case {
    const char* label;
    const korvia2::Kind& kind;
    Value::Entries attrs;
    std::string body;
  } cases[] = {
      // The notification's record is in no key order: it stays as it is.
      {"notification record",
       korvia2::NotificationKind(),
       {{"hostname", Value::String("db1")},
        {"command", Value::String("mail")},
        {"interval", Value::Int(600)}},
       R"({"attrs":{"command":"mail","users":[],"service_name":"","interval":600,"vars":{},)"
       R"("templates":[]},"joins":{},"name":"db1!db1","type":"Notification"})"},
      {"notification with an attribute beyond its record: every object in key order",
       korvia2::NotificationKind(),
       {{"hostname", Value::String("db1")},
        {"command", Value::String("mail")},
        {"interval", Value::Int(600)},
        {"period", Value::String("24x7")}},
       R"({"attrs":{"command":"mail","interval":600,"period":"24x7","service_name":"",)"
       R"("templates":[],"users":[],"vars":{}},"joins":{},"name":"db1!db1",)"
       R"("type":"Notification"})"},
      // The command's templates go at the top alone; its record's own stay null.
      {"check command with templates and a command line",
       korvia2::CheckcommandKind(),
       {{"name", Value::String("http")},
        {"command", Value::String("/bin/check_http")},
        {"command_line", Value::StringList({"/bin/check_http", "-4"})},
        {"templates", Value::StringList({"plugin-check-command"})}},
       R"({"templates":["plugin-check-command"],"name":"http","type":"CheckCommand",)"
       R"("attrs":{"arguments":{},"command":["/bin/check_http","-4"],"templates":null},)"
       R"("joins":{},"meta":{}})"},
      // A record's members that no field of the first set gives: "" or null.
      {"host group record",
       korvia2::HostgroupKind(),
       {{"name", Value::String("linux")}, {"display_name", Value::String("Linux")}},
       R"({"name":"linux","type":"Hostgroup","attrs":{"action_url":"","display_name":"Linux",)"
       R"("groups":null,"notes":"","notes_url":"","templates":null},"meta":{},"stuct":{}})"},
      // Without a record only what holds a value is sent.
      {"service group",
       korvia2::ServicegroupKind(),
       {{"name", Value::String("web")},
        {"notes", Value::String("n")},
        {"templates", Value::StringList({"t"})}},
       R"({"templates":["t"],"attrs":{"notes":"n","templates":["t"]}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Body(c.kind, c.attrs), c.body);
  }
}

}  // namespace
