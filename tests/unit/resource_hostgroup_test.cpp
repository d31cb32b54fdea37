// What is special to korvia2_hostgroup; the contract every kind keeps is in
// resource_kinds_test.cpp. Here: the exact create body, the display name a
// refresh keeps, and get errors (two records among them) passed on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "korvia2/resource/resources.h"
#include "unit/resource_test_support.h"

namespace {

using ::testing::ElementsAre;
using tfplugin::Value;

// Compared with the whole error message, so a prefix added by Read would fail the test.
const char kTwoGroups[] = "found more than one matching hostgroup";

// Fixture for one group, linux-servers, as planned, as stored and as planted on the server. The
// planted display name equals the stored one, so a test brings in a difference by patching the
// server or changing the stored value.
class ResourceHostgroup : public resourcetest::ResourceTest {
 protected:
  ResourceHostgroup() : ResourceTest("korvia2_hostgroup") {}
  Value Linux() const {
    return Object({{"name", Value::String("linux-servers")},
                   {"display_name", Value::String("Linux Servers")}});
  }
  // The group's name doubles as its ID.
  Value StoredLinux() const { return WithId(Linux(), "linux-servers"); }
  static void PlantLinux() {
    fake_->plantObject("hostgroups", "linux-servers", R"({"display_name":"Linux Servers"})");
  }
};

TEST_F(ResourceHostgroup, CreateSendsNameAndDisplayNameAndSetsTheId) {
  tfplugin::ResourceData d(schema_, Linux());
  EXPECT_NO_ERROR(Create(d));
  auto log = fake_->requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(resourcetest::Line(log[0]), "PUT /v1/objects/hostgroups/linux-servers");
  // Compared as a string, key order included. The unset groups and templates go out as null here,
  // where a host sends empty lists.
  EXPECT_EQ(log[0].body,
            R"({"name":"linux-servers","type":"Hostgroup","attrs":{"action_url":"",)"
            R"("display_name":"Linux Servers","groups":null,"notes":"","notes_url":"",)"
            R"("templates":null},"meta":{},"stuct":{}})");
  EXPECT_EQ(resourcetest::Line(log[1]), "GET /v1/objects/hostgroups/linux-servers");
  EXPECT_DATA(d, StoredLinux());
}

TEST_F(ResourceHostgroup, ReadRefreshesTheDisplayName) {
  PlantLinux();
  // Patched after planting, so the server's value differs from the stored "Linux Servers" and a
  // Read that kept the old one would fail.
  fake_->patchObject("hostgroups", "linux-servers", R"({"display_name":"All Linux"})");
  tfplugin::ResourceData d(schema_, StoredLinux());
  EXPECT_NO_ERROR(Read(d));
  EXPECT_THAT(Sent(), ElementsAre("GET /v1/objects/hostgroups/linux-servers"));
  Value want = StoredLinux();
  want.setAttr("display_name", Value::String("All Linux"));
  EXPECT_DATA(d, want);
}

// The server answers a group created with display_name "" with its name as
// the display name: an empty stored value stays, or every plan would differ.
TEST_F(ResourceHostgroup, ReadKeepsAnEmptyDisplayNameThatTheServerShowsAsTheName) {
  // The stored value is kept in one case: it is "" and the server shows the group's name. A stored
  // "" against "All Linux" becomes "All Linux", and a stored null against "linux-servers" becomes
  // "linux-servers", so Read has to tell null from "".
  struct Case {
    const char* name;
    Value stored;          // display_name before the refresh
    const char* onServer;  // the group's display name on the server
    Value want;
  } cases[] = {
      {"empty, shown as the name", Value::String(""), "linux-servers", Value::String("")},
      {"empty, changed on the server", Value::String(""), "All Linux", Value::String("All Linux")},
      {"unknown before, as after an import", Value::Null(), "linux-servers",
       Value::String("linux-servers")},
      {"set to the name", Value::String("linux-servers"), "linux-servers",
       Value::String("linux-servers")},
      {"set, changed on the server to the name", Value::String("Linux Servers"), "linux-servers",
       Value::String("linux-servers")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    // onServer is pasted into the JSON without escaping, so a case's value must not hold quotes or
    // backslashes.
    fake_->plantObject("hostgroups", "linux-servers",
                       std::string(R"({"display_name":")") + c.onServer + "\"}");
    Value stored = StoredLinux();
    stored.setAttr("display_name", c.stored);
    tfplugin::ResourceData d(schema_, stored);
    EXPECT_NO_ERROR(Read(d));
    // Starts from what was stored, so a change to the name or the ID would show as well.
    Value want = stored;
    want.setAttr("display_name", c.want);
    EXPECT_DATA(d, want);
  }
}

// Two records of the same exact name are an error for a hostgroup, whereas a host read takes the
// last one. The other cases fail while the reply is decoded.
TEST_F(ResourceHostgroup, ReadPassesGetErrorsThroughUnchanged) {
  struct Case {
    const char* name;
    std::string reply;
    std::string message;
  } cases[] = {
      {"two records",
       R"({"results":[{"name":"linux-servers","attrs":{"display_name":"A"}},)"
       R"({"name":"linux-servers","attrs":{"display_name":"B"}}]})",
       kTwoGroups},
      {"not JSON", "<html>busy</html>", resourcetest::kBusyPageError},
      {"display name not a string",
       R"({"results":[{"name":"linux-servers","attrs":{"display_name":["A"]}}]})",
       "json: cannot unmarshal array into field HostgroupAttrs.attrs.display_name of type "
       "string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    Reply("GET", "/objects/hostgroups/linux-servers", 200, c.reply);
    tfplugin::ResourceData d(schema_, StoredLinux());
    common::MaybeError err = Read(d);
    // Fatal, because the next line dereferences err.
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), c.message);
    // A failed read leaves the stored value as it was, ID included.
    EXPECT_DATA(d, StoredLinux());
  }
}

}  // namespace
