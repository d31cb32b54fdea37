// Every resource type, as registered, resolves a create or delete whose reply
// was lost by reading the object: what the read found decides the outcome.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "korvia2/resource/resources.h"
#include "support/fake_server.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"
#include "unit/resource_test_support.h"

namespace {

using ::testing::HasSubstr;
using testsupport::FakeServer;
using tfplugin::Value;

// The path repeats the ID, and the phrase is the wording for users, which can differ from the
// collection: "host group" against "hostgroups".
struct Type {
  const char* name;
  Value::Entries attrs;
  std::string id;
  std::string kind;    // the fake server's collection
  std::string path;    // of the object, below /v1
  std::string phrase;  // the object in a warning
};

// The order matters: the last test takes kTypes[5] and expects a text about a user. The
// notification names no service, so its ID has two parts, "web01!web01".
const Type kTypes[] = {
    {"korvia2_host",
     {{"hostname", Value::String("web01")}, {"address", Value::String("192.0.2.1")}},
     "web01",
     "hosts",
     "/objects/hosts/web01",
     "host \"web01\""},
    {"korvia2_hostgroup",
     {{"name", Value::String("linux")}},
     "linux",
     "hostgroups",
     "/objects/hostgroups/linux",
     "host group \"linux\""},
    {"korvia2_service",
     {{"name", Value::String("ping")}, {"hostname", Value::String("web01")}},
     "web01!ping",
     "services",
     "/objects/services/web01!ping",
     "service \"web01!ping\""},
    {"korvia2_checkcommand",
     {{"name", Value::String("check_x")}, {"command", Value::String("/bin/true")}},
     "check_x",
     "checkcommands",
     "/objects/checkcommands/check_x",
     "check command \"check_x\""},
    {"korvia2_notification",
     {{"hostname", Value::String("web01")}, {"command", Value::String("mail")}},
     "web01!web01",
     "notifications",
     "/objects/notifications/web01!web01",
     "notification \"web01!web01\""},
    {"korvia2_user",
     {{"name", Value::String("ops")}},
     "ops",
     "users",
     "/objects/users/ops",
     "user \"ops\""},
};

class LostReply : public resourcetest::WithProvider<> {
 protected:
  // The fake server with the host that services and notifications need.
  static void Fresh() {
    fake_->reset();
    fake_->plantObject("hosts", "web01", "{}");
  }

  // Fills the attributes that a type's row leaves out, so that the data has an entry for each one
  // in the schema.
  static Value Object(const tfplugin::Schema& schema, Value::Entries attrs) {
    for (const tfplugin::Attribute& a : schema.attributes) attrs.try_emplace(a.name);
    return Value::Object(std::move(attrs));
  }

  // The request to the object with `method` is served, or not, and its reply lost.
  static void LoseReply(const Type& t, const std::string& method, bool applied) {
    // Deletes of objects that others only use are sent without cascade.
    bool cascades = t.kind == "hosts" || t.kind == "services" || t.kind == "notifications";
    // A delete of the host gives "/v1/objects/hosts/web01?cascade=1"; a PUT never carries the
    // query.
    std::string path = "/v1" + t.path + (method == "DELETE" && cascades ? "?cascade=1" : "");
    // With a count of 1 only this request loses its reply, and the read that follows gets through.
    // "apply" decides whether the server carries the request out before it drops the connection.
    fake_->addFault(R"({"action":"reset","count":1,"method":")" + method + R"(","path":")" + path +
                    R"(","apply":)" + (applied ? "true" : "false") + "}");
  }

  static bool OnServer(const Type& t) {
    // The quotes are part of the search, so "web01" is not found inside "web01!ping".
    return fake_->objectsJson().find("\"" + t.id + "\"") != std::string::npos;
  }

  std::map<std::string, tfplugin::Resource> registry_ = korvia2::ResourceRegistry();
};

TEST_F(LostReply, ACreateIsRecordedExactlyWhenTheReadFindsTheObject) {
  for (const Type& t : kTypes) {
    for (bool applied : {true, false}) {
      SCOPED_TRACE(std::string(t.name) + (applied ? ", applied" : ", not applied"));
      Fresh();
      // Fresh() has planted the very host this round creates. Left there, it would be found by the
      // read even when the create was not applied.
      if (t.kind == "hosts") fake_->removeObject("hosts", "web01");
      const tfplugin::Resource& r = registry_.at(t.name);
      tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(r);
      LoseReply(t, "PUT", applied);
      tfplugin::ResourceData d(schema, Object(schema, t.attrs));
      common::MaybeError err = r.Create(d, meta_);
      // Confirms that the fake server did what the round asked for, before the outcome is judged
      // by it.
      EXPECT_EQ(OnServer(t), applied);
      if (applied) {
        EXPECT_FALSE(err) << err->message();
        EXPECT_EQ(d.Id(), t.id);
        // A create found to be done is a success with one warning; the assertion is fatal because
        // the warning is indexed below.
        ASSERT_EQ(d.Warnings().size(), 1u);
        EXPECT_EQ(d.Warnings()[0].message(),
                  "The reply to the create of " + t.phrase + " was lost");
        EXPECT_THAT(d.Warnings()[0].detail(),
                    HasSubstr("Connection reset by peer). A read on the server found the"));
      } else {
        ASSERT_TRUE(err);
        // Without an ID nothing is recorded, and the next plan creates the object again.
        EXPECT_EQ(d.Id(), "");
        EXPECT_THAT(err->detail(), HasSubstr("A read on the server found no " + t.phrase +
                                             ", so it was not created"));
      }
    }
  }
}

TEST_F(LostReply, ADeleteIsDoneExactlyWhenTheReadFindsNoObject) {
  for (const Type& t : kTypes) {
    for (bool applied : {true, false}) {
      SCOPED_TRACE(std::string(t.name) + (applied ? ", applied" : ", not applied"));
      Fresh();
      const tfplugin::Resource& r = registry_.at(t.name);
      tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(r);
      tfplugin::ResourceData created(schema, Object(schema, t.attrs));
      // The host is there already from Fresh(). The other types are created normally, before the
      // lost reply is set up.
      if (t.kind != "hosts") {
        ASSERT_FALSE(r.Create(created, meta_));
      }
      tfplugin::Value stored = created.value();
      // The host never went through Create in this test, so its ID has to be set by hand; for the
      // others this repeats the ID they have.
      stored.setAttr(tfplugin::kIdAttribute, Value::String(t.id));
      LoseReply(t, "DELETE", applied);
      tfplugin::ResourceData d(schema, stored);
      common::MaybeError err = r.Delete(d, meta_);
      // The reverse of the create: an applied delete leaves no object behind.
      EXPECT_EQ(OnServer(t), !applied);
      if (applied) {
        EXPECT_FALSE(err) << err->message();
        ASSERT_EQ(d.Warnings().size(), 1u);
        EXPECT_EQ(d.Warnings()[0].message(),
                  "The reply to the delete of " + t.phrase + " was lost");
      } else {
        // The error is what keeps the object in the state; success would drop it although it still
        // exists.
        ASSERT_TRUE(err);
        EXPECT_THAT(err->detail(), HasSubstr("still there, so the state keeps it"));
      }
    }
  }
}

// Without an answer to the read either, the outcome is unknown: a create is
// kept as tainted, so that a refresh finds out.
TEST_F(LostReply, WithoutAnAnswerToTheReadTheOutcomeIsUnknown) {
  const Type& t = kTypes[5];
  Fresh();
  const tfplugin::Resource& r = registry_.at(t.name);
  tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(r);
  LoseReply(t, "PUT", true);
  fake_->addFault(R"({"action":"reset","method":"GET"})");
  tfplugin::ResourceData d(schema, Object(schema, t.attrs));
  common::MaybeError err = r.Create(d, meta_);
  ASSERT_TRUE(err);
  EXPECT_EQ(d.Id(), t.id);
  EXPECT_THAT(err->detail(), HasSubstr("The outcome is unknown: the state holds the user as "
                                       "tainted. A refresh (the next plan) reads it"));
  EXPECT_TRUE(d.Unconfirmed());
}

// A write on a kept connection that the server gave up while it waited gets
// no reply and never reached the server: a read finds it not made, and it is
// sent once more on a new connection.
TEST_F(LostReply, AWriteOnAKeptConnectionTheServerGaveUpIsSentAgainOnANewOne) {
  using namespace std::chrono_literals;
  const Type& t = kTypes[5];
  Fresh();
  auto server = apiclient::New("root", "secret", fake_->baseURL(), true);
  server->ReuseConnections(10);
  tfplugin::Meta meta = server;
  const tfplugin::Resource& r = registry_.at(t.name);
  tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(r);
  fake_->setKeepAliveTimeout(0.2);
  // Each write follows a read whose connection then waits past the server's limit.
  auto idle = [&] {
    ASSERT_TRUE(server->GetObject("users", "user name", "ops").ok());
    std::this_thread::sleep_for(400ms);
  };
  tfplugin::ResourceData d(schema, Object(schema, t.attrs));
  idle();
  common::MaybeError err = r.Create(d, meta);
  ASSERT_FALSE(err) << err->message();
  EXPECT_EQ(d.Id(), t.id);

  tfplugin::Value stored = d.value();
  tfplugin::Value changed = stored;
  changed.setAttr("email", Value::String("ops@example.com"));
  tfplugin::ResourceData u(schema, changed);
  u.SetPrior(stored);
  idle();
  err = r.Update(u, meta);
  ASSERT_FALSE(err) << err->message();
  EXPECT_EQ(u.value(), changed);

  tfplugin::ResourceData gone(schema, changed);
  idle();
  err = r.Delete(gone, meta);
  ASSERT_FALSE(err) << err->message();
  EXPECT_FALSE(OnServer(t));

  for (const auto* data : {&d, &u, &gone}) {
    ASSERT_EQ(data->Warnings().size(), 1u);
    EXPECT_THAT(data->Warnings()[0].detail(),
                HasSubstr("went out on a kept connection that closed without a reply"));
    EXPECT_THAT(data->Warnings()[0].detail(),
                HasSubstr("was sent again on a new connection, and it succeeded."));
  }
  // Each write reached the server once.
  std::vector<std::string> writes;
  for (const auto& req : fake_->requests()) {
    if (req.method != "GET") writes.push_back(req.method);
  }
  EXPECT_THAT(writes, ::testing::ElementsAre("PUT", "POST", "DELETE"));
}

}  // namespace
