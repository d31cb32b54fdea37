// What is special to korvia2_notification; the contract every kind keeps is
// in resource_kinds_test.cpp. Here: the H!S!H-S and H!H names in every path,
// ID and message, the exact create bodies with the interval, records named by
// one part or with one part's letter case changed, which attributes a refresh
// reads, get errors passed on, and a delete naming the object by its
// attributes; the H!S!N and H!N names of a notification with its own name,
// and the refusal of one that notifies nobody.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "korvia2/resource/resources.h"
#include "tfplugin/plan.h"
#include "unit/resource_test_support.h"

namespace {

using resourcetest::StringMap;
using resourcetest::Strings;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tfplugin::Value;

// Paths carry no "/v1", because the fake's setup calls take them that way; a test that compares
// them with a recorded request line adds the prefix itself. The last part is the default name:
// host db1 with service disk gives "db1-disk", and a host alone repeats itself as "db1!db1".
const char kDiskPath[] = "/objects/notifications/db1!disk!db1-disk";
const char kHostPath[] = "/objects/notifications/db1!db1";

// Fixture whose helpers come in pairs: Db1 builds the attributes and StoredDisk the state with its
// ID, while PlantHostAndService and PlantDisk put the matching objects into the fake. The fake is
// reached from static helpers, so it is shared by the tests, and table-driven tests reset it
// before each case.
class ResourceNotification : public resourcetest::ResourceTest {
 protected:
  ResourceNotification() : ResourceTest("korvia2_notification") {}
  void SetUp() override {
    // The base setup runs first, so nothing it does to the shared fake can undo the objects
    // planted next.
    ResourceTest::SetUp();
    PlantHostAndService("db1", "disk");
  }
  // A service is stored under "host!service", so "disk" on db1 becomes "db1!disk". An empty
  // service plants the host alone.
  static void PlantHostAndService(const std::string& host, const std::string& service) {
    fake_->plantObject("hosts", host, "{}");
    if (!service.empty()) fake_->plantObject("services", host + "!" + service, "{}");
  }
  // A notification of db1 for `service` (null: none) as the plan holds it.
  Value Db1(Value service, Value::Entries extra = {}) const {
    // try_emplace leaves an entry that the caller already put in `extra`, so these are defaults:
    // passing interval 600 keeps 600, and 1800 is used only when no interval was given.
    extra.try_emplace("hostname", Value::String("db1"));
    extra.try_emplace("servicename", std::move(service));
    extra.try_emplace("command", Value::String("mail-service"));
    extra.try_emplace("interval", Value::Int(1800));
    return Object(std::move(extra));
  }
  // This state must stay in step with PlantDisk attribute by attribute: tests expect a read of the
  // planted object to give back exactly this value, and build their changed expectations from it.
  Value StoredDisk() const {
    return WithId(Db1(Value::String("disk"), {{"users", Strings({"alice"})},
                                              {"vars", StringMap({{"prio", "low"}})},
                                              {"templates", Strings({"tpl"})}}),
                  "db1!disk!db1-disk");
  }
  static void PlantDisk() {
    fake_->plantObject("notifications", "db1!disk!db1-disk",
                       R"({"command":"mail-service","interval":1800,"users":["alice"],)"
                       R"("vars":{"prio":"low"},"templates":["tpl"]})");
  }
};

// One ResourceData goes through create, read and delete, so each step works on the state the
// previous one left. A null and an empty service must both give the two-part name, and dashes
// inside a host or service are kept: "db-1" with "disk-a" ends in "db-1-disk-a".
TEST_F(ResourceNotification, EveryCallbackUsesTheNotificationName) {
  struct Case {
    const char* host;
    Value service;
    std::string name;
  } cases[] = {
      {"db1", Value::String("disk"), "db1!disk!db1-disk"},
      {"db1", Value::Null(), "db1!db1"},
      {"db1", Value::String(""), "db1!db1"},
      {"db-1", Value::String("disk-a"), "db-1!disk-a!db-1-disk-a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    // The null check comes before str(), so a null service turns into the empty string that
    // PlantHostAndService takes as no service.
    PlantHostAndService(c.host, c.service.isNull() ? "" : c.service.str());
    std::string path = "/v1/objects/notifications/" + c.name;
    Value before = Object({{"hostname", Value::String(c.host)},
                           {"servicename", c.service},
                           {"command", Value::String("mail-service")},
                           {"interval", Value::Int(1800)}});
    tfplugin::ResourceData d(schema_, before);
    EXPECT_NO_ERROR(Create(d));
    // Create is two requests in this order: the PUT, then a GET of the same path that confirms the
    // object.
    EXPECT_THAT(Sent(), ElementsAre("PUT " + path, "GET " + path));
    EXPECT_DATA(d, WithId(before, c.name));

    // Only the request log is emptied here; the created object stays in the fake, which is what
    // lets the read and the delete below succeed.
    fake_->clearRequests();
    EXPECT_NO_ERROR(Read(d));
    EXPECT_THAT(Sent(), ElementsAre("GET " + path));
    EXPECT_EQ(d.Id(), c.name);

    fake_->clearRequests();
    EXPECT_NO_ERROR(Delete(d));
    EXPECT_THAT(Sent(), ElementsAre("DELETE " + path + "?cascade=1"));
  }
}

// Bodies are compared as whole strings, so key order and empty values count. Lists keep the
// configured order ("tpl-b" before "tpl-a"), while map keys come out sorted: vars given as prio,
// channel are sent as channel, prio. The top-level "templates" key appears only when there are
// templates, and a null service is sent as an empty "service_name".
TEST_F(ResourceNotification, CreateSendsTheAttributesWithTheInterval) {
  struct Case {
    const char* name;
    Value plan;
    std::string path;
    std::string body;
  } cases[] = {
      {"optional attributes unset: empty lists and map, interval 1800", Db1(Value::String("disk")),
       kDiskPath,
       R"({"attrs":{"command":"mail-service","users":[],"service_name":"disk","interval":1800,)"
       R"("vars":{},"templates":[]},"joins":{},"name":"db1!disk!db1-disk","type":"Notification"})"},
      // The templates at the top level too, where the server imports them.
      {"lists keep their order, interval configured",
       Db1(Value::String("disk"), {{"users", Strings({"bob", "alice"})},
                                   {"vars", StringMap({{"prio", "high"}, {"channel", "mail"}})},
                                   {"templates", Strings({"tpl-b", "tpl-a"})},
                                   {"interval", Value::Int(600)}}),
       kDiskPath,
       R"({"templates":["tpl-b","tpl-a"],"attrs":{"command":"mail-service","users":["bob","alice"],"service_name":"disk",)"
       R"("interval":600,"vars":{"channel":"mail","prio":"high"},"templates":["tpl-b","tpl-a"]},)"
       R"("joins":{},"name":"db1!disk!db1-disk","type":"Notification"})"},
      {"no service", Db1(Value::Null()), kHostPath,
       R"({"attrs":{"command":"mail-service","users":[],"service_name":"","interval":1800,)"
       R"("vars":{},"templates":[]},"joins":{},"name":"db1!db1","type":"Notification"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    PlantHostAndService("db1", "disk");
    // Both templates exist in every case, though only the second case refers to them.
    for (const char* t : {"tpl-a", "tpl-b"}) fake_->plantTemplate("notifications", t);
    tfplugin::ResourceData d(schema_, c.plan);
    EXPECT_NO_ERROR(Create(d));
    auto log = fake_->requests();
    // This is an ASSERT because log[0] is indexed next. The two entries are the PUT, whose body is
    // checked, and the follow-up GET.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(resourcetest::Line(log[0]), "PUT /v1" + c.path);
    EXPECT_EQ(log[0].body, c.body);
  }
}

// The name in the follow-up reply decides between success and an error, not whether an ID is kept:
// both outcomes leave the full name as the ID. The error text has only host and service, so
// without a service it ends in a bare "db1!".
TEST_F(ResourceNotification, CreateSetsTheIdOnlyForAByteExactName) {
  struct Case {
    const char* name;
    Value service;
    std::string results;  // the follow-up get's result entries
    std::string message;  // prefix; "" = found
  } cases[] = {
      {"only a letter-case variant", Value::String("disk"), R"({"name":"DB1!disk!db1-disk"})",
       "Failed to Create Notification db1!disk : "},
      {"the service's name", Value::String("disk"), R"({"name":"db1!disk"})",
       "Failed to Create Notification db1!disk : "},
      {"no service, no records", Value::Null(), "", "Failed to Create Notification db1! : "},
      {"empty service, the host's name", Value::String(""), R"({"name":"db1"})",
       "Failed to Create Notification db1! : "},
      {"the exact record after others", Value::String("disk"),
       R"({"name":"db1!disk"},{"name":"db1!disk!db1-disk"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    PlantHostAndService("db1", "disk");
    // Null and "" both count as no service here, and str() is reached only for a value that is not
    // null. The flag picks the path whose reply is replaced and the ID expected after a failure.
    bool withService = !c.service.isNull() && !c.service.str().empty();
    ReplyResults(withService ? kDiskPath : kHostPath, c.results);
    Value before = Db1(c.service);
    tfplugin::ResourceData d(schema_, before);
    common::MaybeError err = Create(d);
    if (c.message.empty()) {
      EXPECT_NO_ERROR(err);
      EXPECT_DATA(d, WithId(before, "db1!disk!db1-disk"));
    } else {
      EXPECT_ERROR_PREFIX(err, c.message);
      // Created on the server: kept, so that Terraform records it (tainted).
      EXPECT_DATA(d, WithId(before, withService ? "db1!disk!db1-disk" : "db1!db1"));
    }
  }
}

// The server's copy differs in all five attributes, but the expected state changes four.
// "templates" stays at "tpl" although the server now holds "other", so a read that began to
// refresh it would fail here.
TEST_F(ResourceNotification, ReadRefreshesCommandIntervalUsersAndVarsButNotTemplates) {
  PlantDisk();
  fake_->patchObject("notifications", "db1!disk!db1-disk",
                     R"({"command":"sms","interval":600,"users":["carol","bob"],)"
                     R"("vars":{"prio":"high"},"templates":["other"]})");
  tfplugin::ResourceData d(schema_, StoredDisk());
  EXPECT_NO_ERROR(Read(d));
  EXPECT_THAT(Sent(), ElementsAre(std::string("GET /v1") + kDiskPath));
  Value want = StoredDisk();
  want.setAttr("command", Value::String("sms"));
  want.setAttr("interval", Value::Int(600));
  want.setAttr("users", Strings({"carol", "bob"}));
  want.setAttr("vars", StringMap({{"prio", "high"}}));
  EXPECT_DATA(d, want);
}

// The first and third records match the name exactly and the third wins, giving "three", "s3" and
// 900. The fourth comes later but its name differs. Nothing is merged between matches: the users
// and vars of the first are not carried over. The service is taken from the record's
// "service_name", not from the middle part of its name.
TEST_F(ResourceNotification, ReadTakesTheLastByteExactRecordServiceNameIncluded) {
  ReplyResults(kDiskPath,
               R"({"name":"db1!disk!db1-disk","attrs":{"command":"one","service_name":"s1",)"
               R"("interval":60,"users":["u1"],"vars":{"k":"1"}}},)"
               R"({"name":"DB1!disk!db1-disk","attrs":{"command":"two","interval":120}},)"
               R"({"name":"db1!disk!db1-disk","attrs":{"command":"three","service_name":"s3",)"
               R"("interval":900}},)"
               R"({"name":"db1!disk","attrs":{"command":"four","interval":240}})");
  tfplugin::ResourceData d(schema_, StoredDisk());
  EXPECT_NO_ERROR(Read(d));
  Value want = StoredDisk();
  want.setAttr("command", Value::String("three"));
  want.setAttr("servicename", Value::String("s3"));
  want.setAttr("interval", Value::Int(900));
  want.setAttr("users", Value::Null());  // the last match has none
  want.setAttr("vars", Value::Null());
  EXPECT_DATA(d, want);
}

// A read that finds no exact match, even in an empty result list, is an error rather than a sign
// of deletion: the ID and the attributes must survive it.
TEST_F(ResourceNotification, ReadWithoutAnExactRecordFailsAndKeepsTheState) {
  struct Case {
    const char* name;
    Value service;
    std::string reply;
    std::string message;
  } cases[] = {
      {"only a letter-case variant", Value::String("disk"),
       R"({"results":[{"name":"db1!DISK!db1-disk","attrs":{"command":"x"}}]})",
       "Failed to Read Notification db1!disk : "},
      {"no service, empty results", Value::Null(), R"({"results":[]})",
       "Failed to Read Notification db1! : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    bool withService = !c.service.isNull();
    Reply("GET", withService ? kDiskPath : kHostPath, 200, c.reply);
    Value stored = WithId(Db1(c.service), withService ? "db1!disk!db1-disk" : "db1!db1");
    tfplugin::ResourceData d(schema_, stored);
    EXPECT_ERROR_PREFIX(Read(d), c.message);
    EXPECT_DATA(d, stored);
  }
}

// These errors reach the caller without the "Failed to ..." prefix that a missing record gets. A
// fraction such as 1.5 cannot be held by the int64 interval and is an error, unlike a whole number
// written as 1800.0.
TEST_F(ResourceNotification, GetErrorsPassThroughCreateAndReadUnchanged) {
  struct Case {
    const char* name;
    std::string reply;
    std::string message;
  } cases[] = {
      {"not JSON", "<html>busy</html>", resourcetest::kBusyPageError},
      {"interval with a fraction",
       R"({"results":[{"name":"db1!disk!db1-disk","attrs":{"interval":1.5}}]})",
       "json: cannot unmarshal number 1.5 into field NotificationAttrs.attrs.interval of type "
       "int64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    PlantHostAndService("db1", "disk");
    // The status is 200, so the error has to come from decoding the body and not from the HTTP
    // status.
    Reply("GET", kDiskPath, 200, c.reply);

    ExpectGetErrorPassedOn(c.message, Db1(Value::String("disk")), "db1!disk!db1-disk",
                           StoredDisk());
  }
}

// The server may write whole numbers as floats (1800.0): they still read
// as the whole numbers they are.
TEST_F(ResourceNotification, NumbersWrittenAsFloatsReadAsWholeNumbers) {
  PlantDisk();
  fake_->setFloatNumbers(true);
  tfplugin::ResourceData d(schema_, StoredDisk());
  EXPECT_NO_ERROR(Read(d));
  EXPECT_DATA(d, StoredDisk());
}

// The client's error is split: its status text follows the prefix in the message, and the reply's
// text is found in the detail. A failed delete leaves the ID and attributes in place, so it can be
// tried again.
TEST_F(ResourceNotification, DeleteWrapsTheClientsError) {
  struct Case {
    Value service;
    std::string path;
    std::string message;
  } cases[] = {
      {Value::String("disk"), kDiskPath,
       "Failed to Delete Notification db1!disk : 500 Internal Server Error"},
      {Value::Null(), kHostPath, "Failed to Delete Notification db1! : 500 Internal Server Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fake_->reset();
    // The failure is set for the path with its query, and that path is built from the attributes.
    // A delete that used "some-id" would ask for another path and miss it.
    FailDeletes(c.path + "?cascade=1");
    // The name comes from the attributes, never from the ID.
    Value stored = WithId(Db1(c.service), "some-id");
    tfplugin::ResourceData d(schema_, stored);
    common::MaybeError err = Delete(d);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), c.message);
    EXPECT_THAT(err->detail(), HasSubstr("boom"));
    EXPECT_DATA(d, stored);
  }
}

// With its own name N the notification is H!S!N or H!N in every request,
// the ID and the body; without one the name stays as it was.
TEST_F(ResourceNotification, AnOwnNameNamesItInEveryCallbackAndImportReadsItBack) {
  struct Case {
    Value service, own;
    std::string name;
  } cases[] = {
      {Value::String("disk"), Value::String("pager"), "db1!disk!pager"},
      {Value::Null(), Value::String("mail"), "db1!mail"},
      {Value::String("disk"), Value::String(""), "db1!disk!db1-disk"},
      {Value::Null(), Value::Null(), "db1!db1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    PlantHostAndService("db1", "disk");
    std::string path = "/v1/objects/notifications/" + c.name;
    Value before = Db1(c.service, {{"name", c.own}, {"users", Strings({"alice"})}});
    tfplugin::ResourceData d(schema_, before);
    EXPECT_NO_ERROR(Create(d));
    auto log = fake_->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(resourcetest::Line(log[0]), "PUT " + path);
    // The raw strings put quotes around the name, so the text searched for is "name":"db1!mail" in
    // full, and a longer or shorter name does not match.
    EXPECT_THAT(log[0].body, HasSubstr(R"("name":")" + c.name + R"(")"));
    EXPECT_DATA(d, WithId(before, c.name));

    fake_->clearRequests();
    EXPECT_NO_ERROR(Read(d));
    EXPECT_THAT(Sent(), ElementsAre("GET " + path));
    // A refresh reads no service as "", the same as none.
    EXPECT_EQ(tfplugin::NormalizeRefreshed(schema_, WithId(before, c.name), d.value()),
              WithId(before, c.name));

    // Import starts from the ID alone and must rebuild the rest: "db1!mail" gives host db1, no
    // service and the name "mail", while "db1!disk!db1-disk" gives no own name because its last
    // part is the default. It runs before the delete, since the command, interval and users have
    // to come from the stored object.
    tfplugin::ResourceData imported(schema_, Object({{"id", Value::String(c.name)}}));
    EXPECT_NO_ERROR(korvia2::ResourceRegistry().at("korvia2_notification").Import(imported, meta_));
    Value want = WithId(before, c.name);
    // An empty name or service imports as none.
    if (c.own.isNull() || c.own.str().empty()) want.setAttr("name", Value::Null());
    EXPECT_DATA(imported, want);

    fake_->clearRequests();
    EXPECT_NO_ERROR(Delete(d));
    EXPECT_THAT(Sent(), ElementsAre("DELETE " + path + "?cascade=1"));
  }
}

// Three notifications share one host and no service, and differ only in the last part. All three
// must be present at the end, so a later create has not replaced an earlier one.
TEST_F(ResourceNotification, OneHostHasSeveralNotificationsByTheirOwnNames) {
  std::vector<std::string> names;
  for (Value own : {Value::String("mail"), Value::String("pager"), Value::Null()}) {
    Value planned = Db1(Value::Null(), {{"name", own}, {"users", Strings({"alice"})}});
    tfplugin::ResourceData d(schema_, planned);
    EXPECT_NO_ERROR(Create(d));
    names.push_back(d.Id());
  }
  EXPECT_THAT(names, ElementsAre("db1!mail", "db1!pager", "db1!db1"));
  std::string objects = fake_->objectsJson();
  for (const std::string& name : names) EXPECT_THAT(objects, HasSubstr("\"" + name + "\""));
  // Messages name the notification by host, service and its own name.
  FailDeletes("/objects/notifications/db1!pager?cascade=1");
  // With an own name the message carries it after the host, "db1!pager", where the default name
  // would leave just "db1!".
  tfplugin::ResourceData d(
      schema_, WithId(Db1(Value::Null(), {{"name", Value::String("pager")}}), "db1!pager"));
  common::MaybeError err = Delete(d);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "Failed to Delete Notification db1!pager : 500 Internal Server Error");
}

// A "!" in the name would make the ID ambiguous: on host db1 without a service, "a!b" would give
// "db1!a!b", which reads as service "a" with the name "b".
TEST_F(ResourceNotification, AnOwnNameHoldingABangOrNamingNoObjectIsRefused) {
  const tfplugin::Attribute* name = schema_.Find("name");
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(name->validate != nullptr);
  // An ordinary name passes; an empty result from the validator means the value is accepted.
  EXPECT_FALSE(name->validate(Value::String("pager")).has_value());
  struct Case {
    const char* value;
    const char* message;
  } cases[] = {
      {"a!b", R"(invalid notification name "a!b": "!" separates the parts of an ID)"},
      {".", R"(must not be "." or "..")"},
      {"..", R"(must not be "." or "..")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    common::MaybeError err = name->validate(Value::String(c.value));
    ASSERT_TRUE(err.has_value());
    EXPECT_THAT(err->message(), HasSubstr(c.message));
  }
}

// The server refuses a notification that notifies nobody and then refuses
// its name until it restarts: the configuration is refused first.
TEST_F(ResourceNotification, AConfigurationThatNotifiesNobodyIsRefused) {
  ASSERT_TRUE(resource_.ConfigCheck != nullptr);
  struct Case {
    const char* name;
    Value users, groups;
    bool refused;
  } cases[] = {
      {"neither", Value::Null(), Value::Null(), true},
      {"both empty", Strings({}), Strings({}), true},
      {"empty users", Strings({}), Value::Null(), true},
      {"users", Strings({"alice"}), Value::Null(), false},
      {"user groups", Value::Null(), Strings({"oncall"}), false},
      {"users not known yet", Value::Unknown(), Value::Null(), false},
      {"user groups not known yet", Strings({}), Value::Unknown(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value config = Db1(Value::String("disk"), {{"users", c.users}, {"user_groups", c.groups}});
    auto problems = resource_.ConfigCheck(config);
    if (!c.refused) {
      // The streamed message is evaluated only when the expectation fails, that is when the list
      // is not empty, so front() is not called on an empty list.
      EXPECT_TRUE(problems.empty()) << problems.front().message;
      continue;
    }
    // Exactly one problem is reported for the pair of attributes. It is attached to "users", and
    // its text names both attributes as ways to satisfy the check.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].attribute, "users");
    EXPECT_THAT(problems[0].message, HasSubstr("`users` or `user_groups`"));
  }
}

}  // namespace
