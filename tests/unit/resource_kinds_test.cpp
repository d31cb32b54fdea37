// The contract every declared kind keeps, one row of samples per kind: the
// create's requests and state, a refresh, an in-place update's body, the
// delete, and the errors of a create the server refuses, a follow-up get
// without the exact name, a missing object, a refused delete and a name that
// addresses no object. A kind the API cannot create keeps its data source
// read. What is special to a kind stays in its own tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvia2/kinds/kinds.h"
#include "korvia2/resource/data_sources.h"
#include "korvia2/resource/resources.h"
#include "unit/resource_test_support.h"

namespace {

using resourcetest::Line;
using resourcetest::Strings;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::FakeServer;
using tfplugin::Value;

// Rows fill this aggregate by position, so a new field belongs at the end, with a default, or each
// row has to change. `needs` and `label` have defaults, which lets a row stop after changedBody.
struct Sample {
  std::string name;         // the object's name (its ID)
  Value::Entries planned;   // every attribute the create sets, name included
  std::string change;       // an in-place attribute...
  Value changed;            // ...its new value...
  std::string changedBody;  // ...and the update's body
  // Objects the kind's own needs on the server (collection, name, attrs).
  std::vector<std::vector<std::string>> needs = {};
  // Set by the notification row, whose ID is web01!ping!web01-ping while messages say web01!ping.
  // Left empty, Label() falls back to the name.
  std::string label = {};  // how messages name the object, when not by its ID
};

// One row per declared kind; a kind without one fails the suite.
const std::map<std::string, Sample>& Samples() {
  // Built once, on first use, and returned by reference, so that SetUp can compare an iterator
  // from one call with the end() of another. Where a name is composed, the row writes it out in
  // full next to its parts: service ping on host web01 has the name web01!ping. The notification
  // row plans a null name, and the last part of its ID, web01-ping, comes from the host and
  // service names.
  static const std::map<std::string, Sample> samples = {
      {"korvia2_host",
       {"web01",
        {{"hostname", Value::String("web01")},
         {"address", Value::String("192.0.2.10")},
         {"check_command", Value::String("hostalive")},
         {"vars", resourcetest::StringMap({{"os", "linux"}})},
         {"display_name", Value::String("Web 01")},
         {"check_interval", Value::NumberValue(tfplugin::Number::Decimal("0.5"))},
         {"enable_flapping", Value::Bool(true)},
         {"flapping_ignore_states", Value::StringSet({"Down"})}},
        "vars",
        resourcetest::StringMap({{"os", "bsd"}}),
        R"({"attrs":{"vars":{"os":"bsd"}}})"}},
      {"korvia2_hostgroup",
       {"linux",
        {{"name", Value::String("linux")}, {"display_name", Value::String("Linux")}},
        "display_name",
        Value::String("All Linux"),
        R"({"attrs":{"display_name":"All Linux"}})"}},
      {"korvia2_user",
       {"ops",
        {{"name", Value::String("ops")}, {"email", Value::String("ops@example.com")}},
        "email",
        Value::String("oncall@example.com"),
        R"({"attrs":{"email":"oncall@example.com"}})"}},
      {"korvia2_checkcommand",
       {"my-ping",
        {{"name", Value::String("my-ping")},
         {"command", Value::String("/bin/ping -c 1")},
         // Never sent: the server gives every check command this template.
         {"templates", Strings({"plugin-check-command"})},
         {"arguments", resourcetest::StringMap({{"-w", "5"}})}},
        "command",
        Value::String("/bin/ping -c 2"),
        R"({"attrs":{"command":["/bin/ping -c 2"]}})"}},
      {"korvia2_service",
       {"web01!ping",
        {{"name", Value::String("ping")},
         {"hostname", Value::String("web01")},
         {"check_command", Value::String("ping4")},
         {"vars", resourcetest::StringMap({{"warn", "100"}})},
         {"max_check_attempts", Value::Int(5)},
         {"retry_interval", Value::NumberValue(tfplugin::Number::Decimal("30.5"))},
         {"groups", Strings({"web"})}},
        "check_command",
        Value::String("ping6"),
        R"({"attrs":{"check_command":"ping6"}})",
        {{"hosts", "web01", R"({"address":"192.0.2.10"})"}}}},
      {"korvia2_notification",
       {"web01!ping!web01-ping",
        {{"hostname", Value::String("web01")},
         {"servicename", Value::String("ping")},
         {"command", Value::String("mail-service")},
         {"users", Strings({"ops"})},
         {"interval", Value::Int(1800)},
         {"name", Value::Null()}},
        "command",
        Value::String("sms-service"),
        R"({"attrs":{"command":"sms-service"}})",
        {{"hosts", "web01", R"({"address":"192.0.2.10"})"},
         {"services", "web01!ping", R"({"check_command":"ping4"})"},
         {"users", "ops", "{}"}},
        "web01!ping"}},
      // Logs in by its certificate: a password is never read back, so a
      // refresh, an import and the data source could not agree on one.
      {"korvia2_apiuser",
       {"deploy-bot",
        {{"name", Value::String("deploy-bot")},
         {"client_cn", Value::String("bot.example.com")},
         {"permissions", Strings({"objects/query/Host"})}},
        "permissions",
        Strings({"objects/query/Host", "objects/query/Service"}),
        R"({"attrs":{"permissions":["objects/query/Host","objects/query/Service"]}})"}},
      {"korvia2_servicegroup",
       {"web",
        {{"name", Value::String("web")},
         {"display_name", Value::String("Web")},
         {"notes", Value::String("n")},
         {"vars", resourcetest::StringMap({{"team", "web"}})}},
        "notes",
        Value::String("m"),
        R"({"attrs":{"notes":"m"}})"}},
      {"korvia2_usergroup",
       {"operators",
        {{"name", Value::String("operators")}, {"display_name", Value::String("Operators")}},
        "display_name",
        Value::String("On call"),
        R"({"attrs":{"display_name":"On call"}})"}},
      {"korvia2_timeperiod",
       {"office",
        {{"name", Value::String("office")},
         {"display_name", Value::String("Office hours")},
         {"ranges", resourcetest::StringMap({{"monday", "09:00-17:00"}})}},
        "ranges",
        resourcetest::StringMap({{"friday", "09:00-12:00"}}),
        R"({"attrs":{"ranges":{"friday":"09:00-12:00"}}})"}},
      {"korvia2_notificationcommand",
       {"mail-host",
        {{"name", Value::String("mail-host")},
         {"command", Value::String("/usr/bin/mail")},
         {"arguments", resourcetest::StringMap({{"-s", "$host.name$"}})},
         {"env", resourcetest::StringMap({{"HOST", "$host.name$"}})},
         {"timeout", Value::Int(30)}},
        "timeout",
        Value::Int(45),
        R"({"attrs":{"timeout":45}})"}},
      {"korvia2_eventcommand",
       {"restart-httpd",
        {{"name", Value::String("restart-httpd")},
         {"command", Value::String("/usr/bin/restart-httpd")},
         {"timeout", Value::Int(10)}},
        "command",
        Value::String("/usr/bin/reload-httpd"),
        R"({"attrs":{"command":["/usr/bin/reload-httpd"]}})"}},
      {"korvia2_zone",
       {"dmz",
        {{"name", Value::String("dmz")}, {"parent", Value::String("vm")}},
        "parent",
        Value::String("satellite"),
        R"({"attrs":{"parent":"satellite"}})",
        {{"zones", "satellite", R"({"parent":"vm"})"}}}},
      {"korvia2_dependency",
       {"web01!uplink",
        {{"name", Value::String("uplink")},
         {"child_host_name", Value::String("web01")},
         {"parent_host_name", Value::String("router")},
         {"disable_checks", Value::Bool(true)},
         {"states", Value::Set({Value::String("Up")})},
         // The node's own zone, which the server gives an object left without one.
         {"zone", Value::String("vm")}},
        "disable_checks",
        Value::Bool(false),
        R"({"attrs":{"disable_checks":false}})",
        {{"hosts", "web01", R"({"address":"192.0.2.10"})"},
         {"hosts", "router", R"({"address":"192.0.2.1"})"}}}},
      {"korvia2_scheduleddowntime",
       {"web01!ping!backup",
        {{"name", Value::String("backup")},
         {"host_name", Value::String("web01")},
         {"service_name", Value::String("ping")},
         {"author", Value::String("ops")},
         {"comment", Value::String("nightly backup")},
         {"ranges", resourcetest::StringMap({{"sunday", "02:00-03:00"}})},
         {"fixed", Value::Bool(false)},
         {"duration", Value::NumberValue(tfplugin::Number(int64_t{3600}))},
         {"zone", Value::String("vm")}},
        "ranges",
        resourcetest::StringMap({{"saturday", "02:00-03:00"}}),
        R"({"attrs":{"ranges":{"saturday":"02:00-03:00"}}})",
        {{"hosts", "web01", R"({"address":"192.0.2.10"})"},
         {"services", "web01!ping", R"({"check_command":"ping4"})"}}}},
  };
  return samples;
}

// Runs each test below once per declared kind. The parameter is the kind's declaration, from which
// the helpers take titles, words and paths, while sample_ supplies the values. Planned() is what a
// create gets and Stored() what the state holds afterwards; most checks compare a ResourceData
// with one of the two.
class DeclaredKind
    : public resourcetest::WithProvider<::testing::TestWithParam<const korvia2::Kind*>> {
 protected:
  void SetUp() override {
    // The base set-up goes first, because Reset() below works on the fake server; Reset() also
    // needs sample_, so the row is copied before it.
    WithProvider::SetUp();
    auto it = Samples().find(kind().type);
    // A fatal failure leaves SetUp before the end iterator is dereferenced, and the framework then
    // skips the test body, so a kind without a row gives one clear message.
    ASSERT_NE(it, Samples().end()) << "no sample row for " << kind().type;
    sample_ = it->second;
    Reset();
  }

  // An empty server but for the objects the kind needs; no requests seen.
  void Reset() const {
    fake_->reset();
    // Planted in the order of the row, which lists a host before the service on it: web01, then
    // web01!ping.
    for (const auto& need : sample_.needs) fake_->plantObject(need[0], need[1], need[2]);
    // Comes after the planting, so that a test's log starts with its own requests.
    fake_->clearRequests();
  }

  const korvia2::Kind& kind() const { return *GetParam(); }
  const tfplugin::Resource& resource() const { return resources_.at(kind().type); }

  Value Whole(Value::Entries attrs) const {
    // Adds a default value for each schema attribute the caller left out and keeps those given, so
    // the result has the full set of attributes that a comparison of states needs.
    for (const tfplugin::Attribute& a : schema_.attributes) attrs.try_emplace(a.name);
    return Value::Object(std::move(attrs));
  }
  Value Planned() const { return Whole(sample_.planned); }
  // The plan plus the ID and nothing more. Comparing a created resource with it therefore also
  // shows that the create took no other value from the server's reply.
  Value Stored() const {
    Value v = Planned();
    v.setAttr(tfplugin::kIdAttribute, Value::String(sample_.name));
    return v;
  }
  std::string Label() const { return sample_.label.empty() ? sample_.name : sample_.label; }
  // The name goes in as it stands, so the path of a composed name holds its "!" unescaped:
  // /v1/objects/services/web01!ping. These tests expect the requests in that form.
  std::string Path() const { return "/v1/objects/" + kind().collection + "/" + sample_.name; }
  // Answers the gets of the object with these result entries.
  void ReplyResults(const std::string& entries) const {
    // The path given here has no /v1, unlike Path(). The call is qualified because this
    // one-argument method hides the base's two-argument one.
    WithProvider::ReplyResults("/objects/" + kind().collection + "/" + sample_.name, entries);
  }
  // The data source's configuration naming the sample's object.
  Value LookUp(const tfplugin::Schema& dsSchema) const {
    // Identity attributes are taken with at(), which throws if the row lacks one. Naming
    // attributes are optional and are skipped when the row does not give them. What remains of the
    // data source's schema gets default values.
    Value::Entries named;
    for (const std::string& key : kind().IdentityAttrs()) named[key] = sample_.planned.at(key);
    for (const std::string& key : kind().NamingAttrs()) {
      auto given = sample_.planned.find(key);
      if (given != sample_.planned.end()) named[key] = given->second;
    }
    for (const tfplugin::Attribute& a : dsSchema.attributes) named.try_emplace(a.name);
    return Value::Object(std::move(named));
  }
  std::string Upper() const {
    std::string out = sample_.name;
    // The cast to unsigned char is needed because toupper is undefined for a negative char. A
    // sample name needs at least one lower-case letter, or the letter-case variant would equal the
    // exact name.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  }

  // Must be declared before schema_, whose initialiser looks the kind up in it; members are
  // initialised in order of declaration.
  std::map<std::string, tfplugin::Resource> resources_ = korvia2::ResourceRegistry();
  tfplugin::Schema schema_ = tfplugin::AnnouncedResourceSchema(resources_.at(GetParam()->type));
  Sample sample_;
};

// The suite builds its messages and delete paths from the declaration; these
// are the words written out, so that a changed declaration fails here.
TEST_P(DeclaredKind, MessagesAndTheDeleteAreTheKindsOwn) {
  struct Own {
    std::string title;
    std::string createFailed;  // the create message up to the object's name
    bool cascade;
  };
  // Written out by hand and not derived from the declaration, so a new kind needs a row here as
  // well as in Samples().
  static const std::map<std::string, Own> own = {
      {"korvia2_host", {"Host", "Failed to Create Host ", true}},
      {"korvia2_hostgroup", {"Hostgroup", "Failed to Create Hostgroup ", false}},
      {"korvia2_user", {"User", "Failed to Create User ", false}},
      {"korvia2_checkcommand", {"Checkcommand", "Failed to create Checkcommand ", false}},
      {"korvia2_service", {"Service", "Failed to Create Service ", true}},
      {"korvia2_notification", {"Notification", "Failed to Create Notification ", true}},
      {"korvia2_apiuser", {"ApiUser", "Failed to Create ApiUser ", false}},
      {"korvia2_servicegroup", {"Servicegroup", "Failed to Create Servicegroup ", false}},
      {"korvia2_usergroup", {"Usergroup", "Failed to Create Usergroup ", false}},
      {"korvia2_timeperiod", {"Timeperiod", "Failed to Create Timeperiod ", false}},
      {"korvia2_notificationcommand",
       {"Notificationcommand", "Failed to Create Notificationcommand ", false}},
      {"korvia2_eventcommand", {"Eventcommand", "Failed to Create Eventcommand ", false}},
      {"korvia2_zone", {"Zone", "Failed to Create Zone ", false}},
      {"korvia2_dependency", {"Dependency", "Failed to Create Dependency ", false}},
      {"korvia2_scheduleddowntime",
       {"Scheduleddowntime", "Failed to Create Scheduleddowntime ", false}},
  };
  auto it = own.find(kind().type);
  ASSERT_NE(it, own.end()) << "no words written out for " << kind().type;
  EXPECT_EQ(kind().title, it->second.title);
  // An empty createMessage stands for the default pattern built from the title. The check
  // command's expected text has a lower-case "create", which the default cannot give, so that kind
  // must declare a message of its own.
  std::string create = kind().createMessage.empty()
                           ? "Failed to Create " + kind().title + " %s : %s"
                           : kind().createMessage;
  // createFailed ends in a space, so for a host the sum is "Failed to Create Host %s : %s": the
  // object's label first, then the client's text.
  EXPECT_EQ(create, it->second.createFailed + "%s : %s");
  EXPECT_EQ(kind().cascade, it->second.cascade);
}

// Walks one object through its life on the same fake server, so each step rests on the one before:
// the refresh reads what the create sent, the second read sees the update, and the delete removes
// that object. The log is cleared between steps so that each is checked for its own requests.
TEST_P(DeclaredKind, CreateRefreshUpdateAndDeleteKeepTheState) {
  tfplugin::ResourceData created(schema_, Planned());
  EXPECT_NO_ERROR(resource().Create(created, meta_));
  EXPECT_THAT(Sent(), ElementsAre("PUT " + Path(), "GET " + Path()));
  EXPECT_DATA(created, Stored());

  // What the create sent reads back as the configuration holds it.
  fake_->clearRequests();
  // A fresh ResourceData that starts from the expected state, so a value that the server returns
  // in another form, such as another number or list, shows as a difference.
  tfplugin::ResourceData refreshed(schema_, Stored());
  EXPECT_NO_ERROR(resource().Read(refreshed, meta_));
  EXPECT_THAT(Sent(), ElementsAre("GET " + Path()));
  EXPECT_DATA(refreshed, Stored());

  fake_->clearRequests();
  Value after = Stored();
  after.setAttr(sample_.change, sample_.changed);
  tfplugin::ResourceData updated(schema_, after);
  // The update gets both the new and the prior value, and its body must hold just the attribute in
  // which they differ: for the zone row {"attrs":{"parent":"satellite"}}, without the name.
  updated.SetPrior(Stored());
  // Checked before the call, since Update is a callable that a resource may leave empty.
  ASSERT_TRUE(resource().Update != nullptr);
  EXPECT_NO_ERROR(resource().Update(updated, meta_));
  auto log = fake_->requests();
  // An update sends the POST alone; there is no follow-up get as after a create.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(Line(log[0]), "POST " + Path());
  EXPECT_EQ(log[0].body, sample_.changedBody);
  // Reads into the updated value to show that the server took the change and that it comes back in
  // the form the configuration uses.
  tfplugin::ResourceData reread(schema_, after);
  EXPECT_NO_ERROR(resource().Read(reread, meta_));
  EXPECT_DATA(reread, after);

  fake_->clearRequests();
  EXPECT_NO_ERROR(resource().Delete(reread, meta_));
  EXPECT_THAT(Sent(), ElementsAre("DELETE " + Path() + (kind().cascade ? "?cascade=1" : "")));
  // Searches the text of what is left on the server, so a row's name must not occur in the objects
  // it needs. The host web01 may stay after web01!ping is deleted, because the full name is what
  // is searched for.
  EXPECT_THAT(fake_->objectsJson(), Not(HasSubstr(sample_.name)));
  // Delete leaves the value and the ID in the ResourceData; it does not clear them itself.
  EXPECT_DATA(reread, after);
}

TEST_P(DeclaredKind, CreateRefusedByTheServerReturnsTheClientsError) {
  // Planted under the sample's own name, so that the PUT meets an existing object and the server
  // answers with an error.
  fake_->plantObject(kind().collection, sample_.name, "{}");
  tfplugin::ResourceData d(schema_, Planned());
  common::MaybeError err = resource().Create(d, meta_);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "500 Internal Server Error");
  EXPECT_THAT(err->detail(), HasSubstr("Object '" + sample_.name + "' already exists."));
  // After a refused PUT no get follows, and the state stays as planned, with no ID, because this
  // create made nothing.
  EXPECT_THAT(Sent(), ElementsAre("PUT " + Path()));
  EXPECT_DATA(d, Planned());
}

// The create's follow-up get must hold the byte-exact name; the object is
// made on the server, so the ID stays for Terraform to record it (tainted).
// A kind that refuses replies of more than one record says so, as a partial
// error.
TEST_P(DeclaredKind, CreateSetsTheIdOnlyForAByteExactName) {
  std::string exact = R"({"name":")" + sample_.name + R"("})";
  // A kind with a moreThanOne message refuses a reply of several records, even if one of them is
  // exact. A kind without one picks out the exact record.
  bool oneRecord = !kind().moreThanOne.empty();
  struct Case {
    const char* name;
    std::string results;
    bool found;
    bool several;  // more than one record
  } cases[] = {
      {"only a letter-case variant", R"({"name":")" + Upper() + R"("})", false, false},
      {"a trailing space", R"({"name":")" + sample_.name + R"( "})", false, false},
      {"no records", "", false, false},
      {"the exact record after others",
       R"({"name":")" + Upper() + R"("},{"name":")" + sample_.name + R"(2"},)" + exact, true, true},
      {"the exact record between others",
       R"({"name":")" + Upper() + R"("},)" + exact + R"(,{"name":")" + sample_.name + R"(2"})",
       true, true},
      {"the exact record twice", exact + "," + exact, true, true},
  };
  // The kind's create message up to the client's text.
  std::string failed = kind().createMessage.empty()
                           ? "Failed to Create " + kind().title + " %s : %s"
                           : kind().createMessage;
  // Cuts the pattern at its last "%s", then puts the label in place of the first: "Failed to
  // Create Host %s : %s" becomes "Failed to Create Host web01 : ". What follows is the client's
  // text, which this test leaves open.
  failed = failed.substr(0, failed.rfind("%s"));
  failed.replace(failed.find("%s"), 2, Label());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // Replaces the answers to the gets; the PUT still reaches the fake server and creates the
    // object, which is why the state below is expected to hold an ID.
    ReplyResults(c.results);
    tfplugin::ResourceData d(schema_, Planned());
    common::MaybeError err = resource().Create(d, meta_);
    EXPECT_THAT(Sent(), ElementsAre("PUT " + Path(), "GET " + Path()));
    // Has to come before the test of c.found, because the cases with several records are marked
    // found as well.
    if (c.several && oneRecord) {
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(err->message(), kind().moreThanOne);
      EXPECT_TRUE(err->partial());
    } else if (c.found) {
      EXPECT_NO_ERROR(err);
    } else {
      ASSERT_TRUE(err.has_value());
      EXPECT_THAT(err->message(), StartsWith(failed));
      // Not a partial error, unlike the refusal of several records above, so the two outcomes can
      // be told apart by the flag and not just by the text.
      EXPECT_FALSE(err->partial());
    }
    // The same state is expected on success and on both kinds of error: the PUT went through in
    // each case, so the ID is set whatever the get returned.
    EXPECT_DATA(d, Stored());
  }
}

TEST_P(DeclaredKind, ARefreshWithoutAnExactRecordFailsAndKeepsTheState) {
  struct Case {
    const char* name;
    std::string results;  // "-": the object is simply not on the server
  } cases[] = {
      {"not on the server", "-"},
      {"empty results", ""},
      {"only a letter-case variant", R"({"name":")" + Upper() + R"(","attrs":{}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // An empty string is a real case here, a reply with no records, so "-" marks the case in which
    // the fake server answers by itself.
    if (c.results != "-") ReplyResults(c.results);
    tfplugin::ResourceData d(schema_, Stored());
    // The second round reads into the same ResourceData: a failed read must leave it fit for
    // another, which fails in the same way.
    for (int round = 0; round < 2; ++round) {
      EXPECT_ERROR_PREFIX(resource().Read(d, meta_),
                          "Failed to Read " + kind().title + " " + Label() + " : ");
      EXPECT_DATA(d, Stored());
    }
  }
}

// A delete of an object missing on the server: the client's 404 text, wrapped.
// A delete answered 404 has done what was asked once a read finds the object
// gone; while a read finds it there, the delete fails with the client's error.
TEST_P(DeclaredKind, ADeleteAnswered404SucceedsOnceAReadFindsTheObjectGone) {
  // The cascade query belongs to the kinds that declare it; the get that follows a 404 carries no
  // query.
  std::string del = "DELETE " + Path() + (kind().cascade ? "?cascade=1" : "");
  tfplugin::ResourceData gone(schema_, Stored());
  EXPECT_NO_ERROR(resource().Delete(gone, meta_));
  EXPECT_THAT(Sent(), ElementsAre(del, "GET " + Path()));
  // Success comes with one warning, so the user learns that this delete removed nothing. The check
  // is fatal because the lines below index the first warning.
  ASSERT_EQ(gone.Warnings().size(), 1u);
  EXPECT_EQ(gone.Warnings()[0].message(), kind().title + " " + Label() + " was gone already");
  EXPECT_THAT(gone.Warnings()[0].detail(), HasSubstr("recorded as deleted"));
  EXPECT_DATA(gone, Stored());

  // From here on the object exists, but the delete is still answered 404. A zone is planted with a
  // parent; the other kinds need no attributes for this.
  fake_->plantObject(kind().collection, sample_.name,
                     kind().collection == "zones" ? R"({"parent":"vm"})" : "{}");
  // path_prefix and not path, so that the fault also matches a delete with ?cascade=1. The body is
  // a JSON text inside a JSON string, hence the escaped quotes.
  fake_->addFault(R"({"action":"reply","method":"DELETE","path_prefix":")" + Path() +
                  R"(","status":404,"body":"{\"error\":404,\"status\":\"No objects found.\"}"})");
  // Sends the same delete straight through the client to learn its error, so the expected message
  // below is built from it and not copied out. The fault has to outlast this request, because the
  // resource's delete meets it again.
  common::MaybeError direct =
      server_->DeleteObject(kind().collection, kind().word + " name", sample_.name, kind().cascade);
  ASSERT_TRUE(direct.has_value());
  // Removes the direct call from the log, so that only the resource's own two requests are
  // compared.
  fake_->clearRequests();
  tfplugin::ResourceData there(schema_, Stored());
  common::MaybeError err = resource().Delete(there, meta_);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(),
            "Failed to Delete " + kind().title + " " + Label() + " : " + direct->message());
  // The client's detail comes first and unchanged; what the read found is added after it.
  EXPECT_THAT(err->detail(), StartsWith(direct->detail()));
  EXPECT_THAT(err->detail(), HasSubstr("a read on the server finds the " + kind().word));
  EXPECT_THAT(Sent(), ElementsAre(del, "GET " + Path()));
  EXPECT_DATA(there, Stored());
}

// The one reader: what a create made, a refresh, an import and the data
// source read alike.
TEST_P(DeclaredKind, RefreshImportAndTheDataSourceAgreeOnWhatWasCreated) {
  tfplugin::ResourceData created(schema_, Planned());
  ASSERT_NO_FATAL_FAILURE(EXPECT_NO_ERROR(resource().Create(created, meta_)));

  fake_->clearRequests();
  tfplugin::ResourceData refreshed(schema_, Stored());
  EXPECT_NO_ERROR(resource().Read(refreshed, meta_));
  // An import starts from the ID alone; the remaining attributes have to come out of the ID and
  // the server's record, and still equal Stored() below.
  tfplugin::ResourceData imported(schema_, Whole({{"id", Value::String(sample_.name)}}));
  EXPECT_NO_ERROR(resource().Import(imported, meta_));
  auto dataSources = korvia2::DataSourceRegistry();
  const tfplugin::DataSource& ds = dataSources.at(kind().type);
  tfplugin::Schema dsSchema = tfplugin::AnnouncedDataSourceSchema(ds);
  tfplugin::ResourceData looked(dsSchema, LookUp(dsSchema));
  EXPECT_NO_ERROR(ds.Read(looked, meta_));
  // Built in the order in which the calls above ran: the refresh, the import, the import's
  // question about the zone, then the data source. The zone request is added for a kind that has a
  // field filled with the node's zone, so the list differs between kinds.
  std::vector<std::string> reads = {"GET " + Path(), "GET " + Path()};
  // An import asks whether the object's zone, the fake server's node zone
  // here, is the node's own.
  for (const korvia2::Field& f : kind().fields) {
    if (f.filledWithNodeZone) {
      reads.push_back("GET /v1/objects/zones/vm?attrs=package&attrs=parent&attrs=global");
    }
  }
  reads.push_back("GET " + Path());
  EXPECT_EQ(Sent(), reads);

  EXPECT_DATA(refreshed, Stored());
  EXPECT_DATA(imported, Stored());
  // An import leaves out what the server filled in by itself; the data
  // source reads it.
  const Value& shortName = looked.value().attr(kind().Identity().attr);
  for (const tfplugin::Attribute& a : dsSchema.attributes) {
    SCOPED_TRACE(a.name);
    const Value& got = looked.value().attr(a.name);
    const korvia2::Field* f = kind().Find(a.name);
    // Applies to an attribute that is sent only when set and that the import left null. There the
    // data source may show a value the server chose, but it must be one the declaration accounts
    // for: null or empty, the declared default, the object's name, or the node's zone. Any other
    // value fails, and attributes outside this branch must equal the import's.
    if (f != nullptr && f->sentOnlyWhenSet && imported.value().attr(a.name).isNull()) {
      // f->filled is tested before it is dereferenced, because a field may have no default.
      bool filled = got.isNull() || got.isEmptyLike() || (f->filled && *f->filled == got) ||
                    (f->filledWithName && got == shortName) ||
                    // The fake server's node zone.
                    (f->filledWithNodeZone && got == Value::String("vm"));
      EXPECT_TRUE(filled) << resourcetest::Show(got);
      continue;
    }
    EXPECT_EQ(got, imported.value().attr(a.name))
        << resourcetest::Show(got) << " / " << resourcetest::Show(imported.value().attr(a.name));
  }
}

// Nothing is planted under the sample's name, so the three ways of reading meet the fake server's
// own answer for a missing object. The refresh and the import are held to their full messages, the
// data source to the start of its message.
TEST_P(DeclaredKind, AMissingObjectFailsRefreshImportAndTheDataSource) {
  tfplugin::ResourceData refreshed(schema_, Stored());
  common::MaybeError err = resource().Read(refreshed, meta_);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "Failed to Read " + kind().title + " " + Label() +
                                " : the server has no " + kind().word + " named exactly \"" +
                                sample_.name + "\"");
  // The flag lets a caller tell an object that does not exist from a read that failed for another
  // reason, without parsing the message.
  EXPECT_TRUE(err->absent());
  EXPECT_DATA(refreshed, Stored());

  tfplugin::ResourceData imported(schema_, Whole({{"id", Value::String(sample_.name)}}));
  err = resource().Import(imported, meta_);
  ASSERT_TRUE(err.has_value());
  // An import names the Terraform type and the full ID, because that is what the user typed; a
  // refresh uses the kind's title and label.
  EXPECT_EQ(err->message(), "Cannot import " + kind().type + " \"" + sample_.name +
                                "\": the server has no " + kind().word + " named exactly \"" +
                                sample_.name + "\"");

  auto dataSources = korvia2::DataSourceRegistry();
  const tfplugin::DataSource& ds = dataSources.at(kind().type);
  tfplugin::Schema dsSchema = tfplugin::AnnouncedDataSourceSchema(ds);
  tfplugin::ResourceData looked(dsSchema, LookUp(dsSchema));
  err = ds.Read(looked, meta_);
  ASSERT_TRUE(err.has_value());
  EXPECT_THAT(err->message(), StartsWith("Cannot read " + kind().type + " \""));
}

TEST_P(DeclaredKind, ARefusedDeleteNamesTheKindAndKeepsTheState) {
  std::string query = kind().cascade ? "?cascade=1" : "";
  // The path is matched in full here, so it has to include the cascade query. Writing the inner
  // JSON text as a JSON value quotes and escapes it, so that it can stand as the fault's body
  // string.
  fake_->addFault(R"({"action":"reply","method":"DELETE","path":")" + Path() + query +
                  R"(","status":500,"reason":"Internal Server Error","body":)" +
                  apiclient::json::Write(apiclient::json::Value(
                      R"({"results":[{"code":500,"errors":["boom"],"status":"no"}]})")) +
                  "}");
  tfplugin::ResourceData d(schema_, Stored());
  common::MaybeError err = resource().Delete(d, meta_);
  ASSERT_TRUE(err.has_value());
  // The message carries just the status line; the server's own reason, "boom", is found in the
  // detail.
  EXPECT_EQ(err->message(),
            "Failed to Delete " + kind().title + " " + Label() + " : 500 Internal Server Error");
  EXPECT_THAT(err->detail(), HasSubstr("boom"));
  EXPECT_DATA(d, Stored());
}

// As a path segment "." and ".." are removed when a URL is normalised, so a request for such a
// name would address something else. The name has to be refused before a request is sent, and for
// a composed name the same holds for the part.
TEST_P(DeclaredKind, ANameThatAddressesNoObjectSendsNothing) {
  for (const char* name : {".", ".."}) {
    SCOPED_TRACE(name);
    fake_->clearRequests();
    Value planned = Planned();
    planned.setAttr(kind().Identity().attr, Value::String(name));
    tfplugin::ResourceData d(schema_, planned);
    common::MaybeError err = resource().Create(d, meta_);
    ASSERT_TRUE(err.has_value());
    EXPECT_THAT(err->message(), HasSubstr(kind().word + " name"));
    EXPECT_TRUE(Sent().empty());
    // Nothing was created, so no ID may be left behind for Terraform to record.
    EXPECT_EQ(d.Id(), "");
  }
}

// The server joins the parts of a composed name with "!" and splits it at
// each: a part holding one is refused at validation and sends nothing; the
// name of a kind named by one part may hold it.
TEST_P(DeclaredKind, APartOfAComposedNameHoldingABangIsRefused) {
  // The attributes that can contribute to the ID: the identity ones and those a name may be made
  // from.
  std::vector<std::string> parts = kind().IdentityAttrs();
  for (const std::string& naming : kind().NamingAttrs()) parts.push_back(naming);
  for (const std::string& attr : parts) {
    SCOPED_TRACE(attr);
    const tfplugin::Attribute* a = schema_.Find(attr);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->validate != nullptr);
    // Calls the attribute's validation directly first. The same message is then expected from
    // Create, so a value that gets as far as Create meets the same rule.
    common::MaybeError invalid = a->validate(Value::String("x!y"));
    // Without composeName the name is a single part and is not split, so "x!y" is valid and there
    // is no refusal to check in Create.
    if (!kind().composeName) {
      EXPECT_FALSE(invalid.has_value());
      continue;
    }
    ASSERT_TRUE(invalid.has_value());
    EXPECT_THAT(invalid->message(),
                HasSubstr("\"x!y\": \"!\" separates the parts of an ID, so no part may hold one"));
    fake_->clearRequests();
    // One part is replaced at a time and the others keep their valid sample values, so the error
    // can come only from the part under test.
    Value planned = Planned();
    planned.setAttr(attr, Value::String("x!y"));
    tfplugin::ResourceData d(schema_, planned);
    common::MaybeError err = resource().Create(d, meta_);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), invalid->message());
    EXPECT_TRUE(Sent().empty());
  }
}

// Used as the suffix of the test names, which the framework requires to be unique and to consist
// of letters, digits and underscores; types such as korvia2_host meet that.
std::string KindName(const ::testing::TestParamInfo<const korvia2::Kind*>& info) {
  return info.param->type;
}

// The list comes from the registry, so a newly declared kind runs through the tests above without
// a change here, and fails until it has its rows.
INSTANTIATE_TEST_SUITE_P(Registry, DeclaredKind, ::testing::ValuesIn(korvia2::DeclaredKinds()),
                         KindName);

// A kind the API cannot create, read through its data source: the server's
// record, and every attribute as the data source stores it.
struct ReadOnlySample {
  // Serves both as the object's name in the path and as the value of the identity attribute in the
  // lookup.
  std::string name;
  std::string attrs;  // the record's attributes
  // Must give a value for each attribute of the data source's schema, the ID included; the test
  // checks this before it compares.
  Value::Entries read;
};

// One row per read-only kind; a kind without one fails the suite.
const std::map<std::string, ReadOnlySample>& ReadOnlySamples() {
  // The record holds more than is read: "__name" and "connected" have no entry among the expected
  // values. Its templates list holds just the object's own name, which is expected as null. The
  // port stays a string and log_duration a number, as the record gives them.
  static const std::map<std::string, ReadOnlySample> samples = {
      {"korvia2_endpoint",
       {"master1",
        R"({"__name":"master1","name":"master1","host":"192.0.2.5","port":"5665",)"
        R"("log_duration":86400,"templates":["master1"],"zone":"master","connected":true})",
        {{"name", Value::String("master1")},
         {"host", Value::String("192.0.2.5")},
         {"port", Value::String("5665")},
         {"log_duration", Value::NumberValue(tfplugin::Number(int64_t{86400}))},
         {"templates", Value::Null()},
         {"zone", Value::String("master")},
         {"id", Value::String("master1")}}}},
  };
  return samples;
}

// Counterpart of DeclaredKind for kinds that have a data source but no create. There is nothing to
// plant and no state to carry on, so each test builds a lookup from the sample's name and calls
// the data source's Read once.
class ReadOnlyKind
    : public resourcetest::WithProvider<::testing::TestWithParam<const korvia2::Kind*>> {
 protected:
  void SetUp() override {
    WithProvider::SetUp();
    auto it = ReadOnlySamples().find(GetParam()->type);
    // Fatal, as in DeclaredKind, so that the end iterator is not dereferenced and the test body
    // does not run.
    ASSERT_NE(it, ReadOnlySamples().end()) << "no sample row for " << GetParam()->type;
    sample_ = it->second;
  }
  std::string Path() const { return "/v1/objects/" + GetParam()->collection + "/" + sample_.name; }
  // Gives the identity attribute alone; the rest of the schema gets default values that Read has
  // to fill.
  Value LookUp() const {
    Value::Entries named{{GetParam()->Identity().attr, Value::String(sample_.name)}};
    for (const tfplugin::Attribute& a : schema_.attributes) named.try_emplace(a.name);
    return Value::Object(std::move(named));
  }

  // The order of these members matters: ds_ is a reference into this map, and schema_ is made from
  // ds_, so each needs the one before it to be initialised already.
  std::map<std::string, tfplugin::DataSource> dataSources_ = korvia2::DataSourceRegistry();
  const tfplugin::DataSource& ds_ = dataSources_.at(GetParam()->type);
  tfplugin::Schema schema_ = tfplugin::AnnouncedDataSourceSchema(ds_);
  ReadOnlySample sample_;
};

TEST_P(ReadOnlyKind, TheDataSourceReadsEveryAttributeOfTheServersRecord) {
  // The sample's attrs are pasted in as raw JSON, so they must form one complete object.
  std::string body =
      R"({"results":[{"name":")" + sample_.name + R"(","attrs":)" + sample_.attrs + "}]}";
  // The record is served as a prepared reply and not planted, so the data source sees exactly the
  // attributes the row lists.
  fake_->addFault(R"({"action":"reply","method":"GET","path":")" + Path() +
                  R"(","status":200,"body":)" +
                  apiclient::json::Write(apiclient::json::Value(body)) + "}");
  tfplugin::ResourceData d(schema_, LookUp());
  EXPECT_NO_ERROR(ds_.Read(d, meta_));
  Value::Entries want = sample_.read;
  for (const tfplugin::Attribute& a : schema_.attributes) {
    // Names the attribute the row lacks, so an attribute added to the schema gives a clearer
    // failure than a mismatch of the whole value.
    ASSERT_TRUE(want.count(a.name) > 0) << "the row gives no value of " << a.name;
  }
  EXPECT_DATA(d, Value::Object(want));
}

// No reply is prepared here, so the fake server answers for an object it does not have. The whole
// message is compared: it must give the type, the name and the kind's word.
TEST_P(ReadOnlyKind, AMissingObjectFailsTheDataSourceNamingIt) {
  tfplugin::ResourceData d(schema_, LookUp());
  common::MaybeError err = ds_.Read(d, meta_);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "Cannot read " + GetParam()->type + " \"" + sample_.name +
                                "\": the server has no " + GetParam()->word + " named exactly \"" +
                                sample_.name + "\"");
}

// Shares the Registry prefix with the suite above; the names stay distinct because the fixture's
// name is part of each.
INSTANTIATE_TEST_SUITE_P(Registry, ReadOnlyKind, ::testing::ValuesIn(korvia2::ReadOnlyKinds()),
                         KindName);

}  // namespace
