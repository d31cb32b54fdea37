/*
 * Translates attribute declarations into protocol types, plan modifiers and defaults, and checks a
 * provider's schemas before they are served. The announced schemas are copies with the ID
 * attribute appended, so the definition's own schemas stay without it. SchemaFaults walks those
 * definition schemas and gathers faults as text instead of stopping at the first. WithoutWriteOnly
 * applies at run time the rule that write-only values are not stored.
 */
#include "tfplugin/schema.h"

#include <cstdlib>

namespace tfplugin {

Type TypeOf(AttrKind kind) {
  switch (kind) {
    case AttrKind::String:
      return Type::String();
    case AttrKind::Bool:
      return Type::Bool();
    case AttrKind::Int:
      // Shares its type with Number, so a value such as 1.5 passes the type and has to be refused
      // by a separate whole-number check.
      return Type::Number();
    case AttrKind::ListOfString:
      return Type::List(Type::String());
    case AttrKind::MapOfString:
      return Type::Map(Type::String());
    case AttrKind::Number:
      return Type::Number();
    case AttrKind::SetOfString:
      return Type::Set(Type::String());
    case AttrKind::Dynamic:
      return Type::Dynamic();
  }
  return Type::String();
}

const char* KindName(AttrKind kind) {
  switch (kind) {
    case AttrKind::String:
      return "string";
    case AttrKind::Bool:
      return "bool";
    case AttrKind::Int:
      return "integer";
    case AttrKind::ListOfString:
      return "list of strings";
    case AttrKind::MapOfString:
      return "map of strings";
    case AttrKind::Number:
      return "number";
    case AttrKind::SetOfString:
      return "set of strings";
    case AttrKind::Dynamic:
      return "value of any type";
  }
  return "value";
}

PlanModifier RequiresReplace() {
  return {[](const ReplaceRequest&) -> common::Result<bool> { return true; }, nullptr,
          "A change replaces the object."};
}

PlanModifier RequiresReplaceIf(ReplaceIfFunc fn, std::string description) {
  return {std::move(fn), nullptr, std::move(description)};
}

PlanModifier KeepsSatisfyingValue(SatisfiedFunc fn, std::string description) {
  return {nullptr, std::move(fn), std::move(description)};
}

// Looks only at whether a function is set and never calls it, so a conditional modifier counts
// even if its condition would say no.
bool Attribute::MayRequireReplace() const {
  for (const PlanModifier& m : planModifiers) {
    if (m.requiresReplace) return true;
  }
  return false;
}

std::optional<Value> Attribute::Default() const {
  // A fixed value wins over the function, which runs anew on each call, so its result may differ
  // between calls.
  if (defaultValue) return defaultValue;
  if (defaultFunc) return defaultFunc();
  return std::nullopt;
}

// The pointer refers into `attributes`: adding to that vector or destroying the schema can leave
// it dangling. With duplicate names the first one is found.
const Attribute* Schema::Find(const std::string& name) const {
  for (const Attribute& a : attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

Type Schema::ObjectType() const {
  Type::Attributes attrs;
  for (const Attribute& a : attributes) attrs.emplace(a.name, TypeOf(a.kind));
  return Type::Object(std::move(attrs));
}

DefaultFunc EnvDefaultFunc(std::string variable, std::optional<std::string> fallback) {
  return
      [variable = std::move(variable), fallback = std::move(fallback)]() -> std::optional<Value> {
        // Read when the default is asked for, not when the function is built. With the fallback
        // "a", a variable that is unset or set to "" gives "a"; without a fallback it gives
        // nullopt.
        const char* v = std::getenv(variable.c_str());
        if (v != nullptr && *v != '\0') return Value::String(v);
        if (fallback) return Value::String(*fallback);
        return std::nullopt;
      };
}

namespace {

Schema WithId(Schema s, const std::string& markdown) {
  Attribute id;
  id.name = kIdAttribute;
  id.kind = AttrKind::String;
  id.computed = true;
  id.description = "The ID of this object on the server.";
  id.markdownDescription = markdown;
  s.attributes.push_back(std::move(id));
  return s;
}

}  // namespace

Schema AnnouncedResourceSchema(const Resource& resource) {
  return WithId(resource.schema, resource.idMarkdownDescription);
}

Schema AnnouncedDataSourceSchema(const DataSource& dataSource) {
  return WithId(dataSource.schema, dataSource.idMarkdownDescription);
}

namespace {

void AddFaults(const std::string& where, const Schema& schema, bool writeOnlyAllowed,
               std::vector<std::string>* out) {
  for (const Attribute& a : schema.attributes) {
    auto fault = [&](const std::string& what) {
      out->push_back(where + ": attribute \"" + a.name + "\" " + what);
    };
    // An ordinary attribute can have just this one fault; the checks below concern write-only
    // ones.
    if (!a.writeOnly) {
      if (!a.alternative.empty()) fault("names an alternative but is not write-only");
      continue;
    }
    if (!writeOnlyAllowed) fault("is write-only, which only resource types allow");
    if (a.computed) fault("is write-only and cannot be computed");
    if (a.defaultValue || a.defaultFunc) fault("is write-only and cannot have a default");
    if (a.MayRequireReplace()) {
      fault("is write-only and cannot force a replacement (no value is stored)");
    }
    if (a.alternative.empty()) continue;
    const Attribute* alt = schema.Find(a.alternative);
    // Find searches the whole schema, so an alternative may be declared after this attribute.
    // Comparing addresses catches an attribute that names itself.
    if (alt == nullptr || alt == &a) {
      fault("names the alternative \"" + a.alternative + "\", which the schema lacks");
    } else if (alt->writeOnly) {
      fault("names the alternative \"" + a.alternative + "\", which is write-only too");
    }
  }
}

}  // namespace

std::vector<std::string> SchemaFaults(const ProviderDefinition& definition) {
  std::vector<std::string> out;
  AddFaults("provider", definition.schema, false, &out);
  for (const auto& [name, resource] : definition.resources) {
    AddFaults("resource " + name, resource.schema, true, &out);
  }
  for (const auto& [name, dataSource] : definition.dataSources) {
    AddFaults("data source " + name, dataSource.schema, false, &out);
  }
  return out;
}

Value WithoutWriteOnly(const Schema& schema, Value object) {
  // A null or unknown object has no attributes to set and is returned unchanged.
  if (object.kind() != Value::Kind::Object) return object;
  for (const Attribute& a : schema.attributes) {
    if (a.writeOnly) object.setAttr(a.name, Value::Null());
  }
  return object;
}

}  // namespace tfplugin
