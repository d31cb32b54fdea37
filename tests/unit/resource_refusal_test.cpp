// What every resource type says when a get finds nothing: a refusal of the
// server (401, 403, 500, ...) is shown as the server's status and never as a
// missing object; only a 404, or a 200 without the record, means "no such
// object". The same for the read-back of a create, which keeps the object
// as tainted either way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "apiclient/json.h"
#include "korvia2/resource/resources.h"
#include "support/fake_server.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"
#include "unit/resource_test_support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::FakeServer;
using tfplugin::Value;

// One resource type: its attributes, its ID, the path of its get and the
// opening of its messages.
struct Type {
  // The label in failure traces. The import test also tests it against "host" and "service" to
  // find the rows whose object is planted beforehand.
  const char* name;
  const char* type;  // as registered
  // Just the attributes the row sets; Object() adds the rest of the announced schema as null.
  Value::Entries attrs;
  // The ID a create leaves and the import hint quotes. A notification without a service name gets
  // its host twice, "web01!web01", while its messages name it "web01!".
  std::string id;
  std::string getPath;  // below /v1
  // Holds the closing " : " as well, since the refusal text is appended to it directly and
  // compared as a whole. The spelling differs by type: the check command's create prefix has a
  // small "create".
  std::string readPrefix;
  std::string createPrefix;
  // The words that follow "the server has no " in a failed read. The value "host" also keeps the
  // create test from planting the host it is about to create.
  std::string kind;
};

const Type kTypes[] = {
    {"host",
     "korvia2_host",
     {{"hostname", Value::String("web01")},
      {"address", Value::String("192.0.2.1")},
      {"check_command", Value::String("hostalive")}},
     "web01",
     "/objects/hosts/web01",
     "Failed to Read Host web01 : ",
     "Failed to Create Host web01 : ",
     "host"},
    {"host group",
     "korvia2_hostgroup",
     {{"name", Value::String("linux")}, {"display_name", Value::String("Linux")}},
     "linux",
     "/objects/hostgroups/linux",
     "Failed to Read Hostgroup linux : ",
     "Failed to Create Hostgroup linux : ",
     "host group"},
    {"service",
     "korvia2_service",
     {{"name", Value::String("ping")},
      {"hostname", Value::String("web01")},
      {"check_command", Value::String("ping4")}},
     "web01!ping",
     "/objects/services/web01!ping",
     "Failed to Read Service web01!ping : ",
     "Failed to Create Service web01!ping : ",
     "service"},
    {"check command",
     "korvia2_checkcommand",
     {{"name", Value::String("check_x")},
      {"command", Value::String("/usr/lib/korvia2/plugins/check_http")},
      {"templates", Value::StringList({})}},
     "check_x",
     "/objects/checkcommands/check_x",
     "Failed to Read Checkcommand check_x : ",
     "Failed to create Checkcommand check_x : ",
     "check command"},
    {"notification",
     "korvia2_notification",
     {{"hostname", Value::String("web01")},
      {"command", Value::String("mail")},
      {"users", Value::StringList({"ops"})}},
     "web01!web01",
     "/objects/notifications/web01!web01",
     "Failed to Read Notification web01! : ",
     "Failed to Create Notification web01! : ",
     "notification"},
    {"user",
     "korvia2_user",
     {{"name", Value::String("ops")}, {"email", Value::String("ops@example.com")}},
     "ops",
     "/objects/users/ops",
     "Failed to Read User ops : ",
     "Failed to Create User ops : ",
     "user"},
};

// A get reply: HTTP status, reason phrase and JSON body as the server sends them.
struct GetReply {
  const char* name;
  int status;
  // Shows up in the expected text only where the body has no status of its own: the 500 row
  // renders as "500 Internal Server Error", while the 403 row takes its words from the JSON.
  std::string reason;
  std::string body;
  std::string rendered;  // what stands after " : " in the summary; "" = not found
  // Empty for the two not-found rows, whose branches do not look at it.
  std::string fix;       // a part of the detail
};

// The 500 row and the last row carry the same empty results, so the HTTP status alone separates a
// failing server from a missing object.
const GetReply kRefusals[] = {
    {"wrong credentials", 401, "Unauthorized",
     R"({"error":401,"status":"Unauthorized. Please check your user credentials."})",
     "401 Unauthorized. Please check your user credentials.", "Check api_user and api_password"},
    {"no permission", 403, "Forbidden",
     R"({"error":403,"status":"No permission to access this object."})",
     "403 No permission to access this object.", "may not read"},
    {"server error without JSON status", 500, "Internal Server Error", R"({"results":[]})",
     "500 Internal Server Error", "server's log"},
    {"not found", 404, "Not Found", R"({"error":404,"status":"No objects found."})", "", ""},
    {"no record", 200, "OK", R"({"results":[]})", "", ""},
};

class ResourceRefusal : public resourcetest::WithProvider<> {
 protected:
  // Covers GET alone. The PUT of a create is still handled by the fake server as usual, so the
  // object gets made and the error comes from the read-back.
  static void ReplyToGets(const std::string& path, const GetReply& r) {
    Reply("GET", path, r.status, r.body, r.reason);
  }

  // Kept in the fixture because the tests hold references to its entries; a reference into a
  // temporary registry would dangle.
  std::map<std::string, tfplugin::Resource> registry_ = korvia2::ResourceRegistry();

  // try_emplace leaves a given attribute as it is and adds a null one for each name not given.
  // attrs is a copy, so the shared table stays unchanged between rows.
  static Value Object(const tfplugin::Schema& schema, Value::Entries attrs) {
    for (const tfplugin::Attribute& a : schema.attributes) attrs.try_emplace(a.name);
    return Value::Object(std::move(attrs));
  }
};

// Each type meets each reply. The read fails in every case, and the reply decides whether the
// message speaks of a missing object or repeats the server's status.
TEST_F(ResourceRefusal, ReadShowsTheServersStatusUnlessTheObjectIsMissing) {
  for (const Type& t : kTypes) {
    const tfplugin::Resource& resource = registry_.at(t.type);
    tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(resource);
    Value stored = Object(schema, t.attrs);
    stored.setAttr(tfplugin::kIdAttribute, Value::String(t.id));
    for (const GetReply& r : kRefusals) {
      SCOPED_TRACE(std::string(t.name) + ", " + r.name);
      fake_->reset();
      ReplyToGets(t.getPath, r);
      tfplugin::ResourceData d(schema, stored);
      common::MaybeError err = resource.Read(d, meta_);
      ASSERT_TRUE(err.has_value());
      // The state is left whole even after a 404: a refresh does not drop the object by itself,
      // and the detail names "terraform state rm" for the user to run.
      EXPECT_EQ(d.value(), stored);
      if (r.rendered.empty()) {
        EXPECT_THAT(err->message(), StartsWith(t.readPrefix + "the server has no " + t.kind));
        EXPECT_THAT(err->detail(), HasSubstr("terraform state rm"));
      } else {
        // Compared in full, so nothing may be added or lost: a host answered 403 gives "Failed to
        // Read Host web01 : 403 No permission to access this object."
        EXPECT_EQ(err->message(), t.readPrefix + r.rendered);
        EXPECT_THAT(err->detail(), HasSubstr("still exists could not be checked"));
        EXPECT_THAT(err->detail(), HasSubstr(r.fix));
        // A refused get does not show that the object is gone, so advice to remove it from the
        // state could orphan a live object.
        EXPECT_THAT(err->detail(), Not(HasSubstr("state rm")));
      }
    }
  }
}

TEST_F(ResourceRefusal, CreateWhoseReadBackFailsKeepsTheObjectAsTainted) {
  for (const Type& t : kTypes) {
    const tfplugin::Resource& resource = registry_.at(t.type);
    tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(resource);
    for (const GetReply& r : kRefusals) {
      SCOPED_TRACE(std::string(t.name) + ", " + r.name);
      fake_->reset();
      // Services and notifications belong to web01, so it must exist before them. For the host
      // type it must not, or the create would end as "already exists" before any read-back.
      if (t.kind != "host") fake_->plantObject("hosts", "web01", "{}");
      ReplyToGets(t.getPath, r);
      tfplugin::ResourceData d(schema, Object(schema, t.attrs));
      common::MaybeError err = resource.Create(d, meta_);
      ASSERT_TRUE(err.has_value());
      // The ID is set despite the error, because the PUT went through. Without it Terraform would
      // record nothing and the object would stay on the server unmanaged.
      EXPECT_EQ(d.Id(), t.id);
      EXPECT_THAT(err->detail(), HasSubstr("The state holds it as tainted, and the next apply "
                                           "replaces it"));
      if (r.rendered.empty()) {
        EXPECT_THAT(err->message(), StartsWith(t.createPrefix + "the server accepted the "));
      } else {
        // The same status text as in a read, behind the create prefix: "Failed to create
        // Checkcommand check_x : 401 Unauthorized. Please check your user credentials."
        EXPECT_EQ(err->message(), t.createPrefix + r.rendered);
        EXPECT_THAT(err->detail(), HasSubstr(r.fix));
      }
    }
  }
}

TEST_F(ResourceRefusal, AnObjectThatAlreadyExistsPointsToImport) {
  for (const Type& t : kTypes) {
    SCOPED_TRACE(t.name);
    const tfplugin::Resource& resource = registry_.at(t.type);
    tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(resource);
    fake_->reset();
    fake_->plantObject("hosts", "web01", "{}");
    fake_->plantObject("services", "web01!ping", R"({"host_name":"web01"})");
    tfplugin::ResourceData first(schema, Object(schema, t.attrs));
    // The host and the service are already there from the planting above, so a first create of
    // them would fail. The other types make their own object here, and the second create collides
    // with it. The name is a char pointer, hence the std::string for comparing its text.
    if (std::string(t.name) != "host" && std::string(t.name) != "service") {
      ASSERT_FALSE(resource.Create(first, meta_).has_value());
    }
    tfplugin::ResourceData second(schema, Object(schema, t.attrs));
    common::MaybeError err = resource.Create(second, meta_);
    ASSERT_TRUE(err.has_value());
    // Unlike after a failed read-back, the ID stays empty: this create made nothing, and an ID
    // would put an object it does not own into the state.
    EXPECT_EQ(second.Id(), "");
    EXPECT_THAT(err->detail(), HasSubstr("already exists"));
    // The single quotes belong to the expected text; they keep an interactive shell from expanding
    // the "!" in an ID such as web01!ping.
    EXPECT_THAT(err->detail(), HasSubstr("terraform import ADDRESS '" + t.id + "'"));
    EXPECT_THAT(err->detail(), HasSubstr("korvia2_"));
  }
}

}  // namespace
