// The chained setters of a field, and what a kind answers of its fields.
#include <string>
#include <utility>
#include <vector>

#include "korvia2/kinds/kind.h"

namespace korvia2 {

using tfplugin::AttrKind;

namespace {

// A copy of `from` with `change` made to it, for the chained setters.
template <class Change>
Field Changed(const Field& from, Change&& change) {
  // Working on a copy leaves `from` untouched, so a chain can start from a temporary or from a
  // field that others share. It also means that a setter whose result is dropped has no effect.
  Field f = from;
  change(f);
  return f;
}

}  // namespace

Field Field::InPlace() const {
  return Changed(*this, [](Field& f) { f.inPlace = true; });
}

Field Field::NotRefreshed() const {
  return Changed(*this, [](Field& f) { f.refreshed = false; });
}

Field Field::NotSent() const {
  return Changed(*this, [](Field& f) { f.sent = false; });
}

Field Field::EmptyReadsNull() const {
  return Changed(*this, [](Field& f) { f.emptyReadsNull = true; });
}

Field Field::EmptyImportsNull() const {
  return Changed(*this, [](Field& f) { f.emptyImportsNull = true; });
}

Field Field::ImportsEmptyAsNull() const {
  return Changed(*this, [](Field& f) { f.importsEmptyAsNull = true; });
}

Field Field::Naming() const {
  return Changed(*this, [](Field& f) { f.naming = true; });
}

Field Field::Default(tfplugin::Value value) const {
  // The parameter is captured by reference and moved from inside the lambda. That holds because
  // Changed runs the lambda once and before it returns, while the parameter still lives.
  return Changed(*this, [&value](Field& f) { f.defaultValue = std::move(value); });
}

Field Field::Validate(decltype(validate) check) const {
  return Changed(*this, [&check](Field& f) { f.validate = std::move(check); });
}

Field Field::SatisfiedBy(decltype(satisfiedBy) rule) const {
  return Changed(*this, [&rule](Field& f) { f.satisfiedBy = std::move(rule); });
}

// Replaces both functions at once; `decodeFull` stays as it was.
Field Field::Encoded(decltype(encode) to, decltype(decode) from) const {
  return Changed(*this, [&to, &from](Field& f) {
    f.encode = std::move(to);
    f.decode = std::move(from);
  });
}

// Adds to the list where the other setters overwrite: With("a").With("b") holds both names.
Field Field::With(std::string companion) const {
  return Changed(*this, [&companion](Field& f) { f.companions.push_back(std::move(companion)); });
}

Field Field::SentOnlyWhenSet() const {
  return Changed(*this, [](Field& f) { f.sentOnlyWhenSet = true; });
}

Field Field::Filled(tfplugin::Value value) const {
  return Changed(*this, [&value](Field& f) { f.filled = std::move(value); });
}

Field Field::FilledWithName() const {
  return Changed(*this, [](Field& f) { f.filledWithName = true; });
}

Field Field::FilledWithNodeZone() const {
  return Changed(*this, [](Field& f) { f.filledWithNodeZone = true; });
}

// Sets `inPlace` too, so a field needs no InPlace() beside it.
Field Field::Modifiable() const {
  return Changed(*this, [](Field& f) {
    f.modifiable = true;
    f.inPlace = true;
  });
}

Field Field::Sensitive() const {
  return Changed(*this, [](Field& f) { f.sensitive = true; });
}

Field Field::WriteOnly(std::string alternative) const {
  return Changed(*this, [&alternative](Field& f) {
    f.writeOnly = true;
    f.alternative = std::move(alternative);
  });
}

Field Field::Hidden() const {
  return Changed(*this, [](Field& f) { f.hidden = true; });
}

Field Field::Describe(std::string text) const {
  return Changed(*this, [&text](Field& f) { f.description = std::move(text); });
}

namespace {

// Stores the function without calling it. A kind is a static built on the first call, so calling
// it here would re-enter a construction still under way when a kind refers to itself. The whole
// Reference is replaced, which clears any `hostAttr` set earlier.
Field Referring(const Field& from, const Kind& (*kind)(), Relation relation) {
  return Changed(from, [&](Field& f) { f.reference = Reference{kind, relation, false, ""}; });
}

}  // namespace

Field Field::References(const Kind& (*kind)()) const {
  return Referring(*this, kind, Relation::Uses);
}

Field Field::Includes(const Kind& (*kind)()) const {
  return Referring(*this, kind, Relation::Includes);
}

Field Field::Parent(const Kind& (*kind)()) const {
  return Referring(*this, kind, Relation::Parent);
}

Field Field::PartOf(const Kind& (*kind)()) const {
  return Referring(*this, kind, Relation::PartOf);
}

Field Field::OfHost(std::string hostAttr) const {
  return Changed(*this, [&hostAttr](Field& f) {
    // Without a reference this does nothing, so OfHost has to follow References, Includes, Parent
    // or PartOf in the chain; called before them, the host attribute is lost.
    if (f.reference) f.reference->hostAttr = std::move(hostAttr);
  });
}

Field Field::Templates() const {
  return Changed(*this, [](Field& f) {
    // `kind` is null here, so code that follows a reference must test `templates` before it calls
    // `kind`.
    f.reference = Reference{nullptr, Relation::Uses, true, ""};
  });
}

Field Field::Doc(std::string text) const {
  return Changed(*this, [&text](Field& f) { f.doc = std::move(text); });
}

Field Field::ReadDoc(std::string text) const {
  return Changed(*this, [&text](Field& f) { f.readDoc = std::move(text); });
}

Field Field::OnRead(decltype(onRead) rule) const {
  return Changed(*this, [&rule](Field& f) { f.onRead = std::move(rule); });
}

// Tests for null alone, so an empty string counts as a value. A companion is enough: with
// password_wo null and its companion password_wo_version "2", the answer is true.
bool HoldsValue(const tfplugin::ResourceData& d, const Field& f) {
  if (!d.value().attr(f.attr).isNull()) return true;
  for (const std::string& c : f.companions) {
    if (!d.value().attr(c).isNull()) return true;
  }
  return false;
}

Field Key(std::string attr, std::string description) {
  Field f;
  f.attr = std::move(attr);
  f.serverKey = "name";
  f.role = Role::Identity;
  f.description = std::move(description);
  return f;
}

Field Attr(AttrKind kind, Role role, std::string attr, std::string serverKey) {
  Field f;
  // Has to come before `attr` is moved from, since an empty `serverKey` is filled by copying it:
  // "permissions" alone gives the key "permissions", while "password_wo" with "password" gives
  // "password".
  f.serverKey = serverKey.empty() ? attr : std::move(serverKey);
  f.attr = std::move(attr);
  f.kind = kind;
  f.role = role;
  return f;
}

std::vector<std::string> Kind::IdentityAttrs() const {
  std::vector<std::string> out;
  for (const Field& f : fields) {
    if (f.role == Role::Identity) out.push_back(f.attr);
  }
  return out;
}

std::vector<std::string> Kind::NamingAttrs() const {
  std::vector<std::string> out;
  for (const Field& f : fields) {
    // The role is tested too, so an identity or required field marked Naming() is left out.
    if (f.naming && f.role == Role::Optional) out.push_back(f.attr);
  }
  return out;
}

// Searches by the Terraform name, not the server key, which two fields may share. The result
// points into `fields`, so it is good only while that vector is unchanged; an unknown name gives
// null.
const Field* Kind::Find(const std::string& attr) const {
  for (const Field& f : fields) {
    if (f.attr == attr) return &f;
  }
  return nullptr;
}

}  // namespace korvia2
