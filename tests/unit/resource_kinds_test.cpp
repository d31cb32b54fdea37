// The contract every declared kind keeps, one row of samples per kind: the
// create's requests and state, a refresh, an in-place update's body, the
// delete, and the errors of a missing object, a refused delete and a name
// that addresses no object. What is special to a kind stays in its own tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvia2/data_sources.h"
#include "korvia2/kinds.h"
#include "korvia2/resources.h"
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

struct Sample {
  std::string name;         // the object's name (its ID)
  Value::Entries planned;   // every attribute the create sets, name included
  std::string change;       // an in-place attribute...
  Value changed;            // ...its new value...
  std::string changedBody;  // ...and the update's body
  // Objects the kind's own needs on the server (collection, name, attrs).
  std::vector<std::vector<std::string>> needs = {};
  std::string label = {};  // how messages name the object, when not by its ID
};

// One row per declared kind; a kind without one fails the suite.
const std::map<std::string, Sample>& Samples() {
  static const std::map<std::string, Sample> samples = {
      {"korvia2_host",
       {"web01",
        {{"hostname", Value::String("web01")},
         {"address", Value::String("192.0.2.10")},
         {"check_command", Value::String("hostalive")},
         {"vars", resourcetest::StringMap({{"os", "linux"}})}},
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
         {"templates", Strings({})},
         {"arguments", resourcetest::StringMap({{"-w", "5"}})}},
        "command",
        Value::String("/bin/ping -c 2"),
        R"({"attrs":{"command":["/bin/ping -c 2"]}})"}},
      {"korvia2_service",
       {"web01!ping",
        {{"name", Value::String("ping")},
         {"hostname", Value::String("web01")},
         {"check_command", Value::String("ping4")},
         {"vars", resourcetest::StringMap({{"warn", "100"}})}},
        "check_command",
        Value::String("ping6"),
        R"({"attrs":{"check_command":"ping6"}})",
        {{"hosts", "web01", R"({"address":"192.0.2.10"})"}}}},
      {"korvia2_notification",
       {"web01!ping!web01-ping",
        {{"hostname", Value::String("web01")},
         {"servicename", Value::String("ping")},
         {"command", Value::String("mail-service")},
         {"users", Strings({})},
         {"interval", Value::Int(1800)}},
        "command",
        Value::String("sms-service"),
        R"({"attrs":{"command":"sms-service"}})",
        {{"hosts", "web01", R"({"address":"192.0.2.10"})"},
         {"services", "web01!ping", R"({"check_command":"ping4"})"}},
        "web01!ping"}},
  };
  return samples;
}

class DeclaredKind : public ::testing::TestWithParam<const korvia2::Kind*> {
 protected:
  static void SetUpTestSuite() { fake_ = FakeServer::Start(); }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override {
    fake_->reset();
    meta_ = apiclient::New("root", "secret", fake_->baseURL(), true);
    auto it = Samples().find(kind().type);
    ASSERT_NE(it, Samples().end()) << "no sample row for " << kind().type;
    sample_ = it->second;
    for (const auto& need : sample_.needs) fake_->plantObject(need[0], need[1], need[2]);
    fake_->clearRequests();
  }

  const korvia2::Kind& kind() const { return *GetParam(); }
  const tfplugin::Resource& resource() const { return resources_.at(kind().type); }

  Value Whole(Value::Entries attrs) const {
    for (const tfplugin::Attribute& a : schema_.attributes) attrs.try_emplace(a.name);
    return Value::Object(std::move(attrs));
  }
  Value Planned() const { return Whole(sample_.planned); }
  Value Stored() const {
    Value v = Planned();
    v.setAttr(tfplugin::kIdAttribute, Value::String(sample_.name));
    return v;
  }
  std::string Label() const { return sample_.label.empty() ? sample_.name : sample_.label; }
  std::string Path() const { return "/v1/objects/" + kind().collection + "/" + sample_.name; }
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& r : fake_->requests()) out.push_back(Line(r));
    return out;
  }

  inline static std::unique_ptr<FakeServer> fake_;
  tfplugin::Meta meta_;
  std::map<std::string, tfplugin::Resource> resources_ = korvia2::ResourceRegistry();
  tfplugin::Schema schema_ = tfplugin::AnnouncedResourceSchema(resources_.at(GetParam()->type));
  Sample sample_;
};

TEST_P(DeclaredKind, CreateRefreshUpdateAndDeleteKeepTheState) {
  tfplugin::ResourceData created(schema_, Planned());
  EXPECT_NO_ERROR(resource().Create(created, meta_));
  EXPECT_THAT(Sent(), ElementsAre("PUT " + Path(), "GET " + Path()));
  EXPECT_DATA(created, Stored());

  // What the create sent reads back as the configuration holds it.
  fake_->clearRequests();
  tfplugin::ResourceData refreshed(schema_, Stored());
  EXPECT_NO_ERROR(resource().Read(refreshed, meta_));
  EXPECT_THAT(Sent(), ElementsAre("GET " + Path()));
  EXPECT_DATA(refreshed, Stored());

  fake_->clearRequests();
  Value after = Stored();
  after.setAttr(sample_.change, sample_.changed);
  tfplugin::ResourceData updated(schema_, after);
  updated.SetPrior(Stored());
  ASSERT_TRUE(resource().Update != nullptr);
  EXPECT_NO_ERROR(resource().Update(updated, meta_));
  auto log = fake_->requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(Line(log[0]), "POST " + Path());
  EXPECT_EQ(log[0].body, sample_.changedBody);
  tfplugin::ResourceData reread(schema_, after);
  EXPECT_NO_ERROR(resource().Read(reread, meta_));
  EXPECT_DATA(reread, after);

  fake_->clearRequests();
  EXPECT_NO_ERROR(resource().Delete(reread, meta_));
  EXPECT_THAT(Sent(), ElementsAre("DELETE " + Path() + (kind().cascade ? "?cascade=1" : "")));
  EXPECT_THAT(fake_->objectsJson(), Not(HasSubstr("\"" + sample_.name + "\"")));
}

TEST_P(DeclaredKind, AMissingObjectFailsRefreshImportAndTheDataSource) {
  tfplugin::ResourceData refreshed(schema_, Stored());
  common::MaybeError err = resource().Read(refreshed, meta_);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "Failed to Read " + kind().title + " " + Label() +
                                " : the server has no " + kind().word + " named exactly \"" +
                                sample_.name + "\"");
  EXPECT_TRUE(err->absent());
  EXPECT_DATA(refreshed, Stored());

  tfplugin::ResourceData imported(schema_, Whole({{"id", Value::String(sample_.name)}}));
  err = resource().Import(imported, meta_);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "Cannot import " + kind().type + " \"" + sample_.name +
                                "\": the server has no " + kind().word + " named exactly \"" +
                                sample_.name + "\"");

  auto dataSources = korvia2::DataSourceRegistry();
  const tfplugin::DataSource& ds = dataSources.at(kind().type);
  tfplugin::Schema dsSchema = tfplugin::AnnouncedDataSourceSchema(ds);
  Value::Entries named;
  for (const std::string& key : kind().IdentityAttrs()) named[key] = sample_.planned.at(key);
  for (const std::string& key : kind().NamingAttrs()) named[key] = sample_.planned.at(key);
  for (const tfplugin::Attribute& a : dsSchema.attributes) named.try_emplace(a.name);
  tfplugin::ResourceData looked(dsSchema, Value::Object(named));
  err = ds.Read(looked, meta_);
  ASSERT_TRUE(err.has_value());
  EXPECT_THAT(err->message(), StartsWith("Cannot read " + kind().type + " \""));
}

TEST_P(DeclaredKind, ARefusedDeleteNamesTheKindAndKeepsTheState) {
  std::string query = kind().cascade ? "?cascade=1" : "";
  fake_->addFault(R"({"action":"reply","method":"DELETE","path":")" + Path() + query +
                  R"(","status":500,"reason":"Internal Server Error","body":)" +
                  apiclient::json::Write(apiclient::json::Value(
                      R"({"results":[{"code":500,"errors":["boom"],"status":"no"}]})")) +
                  "}");
  tfplugin::ResourceData d(schema_, Stored());
  common::MaybeError err = resource().Delete(d, meta_);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(),
            "Failed to Delete " + kind().title + " " + Label() + " : 500 Internal Server Error");
  EXPECT_THAT(err->detail(), HasSubstr("boom"));
  EXPECT_DATA(d, Stored());
}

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
    EXPECT_EQ(d.Id(), "");
  }
}

std::string KindName(const ::testing::TestParamInfo<const korvia2::Kind*>& info) {
  return info.param->type;
}

INSTANTIATE_TEST_SUITE_P(Registry, DeclaredKind, ::testing::ValuesIn(korvia2::DeclaredKinds()),
                         KindName);

}  // namespace
