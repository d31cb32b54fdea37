/*
 * Wraps one object value together with its schema, so that provider callbacks read and write
 * attributes by name in plain C++ types. The typed getters fall back to an empty value instead of
 * failing, while the typed setters and SetValue check the key and the value against the schema
 * first. A write that does not pass leaves the object as it was and records a fault, and the
 * callback runs on; CallResult looks at the fault once the callback has returned. The prior object
 * is kept beside the current one for comparison.
 */
#include "tfplugin/resource_data.h"

#include <algorithm>

#include "tfplugin/plan.h"

namespace tfplugin {

// Holds `schema` by reference, so the schema must outlive this object.
ResourceData::ResourceData(const Schema& schema, Value object)
    : schema_(schema), object_(std::move(object)) {
  if (object_.kind() != Value::Kind::Object) object_ = Value::Object({});
  // try_emplace leaves present entries alone: with attributes a and b, the object {a: "x"} keeps a
  // and gains a null b.
  for (const Attribute& a : schema_.attributes) object_.mutableEntries().try_emplace(a.name);
}

std::string ResourceData::GetString(const std::string& key) const {
  const Value& v = object_.attr(key);
  return v.kind() == Value::Kind::String ? v.str() : std::string();
}

int64_t ResourceData::GetInt(const std::string& key) const {
  const Value& v = object_.attr(key);
  int64_t i = 0;
  // A number that does not fit an int64_t, such as 1.5 or 2^63, reads as 0, the same as an unset
  // one.
  if (v.kind() == Value::Kind::Number && v.number().ToInt64(&i)) return i;
  return 0;
}

Number ResourceData::GetNumber(const std::string& key) const {
  const Value& v = object_.attr(key);
  return v.kind() == Value::Kind::Number ? v.number() : Number();
}

bool ResourceData::GetBool(const std::string& key) const {
  const Value& v = object_.attr(key);
  return v.kind() == Value::Kind::Bool && v.boolean();
}

std::vector<std::string> ResourceData::GetList(const std::string& key) const {
  std::vector<std::string> out;
  const Value& v = object_.attr(key);
  if (v.kind() != Value::Kind::List && v.kind() != Value::Kind::Set) return out;
  for (const Value& e : v.elements()) {
    // A null or unknown element becomes "", so the later elements keep their positions.
    out.push_back(e.kind() == Value::Kind::String ? e.str() : std::string());
  }
  return out;
}

std::set<std::string> ResourceData::GetSet(const std::string& key) const {
  // Elements that GetList turned into "" collapse into one entry here, so the result can be
  // smaller than the stored set.
  std::vector<std::string> items = GetList(key);
  return std::set<std::string>(items.begin(), items.end());
}

std::string ResourceData::GetPriorString(const std::string& key) const {
  const Value& v = prior_.attr(key);
  return v.kind() == Value::Kind::String ? v.str() : std::string();
}

void ResourceData::KeepEquivalent(const Value& planned) {
  for (const Attribute& a : schema_.attributes) {
    const Value& held = object_.attr(a.name);
    const Value& wanted = planned.attr(a.name);
    if (held != wanted && Equivalent(held, wanted)) object_.setAttr(a.name, wanted);
  }
}

bool ResourceData::HasChange(const std::string& key) const {
  // Compares by meaning and not by equality, so going from null to an empty map is no change.
  return !Equivalent(prior_.attr(key), object_.attr(key));
}

std::map<std::string, std::string> ResourceData::GetMap(const std::string& key) const {
  std::map<std::string, std::string> out;
  const Value& v = object_.attr(key);
  if (v.kind() != Value::Kind::Map) return out;
  for (const auto& [k, e] : v.entries()) {
    out.emplace(k, e.kind() == Value::Kind::String ? e.str() : std::string());
  }
  return out;
}

void ResourceData::RecordFault(std::string what) {
  // The first fault stays; later ones are often only its consequences and are dropped.
  if (fault_) return;
  fault_ = common::Error("The provider set an attribute " + std::move(what),
                         "This is a fault in the provider; please report it.");
}

void ResourceData::SetChecked(const std::string& key, AttrKind kind, Value v) {
  const Attribute* a = schema_.Find(key);
  if (a == nullptr) return RecordFault("its schema does not have: " + key);
  // The kinds must match exactly here; the one widening, integer to number, is done by the int64_t
  // overload of Set before it calls this.
  if (a->kind != kind) {
    return RecordFault("to a value of the wrong kind: " + key + " is of kind " + KindName(a->kind) +
                       ", not " + KindName(kind));
  }
  object_.setAttr(key, std::move(v));
}

void ResourceData::Set(const std::string& key, const std::string& value) {
  SetChecked(key, AttrKind::String, Value::String(value));
}

namespace {

// Whether a value, unknown parts allowed, is one of the type.
bool Fits(const Value& v, const Type& type) {
  // Holds at every depth, since the elements below come through here too: a list of strings may
  // have an unknown element.
  if (v.isNull() || v.isUnknown()) return true;
  switch (type.kind()) {
    case Type::Kind::Dynamic:
      return true;
    case Type::Kind::String:
      return v.kind() == Value::Kind::String;
    case Type::Kind::Number:
      return v.kind() == Value::Kind::Number;
    case Type::Kind::Bool:
      return v.kind() == Value::Kind::Bool;
    case Type::Kind::List:
    case Type::Kind::Set:
      if (v.kind() != (type.kind() == Type::Kind::List ? Value::Kind::List : Value::Kind::Set)) {
        return false;
      }
      return std::all_of(v.elements().begin(), v.elements().end(),
                         [&](const Value& e) { return Fits(e, type.element()); });
    case Type::Kind::Map:
      if (v.kind() != Value::Kind::Map) return false;
      return std::all_of(v.entries().begin(), v.entries().end(),
                         [&](const auto& e) { return Fits(e.second, type.element()); });
    case Type::Kind::Object:
      if (v.kind() != Value::Kind::Object) return false;
      // Only the names the value has are checked. For a type with a (string) and b (number), {a:
      // "x"} fits although b is absent, but {a: "x", c: 1} does not.
      for (const auto& [name, e] : v.entries()) {
        auto it = type.attributes().find(name);
        if (it == type.attributes().end() || !Fits(e, it->second)) return false;
      }
      return true;
    case Type::Kind::Tuple:
      if (v.kind() != Value::Kind::Tuple || v.elements().size() != type.elements().size()) {
        return false;
      }
      for (size_t i = 0; i < v.elements().size(); ++i) {
        if (!Fits(v.elements()[i], type.elements()[i])) return false;
      }
      return true;
  }
  return false;
}

}  // namespace

void ResourceData::SetValue(const std::string& key, Value value) {
  const Attribute* a = schema_.Find(key);
  if (a == nullptr) return RecordFault("its schema does not have: " + key);
  // Checks the whole nested value before storing it, so one misfit element refuses all of it.
  if (!Fits(value, TypeOf(a->kind))) {
    return RecordFault("to a value of the wrong kind: " + key + " is of kind " + KindName(a->kind) +
                       ", not " + TypeOfValue(value).FriendlyName());
  }
  object_.setAttr(key, std::move(value));
}

void ResourceData::Set(const std::string& key, int64_t value) {
  // Every integer is a number too.
  const Attribute* a = schema_.Find(key);
  // An unknown key gives false here and is left for SetChecked to record.
  bool number = a != nullptr && a->kind == AttrKind::Number;
  SetChecked(key, number ? AttrKind::Number : AttrKind::Int, Value::Int(value));
}

void ResourceData::Set(const std::string& key, const Number& value) {
  SetChecked(key, AttrKind::Number, Value::NumberValue(value));
}

void ResourceData::Set(const std::string& key, bool value) {
  SetChecked(key, AttrKind::Bool, Value::Bool(value));
}

void ResourceData::Set(const std::string& key, const std::vector<std::string>& value) {
  SetChecked(key, AttrKind::ListOfString, Value::StringList(value));
}

void ResourceData::Set(const std::string& key, const std::set<std::string>& value) {
  SetChecked(key, AttrKind::SetOfString, Value::StringSet(value));
}

void ResourceData::Set(const std::string& key, const std::map<std::string, std::string>& value) {
  SetChecked(key, AttrKind::MapOfString, Value::StringMap(value));
}

// Needs no kind check, since null fits every kind; only the key must exist.
void ResourceData::SetNull(const std::string& key) {
  if (schema_.Find(key) == nullptr) return RecordFault("its schema does not have: " + key);
  // A dynamic value's null stays of the type the value had.
  Value null = Value::Null();
  // Must come before setAttr, which replaces the value that the type is read from.
  if (const Type* type = object_.attr(key).carriedType()) null.carryType(*type);
  object_.setAttr(key, std::move(null));
}

// Writes without a schema check, so unlike the setters above it never records a fault.
void ResourceData::SetId(const std::string& id) {
  object_.setAttr(kIdAttribute, Value::String(id));
}

// A null or unknown ID reads as "", so an empty result does not tell the two apart.
std::string ResourceData::Id() const {
  const Value& v = object_.attr(kIdAttribute);
  return v.kind() == Value::Kind::String ? v.str() : std::string();
}

}  // namespace tfplugin
