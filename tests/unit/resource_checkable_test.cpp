// The attributes that hosts and services gain beyond their first set, one
// table row each (checkable_samples.h): a set value is sent on create and
// read back by a refresh, a change is one POST or a replacement, and a value
// left out plans no change against what the server filled in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apiclient/json.h"
#include "korvia2/resource/data_sources.h"
#include "korvia2/resource/nested_values.h"
#include "korvia2/resource/resources.h"
#include "tfplugin/plan.h"
#include "unit/checkable_samples.h"
#include "unit/fake_server_fixture.h"
#include "unit/plan_support.h"
#include "unit/resource_test_support.h"

namespace {

using checkables::Sample;
using resourcetest::Line;
using resourcetest::Show;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::FakeServer;
using tfplugin::Value;
using JSON = apiclient::json::Value;

// The object each type's rows are tried on.
struct Base {
  std::string id, shortName, collection;
  Value::Entries attrs;  // the required attributes
  std::string planted;   // the same as the server holds them
};

const std::map<std::string, Base>& Bases() {
  static const std::map<std::string, Base> bases = {
      {"korvia2_host",
       {"web01",
        "web01",
        "hosts",
        {{"hostname", Value::String("web01")},
         {"address", Value::String("192.0.2.10")},
         {"check_command", Value::String("hostalive")}},
        R"("address":"192.0.2.10","check_command":"hostalive")"}},
      {"korvia2_service",
       {"web01!ping",
        "ping",
        "services",
        {{"name", Value::String("ping")},
         {"hostname", Value::String("web01")},
         {"check_command", Value::String("ping4")}},
        R"("check_command":"ping4")"}},
  };
  return bases;
}

std::string Canonical(const std::string& json) {
  auto parsed = apiclient::json::Parse(json);
  return parsed ? apiclient::json::Write(*parsed) : "(not JSON) " + json;
}

// The value of an attribute as JSON text, for comparing with the server's.
std::string AsJSON(const Value& v) { return apiclient::json::Write(korvia2::JSONOfValue(v)); }

class CheckableAttrs : public resourcetest::WithProvider<::testing::TestWithParam<std::string>> {
 protected:
  const Base& base() const { return Bases().at(GetParam()); }
  const tfplugin::Resource& resource() const { return resources_.at(GetParam()); }
  std::string Path() const { return "/v1/objects/" + base().collection + "/" + base().id; }

  // An empty server but for the host a service needs and the objects the
  // samples name; no requests seen.
  void Reset() const {
    fake_->reset();
    if (GetParam() == "korvia2_service") fake_->plantObject("hosts", "web01", "{}");
    for (const char* period : {"24x7", "workhours"})
      fake_->plantObject("timeperiods", period, "{}");
    for (const char* command : {"restart-web", "restart-db"})
      fake_->plantObject("eventcommands", command, R"({"command":["/bin/true"]})");
    for (const char* node : {"node2", "node3"}) fake_->plantObject("endpoints", node, "{}");
    for (const char* zone : {"dmz", "lan"}) fake_->plantObject("zones", zone, R"({"parent":"vm"})");
    for (const char* group : {"web", "db"}) fake_->plantObject("servicegroups", group, "{}");
    fake_->clearRequests();
  }
  // The object on the server with `more` (JSON members) beside its required attributes.
  void Plant(const std::string& more) const {
    fake_->plantObject(base().collection, base().id,
                       "{" + base().planted + (more.empty() ? "" : "," + more) + "}");
  }
  Value Whole(Value::Entries attrs) const {
    for (const tfplugin::Attribute& a : schema_.attributes) attrs.try_emplace(a.name);
    return Value::Object(std::move(attrs));
  }
  Value With(const Sample& s, const Value& v) const {
    Value::Entries attrs = base().attrs;
    attrs[s.attr] = v;
    return Whole(attrs);
  }
  Value Stored(Value v) const {
    v.setAttr(tfplugin::kIdAttribute, Value::String(base().id));
    return v;
  }
  std::string Filled(const Sample& s) const {
    return s.filled == "@name" ? "\"" + base().shortName + "\"" : s.filled;
  }
  // The server's fill-ins of every row, as JSON members.
  std::string FillIns() const {
    std::string out;
    for (const Sample& s : checkables::SamplesOf(GetParam())) {
      out += (out.empty() ? "\"" : ",\"") + s.attr + "\":" + Filled(s);
    }
    return out;
  }

  std::map<std::string, tfplugin::Resource> resources_ = korvia2::ResourceRegistry();
  tfplugin::Schema schema_ = tfplugin::AnnouncedResourceSchema(resources_.at(GetParam()));
};

TEST_P(CheckableAttrs, ASetValueIsSentOnCreateAndReadBackByARefresh) {
  for (const Sample& s : checkables::SamplesOf(GetParam())) {
    SCOPED_TRACE(s.attr);
    Reset();
    Value planned = With(s, s.value);
    tfplugin::ResourceData d(schema_, planned);
    EXPECT_NO_ERROR(resource().Create(d, meta_));
    EXPECT_DATA(d, Stored(planned));
    auto log = fake_->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(Line(log[0]), "PUT " + Path());
    auto body = apiclient::json::Parse(log[0].body);
    ASSERT_TRUE(body && body->find("attrs") != nullptr) << log[0].body;
    const JSON& attrs = *body->find("attrs");
    ASSERT_NE(attrs.find(s.attr), nullptr) << log[0].body;
    EXPECT_EQ(apiclient::json::Write(*attrs.find(s.attr)), Canonical(s.json));
    // The other rows are left to the server, unless the record sends them anyway.
    for (const Sample& unset : checkables::SamplesOf(GetParam())) {
      const JSON* sent = attrs.find(unset.attr);
      if (unset.attr == s.attr || sent == nullptr) continue;
      EXPECT_EQ(apiclient::json::Write(*sent), "\"\"") << unset.attr;
    }

    // The server's value, whatever it is now, is what a refresh stores.
    fake_->patchObject(base().collection, base().id, "{\"" + s.attr + "\":" + s.otherJson + "}");
    tfplugin::ResourceData refreshed(schema_, Stored(planned));
    EXPECT_NO_ERROR(resource().Read(refreshed, meta_));
    EXPECT_DATA(refreshed, Stored(With(s, s.other)));
  }
}

TEST_P(CheckableAttrs, AChangeIsOnePostInPlaceOrElseAReplacement) {
  for (const Sample& s : checkables::SamplesOf(GetParam())) {
    SCOPED_TRACE(s.attr);
    Value prior = Stored(With(s, s.value)), after = Stored(With(s, s.other));
    auto off = plantest::PlanWith(false, schema_, prior, after, after);
    EXPECT_THAT(off.requiresReplace, ElementsAre(s.attr));
    auto on = plantest::PlanWith(true, schema_, prior, after, after);
    if (!s.inPlace) {
      EXPECT_THAT(on.requiresReplace, ElementsAre(s.attr));
      continue;
    }
    EXPECT_THAT(on.requiresReplace, IsEmpty());

    Reset();
    Plant("\"" + s.attr + "\":" + s.json);
    tfplugin::ResourceData d(schema_, after);
    d.SetPrior(prior);
    ASSERT_TRUE(resource().Update != nullptr);
    EXPECT_NO_ERROR(resource().Update(d, meta_));
    auto log = fake_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(Line(log[0]), "POST " + Path());
    EXPECT_EQ(Canonical(log[0].body),
              Canonical("{\"attrs\":{\"" + s.attr + "\":" + s.otherJson + "}}"));
    tfplugin::ResourceData reread(schema_, after);
    EXPECT_NO_ERROR(resource().Read(reread, meta_));
    EXPECT_DATA(reread, after);
  }
}

// The server fills in every attribute a create leaves out: a refresh keeps
// them out of the state, so that a configuration without them plans no
// change; an import leaves them out too, and the data source reads them.
TEST_P(CheckableAttrs, LeftOutTheyPlanNoChangeAgainstTheServersFillIns) {
  Reset();
  Value planned = Whole(base().attrs);
  tfplugin::ResourceData created(schema_, planned);
  ASSERT_NO_FATAL_FAILURE(EXPECT_NO_ERROR(resource().Create(created, meta_)));
  fake_->patchObject(base().collection, base().id, "{" + FillIns() + "}");

  tfplugin::ResourceData refreshed(schema_, Stored(planned));
  EXPECT_NO_ERROR(resource().Read(refreshed, meta_));
  EXPECT_DATA(refreshed, Stored(planned));
  tfplugin::Plan plan =
      plantest::PlanWith(true, schema_, refreshed.value(), refreshed.value(), planned);
  EXPECT_THAT(plan.requiresReplace, IsEmpty());
  EXPECT_EQ(plan.planned, refreshed.value());

  tfplugin::ResourceData imported(schema_, Whole({{"id", Value::String(base().id)}}));
  EXPECT_NO_ERROR(resource().Import(imported, meta_));
  auto dataSources = korvia2::DataSourceRegistry();
  const tfplugin::DataSource& ds = dataSources.at(GetParam());
  tfplugin::Schema dsSchema = tfplugin::AnnouncedDataSourceSchema(ds);
  Value::Entries named = {{"hostname", Value::String("web01")}};
  if (GetParam() == "korvia2_service") named["name"] = Value::String("ping");
  for (const tfplugin::Attribute& a : dsSchema.attributes) named.try_emplace(a.name);
  tfplugin::ResourceData looked(dsSchema, Value::Object(named));
  EXPECT_NO_ERROR(ds.Read(looked, meta_));
  for (const Sample& s : checkables::SamplesOf(GetParam())) {
    SCOPED_TRACE(s.attr);
    const Value& got = imported.value().attr(s.attr);
    if (s.fillInImported) {
      EXPECT_EQ(AsJSON(got), Canonical(Filled(s)));
    } else {
      EXPECT_TRUE(got.isNull()) << Show(got);
    }
    EXPECT_EQ(AsJSON(looked.value().attr(s.attr)), Canonical(Filled(s)));
  }
}

INSTANTIATE_TEST_SUITE_P(Checkables, CheckableAttrs,
                         ::testing::Values("korvia2_host", "korvia2_service"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
