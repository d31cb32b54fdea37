// What is special to korvia2_user; the contract every kind keeps is in
// resource_kinds_test.cpp. Here: the exact create bodies, the refreshed email,
// the last exact record of a reply, get errors passed on, and the
// notifications a refused delete names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "korvia2/resource/resources.h"
#include "unit/resource_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tfplugin::Value;

// Fixes the resource type for the shared fixture and adds one user, alice, in three forms: as
// configured, as stored and as held by the server.
class ResourceUser : public resourcetest::ResourceTest {
 protected:
  ResourceUser() : ResourceTest("korvia2_user") {}
  // Without an argument the email is null, which stands for a configuration that leaves it out.
  Value Alice(Value email = Value::Null()) const {
    return Object({{"name", Value::String("alice")}, {"email", std::move(email)}});
  }
  // The value after a create: the configured attributes plus the ID, which is the user's name. Its
  // email equals the one PlantAlice gives the server, so the two agree until a test changes one of
  // them.
  Value StoredAlice() const { return WithId(Alice(Value::String("alice@example.com")), "alice"); }
  static void PlantAlice() {
    fake_->plantObject("users", "alice", R"({"email":"alice@example.com"})");
  }
};

TEST_F(ResourceUser, CreateSendsNameAndEmailAndSetsTheId) {
  struct Case {
    const char* name;
    Value email;
    // An email left out is still sent, as an empty string, so the key is in both bodies.
    std::string body;
  } cases[] = {
      {"email unset: the empty string", Value::Null(),
       R"({"name":"alice","type":"User","attrs":{"email":""},"meta":{},"stuct":{}})"},
      {"email set", Value::String("alice@example.com"),
       R"({"name":"alice","type":"User","attrs":{"email":"alice@example.com"},"meta":{},)"
       R"("stuct":{}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases create the same user, so the fake server has to forget the first one before the
    // second starts.
    fake_->reset();
    Value before = Alice(c.email);
    tfplugin::ResourceData d(schema_, before);
    EXPECT_NO_ERROR(Create(d));
    auto log = fake_->requests();
    // A create makes two requests: the PUT, then a GET that reads the new object back. The
    // assertion guards the indexing below.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(resourcetest::Line(log[0]), "PUT /v1/objects/users/alice");
    EXPECT_EQ(log[0].body, c.body);
    EXPECT_EQ(resourcetest::Line(log[1]), "GET /v1/objects/users/alice");
    // The data ends as the configuration plus the ID. In the first case the email therefore stays
    // null, although the server was sent an empty string; recording "" would differ from the
    // configuration.
    EXPECT_DATA(d, WithId(before, "alice"));
  }
}

TEST_F(ResourceUser, ReadRefreshesTheEmail) {
  PlantAlice();
  // Changes the email on the server only, as someone working outside the provider would. The data
  // still starts with the old address.
  fake_->patchObject("users", "alice", R"({"email":"a.smith@example.com"})");
  tfplugin::ResourceData d(schema_, StoredAlice());
  EXPECT_NO_ERROR(Read(d));
  EXPECT_THAT(Sent(), ElementsAre("GET /v1/objects/users/alice"));
  EXPECT_DATA(d, WithId(Alice(Value::String("a.smith@example.com")), "alice"));
}

TEST_F(ResourceUser, ReadTakesTheLastByteExactRecord) {
  // Two records match "alice" exactly, the first and the third, and the later one wins. "Alice"
  // differs in case and "alice2" is longer, so neither may be taken, even though "alice2" comes
  // last of all.
  ReplyResults("/objects/users/alice", R"({"name":"alice","attrs":{"email":"one@example.com"}},)"
                                       R"({"name":"Alice","attrs":{"email":"two@example.com"}},)"
                                       R"({"name":"alice","attrs":{"email":"three@example.com"}},)"
                                       R"({"name":"alice2","attrs":{"email":"four@example.com"}})");
  tfplugin::ResourceData d(schema_, StoredAlice());
  EXPECT_NO_ERROR(Read(d));
  EXPECT_DATA(d, WithId(Alice(Value::String("three@example.com")), "alice"));
}

// The reader's rules for a reply: keys matched exactly, else in any letter
// case; a null result a record of defaults that names no object.
TEST_F(ResourceUser, CreateAndReadMatchKeysInAnyCaseAndSkipNullResults) {
  struct Case {
    const char* name;
    std::string entries;
    // Where only "EMAIL" and "Email" are present, "Email" wins: their second letters are M (0x4D)
    // and m (0x6D), so it comes later in byte order. An exact "email" wins wherever it stands in
    // the record.
    const char* email;  // as read
  } cases[] = {
      {"keys in capitals", R"({"NAME":"alice","ATTRS":{"EMAIL":"caps@example.com"}})",
       "caps@example.com"},
      {"the exact key before its variants",
       R"({"Name":"alice","attrs":{"EMAIL":"b@example.com","email":"a@example.com",)"
       R"("Email":"c@example.com"}})",
       "a@example.com"},
      {"of two variants the last in byte order",
       R"({"name":"alice","attrs":{"EMAIL":"b@example.com","Email":"c@example.com"}})",
       "c@example.com"},
      {"null results around the record",
       R"(null,{"name":"alice","attrs":{"email":"n@example.com"}},null)", "n@example.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    ReplyResults("/objects/users/alice", c.entries);
    // The data already has the email that the reply will give, so the create is checked for
    // accepting the record and setting the ID.
    tfplugin::ResourceData created(schema_, Alice(Value::String(c.email)));
    EXPECT_NO_ERROR(Create(created));
    EXPECT_EQ(created.Id(), "alice");
    // Planted again so that the read meets the same entries as the create did.
    ReplyResults("/objects/users/alice", c.entries);
    // Starts from an email that none of the cases uses. The expected one can therefore only have
    // come from the reply.
    tfplugin::ResourceData read(schema_, StoredAlice());
    EXPECT_NO_ERROR(Read(read));
    EXPECT_DATA(read, WithId(Alice(Value::String(c.email)), "alice"));
  }
  // Only null results name no object: the read says so, as for none at all.
  fake_->reset();
  ReplyResults("/objects/users/alice", "null");
  tfplugin::ResourceData d(schema_, StoredAlice());
  common::MaybeError err = Read(d);
  ASSERT_TRUE(err.has_value());
  EXPECT_THAT(err->message(), HasSubstr("Failed to Read User alice"));
}

// The user is asked for and the answer cannot be used. Create and Read must both report the
// decoder's own message.
TEST_F(ResourceUser, GetErrorsPassThroughCreateAndReadUnchanged) {
  struct Case {
    const char* name;
    std::string reply;
    std::string message;
  } cases[] = {
      {"not JSON", "<html>busy</html>", resourcetest::kBusyPageError},
      {"email not a string", R"({"results":[{"name":"alice","attrs":{"email":7}}]})",
       "json: cannot unmarshal number 7 into field UserAttrs.attrs.email of type string"},
      {"results not a list", R"({"results":{"name":"alice"}})",
       "json: cannot unmarshal object into value of type []UserStruct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    // The status is 200, so each failure comes from decoding the body and not from the HTTP
    // status.
    Reply("GET", "/objects/users/alice", 200, c.reply);

    ExpectGetErrorPassedOn(c.message, Alice(), "alice", StoredAlice());
  }
}

// Refused while notifications list the user: they are named, none deleted.
TEST_F(ResourceUser, ARefusedDeleteNamesTheNotificationsThatListIt) {
  // The notification that lists alice has her second, after bob, so the search must look at the
  // whole list. The other one lists only bob and must not be named.
  PlantAlice();
  fake_->plantObject("hosts", "web01", "{}");
  fake_->plantObject("notifications", "web01!web01", R"({"users":["bob","alice"]})");
  fake_->plantObject("notifications", "web01!other", R"({"users":["bob"]})");
  // A snapshot of all the server's objects. Comparing it afterwards shows that neither the user
  // nor a notification was removed.
  std::string before = fake_->objectsJson();
  tfplugin::ResourceData d(schema_, StoredAlice());
  common::MaybeError err = Delete(d);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "Failed to Delete User alice : 500 Internal Server Error");
  EXPECT_THAT(err->detail(), HasSubstr("The server refuses to delete user alice while other "
                                       "objects use it. 1 object uses it: notification "
                                       "web01!web01.\n"));
  // The advice shows the form of reference that lets Terraform see the dependency between the two
  // resources.
  EXPECT_THAT(err->detail(), HasSubstr("`users = [korvia2_user.<name>.name]`"));
  EXPECT_EQ(fake_->objectsJson(), before);
  // The query for users of the object comes only after the refusal. Unescaped, its filter reads
  // "alice" in notification.users, so the server does the matching.
  EXPECT_THAT(
      Sent(),
      ElementsAre(
          "DELETE /v1/objects/users/alice",
          "GET /v1/objects/notifications?attrs=__name&attrs=package&filter=%22alice%22%20in%20"
          "notification.users"));
  // The data keeps its ID and attributes after the failure, so the user that still exists is not
  // lost from the state.
  EXPECT_DATA(d, StoredAlice());
}

}  // namespace
