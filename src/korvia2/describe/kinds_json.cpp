/*
 * Lists the declared kinds, then the read-only ones, as a JSON array with their fields in
 * declaration order. DescribeKinds copies the flags as they stand and spells the enums out through
 * the two name functions, so readers need not know their numeric values.
 */
#include <algorithm>

#include "korvia2/kinds/kinds.h"

namespace korvia2 {

namespace {

using JSON = apiclient::json::Value;

const char* AttrKindName(tfplugin::AttrKind kind) {
  switch (kind) {
    case tfplugin::AttrKind::String:
      return "string";
    case tfplugin::AttrKind::Bool:
      return "bool";
    case tfplugin::AttrKind::Int:
      return "int";
    case tfplugin::AttrKind::ListOfString:
      return "list of string";
    case tfplugin::AttrKind::MapOfString:
      return "map of string";
    case tfplugin::AttrKind::Number:
      return "number";
    case tfplugin::AttrKind::SetOfString:
      return "set of string";
    case tfplugin::AttrKind::Dynamic:
      return "dynamic";
  }
  // Reached only by a value outside the cases above. With no default label, compilers that warn
  // about unhandled enumerators can point at a newly added one.
  return "other";
}

const char* RoleName(Role role) {
  switch (role) {
    case Role::Identity:
      return "identity";
    case Role::Required:
      return "required";
    case Role::Optional:
      return "optional";
  }
  // A role without a case is reported as "optional".
  return "optional";
}

}  // namespace

JSON DescribeKinds() {
  JSON::Array kinds;
  std::vector<const Kind*> declared = DeclaredKinds(), readOnly = ReadOnlyKinds();
  std::vector<const Kind*> all = declared;
  // The lists are joined without removing duplicates: a kind in both would appear twice, each time
  // marked read_only, because that test looks its address up in readOnly.
  all.insert(all.end(), readOnly.begin(), readOnly.end());
  for (const Kind* kind : all) {
    JSON::Array fields;
    for (const Field& f : kind->fields) {
      fields.emplace_back(JSON::Object{
          {"attribute", f.attr},
          {"server_key", f.serverKey},
          {"kind", AttrKindName(f.kind)},
          {"role", RoleName(f.role)},
          {"in_place", f.inPlace},
          {"refreshed", f.refreshed},
          {"sent_only_when_set", f.sentOnlyWhenSet},
          {"modifiable", f.modifiable},
          {"sensitive", f.sensitive},
          {"write_only", f.writeOnly},
          {"hidden", f.hidden},
          {"sent", f.sent},
      });
    }
    kinds.emplace_back(JSON::Object{
        {"type", kind->type},
        {"collection", kind->collection},
        {"server_type", kind->serverType},
        {"cascade", kind->cascade},
        {"read_only", std::find(readOnly.begin(), readOnly.end(), kind) != readOnly.end()},
        {"fields", JSON(std::move(fields))},
    });
  }
  return JSON(std::move(kinds));
}

}  // namespace korvia2
