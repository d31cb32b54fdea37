// The requests of the six first kinds through their registered resource
// types: the paths of a refresh and a delete with the names encoded, and the
// success rule of a create and a delete. Their bodies and how they read
// replies are in each kind's own tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "korvia2/resource/resources.h"
#include "unit/resource_test_support.h"

namespace {

using ::testing::ElementsAre;
using tfplugin::Value;

class ResourceRequests : public resourcetest::WithProvider<> {
 protected:
  const tfplugin::Resource& Resource(const std::string& type) const { return registry_.at(type); }
  // The stored object of `type`: `attrs`, the other attributes null.
  tfplugin::ResourceData Stored(const std::string& type, Value::Entries attrs) {
    schemas_.push_back(tfplugin::AnnouncedResourceSchema(Resource(type)));
    for (const tfplugin::Attribute& a : schemas_.back().attributes) attrs.try_emplace(a.name);
    return tfplugin::ResourceData(schemas_.back(), Value::Object(std::move(attrs)));
  }

  std::map<std::string, tfplugin::Resource> registry_ = korvia2::ResourceRegistry();
  std::deque<tfplugin::Schema> schemas_;  // stays where it is as it grows
};

Value S(const char* s) { return Value::String(s); }

// Each name is one path segment, percent-encoded; a service's host and
// service names are encoded one by one around a literal "!". Every delete
// but those of a host group, a check command and a user asks for the
// cascade.
TEST_F(ResourceRequests, PathsOfARefreshAndADelete) {
  struct Case {
    const char* type;
    Value::Entries attrs;
    const char* read;
    const char* del;
  } cases[] = {
      {"korvia2_host",
       {{"hostname", S("web 01")}},
       "GET /v1/objects/hosts/web%2001",
       "DELETE /v1/objects/hosts/web%2001?cascade=1"},
      {"korvia2_host",
       {{"hostname", S("a/b?c")}},
       "GET /v1/objects/hosts/a%2Fb%3Fc",
       "DELETE /v1/objects/hosts/a%2Fb%3Fc?cascade=1"},
      {"korvia2_host",
       {{"hostname", S("50%")}},
       "GET /v1/objects/hosts/50%25",
       "DELETE /v1/objects/hosts/50%25?cascade=1"},
      {"korvia2_host",
       {{"hostname", S("caf\xc3\xa9")}},
       "GET /v1/objects/hosts/caf%C3%A9",
       "DELETE /v1/objects/hosts/caf%C3%A9?cascade=1"},
      {"korvia2_hostgroup",
       {{"name", S("linux servers")}},
       "GET /v1/objects/hostgroups/linux%20servers",
       "DELETE /v1/objects/hostgroups/linux%20servers"},
      {"korvia2_service",
       {{"hostname", S("web/01")}, {"name", S("ping 4")}},
       "GET /v1/objects/services/web%2F01!ping%204",
       "DELETE /v1/objects/services/web%2F01!ping%204?cascade=1"},
      {"korvia2_checkcommand",
       {{"name", S("check-http")}},
       "GET /v1/objects/checkcommands/check-http",
       "DELETE /v1/objects/checkcommands/check-http"},
      {"korvia2_notification",
       {{"hostname", S("web01")}, {"servicename", S("load")}},
       "GET /v1/objects/notifications/web01!load!web01-load",
       "DELETE /v1/objects/notifications/web01!load!web01-load?cascade=1"},
      {"korvia2_notification",
       {{"hostname", S("web01")}},
       "GET /v1/objects/notifications/web01!web01",
       "DELETE /v1/objects/notifications/web01!web01?cascade=1"},
      {"korvia2_user",
       {{"name", S("j.doe@example")}},
       "GET /v1/objects/users/j.doe@example",
       "DELETE /v1/objects/users/j.doe@example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    fake_->reset();
    tfplugin::ResourceData read = Stored(c.type, c.attrs);
    Resource(c.type).Read(read, meta_);
    EXPECT_THAT(Sent(), ElementsAre(c.read));
    fake_->reset();
    tfplugin::ResourceData deleted = Stored(c.type, c.attrs);
    Resource(c.type).Delete(deleted, meta_);
    // A delete answered 404 reads again to see whether the object is gone.
    std::vector<std::string> sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], c.del);
  }
}

// A create or a delete succeeds exactly when the envelope's code is 200:
// other codes, 2xx ones included, fail it with the envelope's ErrorString
// (the create's unchanged, the delete's in its message), and a failed
// create reads nothing back.
TEST_F(ResourceRequests, ACreateOrDeleteSucceedsOnlyOnCode200) {
  struct Case {
    int status;
    const char* body;
    const char* text;
    const char* detail;
  } cases[] = {
      {201, R"({"results":[{"code":201,"status":"Object was created"}]})", "201 Created",
       "Object was created"},
      {200, R"({"Code":204,"Status":"204 No Content"})", "204 No Content", ""},
      {500,
       R"({"results":[{"code":500,"errors":["first","second"],"status":"Object could not be deleted."},)"
       R"({"code":500,"errors":["third"]},{"code":200},"odd"]})",
       "500 Internal Server Error", "first second (Object could not be deleted.)\nthird"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fake_->reset();
    Reply("PUT", "/objects/users/u", c.status, c.body);
    Reply("DELETE", "/objects/users/u", c.status, c.body);
    tfplugin::ResourceData created = Stored("korvia2_user", {{"name", S("u")}});
    common::MaybeError err = Resource("korvia2_user").Create(created, meta_);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), c.text);
    EXPECT_EQ(err->detail(), c.detail);
    EXPECT_EQ(created.Id(), "");
    tfplugin::ResourceData deleted = Stored("korvia2_user", {{"name", S("u")}, {"id", S("u")}});
    err = Resource("korvia2_user").Delete(deleted, meta_);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), std::string("Failed to Delete User u : ") + c.text);
    EXPECT_EQ(err->detail(), c.detail);
    EXPECT_THAT(Sent(), ElementsAre("PUT /v1/objects/users/u", "DELETE /v1/objects/users/u"));
  }

  // The code in the JSON decides, not the status line.
  fake_->reset();
  Reply("DELETE", "/objects/users/u", 500, R"({"Code":200})");
  tfplugin::ResourceData deleted = Stored("korvia2_user", {{"name", S("u")}, {"id", S("u")}});
  EXPECT_NO_ERROR(Resource("korvia2_user").Delete(deleted, meta_));
}

// A host group is one record: a create whose read-back finds two fails, the
// object made, as a refresh does.
TEST_F(ResourceRequests, ACreateReadingBackTwoHostGroupsFails) {
  ReplyResults("/objects/hostgroups/g", R"({"name":"g"},{"name":"g"})");
  tfplugin::ResourceData d =
      Stored("korvia2_hostgroup", {{"name", S("g")}, {"display_name", S("G")}});
  common::MaybeError err = Resource("korvia2_hostgroup").Create(d, meta_);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "found more than one matching hostgroup");
  EXPECT_TRUE(err->partial());
  EXPECT_THAT(Sent(), ElementsAre("PUT /v1/objects/hostgroups/g", "GET /v1/objects/hostgroups/g"));
}

}  // namespace
