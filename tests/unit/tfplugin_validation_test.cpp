// Checks of a configuration, through the provider service on a small provider
// of its own: every problem reported on its attribute, for resources and data
// sources alike; and a callback's set of an attribute the schema lacks
// failing the call instead of vanishing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tfplugin/dynamic_value.h"
#include "tfplugin/provider_service.h"
#include "tfplugin/resource_data.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using tfplugin::AttrKind;
using tfplugin::Value;

// Exactly one of required and optional is set, depending on the flag.
tfplugin::Attribute Attr(const char* name, AttrKind kind, bool required) {
  tfplugin::Attribute a;
  a.name = name;
  a.kind = kind;
  a.required = required;
  a.optional = !required;
  return a;
}

// "start" and "end" refuse negative numbers, and the end must come after
// the start; "label" refuses "."; "count" is an integer.
tfplugin::Schema WindowSchema() {
  // Judges by the sign in the printed number. Reading number() needs a known number, so this
  // counts on not being called for a null or unknown value; the "unknown values wait" case covers
  // that.
  auto notNegative = [](const Value& v) -> common::MaybeError {
    if (v.number().ToString().starts_with("-")) return common::Error("must not be negative");
    return std::nullopt;
  };
  tfplugin::Attribute start = Attr("start", AttrKind::Number, false);
  start.validate = notNegative;
  // Copied after the validator is set, so end refuses negative numbers too; only the name differs.
  tfplugin::Attribute end = start;
  end.name = "end";
  tfplugin::Attribute label = Attr("label", AttrKind::String, true);
  label.validate = [](const Value& v) -> common::MaybeError {
    if (v.str() == ".") return common::Error("names nothing");
    return std::nullopt;
  };
  tfplugin::Attribute count = Attr("count", AttrKind::Int, false);
  tfplugin::Schema s;
  // The expected lists in the tests depend on this order: problems with attribute values are
  // reported as start, end, label, count.
  s.attributes = {start, end, label, count};
  return s;
}

// A rule across two attributes, which a validator of one value cannot express. Its problem is
// placed on end.
std::vector<tfplugin::ConfigProblem> EndAfterStart(const Value& config) {
  const Value& start = config.attr("start");
  const Value& end = config.attr("end");
  // Without two known numbers there is nothing to compare, so a null or unknown bound passes.
  if (start.kind() != Value::Kind::Number || end.kind() != Value::Kind::Number) return {};
  // Strictly greater: 120 after 90.5 passes, while two equal numbers are refused.
  if (std::stod(end.number().ToString()) > std::stod(start.number().ToString())) return {};
  return {{"end", "must come after start"}};
}

// Shared between the fixture and the callbacks through a pointer; a test reads the count and swaps
// the body while the service keeps running.
struct Calls {
  // Counts runs of the shared callback, so creates, updates, deletes and imports add to it as well
  // as reads.
  int reads = 0;
  // What each callback does to its data, besides setting the ID.
  std::function<common::MaybeError(tfplugin::ResourceData&)> body;
};

tfplugin::ProviderDefinition Definition(Calls* calls) {
  tfplugin::ProviderDefinition p;
  p.configure = [](tfplugin::ResourceData&) -> common::Result<tfplugin::Meta> {
    return tfplugin::Meta(0);
  };
  // One callback serves every operation. It looks up body at the time of the call, so a new body
  // takes effect without building another service.
  auto callback = [calls](tfplugin::ResourceData& d, const tfplugin::Meta&) -> common::MaybeError {
    ++calls->reads;
    // The same ID that the stored state in the misspelt-attribute test carries, so a refresh or
    // update there does not change it.
    d.SetId("w");
    // With no body set the callback succeeds.
    return calls->body ? calls->body(d) : std::nullopt;
  };
  tfplugin::Resource r;
  r.schema = WindowSchema();
  r.Create = r.Read = r.Update = r.Delete = r.Import = callback;
  r.ConfigCheck = EndAfterStart;
  // The data source below has the same type name; the two live in separate maps, which lets one
  // set of cases test both.
  p.resources.emplace("example_window", r);
  tfplugin::DataSource ds;
  ds.schema = WindowSchema();
  ds.Read = callback;
  ds.ConfigCheck = EndAfterStart;
  p.dataSources.emplace("example_window", ds);
  return p;
}

// A plain copy of a diagnostic that can be compared and written as a literal in the expected
// lists.
struct Diag {
  std::string summary, detail, attribute;
  bool operator==(const Diag&) const = default;
};

// Lets GoogleTest print a readable diagnostic when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Diag& d) {
  return os << d.summary << " | " << d.detail << " @" << d.attribute;
}

// Keeps the order of the response. Anything but an error fails the test, though the conversion
// goes on.
std::vector<Diag> Diags(const tfplugin::Diagnostics& diags) {
  std::vector<Diag> out;
  for (const auto& d : diags) {
    EXPECT_EQ(d.severity(), tfplugin5::Diagnostic::ERROR);
    std::string attribute;
    // Joins the steps without a separator, which suits the single-step paths here. A diagnostic on
    // no attribute gives an empty string.
    for (const auto& step : d.attribute().steps()) attribute += step.attribute_name();
    out.push_back({d.summary(), d.detail(), attribute});
  }
  return out;
}

class Validation : public ::testing::Test {
 protected:
  void SetUp() override {
    svc_ = std::make_unique<tfplugin::ProviderService>(Definition(&calls_));
    tfplugin5::Configure::Request req;
    req.mutable_config()->set_msgpack(
        tfplugin::EncodeMsgpack(Value::Object({}), tfplugin::Type::Object({})));
    tfplugin5::Configure::Response resp;
    svc_->Configure(nullptr, &req, &resp);
    ASSERT_EQ(resp.diagnostics_size(), 0);
  }

  // Builds a whole configuration or state; a null pointer stands for an argument left out.
  static Value Window(const char* start, const char* end, const char* label,
                      Value count = Value::Null(), Value id = Value::Null()) {
    auto number = [](const char* text) {
      // The text must be a valid number, since the parsed result is used unchecked. Parsing from
      // text keeps "0.1" as the decimal written, which the plan test compares exactly.
      return text ? Value::NumberValue(*tfplugin::Number::Parse(text)) : Value::Null();
    };
    return Value::Object({{"start", number(start)},
                          {"end", number(end)},
                          {"label", label ? Value::String(label) : Value::Null()},
                          {"count", count},
                          {"id", id}});
  }

  // Encodes for resource requests as well, although Type() comes from the data source: both are
  // built on WindowSchema().
  static std::string Pack(const Value& v) { return tfplugin::EncodeMsgpack(v, Type()); }
  static tfplugin::Type Type() {
    tfplugin::DataSource ds;
    ds.schema = WindowSchema();
    return tfplugin::AnnouncedDataSourceSchema(ds).ObjectType();
  }

  // The diagnostics of validating `config` as the resource or data source.
  std::vector<Diag> Validate(bool dataSource, const Value& config) {
    if (dataSource) {
      tfplugin5::ValidateDataSourceConfig::Request req;
      req.set_type_name("example_window");
      req.mutable_config()->set_msgpack(Pack(config));
      tfplugin5::ValidateDataSourceConfig::Response resp;
      svc_->ValidateDataSourceConfig(nullptr, &req, &resp);
      return Diags(resp.diagnostics());
    }
    tfplugin5::ValidateResourceTypeConfig::Request req;
    req.set_type_name("example_window");
    req.mutable_config()->set_msgpack(Pack(config));
    tfplugin5::ValidateResourceTypeConfig::Response resp;
    svc_->ValidateResourceTypeConfig(nullptr, &req, &resp);
    return Diags(resp.diagnostics());
  }

  tfplugin5::ReadDataSource::Response ReadData(const Value& config) {
    tfplugin5::ReadDataSource::Request req;
    req.set_type_name("example_window");
    req.mutable_config()->set_msgpack(Pack(config));
    tfplugin5::ReadDataSource::Response resp;
    svc_->ReadDataSource(nullptr, &req, &resp);
    return resp;
  }

  // Plans a create, since the prior state is null, with the configuration itself as the proposed
  // state.
  tfplugin5::PlanResourceChange::Response Plan(const Value& config) {
    tfplugin5::PlanResourceChange::Request req;
    req.set_type_name("example_window");
    req.mutable_prior_state()->set_msgpack(Pack(Value::Null()));
    req.mutable_proposed_new_state()->set_msgpack(Pack(config));
    req.mutable_config()->set_msgpack(Pack(config));
    tfplugin5::PlanResourceChange::Response resp;
    svc_->PlanResourceChange(nullptr, &req, &resp);
    return resp;
  }

  // Must outlive svc_, whose callbacks point to it, and so is declared first.
  Calls calls_;
  std::unique_ptr<tfplugin::ProviderService> svc_;
};

const Diag kLabel{"Invalid value for \"label\"", "names nothing", "label"};
const Diag kStart{"Invalid value for \"start\"", "must not be negative", "start"};
// Comes from ConfigCheck rather than from a validator, yet takes the same summary form.
const Diag kOrder{"Invalid value for \"end\"", "must come after start", "end"};

TEST_F(Validation, EveryProblemIsReportedOnItsAttributeForResourcesAndDataSources) {
  struct Case {
    const char* name;
    Value config;
    // The order counts: a missing argument comes before bad values, and the rule across attributes
    // comes last. For -1 and -2 both bounds are negative and -2 is not after -1, so end is
    // reported twice. For -1 and 1 the rule holds and only the validators speak.
    std::vector<Diag> want;
  } cases[] = {
      {"fine", Window("90.5", "120", "x"), {}},
      {"two bad attributes", Window("-1", "1", "."), {kStart, kLabel}},
      {"bad attributes and a rule across them",
       Window("-1", "-2", "."),
       {kStart, {"Invalid value for \"end\"", "must not be negative", "end"}, kLabel, kOrder}},
      {"the rule alone", Window("0.2", "0.1", "x"), {kOrder}},
      {"not an integer",
       Window(nullptr, nullptr, "x", Value::NumberValue(tfplugin::Number(1.5))),
       {{"Invalid value for \"count\"",
         "\"count\" must be a whole number between -2^63 and 2^63-1; got 1.5.", "count"}}},
      {"missing and bad",
       Window("-1", nullptr, nullptr),
       {{"Missing required argument",
         "The argument \"label\" is required, but no definition was found.", "label"},
        kStart}},
      {"unknown values wait",
       Value::Object({{"start", Value::Unknown()},
                      {"end", Value::Unknown()},
                      {"label", Value::Unknown()},
                      {"count", Value::Null()},
                      {"id", Value::Null()}}),
       {}},
  };
  // The same cases and the same expected lists for both kinds, so a difference between the two
  // paths shows up as a failure.
  for (bool dataSource : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(dataSource ? "data source: " : "resource: ") + c.name);
      EXPECT_EQ(Validate(dataSource, c.config), c.want);
    }
  }
}

TEST_F(Validation, AReadOrPlanOfABadConfigurationReportsItAndCallsNothing) {
  // 1 comes after -1, so the rule across attributes stays silent and only start and label are
  // reported.
  auto read = ReadData(Window("-1", "1", "."));
  EXPECT_THAT(Diags(read.diagnostics()), ElementsAre(kStart, kLabel));
  const Diag missing{"Missing required argument",
                     "The argument \"label\" is required, but no definition was found.", "label"};
  EXPECT_THAT(Diags(Plan(Window("-1", "1", nullptr)).diagnostics()), ElementsAre(missing, kStart));
  auto plan = Plan(Window("0.2", "0.1", "x"));
  EXPECT_THAT(Diags(plan.diagnostics()), ElementsAre(kOrder));
  // The count covers every callback, so this shows that the refused read stopped before reaching
  // the provider.
  EXPECT_EQ(calls_.reads, 0);
  // A planned value is the configured one, exactly.
  auto planned =
      tfplugin::DecodeMsgpack(Plan(Window("0.1", "90.5", "x")).planned_state().msgpack(), Type());
  ASSERT_TRUE(planned.ok());
  // 0.1 has no exact binary form, so getting the same text back shows that the number was not
  // altered by rounding on the way.
  EXPECT_EQ(planned->attr("start").number().ToString(), "0.1");
  EXPECT_EQ(ReadData(Window("0.1", "90.5", "x")).diagnostics_size(), 0);
  // The valid read is the one call counted; the plan just before it ran no callback.
  EXPECT_EQ(calls_.reads, 1);
}

// A callback that sets a misspelt attribute, or one of another kind, fails
// the call that ran it, whatever it returned, in every operation.
TEST_F(Validation, ASetOfAnAttributeTheSchemaLacksFailsTheCall) {
  const std::string kMisspelt =
      "The provider set an attribute its schema does not have: dispaly_name";
  struct Case {
    const char* name;
    std::function<common::MaybeError(tfplugin::ResourceData&)> body;
    std::vector<std::string> want;  // summaries
  } cases[] = {
      {"misspelt",
       [](tfplugin::ResourceData& d) -> common::MaybeError {
         d.Set("dispaly_name", "x");
         return std::nullopt;
       },
       {kMisspelt}},
      {"misspelt null",
       [](tfplugin::ResourceData& d) -> common::MaybeError {
         // Setting null on an unknown name stores no value, but it must fail just like setting
         // one.
         d.SetNull("dispaly_name");
         return std::nullopt;
       },
       {kMisspelt}},
      {"wrong kind",
       [](tfplugin::ResourceData& d) -> common::MaybeError {
         // The name is right this time and the value is wrong: label is a string attribute.
         d.Set("label", int64_t{5});
         return std::nullopt;
       },
       {"The provider set an attribute to a value of the wrong kind: label is of kind string, "
        "not integer"}},
      {"beside the callback's own error",
       [](tfplugin::ResourceData& d) -> common::MaybeError {
         d.Set("dispaly_name", "x");
         // Both must be reported, the wrong set first, so neither error hides the other.
         return common::Error("refused");
       },
       {kMisspelt, "refused"}},
  };
  // The prior object for the update and the refresh, with the ID that the callback sets.
  const Value state = Window("1", "2", "x", Value::Null(), Value::String("w"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service was built once in SetUp; its callback picks up this body on the next call.
    calls_.body = c.body;
    auto summaries = [](const tfplugin::Diagnostics& diags) {
      std::vector<std::string> out;
      for (const auto& d : diags) out.push_back(d.summary());
      return out;
    };
    {
      tfplugin5::ApplyResourceChange::Request req;
      req.set_type_name("example_window");
      // The null prior state selects the create callback.
      req.mutable_prior_state()->set_msgpack(Pack(Value::Null()));
      req.mutable_planned_state()->set_msgpack(Pack(Window("1", "2", "x")));
      tfplugin5::ApplyResourceChange::Response resp;
      svc_->ApplyResourceChange(nullptr, &req, &resp);
      EXPECT_EQ(summaries(resp.diagnostics()), c.want) << "create";
    }
    {
      tfplugin5::ApplyResourceChange::Request req;
      req.set_type_name("example_window");
      req.mutable_prior_state()->set_msgpack(Pack(state));
      // end moves from 2 to 3: without a difference from the prior state the update callback would
      // have no reason to run.
      req.mutable_planned_state()->set_msgpack(Pack(Window("1", "3", "x", {}, Value::String("w"))));
      tfplugin5::ApplyResourceChange::Response resp;
      svc_->ApplyResourceChange(nullptr, &req, &resp);
      EXPECT_EQ(summaries(resp.diagnostics()), c.want) << "update";
    }
    {
      tfplugin5::ReadResource::Request req;
      req.set_type_name("example_window");
      req.mutable_current_state()->set_msgpack(Pack(state));
      tfplugin5::ReadResource::Response resp;
      svc_->ReadResource(nullptr, &req, &resp);
      EXPECT_EQ(summaries(resp.diagnostics()), c.want) << "refresh";
      // The callback has already changed its data when the call fails, so this checks that none of
      // that reaches the returned state.
      EXPECT_EQ(resp.new_state().msgpack(), Pack(state)) << "the stored state stays";
    }
    {
      tfplugin5::ImportResourceState::Request req;
      req.set_type_name("example_window");
      req.set_id("w");
      tfplugin5::ImportResourceState::Response resp;
      svc_->ImportResourceState(nullptr, &req, &resp);
      EXPECT_EQ(summaries(resp.diagnostics()), c.want) << "import";
      // A failed import must hand over no object, even though the callback did set an ID.
      EXPECT_THAT(resp.imported_resources(), IsEmpty());
    }
    EXPECT_EQ(summaries(ReadData(Window("1", "2", "x")).diagnostics()), c.want) << "data source";
  }
}

}  // namespace

// The provider block's own check sees it as the configure step will, with
// the defaults in place and marked, and its error stops the validation.
TEST(ProviderValidation, TheBlockIsCheckedWithItsDefaultsApplied) {
  tfplugin::ProviderDefinition p;
  tfplugin::Attribute url = Attr("url", AttrKind::String, false);
  // The variable is read when the default is needed, not here: the test sets it only after the
  // service exists.
  url.defaultFunc = tfplugin::EnvDefaultFunc("TFPLUGIN_TEST_URL");
  p.schema.attributes = {url, Attr("token", AttrKind::String, false)};
  // One entry for each run of the check. The callback holds a reference to it, so it is declared
  // before the service.
  std::vector<std::string> seen;
  p.validateConfig = [&seen](const tfplugin::ResourceData& d) -> common::MaybeError {
    const Value& token = d.Get("token");
    seen.push_back(d.GetString("url") + (d.IsDefaulted("url") ? " (default)" : "") + ", " +
                   (token.isUnknown() ? "unknown" : d.GetString("token")));
    // An unknown token is not null and so counts as given; the error needs both attributes to be
    // absent.
    if (d.Get("url").isNull() && token.isNull()) return common::Error("No way in", "Set one.");
    return std::nullopt;
  };
  // Taken before the definition is moved into the service on the next line.
  tfplugin::Type type = p.schema.ObjectType();
  tfplugin::ProviderService svc(std::move(p));
  auto validate = [&](const Value& config) {
    tfplugin5::PrepareProviderConfig::Request req;
    req.mutable_config()->set_msgpack(tfplugin::EncodeMsgpack(config, type));
    tfplugin5::PrepareProviderConfig::Response resp;
    svc.PrepareProviderConfig(nullptr, &req, &resp);
    return Diags(resp.diagnostics());
  };
  setenv("TFPLUGIN_TEST_URL", "https://from.env", 1);
  EXPECT_THAT(validate(Value::Object({{"url", Value::Null()}, {"token", Value::String("t")}})),
              IsEmpty());
  // The variable is still set, but a url written in the block wins over it and is not marked as
  // defaulted.
  EXPECT_THAT(validate(Value::Object({{"url", Value::String("u")}, {"token", Value::Unknown()}})),
              IsEmpty());
  unsetenv("TFPLUGIN_TEST_URL");
  // A null block is checked as one with every attribute left out: with the variable gone there is
  // no default either, so the entry is just ", ". The error concerns the block as a whole, hence
  // the empty attribute.
  EXPECT_THAT(validate(Value::Null()), ElementsAre(Diag{"No way in", "Set one.", ""}));
  EXPECT_THAT(validate(Value::Unknown()), IsEmpty());
  // Four validations but three entries: the check does not run for a block that is unknown as a
  // whole.
  EXPECT_THAT(seen, ElementsAre("https://from.env (default), t", "u, unknown", ", "));
}
