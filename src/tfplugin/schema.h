// Schemas of the provider block and of resource types, and the definitions
// a provider hands to the framework.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"
#include "tfplugin/value.h"

namespace tfplugin {

// Number is any number the protocol carries (see tfplugin::Number); Int
// takes whole numbers only. A SetOfString's order carries no meaning.
// Dynamic: any value (objects, tuples, numbers, ... nested to any depth).
enum class AttrKind { String, Bool, Int, ListOfString, MapOfString, Number, SetOfString, Dynamic };

Type TypeOf(AttrKind kind);
const char* KindName(AttrKind kind);

// Computes a default when the configuration leaves an attribute out;
// nullopt means there is none.
using DefaultFunc = std::function<std::optional<Value>()>;

class ResourceData;

// What the configure step returns and every callback receives.
using Meta = std::any;

// What a plan knows of the provider: the configure step's meta value once
// it has one; while the provider block is not wholly known yet, the block
// as far as it is known (defaults applied); neither before the configure step.
struct ProviderState {
  const Meta* meta = nullptr;
  const ResourceData* config = nullptr;
};

// What RequiresReplaceIf's function is told about a change of its attribute.
struct ReplaceRequest {
  const Value& prior;
  const Value& planned;
  const Value& config;
  const ProviderState& provider;
};

// Whether the change replaces the object; an error when that cannot be told
// yet, saying why.
using ReplaceIfFunc = std::function<common::Result<bool>(const ReplaceRequest&)>;

// Whether a value the server holds (`held`) gives all that a configured or
// stored one (`wanted`) asks for, although they differ (a list the server
// sorted and added to, say). Called with known, non-null values only.
using SatisfiedFunc = std::function<bool(const Value& wanted, const Value& held)>;

// A per-attribute plan modifier, made by one of the functions below.
struct PlanModifier {
  // Set: a change of the attribute replaces the object when it says so.
  ReplaceIfFunc requiresReplace;
  // Set: a plan keeps the prior value, and a refresh the stored one, where
  // it is satisfied by them, so that no change is shown.
  SatisfiedFunc satisfiedBy;
  std::string description;
};

// Every change of the attribute replaces the object.
PlanModifier RequiresReplace();
// A change replaces the object when `fn` says so.
PlanModifier RequiresReplaceIf(ReplaceIfFunc fn, std::string description);
// The prior value stands where `fn` finds it gives all the new one asks for.
PlanModifier KeepsSatisfyingValue(SatisfiedFunc fn, std::string description);

struct Attribute {
  std::string name;
  AttrKind kind = AttrKind::String;
  bool required = false;
  bool optional = false;
  bool computed = false;
  bool sensitive = false;
  // What a plan does with the attribute: a change of it is a replacement
  // when one of them asks for one; otherwise the Update callback makes it.
  std::vector<PlanModifier> planModifiers;
  // Taken from the configuration and never stored: planned, applied, read
  // and imported states hold null for it, and a change of it alone is no
  // change. Create and Update read it with ResourceData::Config. It cannot
  // be computed, have a default or force a replacement.
  bool writeOnly = false;
  // For a write-only attribute: the attribute to use instead where the
  // client takes no write-only attributes, named when one is refused.
  std::string alternative;
  // The attribute's text for the schema's readers (editors, docs): the
  // plain `description` where set, announced as it is; else the Markdown
  // one, announced as Markdown. The docs take the Markdown one where set.
  std::string description;
  std::string markdownDescription;
  // A fixed default, or a function evaluated whenever the default is needed.
  std::optional<Value> defaultValue;
  DefaultFunc defaultFunc;
  // Checks a known, non-null configured value at validation and planning; the
  // error's message becomes the diagnostic's detail.
  std::function<common::MaybeError(const Value&)> validate;

  // The default that applies now, if any.
  std::optional<Value> Default() const;
  // Whether a change of it may replace the object: a plan modifier asks for
  // a replacement, always or on a condition.
  bool MayRequireReplace() const;
};

// Attributes in declaration order.
struct Schema {
  std::vector<Attribute> attributes;

  const Attribute* Find(const std::string& name) const;
  Type ObjectType() const;
};

// The framework's environment default for a string setting: the variable's
// value when it holds at least one character, else the fallback if given.
DefaultFunc EnvDefaultFunc(std::string variable, std::optional<std::string> fallback = {});

using ResourceFunc = std::function<common::MaybeError(ResourceData&, const Meta&)>;
using ConfigureFunc = std::function<common::Result<Meta>(ResourceData&)>;
using ProviderCheckFunc = std::function<common::MaybeError(const ResourceData&)>;
// Asks the work in flight on a meta value to end soon.
using StopFunc = std::function<void(const Meta&)>;
// A planned change that deletes or creates an object on the server.
struct PlannedChange {
  enum class Action { Create, Replace, Destroy, Update };  // Update: in place
  Action action = Action::Create;
  // For a replacement: the attributes that force it.
  std::vector<std::string> replacing;
};
// Looks at a planned create, replacement or destroy before it is shown: `d`
// holds the planned object (null for a destroy) and the prior one (null for
// a create; see ResourceData::Prior). Only adds warnings.
using PlanCheckFunc = std::function<void(ResourceData& d, const PlannedChange&, const Meta&)>;
// A problem a rule across attributes finds in a configuration, reported on
// `attribute` with `message` as the diagnostic's detail.
struct ConfigProblem {
  std::string attribute;
  std::string message;
};
// Checks a configuration as a whole, after each attribute's own check; it
// must let values that are null or not known yet pass.
using ConfigCheckFunc = std::function<std::vector<ConfigProblem>(const Value& config)>;

struct Resource {
  Schema schema;
  ResourceFunc Create;
  ResourceFunc Read;
  // Gets the planned object with the prior one; what it leaves in the data
  // is recorded, also when it fails.
  ResourceFunc Update;  // optional: without it an update only stores the plan
  ResourceFunc Delete;
  // Optional: turns the data, holding only the ID the user gave, into the
  // object's whole state. Without it the type cannot be imported.
  ResourceFunc Import;
  PlanCheckFunc PlanCheck;      // optional
  ConfigCheckFunc ConfigCheck;  // optional
  // Optional: rules only a configuration that creates the object must keep,
  // checked when a plan creates or replaces it (an imported object needs
  // none of them); a problem fails the plan as one of ConfigCheck's does.
  ConfigCheckFunc CreateCheck;
  // Optional: looks at a planned in-place update (`d` holding the planned
  // object and the prior one) before it is shown. Only adds warnings.
  PlanCheckFunc PlanCheckUpdate;
  // The announced ID's text for the docs (Markdown).
  std::string idMarkdownDescription;
};

// A data source: its look-up keys and computed attributes, and the read
// that fills the computed ones. It never changes anything on the server.
struct DataSource {
  Schema schema;
  ResourceFunc Read;
  ConfigCheckFunc ConfigCheck;  // optional
  // The announced ID's text for the docs (Markdown).
  std::string idMarkdownDescription;
};

// Why a function refuses its arguments: the text Terraform shows, and the
// zero-based index of the argument at fault when there is one.
struct FunctionError {
  explicit FunctionError(std::string text, std::optional<size_t> argument = std::nullopt)
      : text(std::move(text)), argument(argument) {}

  std::string text;
  std::optional<size_t> argument;
};

// What a function returns: its value, or why it refuses.
class FunctionResult {
 public:
  FunctionResult(Value value) : v_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  FunctionResult(FunctionError error)
      : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  const Value& value() const { return std::get<0>(v_); }
  const FunctionError& error() const { return std::get<1>(v_); }

 private:
  std::variant<Value, FunctionError> v_;
};

struct FunctionParameter {
  std::string name;
  AttrKind kind = AttrKind::String;
  // Without it a null argument is refused before the function is called.
  bool allowNull = false;
  std::string description;
};

// Gets one known argument per parameter, each of the parameter's type (null
// only where the parameter allows it).
using FunctionImpl = std::function<FunctionResult(const std::vector<Value>& arguments)>;

// A function Terraform calls as provider::<name>::<function>(...). It needs
// no configured provider: it is called before, or without, the configure step.
struct Function {
  std::string summary;
  std::string description;
  std::vector<FunctionParameter> parameters;
  // Dynamic: the value carries its own type (an object, for example).
  AttrKind returns = AttrKind::String;
  FunctionImpl call;
};

struct ProviderDefinition {
  Schema schema;
  std::map<std::string, Resource> resources;
  std::map<std::string, DataSource> dataSources;
  std::map<std::string, Function> functions;
  ConfigureFunc configure;
  // Optional: checks the provider block at validation, with the defaults
  // applied and marked (see ResourceData::IsDefaulted); it must let values
  // that are not known yet pass. The configure step checks on its own.
  ProviderCheckFunc validateConfig;
  StopFunc stop;   // optional: Terraform asked to stop
  StopFunc abort;  // optional: the host is gone, nothing waits for answers; else stop
};

// Name of the computed attribute every resource gets for its ID.
inline constexpr const char* kIdAttribute = "id";

// A resource type's schema as announced: its attributes plus the computed ID.
Schema AnnouncedResourceSchema(const Resource& resource);

// The mistakes in a provider's schemas, one text each naming the schema and
// the attribute; none for a sound definition. A programming error: the
// plugin refuses to start with any.
std::vector<std::string> SchemaFaults(const ProviderDefinition& definition);

// `object` with every write-only attribute of `schema` null.
Value WithoutWriteOnly(const Schema& schema, Value object);

// A data source's schema as announced: its attributes plus the computed ID.
Schema AnnouncedDataSourceSchema(const DataSource& dataSource);

}  // namespace tfplugin
